/*
 * Reads page contracts from JSON manifests and checks authored pages against them, first from the
 * files alone and then in a loaded engine page. loadContract turns one manifest into a Contract,
 * validating each field, and manifestsIn lists the manifests of a folder. staticProblems reads the
 * page and the local scripts it names and reports each broken promise as one line of text.
 * pageCheckScript and clickScript build scripts that run in the page. evaluateAndWait turns the
 * web view's reply callback into a bounded blocking wait, and enginePageProblems uses it to run
 * the check script and then click each button in turn.
 */
#include "ui/testing/page_contract.h"

#include "protocol/zelk_json.h"
#include "ui/javascript_literal.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace ZELK::UI::PageCheck {
namespace fs = std::filesystem;
using Core::ZELKJson;

namespace {

// An unopenable file yields "", the same as an empty one; loadContract then fails with "not JSON",
// and a missing script file adds nothing to the scripts searched. Binary mode keeps the bytes as
// they are.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An absent field gives an empty list. A field that is not an array, or an array holding anything
// but strings, throws with the manifest name as prefix, e.g. "ui_sample.json: \"ids\" is not a
// list".
std::vector<std::string> stringList(const ZELKJson& manifest, const std::string& field, const std::string& where) {
    std::vector<std::string> values;
    if (!manifest.contains(field)) return values;
    const auto* elements = manifest.object()->at(field).array();
    if (!elements) throw std::runtime_error(where + ": \"" + field + "\" is not a list");
    for (const ZELKJson& element : *elements) {
        if (element.getType() != ZELKJson::Type::String)
            throw std::runtime_error(where + ": \"" + field + "\" holds a value that is not text");
        values.push_back(element.getString());
    }
    return values;
}

// Absent and non-string values both throw the same message, so a number where text belongs reads
// as missing.
std::string requiredText(const ZELKJson& manifest, const std::string& field, const std::string& where) {
    if (!manifest.contains(field) || manifest.object()->at(field).getType() != ZELKJson::Type::String)
        throw std::runtime_error(where + ": \"" + field + "\" is missing or not text");
    return manifest.object()->at(field).getString();
}

// Builds a JS array literal of double-quoted strings, each escaped by jsonStringBody: {"a","b"}
// gives ["a","b"], and an empty list gives [].
std::string jsArray(const std::vector<std::string>& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i) out += ",";
        out.append(1, '"').append(jsonStringBody(values[i])).append(1, '"');
    }
    return out + "]";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A plain text search: only id="x" or id='x' written exactly so counts.
bool hasId(const std::string& html, const std::string& id) {
    return contains(html, "id=\"" + id + "\"") || contains(html, "id='" + id + "'");
}

// The id of an XPath of the form //*[@id='x'] or //tag[@id="x"], else "".
std::string idOfXPath(const std::string& xpath) {
    static const std::regex form(R"re(^//[A-Za-z*]+\[@id=(?:'([^']*)'|"([^"]*)")\]$)re");
    std::smatch match;
    if (!std::regex_match(xpath, match, form)) return {};
    // Group 1 holds a single-quoted id, group 2 a double-quoted one; exactly one of them matched.
    return match[1].matched ? match[1].str() : match[2].str();
}

// The attribute values of every src= and href= in the page.
std::vector<std::string> references(const std::string& html) {
    // Case-insensitive, so SRC= and HREF= count too; group 1 is a double-quoted value, group 2 a
    // single-quoted one, and unquoted values are not matched.
    static const std::regex attribute(R"re((?:src|href)\s*=\s*(?:"([^"]*)"|'([^']*)'))re", std::regex::icase);
    std::vector<std::string> values;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), attribute); it != std::sregex_iterator(); ++it)
        values.push_back((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
    return values;
}

// The opening tags of frames and links, lower-cased names.
std::vector<std::string> targetTags(const std::string& html) {
    // \b stops longer names such as <abbr> or <article> from matching as <a>; each result is the
    // whole opening tag, attributes included.
    static const std::regex tag(R"re(<\s*(iframe|frame|a)\b[^>]*>)re", std::regex::icase);
    std::vector<std::string> tags;
    for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it)
        tags.push_back(it->str());
    return tags;
}

bool isAppSchemeUrl(const std::string& url) {
    const std::size_t colon = url.find("://");
    if (colon == std::string::npos || colon == 0) return false;
    const std::string scheme = url.substr(0, colon);
    for (const char* web : {"http", "https", "file", "data", "javascript", "about", "blob", "zelksdkcustomscheme"})
        if (scheme == web) return false;
    return true;
}

}  // namespace

