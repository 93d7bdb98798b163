// Remote pages of the SDK member screens' tests: the social page (which
// takes the user's picture through window.native.getPictureCallback), the
// community page (which takes it from its frame page by postMessage) and
// the page that finishes the Lounge sign-in. Their scripts are files of
// their own, as a site serves them (the community page runs as a frame of a
// local page).

#include "devserver/service_routes.h"

namespace ZELK::DevServer {
namespace {

// window.__picture holds the last base64 text received; the picture shows.
constexpr const char* kSocialPage = R"html(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Social</title>
<script src="/sdk/social.js"></script>
</head>
<body>
<h1 id="title">Friends</h1>
<img id="picture" alt="">
<p><a id="share" href="zelksdk://ui?button=share">Share</a></p>
</body>
</html>
)html";

// The frame page posts {type: "picture", data: base64}; only messages of the
// frame's parent count.
constexpr const char* kCommunityPage = R"html(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Community</title>
<script src="/sdk/community.js"></script>
</head>
<body>
<h1 id="title">Community board</h1>
<img id="picture" alt="">
<p><a id="next" href="/sdk/community?page=2">Next page</a></p>
</body>
</html>
)html";

constexpr const char* kSocialScript = R"js(window.__picture = '';
window.native = {
  getPictureCallback: function (base64) {
    window.__picture = String(base64);
    document.getElementById('picture').src = 'data:image/png;base64,' + window.__picture;
  }
};
)js";

constexpr const char* kCommunityScript = R"js(window.__picture = '';
window.addEventListener('message', function (event) {
  if (event.source !== window.parent || !event.data || event.data.type !== 'picture') return;
  window.__picture = String(event.data.data);
  document.getElementById('picture').src = 'data:image/png;base64,' + window.__picture;
});
)js";

Response scriptResponse(const char* script) {
    Response response;
    response.body = script;
    response.setHeader("Content-Type", "text/javascript;charset=utf-8");
    return response;
}

constexpr const char* kLoungeFinishPage = R"html(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Lounge</title></head>
<body>
<h1 id="title">You are signed in to the Lounge</h1>
<p><a id="done" href="zelksdk://ui?button=finish&result=ok">Continue</a></p>
</body>
</html>
)html";

}  // namespace

void addMemberPageRoutes(Router& router) {
    router.add({"GET", "HEAD"}, "/sdk/social", [](Request&) { return htmlPageResponse(kSocialPage); });
    router.add({"GET", "HEAD"}, "/sdk/community", [](Request&) { return htmlPageResponse(kCommunityPage); });
    router.add({"GET", "HEAD"}, "/sdk/social.js", [](Request&) { return scriptResponse(kSocialScript); });
    router.add({"GET", "HEAD"}, "/sdk/community.js", [](Request&) { return scriptResponse(kCommunityScript); });
    router.add({"GET", "HEAD"}, "/sdk/lounge_finish", [](Request&) { return htmlPageResponse(kLoungeFinishPage); });
}

}  // namespace ZELK::DevServer
