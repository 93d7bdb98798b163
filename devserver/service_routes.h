#pragma once

#include <filesystem>

#include "devserver/router.h"

namespace ZELK::DevServer {

class ContentCatalog;

// The launcher API below the web base: command line, launcher version,
// notice and file list, game versions, file and patch lists, promotion images.
// `catalog` is not owned and must outlive the router.
void addLauncherApiRoutes(Router& router, const ContentCatalog& catalog);

// GET and HEAD of "/files/..." from `filesRoot`, with byte ranges.
void addFileRoutes(Router& router, const std::filesystem::path& filesRoot);

// POST "/log/download" and "/v1/recv": JSON bodies answered with 200 (the
// request log keeps them); a body that is not JSON gets 400.
void addCollectorRoutes(Router& router);

// Any method on "/provision/{endpoint}", answered with the fixture
// "<provisionRoot>/<endpoint>.json", 404 when there is none.
void addProvisionRoutes(Router& router, const std::filesystem::path& provisionRoot);

// GET and HEAD of "/sdk/agreement" and "/sdk/signup": the remote agreement
// and sign-up pages of the SDK screens' tests.
void addSdkPageRoutes(Router& router);

// A 200 answer with the HTML text as a UTF-8 page.
Response htmlPageResponse(const char* html);

// GET and HEAD of "/sdk/promotion/banner", "/sdk/promotion/custom" and
// "/sdk/promotion/custom/next": remote promotion content for the frames of
// the promotion screens' tests (never cached).
void addPromotionPageRoutes(Router& router);

// GET and HEAD of "/sdk/social", "/sdk/community" and "/sdk/lounge_finish":
// the remote pages of the SDK member screens' tests.
void addMemberPageRoutes(Router& router);

// Serves bytes of one file for a GET or HEAD, honouring a single byte range
// (206, or 416 for a range that starts at or past the end).
Response serveFile(const Request& request, const std::filesystem::path& file);

}  // namespace ZELK::DevServer
