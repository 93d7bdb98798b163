/*
 * Turns the page engine's DevTools events into messages for the library, and runs the library's
 * evaluate requests. Execution contexts are kept in contexts_ by session and context id, and
 * binding calls are checked against them. A bridge call reaches the library only from the top
 * frame's default world, and only when CallerCheck accepts its stack against the session's top URL
 * and evaluate source. Navigation and UI reports become zelk notices. evaluateJavascript messages
 * become Runtime.evaluate commands, and their replies go back to the library as evaluateJavascript
 * process messages.
 */
#include "webview_subprocess/zelk_app.h"

#include "webview_subprocess/caller_check.h"
#include "webview_subprocess/link/json_read.h"
#include "webview_subprocess/page_bundle.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include <cstdio>

namespace ZELK::WebviewSubprocess {

using nlohmann::json;
using EngineLink::flagMember;
using EngineLink::integerMember;
using EngineLink::objectMember;
using EngineLink::stringMember;
using EngineLink::textMember;

namespace {

// The page's composition bounds: at most 256 rectangles [x, y, width,
// height] of numbers within ±1e6, rounded to whole view pixels; nothing when
// the payload has no such list.
std::optional<json> compositionBounds(const json& payload) {
    constexpr std::size_t kMaxRects = 256;
    const auto list = payload.find("composition");
    // A missing list, a non-array, or more than 256 rectangles gives nothing, and onUiReport then
    // sends no notice.
    if (list == payload.end() || !list->is_array() || list->size() > kMaxRects) return std::nullopt;
    json bounds = json::array();
    for (const json& item : *list) {
        // A single bad rectangle drops the whole list.
        if (!item.is_array() || item.size() != 4) return std::nullopt;
        json rect = json::array();
        for (const json& value : item) {
            if (!value.is_number()) return std::nullopt;
            const double number = value.get<double>();
            // A negated range test, so a NaN fails too. The ±1e6 bound keeps the int cast in
            // range.
            if (!(number > -1e6 && number < 1e6)) return std::nullopt;
            // lround rounds halves away from zero: 8.6 becomes 9 and 10.4 becomes 10.
            rect.push_back(static_cast<int>(std::lround(number)));
        }
        bounds.push_back(std::move(rect));
    }
    return bounds;
}

// The shape of every process message sent to the library: pm, browser, frameId and args.
json processMessage(const std::string& name, int browser, const std::string& frameId, json args) {
    return {{"pm", name}, {"browser", browser}, {"frameId", frameId}, {"args", std::move(args)}};
}

// The exception text as the page engine words it: "Uncaught Error: x" for an
// Error, "Uncaught s" for a thrown string.
std::string exceptionMessage(const json& details) {
    // "Uncaught" is used when the details carry no text.
    std::string text = stringMember(details, "text").value_or("Uncaught");
    if (!details.contains("exception")) return text;
    const json& exception = objectMember(details, "exception");
    std::string what;
    if (std::optional<std::string> description = stringMember(exception, "description")) {
        what = std::move(*description);
        // Only the first line: the rest is the stack.
        if (const auto nl = what.find('\n'); nl != std::string::npos) what.erase(nl);
    } else if (exception.contains("value")) {
        const json& value = exception["value"];
        // Values that are not strings are written out as JSON text.
        what = value.is_string() ? value.get<std::string>() : EngineLink::dumpText(value);
    } else {
        // With neither a description nor a value, the exception's type names it.
        what = textMember(exception, "type");
    }
    // For example, text "Uncaught" with description "Error: x\n at ..." gives "Uncaught Error: x".
    // An empty what leaves just the text.
    return what.empty() ? text : text + " " + what;
}

}  // namespace

void ZelkApp::onContextCreated(const std::string& sessionId, const json& params) {
    const TargetManager::Session* session = targets_.session(sessionId);
    const json& context = objectMember(params, "context");
    const std::optional<std::int64_t> id = integerMember(context, "id");
    // Contexts of unknown sessions, or without an integer id, are not stored.
    if (!session || !id) return;
    const json& aux = objectMember(context, "auxData");
    Context entry;
    entry.frameId = textMember(aux, "frameId");
    entry.isDefault = flagMember(aux, "isDefault");
    // Creates the session's map on its first context, and replaces any entry that has the same id.
    contexts_[sessionId][*id] = entry;
    // Only default worlds are reported, with empty args.
    if (entry.isDefault) {
        port_.toLibrary(processMessage("contextCreated", session->browser, entry.frameId, json::array()));
    }
}

void ZelkApp::onContextDestroyed(const std::string& sessionId, const json& params) {
    auto it = contexts_.find(sessionId);
    const std::optional<std::int64_t> id = integerMember(params, "executionContextId");
    // An unknown session or a missing id is ignored.
    if (it != contexts_.end() && id) it->second.erase(*id);
}

// Later calls from any of this session's contexts find no context and are refused.
void ZelkApp::onContextsCleared(const std::string& sessionId) { contexts_.erase(sessionId); }

// Returns a pointer into contexts_, or null for an unknown session, id or context. The pointer is
// valid only until that session's map changes.
const ZelkApp::Context* ZelkApp::callingContext(const std::string& sessionId, const json& params) const {
    const auto sessionContexts = contexts_.find(sessionId);
    const std::optional<std::int64_t> id = integerMember(params, "executionContextId");
    if (sessionContexts == contexts_.end() || !id) return nullptr;
    auto it = sessionContexts->second.find(*id);
    return it == sessionContexts->second.end() ? nullptr : &it->second;
}

void ZelkApp::onBindingCalled(const std::string& sessionId, const json& params) {
    const std::string name = textMember(params, "name");
    const TargetManager::Session* session = targets_.session(sessionId);
    if (!session) return;
    // The payload is parsed before the name is checked; names other than the three bindings are
    // ignored.
    const json payload = EngineLink::parseFrame(textMember(params, "payload"));
    if (name == PageBundle::kBridgeBinding) onBridgeCall(*session, callingContext(sessionId, params), payload);
    else if (name == PageBundle::kNavigationBinding) onNavigationReport(*session, callingContext(sessionId, params), payload);
    else if (name == PageBundle::kUiBinding) onUiReport(*session, payload);
}

void ZelkApp::onBridgeCall(const TargetManager::Session& session, const Context* context, const json& payload) {
    // The page's main frame has the target's id.
    const bool topDefault =
        session.kind == "page" && context && context->isDefault && context->frameId == session.targetId;
    if (!topDefault || !payload.is_object() ||
        !CallerCheck::acceptCall(session.topUrl, textMember(payload, "stack"), session.evaluateSource)) {
        // A refusal is counted and logged to stderr, and nothing reaches the library.
        ++refusedCalls_;
        std::fprintf(stderr, "[webview.subprocess] refused a page call (%s frame, top document %s)\n",
                     topDefault ? "top" : "other", session.topUrl.c_str());
        return;
    }
    // A page may pass any number of arguments; what reaches the library is
    // bounded by what a call can carry.
    const std::optional<std::int64_t> argc = integerMember(payload, "argc", 0, kMaxCallArguments);
    if (!argc || *argc < 1) return;  // no argument, no name to send
    json args = json::array();
    args.push_back(textMember(payload, "name"));
    // Only the name travels: argc 3 gives ["a", null, null].
    for (std::int64_t i = 1; i < *argc; ++i) args.push_back(nullptr);
    // context is not null here because topDefault required it.
    port_.toLibrary(processMessage("BindObjectAsync", session.browser, context->frameId, std::move(args)));
}

void ZelkApp::onNavigationReport(const TargetManager::Session& session, const Context* context, const json& payload) {
    const std::optional<std::string> url = stringMember(payload, "url");
    // A report needs a known context and a string url.
    if (!context || !url) return;
    // topFrame is decided by the context's frame, whatever the payload claims.
    const bool topFrame = session.kind == "page" && context->frameId == session.targetId;
    port_.toLibrary({{"zelk", "navigationRequest"},
                     {"browser", session.browser},
                     {"frameId", context->frameId},
                     {"topFrame", topFrame},
                     {"url", *url}});
}

void ZelkApp::onUiReport(const TargetManager::Session& session, const json& payload) {
    json notice = {{"zelk", "ui"}, {"browser", session.browser}};
    // Only one member is sent per notice, checked in this order; with none of them, nothing is
    // sent.
    if (std::optional<std::string> mode = stringMember(payload, "inputMode")) notice["inputMode"] = *mode;
    else if (std::optional<std::string> cursor = stringMember(payload, "cursor")) notice["cursor"] = *cursor;
    else if (std::optional<json> bounds = compositionBounds(payload)) notice["composition"] = std::move(*bounds);
    else return;
    port_.toLibrary(notice);
}

void ZelkApp::onProcessMessage(const json& message) {
    // Any other pm, or a non-string one, is ignored.
    if (textMember(message, "pm") == "evaluateJavascript") evaluate(message);
}

void ZelkApp::evaluate(const json& message) {
    // Limiting the browser to 1..INT32_MAX makes the int casts below exact.
    const std::optional<std::int64_t> browser = integerMember(message, "browser", 1, INT32_MAX);
    if (!browser) return;
    const std::string sessionId = targets_.pageSession(static_cast<int>(*browser));
    const auto argsIt = message.find("args");
    // Needs a page session for the browser, and an args list whose first two entries, id and
    // script, are strings; extra entries are dropped.
    if (sessionId.empty() || argsIt == message.end() || !argsIt->is_array() || argsIt->size() < 2 ||
        !(*argsIt)[0].is_string() || !(*argsIt)[1].is_string()) {
        return;
    }
    // The reply's args are id, script, result and error; the last two start empty.
    json args = json::array({(*argsIt)[0], (*argsIt)[1], "", ""});
    const std::string frameId = textMember(message, "frameId");
    const int number = static_cast<int>(*browser);
    // The script's functions carry the page's evaluate address in their
    // stack lines: the bridge takes their calls as the library's own.
    const TargetManager::Session* session = targets_.session(sessionId);
    std::string expression = args[1].get<std::string>();
    // The suffix goes only into the expression sent, so args[1] keeps the script as given. An
    // empty source adds nothing.
    if (session && !session->evaluateSource.empty()) expression += "\n//# sourceURL=" + session->evaluateSource;
    // args is captured by copy and the lambda is mutable, so the reply can fill that copy.
    port_.command("Runtime.evaluate", {{"expression", std::move(expression)}}, sessionId,
                  [this, number, frameId, args](const json& reply) mutable {
                      // No usable context: no reply, as the page engine does.
                      if (reply.is_object() && reply.contains("error") && !reply.contains("result")) return;
                      const json& result = objectMember(reply, "result");
                      // A non-object reply, or one without a result, gets a fixed error text.
                      if (!reply.is_object() || !reply.contains("result")) {
                          args[3] = "Error: the result could not be read";
                      } else if (result.contains("exceptionDetails")) {
                          args[3] = exceptionMessage(objectMember(result, "exceptionDetails"));
                      } else {
                          const json& value = objectMember(result, "result");
                          // Only string results are returned; a number such as 42 leaves the
                          // result empty.
                          if (textMember(value, "type") == "string") args[2] = textMember(value, "value");
                      }
                      // frameId is echoed from the request.
                      port_.toLibrary(processMessage("evaluateJavascript", number, frameId, std::move(args)));
                  });
}

}  // namespace ZELK::WebviewSubprocess
