/*
 * Builds JavaScript statements, as strings, that write values into a loaded launcher page. Every
 * selector, XPath and value goes through literal, which puts the body returned by jsonStringBody
 * between double quotes. Most statements go through assignIfFound, which wraps an element lookup
 * in a function that runs at once and assigns only when the lookup found something.
 */
#include "updater/screens/page_script.h"

#include "ui/javascript_literal.h"

namespace ZELK::UI::PageScript {

namespace {

// singleNodeValue is null when the XPath matches nothing, which the if(e) test in the callers
// relies on.
std::string byXPath(const std::string& xpath) {
    return "document.evaluate(" + literal(xpath) +
           ", document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue";
}

// The lookup and value are spliced in unquoted, so callers pass a finished expression and an
// already quoted literal, as the public functions do.
std::string assignIfFound(const std::string& lookup, const std::string& property, const std::string& value) {
    return "(function(){var e=" + lookup + ";if(e)e." + property + "=" + value + ";})();";
}

}  // namespace

std::string literal(const std::string& text) {
    // The quotes come from here; escaping the text is left to jsonStringBody.
    return std::string(1, '"').append(jsonStringBody(text)).append(1, '"');
}

std::string textBySelector(const std::string& selector, const std::string& text) {
    return assignIfFound("document.querySelector(" + literal(selector) + ")", "textContent", literal(text));
}

std::string textByXPath(const std::string& xpath, const std::string& text) {
    return assignIfFound(byXPath(xpath), "textContent", literal(text));
}

std::string valueByXPath(const std::string& xpath, const std::string& text) {
    return assignIfFound(byXPath(xpath), "value", literal(text));
}

std::string noticeHtml(const std::string& selector, const std::string& html) {
    return assignIfFound("document.querySelector(" + literal(selector) + ")", "innerHTML", literal(html));
}

std::string styleBySelector(const std::string& selector, const std::string& css) {
    return "(function(){var e=document.querySelector(" + literal(selector) + ");if(e)e.setAttribute('style'," +
           literal(css) + ");})();";
}

// When the element exists, replaceChildren drops all of its children, then adds the strong element
// and a text node.
std::string strongThenText(const std::string& selector, const std::string& bold, const std::string& plain) {
    return "(function(){var e=document.querySelector(" + literal(selector) +
           ");if(!e)return;var s=document.createElement('strong');s.textContent=" + literal(bold) +
           ";e.replaceChildren(s,document.createTextNode(" + literal(plain) + "));})();";
}

std::string sliderCall(const std::vector<std::pair<std::string, std::string>>& banners) {
    std::string list = "[";
    for (std::size_t i = 0; i < banners.size(); ++i) {
        // A comma goes only before entries after the first, so an empty vector gives [].
        if (i != 0) list += ",";
        list += "{ imageUrl: " + literal(banners[i].first) + ",link: " + literal(banners[i].second) + "}";
    }
    list += "]";
    return "initializeSwiperSlider(" + list + ",'.swiper_banner','bannerWrapper');";
}

}  // namespace ZELK::UI::PageScript
