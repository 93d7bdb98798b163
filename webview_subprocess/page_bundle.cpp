#include "webview_subprocess/page_bundle.h"

namespace ZELK::WebviewSubprocess::PageBundle {

std::string bridgeScript() {
    // The payload is {"name", "argc", "stack"}; the child checks the caller's
    // frame and world and the stack before anything reaches the library.
    return R"JS((() => {
  const raw = globalThis.__zelkBridge;
  try { delete globalThis.__zelkBridge; } catch (e) {}
  if (typeof raw !== "function" || Object.prototype.hasOwnProperty.call(globalThis, "BindObjectAsync")) return;
  const ErrorType = Error;
  const toText = String;
  const stringify = JSON.stringify;
  try { Object.defineProperty(ErrorType, "prepareStackTrace", {value: undefined, writable: false, configurable: false}); } catch (e) {}
  try { Object.defineProperty(ErrorType, "stackTraceLimit", {value: 64, writable: false, configurable: false}); } catch (e) {}
  const BindObjectAsync = function (name) {
    if (arguments.length === 0) return undefined;
    const stack = toText(new ErrorType().stack);
    raw(stringify({name: typeof name === "string" ? name : "", argc: arguments.length, stack: stack}));
    return undefined;
  };
  Object.defineProperty(globalThis, "BindObjectAsync", {value: BindObjectAsync, writable: false, configurable: false, enumerable: false});
})();
)JS";
}

std::string fetchShimScript() {
    // Chromium's fetch() refuses the unregistered custom scheme; its made-up
    // host is served from the same store.
    return R"JS((() => {
  const original = globalThis.fetch;
  if (typeof original !== "function") return;
  const prefix = "zelksdkcustomscheme://resources/";
  const host = "http://zelksdkcustomscheme.local/";
  const rewrite = (url) => {
    const text = String(url);
    return text.slice(0, prefix.length).toLowerCase() === prefix ? host + text.slice(prefix.length) : text;
  };
  const shim = function (input, init) {
    if (typeof Request === "function" && input instanceof Request) {
      const url = rewrite(input.url);
      return original.call(this, url === input.url ? input : new Request(url, input), init);
    }
    return original.call(this, typeof input === "string" || input instanceof URL ? rewrite(input) : input, init);
  };
  Object.defineProperty(globalThis, "fetch", {value: shim, writable: true, configurable: true, enumerable: false});
})();
)JS";
}

std::string script() { return bridgeScript() + fetchShimScript(); }

}  // namespace ZELK::WebviewSubprocess::PageBundle
