// Remote promotion content of the SDK screens' tests, as a publisher's
// promotion site would serve it into a banner's or a custom view's frame: a
// banner page, and a custom page with a second page to go back from.

#include "devserver/service_routes.h"

namespace ZELK::DevServer {
namespace {

constexpr const char* kBannerPage = R"html(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Promotion</title>
<style>body { margin: 0; font-family: sans-serif; background: #20344f; color: #fff; }</style></head>
<body>
<h1 id="title">Spring event</h1>
<p id="text">Log in every day this week for a reward.</p>
<p><a id="event" href="zelksdk://ui?button=event&amp;id=7">Go to the event</a></p>
</body>
</html>
)html";

constexpr const char* kCustomPage = R"html(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Custom page</title></head>
<body>
<h1 id="title">Community notice</h1>
<p><a id="next" href="/sdk/promotion/custom/next">Read more</a></p>
</body>
</html>
)html";

constexpr const char* kCustomNextPage = R"html(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>More</title></head>
<body>
<h1 id="title">More of the notice</h1>
</body>
</html>
)html";

// Never cached: each reload of a frame reaches the server's log.
Response page(const char* html) {
    Response response = htmlPageResponse(html);
    response.setHeader("Cache-Control", "no-store");
    return response;
}

}  // namespace

void addPromotionPageRoutes(Router& router) {
    router.add({"GET", "HEAD"}, "/sdk/promotion/banner", [](Request&) { return page(kBannerPage); });
    router.add({"GET", "HEAD"}, "/sdk/promotion/custom", [](Request&) { return page(kCustomPage); });
    router.add({"GET", "HEAD"}, "/sdk/promotion/custom/next", [](Request&) { return page(kCustomNextPage); });
}

}  // namespace ZELK::DevServer
