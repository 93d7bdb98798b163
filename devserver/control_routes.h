#pragma once

#include <functional>
#include <string>

#include "devserver/router.h"

namespace ZELK::DevServer {

class FaultPlan;
class RequestLog;

// The test-control endpoint (its own listener, never faulted or logged):
//   GET /requests, DELETE /requests          the request log
//   GET /faults, PUT /faults (replace), POST /faults (add), DELETE /faults
//   GET /info                                 the port file's content
// Plan, log and info are not owned and must outlive the router.
void addControlRoutes(Router& router, FaultPlan& faults, RequestLog& log, std::function<std::string()> info);

}  // namespace ZELK::DevServer
