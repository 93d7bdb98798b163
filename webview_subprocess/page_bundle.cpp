/*
 * Builds the JavaScript that the engine injects at document start, as C++ raw string literals, and
 * joins it into one text. Each of the five item functions returns one self-invoking function that
 * runs in the page's global scope and shares no variables with the others. Three items take a
 * DevTools binding from globalThis, delete the global name and keep the function only in their
 * closure. Every item returns early when its binding or the browser API it patches is missing,
 * which leaves that item inert without affecting the rest. script() joins the items in a fixed
 * order.
 */
#include "webview_subprocess/page_bundle.h"

#include "webview_subprocess/caller_check.h"

namespace ZELK::WebviewSubprocess::PageBundle {

// The raw binding is read and deleted before the early return, so the global name is gone even
// when the bridge does not install. Error, String and JSON.stringify are copied into locals first,
// so later page changes to those globals do not reach calls made through BindObjectAsync. If the
// global already holds its own BindObjectAsync, as on a second run in the same global, nothing is
// redefined. The stack limit comes from CallerCheck::kStackFrameLimit and is spliced into the text
// between two raw literals. BindObjectAsync("api", 1) sends {"name":"api","argc":2,"stack":"..."},
// a non-string name is sent as "", a call with no arguments sends nothing, and every call returns
// undefined.
std::string bridgeScript() {
    // The payload is {"name", "argc", "stack"}; the child checks the caller's
    // frame and world and the stack before anything reaches the library.
    // The function is frozen: its name is part of its stack line.
    return R"JS((() => {
  const raw = globalThis.__zelkBridge;
  try { delete globalThis.__zelkBridge; } catch (e) {}
  if (typeof raw !== "function" || Object.prototype.hasOwnProperty.call(globalThis, "BindObjectAsync")) return;
  const ErrorType = Error;
  const toText = String;
  const stringify = JSON.stringify;
  try { Object.defineProperty(ErrorType, "prepareStackTrace", {value: undefined, writable: false, configurable: false}); } catch (e) {}
  try { Object.defineProperty(ErrorType, "stackTraceLimit", {value: )JS" +
           std::to_string(CallerCheck::kStackFrameLimit) + R"JS(, writable: false, configurable: false}); } catch (e) {}
  const BindObjectAsync = function (name) {
    if (arguments.length === 0) return undefined;
    const stack = toText(new ErrorType().stack);
    raw(stringify({name: typeof name === "string" ? name : "", argc: arguments.length, stack: stack}));
    return undefined;
  };
  Object.freeze(BindObjectAsync);
  Object.defineProperty(globalThis, "BindObjectAsync", {value: BindObjectAsync, writable: false, configurable: false, enumerable: false});
})();
)JS";
}

