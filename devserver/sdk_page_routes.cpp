// Remote pages of the SDK screens' tests: an agreement page and a sign-up
// page, as a publisher's site would serve them, with the app-scheme links
// those screens answer (and ones they must refuse).

#include "devserver/service_routes.h"

namespace ZELK::DevServer {
namespace {

// Agreement: "vnk://openbrowser?url=<base64>" for the full terms (a web
// address) and for a local file, and "vnk://close" for the model.
constexpr const char* kAgreementPage = R"html(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Agreement</title></head>
<body>
<h1 id="title">Terms of agreement</h1>
<p>Please read the terms before you continue.</p>
<p><a id="full_terms" href="vnk://openbrowser?url=aHR0cHM6Ly90ZXJtcy5leGFtcGxlLnRlc3QvZnVsbA==">Full terms</a></p>
<p><a id="local_file" href="vnk://openbrowser?url=ZmlsZTovLy9ldGMvcGFzc3dk">Local copy</a></p>
<p><a id="agree" href="vnk://close?agree=1">Agree</a></p>
</body>
</html>
)html";

// Sign-up: a form whose submit returns to the log-in form, a help link for
// the system browser, and a launcher link that must never leave the page.
constexpr const char* kSignUpPage = R"html(<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>Sign up</title>
<script>
function finish() {
  window.location.href = 'zelksdk://ui?button=showlogin';
  return false;
}
</script>
</head>
<body>
<h1 id="title">Create your account</h1>
<form id="signup" onsubmit="return finish()">
  <input id="email" type="text" value="">
  <button id="submit" type="submit">Sign up</button>
</form>
<p><a id="help" href="zelk://openbrowser?url=https%3A%2F%2Fhelp.example.test%2Fsignup%3Fa%3D1">Help</a></p>
<p><a id="launcher" href="zelk://openbrowser?url=zelklauncher%3A%2F%2Fstart%3Fgameid%3D1">Start the game</a></p>
</body>
</html>
)html";

}  // namespace

Response htmlPageResponse(const char* html) {
    Response response;
    response.body = html;
    response.setHeader("Content-Type", "text/html;charset=utf-8");
    return response;
}

void addSdkPageRoutes(Router& router) {
    router.add({"GET", "HEAD"}, "/sdk/agreement", [](Request&) { return htmlPageResponse(kAgreementPage); });
    router.add({"GET", "HEAD"}, "/sdk/signup", [](Request&) { return htmlPageResponse(kSignUpPage); });
}

}  // namespace ZELK::DevServer