Contract loadContract(const fs::path& manifestPath) {
    // The manifest's file name prefixes every error, so a failure names the manifest at fault.
    const std::string where = manifestPath.filename().string();
    const std::string text = readAll(manifestPath);
    ZELKJson manifest;
    try {
        // Parse errors are rethrown as runtime_error so callers catch one type.
        manifest = ZELKJson::parse(text);
    } catch (const std::exception& error) {
        throw std::runtime_error(where + ": not JSON: " + error.what());
    }
    if (!manifest.object()) throw std::runtime_error(where + ": not a JSON object");

    Contract contract;
    // The stem drops only the last extension: "ui_sample.json" gives "ui_sample".
    contract.name = manifestPath.stem().string();
    contract.path = requiredText(manifest, "path", where);
    contract.kind = requiredText(manifest, "kind", where);
    if (contract.kind != "local" && contract.kind != "template" && contract.kind != "html-string")
        throw std::runtime_error(where + ": \"kind\" must be local, template or html-string, not " + contract.kind);
    if (manifest.contains("localized")) contract.localized = manifest.object()->at("localized").getBool();
    contract.markers = stringList(manifest, "markers", where);
    contract.templateKeys = stringList(manifest, "templateKeys", where);
    contract.xpaths = stringList(manifest, "xpaths", where);
    contract.ids = stringList(manifest, "ids", where);
    contract.functions = stringList(manifest, "functions", where);
    // Each button must be an object with text "xpath" and "url"; the first bad one throws and
    // stops loading.
    if (manifest.contains("buttons")) {
        const auto* buttons = manifest.object()->at("buttons").array();
        if (!buttons) throw std::runtime_error(where + ": \"buttons\" is not a list");
        for (const ZELKJson& button : *buttons) {
            if (!button.object()) throw std::runtime_error(where + ": a button is not an object");
            contract.buttons.push_back({requiredText(button, "xpath", where), requiredText(button, "url", where)});
        }
    }
    return contract;
}

std::vector<fs::path> manifestsIn(const fs::path& folder) {
    std::vector<fs::path> manifests;
    // Not recursive; only regular files ending in ".json" count.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".json") manifests.push_back(entry.path());
    // Sorting fixes an order that directory_iterator leaves unspecified.
    std::sort(manifests.begin(), manifests.end());
    return manifests;
}

