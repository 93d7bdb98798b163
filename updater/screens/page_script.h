#pragma once

// Statements that write values into the launcher pages. Every value goes in
// as a JSON-encoded string literal and is assigned to textContent (or to an
// input's value), so no text from a link, the server or the file system runs
// as script or markup. The one exception, the release notice's contents, is
// written with innerHTML (noticeHtml) because the server sends them as HTML.

#include <string>
#include <utility>
#include <vector>

namespace ZELK::UI::PageScript {

// "\"...\"": the text as a double-quoted JavaScript literal.
std::string literal(const std::string& text);

// The first element a selector matches gets `text` as its text content;
// nothing when there is none.
std::string textBySelector(const std::string& selector, const std::string& text);
// The same for the first node an XPath finds (a text node included).
std::string textByXPath(const std::string& xpath, const std::string& text);
// An input found by XPath gets `text` as its value.
std::string valueByXPath(const std::string& xpath, const std::string& text);
// Server-trusted HTML into the element a selector matches.
std::string noticeHtml(const std::string& selector, const std::string& html);

// initializeSwiperSlider([{ imageUrl: "...",link: "..."},...],'.swiper_banner','bannerWrapper');
// banners are (image address, link) pairs, in list order.
std::string sliderCall(const std::vector<std::pair<std::string, std::string>>& banners);

}  // namespace ZELK::UI::PageScript

namespace ZELK::UI::PageScript {

// The first element a selector matches gets `css` as its style attribute.
std::string styleBySelector(const std::string& selector, const std::string& css);
// The element a selector matches is emptied and gets <strong>bold</strong>
// followed by the plain text, both as text.
std::string strongThenText(const std::string& selector, const std::string& bold, const std::string& plain);

}  // namespace ZELK::UI::PageScript
