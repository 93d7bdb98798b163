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

std::string script() { return bridgeScript(); }

}  // namespace ZELK::WebviewSubprocess::PageBundle