std::string guardScript() {
    // Schemes the browser itself serves; every other scheme is the app's.
    // The raw binding is taken and hidden first, like the bridge's.
    return R"JS((() => {
  const report = globalThis.__zelkNav;
  try { delete globalThis.__zelkNav; } catch (e) {}
  if (typeof report !== "function") return;
  const stringify = JSON.stringify;
  const own = new Set(["http:", "https:", "file:", "data:", "about:", "blob:", "javascript:", "zelksdkcustomscheme:"]);
  const top = (() => { try { return window === window.top; } catch (e) { return false; } })();
  if (typeof navigation === "object" && navigation) navigation.addEventListener("navigate", (event) => {
    let url;
    try { url = new URL(event.destination.url); } catch (e) { return; }
    if (url.protocol === "zelksdkcustomscheme:") {
      if (!event.cancelable) return;
      event.preventDefault();
      const rest = event.destination.url.replace(/^zelksdkcustomscheme:\/\/resources\/?/i, "");
      location.href = "http://zelksdkcustomscheme.local/" + rest;
      return;
    }
    if (own.has(url.protocol)) return;
    if (event.cancelable) event.preventDefault();
    report(stringify({url: event.destination.url, topFrame: top}));
  });
  // Navigations this document starts toward another frame. A frame of
  // another origin (or process) never sees them in its own navigate event,
  // and once the engine begins one the tab may stop taking input: they are
  // stopped here, before they leave the renderer.
  const URLType = URL;
  const toText = String;
  const element = Element.prototype;
  const getAttribute = element.getAttribute;
  const hasAttribute = element.hasAttribute;
  const attribute = (el, name) => getAttribute.call(el, name);
  const hasAttr = (el, name) => hasAttribute.call(el, name);
  const appAddress = (text, base) => {
    let url;
    try { url = new URLType(toText(text), base); } catch (e) { return null; }
    return own.has(url.protocol) ? null : url.href;
  };
  const stopped = (url, topFrame) => { report(stringify({url: url, topFrame: topFrame})); };
  // Where a link or form with this target name navigates: null for this
  // frame or a new window, else whether the frame is the top one.
  const otherFrame = (name) => {
    const keyword = name.toLowerCase();
    if (name === "" || keyword === "_self" || keyword === "_blank") return null;
    if (keyword === "_top") return top ? null : {top: true};
    if (keyword === "_parent") return window.parent === window ? null : {top: window.parent === window.top};
    return name === window.name ? null : {top: false};
  };
  const targetOf = (el, chosen) => {
    if (chosen !== null) return chosen;
    if (hasAttr(el, "target")) return attribute(el, "target");
    const base = document.querySelector("base[target]");
    return base ? attribute(base, "target") : "";
  };
  const frameTypes = [globalThis.HTMLIFrameElement, globalThis.HTMLFrameElement].filter((t) => typeof t === "function");
  const isFrame = (el) => frameTypes.some((t) => el instanceof t);
  // A frame not yet in the document navigates once it is inserted.
  const frameAddress = (el, value) => (isFrame(el) ? appAddress(value, el.baseURI) : null);
  for (const type of frameTypes) {
    const d = Object.getOwnPropertyDescriptor(type.prototype, "src");
    if (!d || typeof d.set !== "function" || !d.configurable) continue;
    const set = d.set;
    Object.defineProperty(type.prototype, "src", {configurable: true, enumerable: d.enumerable, get: d.get, set: {src(value) {
      const url = frameAddress(this, value);
      if (url === null) return set.call(this, value);
      stopped(url, false);
    }}.src});
  }
  const replaceMethod = (proto, name, make) => {
    const d = Object.getOwnPropertyDescriptor(proto, name);
    if (d && typeof d.value === "function") Object.defineProperty(proto, name, {...d, value: make(d.value)});
  };
  replaceMethod(element, "setAttribute", (original) => ({setAttribute(name, value) {
    const url = isFrame(this) && arguments.length >= 2 && toText(name).toLowerCase() === "src" ? frameAddress(this, value) : null;
    if (url === null) return original.apply(this, arguments);
    stopped(url, false);
  }}).setAttribute);
  replaceMethod(element, "setAttributeNS", (original) => ({setAttributeNS(ns, name, value) {
    const url = isFrame(this) && arguments.length >= 3 && (ns === null || ns === "") && toText(name) === "src" ? frameAddress(this, value) : null;
    if (url === null) return original.apply(this, arguments);
    stopped(url, false);
  }}).setAttributeNS);
  // A form's submission as the engine would make it, when it goes to an
  // application address in another frame.
  const formProperty = (name) => Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, name).get;
  const formAction = formProperty("action");
  const formMethod = formProperty("method");
  const submission = (form, submitter) => {
    const by = (name) => (submitter && hasAttr(submitter, name) ? submitter : null);
    const method = (by("formmethod") ? submitter.formMethod : formMethod.call(form)).toLowerCase();
    if (method === "dialog") return null;
    const where = otherFrame(targetOf(form, by("formtarget") ? attribute(submitter, "formtarget") : null));
    if (!where) return null;
    let url = appAddress(by("formaction") ? submitter.formAction : formAction.call(form));
    if (url === null) return null;
    if (method === "get") {
      let data;
      try { data = new FormData(form, submitter || undefined); } catch (e) { data = new FormData(form); }
      const query = new URLSearchParams(data).toString();
      const hashAt = url.indexOf("#");
      const hash = hashAt < 0 ? "" : url.slice(hashAt);
      const rest = hashAt < 0 ? url : url.slice(0, hashAt);
      const queryAt = rest.indexOf("?");
      url = (queryAt < 0 ? rest : rest.slice(0, queryAt)) + "?" + query + hash;
    }
    return {url: url, top: where.top};
  };
  // Heard after the page's own handlers (window's last listener in the
  // bubbling phase), so a navigation the page cancels is not reported.
  const afterThePage = (type, decide) => addEventListener(type, (first) => {
    const last = (event) => {
      removeEventListener(type, last);
      if (event === first && !event.defaultPrevented) decide(event);
    };
    addEventListener(type, last);
  }, true);
  afterThePage("click", (event) => {
    if (event.button !== 0 || event.ctrlKey || event.shiftKey || event.metaKey || event.altKey) return;
    const link = event.composedPath().find((n) => n instanceof HTMLAnchorElement || n instanceof HTMLAreaElement);
    if (!link || !hasAttr(link, "href") || hasAttr(link, "download")) return;
    const where = otherFrame(targetOf(link, null));
    const url = where ? appAddress(attribute(link, "href"), link.baseURI) : null;
    if (url === null) return;
    event.preventDefault();
    stopped(url, where.top);
  });
  afterThePage("submit", (event) => {
    const form = event.composedPath()[0];
    const planned = form instanceof HTMLFormElement ? submission(form, event.submitter) : null;
    if (!planned) return;
    event.preventDefault();
    stopped(planned.url, planned.top);
  });
  replaceMethod(HTMLFormElement.prototype, "submit", (original) => ({submit() {
    const planned = this.isConnected ? submission(this, null) : null;
    if (!planned) return original.apply(this, arguments);
    stopped(planned.url, planned.top);
  }}).submit);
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

