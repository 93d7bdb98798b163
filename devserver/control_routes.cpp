/*
 * Registers the test-control endpoints on a router. The handlers capture raw pointers to the fault
 * plan and request log, and a copy of the info callback, so every request reads their live state
 * rather than a copy taken at registration.
 */
#include "devserver/control_routes.h"

#include <stdexcept>

#include "devserver/fault_plan.h"
#include "devserver/request_log.h"

namespace ZELK::DevServer {

void addControlRoutes(Router& router, FaultPlan& faults, RequestLog& log, std::function<std::string()> info) {
    FaultPlan* plan = &faults;
    RequestLog* requests = &log;
    router.add({"GET"}, "/requests", [requests](Request&) {
        return Response::json(200, RequestLog::toJsonArray(requests->snapshot()));
    });
    router.add({"DELETE"}, "/requests", [requests](Request&) {
        requests->clear();
        return Response::json(200, "{}");
    });
    router.add({"GET"}, "/faults", [plan](Request&) { return Response::json(200, faultsToJson(plan->snapshot())); });
    // parseFaults runs before replace or add, so a body that fails to parse returns 400 and leaves
    // the plan unchanged. On success the answer echoes the whole resulting plan.
    router.add({"PUT", "POST"}, "/faults", [plan](Request& r) {
        try {
            auto parsed = parseFaults(r.body);
            if (r.method == "PUT") {
                plan->replace(std::move(parsed));
            } else {
                plan->add(std::move(parsed));
            }
        } catch (const std::invalid_argument& e) {
            return Response::error(400, e.what());
        }
        return Response::json(200, faultsToJson(plan->snapshot()));
    });
    router.add({"DELETE"}, "/faults", [plan](Request&) {
        plan->clear();
        // After clearing, the answer is built from an empty list instead of reading the plan
        // again.
        return Response::json(200, faultsToJson({}));
    });
    router.add({"GET"}, "/info", [info](Request&) { return Response::json(200, info()); });
}

}  // namespace ZELK::DevServer