std::vector<std::string> staticProblems(const Contract& contract, const fs::path& resources) {
    std::vector<std::string> problems;
    const fs::path page = resources / contract.path;
    // Without the page nothing else can be checked, so this is the only problem reported.
    if (!fs::is_regular_file(page)) return {"page file missing: " + contract.path};
    const std::string html = readAll(page);

    for (const std::string& marker : contract.markers)
        if (!contains(html, marker)) problems.push_back("marker missing: " + marker);

    if (contract.kind == "template") {
        for (const std::string& key : contract.templateKeys) {
            // The key is regex-escaped, then may be followed by a part starting with "." or "["
            // and holding no "%": key "user" matches {%user%} and {%user.name%} but not {%users%}.
            const std::regex placeholder("\\{%" + std::regex_replace(key, std::regex(R"re([.^$|()\[\]{}*+?\\])re"), R"re(\$&)re") +
                                         R"re(([.\[][^%]*)?%\})re");
            if (!std::regex_search(html, placeholder)) problems.push_back("template key missing: " + key);
        }
    } else {
        if (!contract.templateKeys.empty()) problems.push_back("template keys listed for a page that is not a template");
        // A page not compiled as a template must not keep any "{%" text.
        if (contains(html, "{%")) problems.push_back("template marker {% left in the page");
    }

    // Exact text: the lang attribute must follow "<html " directly and use double quotes.
    if (contract.localized && !contains(html, "<html lang=\"")) problems.push_back("no <html lang=\"...\"> tag");

    for (const std::string& reference : references(html)) {
        // rfind at 0 is a prefix test: "../img/a.png" passes, "../../img/a.png" is reported.
        if (reference.rfind("../../", 0) == 0)
            problems.push_back("asset reference climbs more than one folder: " + reference);
        if (contract.kind == "html-string" && reference.rfind("zelksdkcustomscheme:", 0) == 0)
            problems.push_back("custom-scheme reference in a page loaded as text: " + reference);
    }
    for (const std::string& tag : targetTags(html))
        if (contains(tag, "zelksdkcustomscheme:")) problems.push_back("custom-scheme frame or link target: " + tag);

    // Page scripts: inline, and local files the page names.
    std::string scripts = html;
    // Only double-quoted src values starting with "../" are followed, resolved against the page's
    // folder and appended to the text searched for functions.
    static const std::regex scriptSrc(R"re(<script[^>]*\bsrc\s*=\s*"(\.\./[^"]+)")re", std::regex::icase);
    for (auto it = std::sregex_iterator(html.begin(), html.end(), scriptSrc); it != std::sregex_iterator(); ++it)
        scripts += readAll(page.parent_path() / (*it)[1].str());

    // Ids are searched in the page alone; functions in the page plus its scripts.
    for (const std::string& id : contract.ids)
        if (!hasId(html, id)) problems.push_back("id missing: " + id);
    for (const std::string& function : contract.functions) {
        // Matches "function name(" as well as "name = function" or "name = (", so
        // "window.showError = function" declares showError.
        const std::regex declared("function\\s+" + function + "\\s*\\(|\\b" + function + "\\s*=\\s*(function|\\()");
        if (!std::regex_search(scripts, declared)) problems.push_back("function missing: " + function);
    }
    // Only XPaths of the id form can be checked from the files; others are left to the engine
    // check.
    auto checkXPath = [&](const std::string& xpath) {
        const std::string id = idOfXPath(xpath);
        if (!id.empty() && !hasId(html, id)) problems.push_back("element of XPath missing: " + xpath);
    };
    for (const std::string& xpath : contract.xpaths) checkXPath(xpath);
    for (const Button& button : contract.buttons) {
        checkXPath(button.xpath);
        if (!isAppSchemeUrl(button.url)) problems.push_back("button address is not an app-scheme address: " + button.url);
    }
    return problems;
}

// Result order is fixed: missing XPaths, then ids, then functions, then page errors, each in
// contract order. A malformed XPath counts as missing because byXPath catches the exception, and
// only functions reachable as window[name] count as defined.
std::string pageCheckScript(const Contract& contract) {
    return "(function() {"
           "var missing = [];"
           "function byXPath(p) { try { return document.evaluate(p, document, null, "
           "XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue; } catch (e) { return null; } }" +
           jsArray(contract.xpaths) + ".forEach(function(p) { if (!byXPath(p)) missing.push('xpath ' + p); });" +
           jsArray(contract.ids) +
           ".forEach(function(i) { if (!document.getElementById(i)) missing.push('id ' + i); });" +
           jsArray(contract.functions) +
           ".forEach(function(f) { if (typeof window[f] !== 'function') missing.push('function ' + f); });"
           "var bindingThen = \"Cannot read properties of undefined (reading 'then')\";"
           "(window.__zelkErrors || []).forEach(function(e) {"
           "  var text = String(e && e.message !== undefined ? e.message : e);"
           "  if (text.indexOf(bindingThen) < 0) missing.push('error ' + text);"
           "});"
           "return JSON.stringify(missing);"
           "})()";
}

// The XPath goes into a single-quoted JS literal through singleQuotedBody; e.click() dispatches a
// click on the element without any pointer input.
std::string clickScript(const std::string& xpath) {
    return "(function() { var e = document.evaluate('" + singleQuotedBody(xpath) +
           "', document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;"
           " if (!e) return 'missing'; e.click(); return 'clicked'; })()";
}

}  // namespace ZELK::UI::PageCheck

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace ZELK::UI::PageCheck {

std::optional<std::pair<std::string, std::string>> evaluateAndWait(IZELKWebView& webView, const std::string& script,
                                                                   std::chrono::milliseconds limit) {
    // Shared with the callback, which may come after a time-out.
    struct Reply {
        std::mutex mutex;
        std::condition_variable arrived;
        std::optional<std::pair<std::string, std::string>> value;
    };
    auto reply = std::make_shared<Reply>();
    webView.evaluateJavascript(script, [reply](std::string result, std::string error) {
        {
            std::lock_guard<std::mutex> lock(reply->mutex);
            reply->value = std::make_pair(std::move(result), std::move(error));
        }
        reply->arrived.notify_all();
    });
    // The lock is taken after evaluateJavascript returns, so a callback run synchronously inside
    // it does not block, and the predicate then finds the value already set.
    std::unique_lock<std::mutex> lock(reply->mutex);
    reply->arrived.wait_for(lock, limit, [&] { return reply->value.has_value(); });
    // Copied while the lock is held; nullopt when the limit passed with no reply.
    return reply->value;
}

std::vector<std::string> enginePageProblems(IZELKWebView& webView, const Contract& contract,
                                            const std::function<bool(const std::string& url)>& reachedScreen,
                                            std::chrono::milliseconds buttonWait) {
    std::vector<std::string> problems;
    const auto checked = evaluateAndWait(webView, pageCheckScript(contract));
    // No reply or a script error ends the check at once with that single line.
    if (!checked) return {"the check script got no reply"};
    if (!checked->second.empty()) return {"the check script failed: " + checked->second};
    try {
        const Core::ZELKJson missing = Core::ZELKJson::parse(checked->first);
        // A reply that parses to anything but an array becomes one line holding the raw reply.
        if (const auto* lines = missing.array())
            for (const Core::ZELKJson& line : *lines) problems.push_back(line.getString());
        else
            problems.push_back("the check script answered no list: " + checked->first);
    } catch (const std::exception&) {
        problems.push_back("the check script answered no JSON: " + checked->first);
    }
    for (const Button& button : contract.buttons) {
        const auto clicked = evaluateAndWait(webView, clickScript(button.xpath));
        // An element the script could not find, or no reply, is reported and the button skipped
        // without waiting.
        if (!clicked || clicked->first != "clicked") {
            problems.push_back("button not clickable: " + button.xpath);
            continue;
        }
        const auto deadline = std::chrono::steady_clock::now() + buttonWait;
        // Asked once before the loop, so an address already recorded passes without sleeping;
        // after that it is polled every 20 ms until buttonWait runs out.
        bool arrived = reachedScreen(button.url);
        while (!arrived && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            arrived = reachedScreen(button.url);
        }
        if (!arrived) problems.push_back("button " + button.xpath + " did not reach the screen as " + button.url);
    }
    return problems;
}

}  // namespace ZELK::UI::PageCheck