// Documents that are not file:, data: or served from the made-up host return at once, and their
// frames keep the unpatched getter. The WeakMap holds one frozen stub per frame, so repeated reads
// give the same object and a stub is dropped with its frame. A frame that is not connected still
// gets its real null. The stub's reload assigns src to itself, which starts a new load.
std::string reloadShimScript() {
    // A remote or failed frame in a local page is another origin, so its
    // contentDocument is null and "frame.contentDocument.location.reload()"
    // would throw. In local documents such a frame answers with a stand-in
    // whose location.reload() sets the frame's address again, which loads it
    // anew. Reachable frames keep their real document.
    return R"JS((() => {
  const local = (() => {
    try {
      return location.protocol === "file:" || location.protocol === "data:" ||
          location.host === "zelksdkcustomscheme.local";
    } catch (e) { return false; }
  })();
  if (!local || typeof HTMLIFrameElement !== "function") return;
  const proto = HTMLIFrameElement.prototype;
  const descriptor = Object.getOwnPropertyDescriptor(proto, "contentDocument");
  if (!descriptor || typeof descriptor.get !== "function" || !descriptor.configurable) return;
  const realDocument = descriptor.get;
  const stubs = new WeakMap();
  const stubFor = (frame) => {
    let stub = stubs.get(frame);
    if (!stub) {
      const reload = function () { frame.src = frame.src; };
      stub = Object.freeze({location: Object.freeze({reload: reload})});
      stubs.set(frame, stub);
    }
    return stub;
  };
  Object.defineProperty(proto, "contentDocument", {
    configurable: true,
    enumerable: descriptor.enumerable,
    get: function () {
      const real = realDocument.call(this);
      return real !== null || !this.isConnected ? real : stubFor(this);
    },
  });
})();
)JS";
}

// modeOf counts an input with no type attribute as "" and so as a text field. Disabled or
// read-only fields yield "none", an inputmode attribute wins over the type, and email, number,
// tel, url and search map as shown. focusout defers update to a zero timeout, so activeElement
// already names the newly focused element and a move between two fields of the same kind reports
// nothing. Only changes are reported, for both the input mode and the cursor. For a composition,
// rectangle i starts at the width of the field's text before the composition start plus the first
// i composed characters, and is as wide as character i. Empty data still gives one rectangle, the
// width of a space. Outside input and textarea, the first selection range's box is repeated once
// per character; with no selection the list is empty and nothing is sent. A mouseout with no
// relatedTarget clears lastCursor, so the next mousemove reports even an unchanged cursor.
std::string probeScript() {
    // Reports the focused element's keyboard kind and the CSS cursor under
    // the pointer each time they change ("auto" over an editable element is
    // the text cursor, as the browser shows it), and while the page composes
    // the bounds of the composition's characters in a text field (measured
    // in the field's font along its one line; elsewhere the selection's box
    // for every character), for the input method's candidate window.
    return R"JS((() => {
  const report = globalThis.__zelkUi;
  try { delete globalThis.__zelkUi; } catch (e) {}
  if (typeof report !== "function") return;
  const stringify = JSON.stringify;
  const textTypes = new Set(["text", "password", "email", "number", "tel", "url", "search", ""]);
  const modeOf = (el) => {
    if (!el) return "none";
    const declared = (el.getAttribute && el.getAttribute("inputmode")) || "";
    if (el.tagName === "INPUT") {
      const type = (el.getAttribute("type") || "").toLowerCase();
      if (!textTypes.has(type) || el.disabled || el.readOnly) return "none";
      if (declared) return declared.toLowerCase();
      if (type === "email") return "email";
      if (type === "number") return "numeric";
      if (type === "tel" || type === "url" || type === "search") return type;
      return "text";
    }
    if (el.tagName === "TEXTAREA" || el.isContentEditable) {
      if (el.disabled || el.readOnly) return "none";
      return declared ? declared.toLowerCase() : "text";
    }
    return "none";
  };
  let last = "none";
  const update = () => {
    const mode = modeOf(document.activeElement);
    if (mode === last) return;
    last = mode;
    report(stringify({inputMode: mode}));
  };
  addEventListener("focusin", update, true);
  addEventListener("focusout", () => setTimeout(update, 0), true);
  const computedStyle = getComputedStyle;
  let lastCursor = "";
  let compositionStart = 0;
  const measure = document.createElement("canvas").getContext("2d");
  const boundsOf = (el, text) => {
    const count = Math.max(text.length, 1);
    if (el && (el.tagName === "INPUT" || el.tagName === "TEXTAREA") && measure) {
      const style = computedStyle(el);
      const box = el.getBoundingClientRect();
      measure.font = style.font;
      const left = box.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft) - el.scrollLeft;
      const top = box.top + parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop);
      const height = box.height - parseFloat(style.borderTopWidth) - parseFloat(style.borderBottomWidth) -
          parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
      const before = (el.value || "").slice(0, compositionStart);
      const rects = [];
      for (let i = 0; i < count; ++i) {
        const x = measure.measureText(before + text.slice(0, i)).width;
        const w = measure.measureText(text.charAt(i) || " ").width;
        rects.push([left + x, top, w, height]);
      }
      return rects;
    }
    const selection = getSelection();
    if (!selection || !selection.rangeCount) return [];
    const r = selection.getRangeAt(0).getBoundingClientRect();
    return Array.from({length: count}, () => [r.left, r.top, r.width, r.height]);
  };
  addEventListener("compositionstart", (event) => {
    const el = event.target;
    compositionStart = el && typeof el.selectionStart === "number" ? el.selectionStart : 0;
  }, true);
  addEventListener("compositionupdate", (event) => {
    const bounds = boundsOf(event.target instanceof Element ? event.target : null, event.data || "");
    if (bounds.length) report(stringify({composition: bounds}));
  }, true);
  addEventListener("mousemove", (event) => {
    const el = event.target instanceof Element ? event.target : null;
    let cursor = el ? computedStyle(el).cursor : "auto";
    if (cursor === "auto" && el && modeOf(el) !== "none") cursor = "text";
    if (cursor === lastCursor) return;
    lastCursor = cursor;
    report(stringify({cursor}));
  }, {capture: true, passive: true});
  // Back in the view after leaving it, the window shows its own cursor until
  // told again.
  addEventListener("mouseout", (event) => { if (!event.relatedTarget) lastCursor = ""; }, true);
})();
)JS";
}

// Each item's text ends with "})();" and a newline, so plain concatenation keeps the items as
// separate statements. The order is bridge, guard, fetch shim, reload shim, probe, matching the
// item numbers in the header.
std::string script() {
    return bridgeScript() + guardScript() + fetchShimScript() + reloadShimScript() + probeScript();
}

}  // namespace ZELK::WebviewSubprocess::PageBundle
