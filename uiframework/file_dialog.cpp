/*
 * Runs zenity as a child program and turns its answer into selected paths by way of the dialog's
 * buffer layout. splitAnswer cuts the output into paths, buildFileDialogBuffer packs them as
 * UTF-16 (one full path, or a shared folder followed by NUL-ended names), and
 * parseFileDialogBuffer reads them back. FileDialog::run and close share program_, closed_ and
 * outcome_ under one mutex. close sets closed_ and terminates the program outside the lock, and
 * run checks closed_ both before starting and after the program ends, so a close before or during
 * the run leaves the outcome Cancelled.
 */
#include "uiframework/file_dialog.h"

#include "platform/wide_text.h"
#include "uiframework/program_output.h"

#include <cstdlib>
#include <stdexcept>

namespace ZELK::UI {
namespace {

// Between paths in zenity's answer; never inside a full path it prints.
constexpr char kSeparator[] = "//";

// Takes each wide character as one code point and splits code points at or above 0x10000 into a
// surrogate pair; U+1F600 gives 0xF600 after the subtraction, so 0xD800 + 0x3D and 0xDC00 + 0x200,
// that is 0xD83D 0xDE00.
std::u16string toUtf16(const std::string& utf8) {
    const std::wstring wide = Platform::WideText::fromUtf8(utf8);
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t c : wide) {
        const auto code = static_cast<char32_t>(c);
        if (code >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code));
        }
    }
    return out;
}

// Joins a high surrogate with the low one right after it into one code point; a surrogate without
// its partner throws, so std::range_error covers bad UTF-16 as well as bad UTF-8.
std::string fromUtf16(const std::u16string& text) {
    std::wstring wide;
    wide.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            wide.push_back(static_cast<wchar_t>(0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            throw std::range_error("file dialog: unpaired surrogate");
        } else {
            wide.push_back(static_cast<wchar_t>(c));
        }
    }
    return Platform::WideText::toUtf8(wide);
}

// The text before the last slash, or "/" when that slash is the first character: "/a/b" gives "/a"
// and "/a" gives "/"; every caller here passes text that starts with '/'.
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

// An X or a Wayland display name counts only when it is set and non-empty; without one, zenity is
// never started.
bool displayAvailable() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Drops zenity's closing newline and cuts the text at each separator, skipping empty pieces:
// "/a///b\n" splits at the first "//" into "/a" and then "/b", and an empty answer gives no paths.
std::vector<std::string> splitAnswer(std::string answer) {
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start < answer.size()) {
        std::size_t end = answer.find(kSeparator, start);
        if (end == std::string::npos) end = answer.size();
        if (end > start) paths.push_back(answer.substr(start, end - start));
        start = end + (sizeof kSeparator - 1);
    }
    return paths;
}

}  // namespace

std::optional<FileDialogBuffer> buildFileDialogBuffer(const std::vector<std::string>& paths, bool multiSelect) {
    if (paths.empty()) return std::nullopt;
    for (const std::string& path : paths) {
        // Every path must be absolute, at least two characters long and not end in '/'; one bad
        // path rejects the whole answer.
        if (path.size() < 2 || path.front() != '/' || path.back() == '/') return std::nullopt;
    }
    FileDialogBuffer buffer;
    if (!multiSelect || paths.size() == 1) {
        const std::string& path = paths.front();
        buffer.text = toUtf16(path) + u'\0';
        // fileOffset is the UTF-16 length of the path up to and including its last slash:
        // "/home/u/a.txt" gives 8.
        buffer.fileOffset = toUtf16(path.substr(0, path.find_last_of('/') + 1)).size();
        return buffer;
    }
    // A folder and names relative to it: the deepest folder all paths share.
    std::string folder = folderOf(paths.front());
    // Walks the folder up until every path begins with it plus a slash: for "/h/u/a" and "/h/v/b"
    // it starts as "/h/u", fails on the second path and becomes "/h".
    for (const std::string& path : paths) {
        while (folder != "/" && path.compare(0, folder.size() + 1, folder + "/") != 0) folder = folderOf(folder);
    }
    // Names start after the folder's own slash; under the root that slash is the first character,
    // so "/a" gives "a".
    const std::size_t cut = folder == "/" ? 1 : folder.size() + 1;
    buffer.text = toUtf16(folder) + u'\0';
    // The layout is folder, NUL, each name with its NUL, and one more NUL ending the list;
    // fileOffset points just past the folder's NUL.
    buffer.fileOffset = buffer.text.size();
    for (const std::string& path : paths) buffer.text += toUtf16(path.substr(cut)) + u'\0';
    buffer.text += u'\0';
    return buffer;
}

// A single-select buffer gives its first NUL-ended string as is. In multi-select, the folder is
// the text before fileOffset minus one character, given a trailing slash when it lacks one, so a
// one-path buffer also reads back: "/home/u/a.txt" with offset 8 gives folder "/home/u/" and name
// "a.txt". Names are read until an empty one or the end.
std::vector<std::string> parseFileDialogBuffer(const FileDialogBuffer& buffer, bool multiSelect) {
    const std::u16string& text = buffer.text;
    const std::u16string first = text.substr(0, text.find(u'\0'));
    if (first.empty()) return {};
    if (!multiSelect) return {fromUtf16(first)};
    if (buffer.fileOffset == 0 || buffer.fileOffset > text.size()) return {};
    std::u16string folder = text.substr(0, buffer.fileOffset - 1);
    if (folder.empty() || folder.back() != u'/') folder += u'/';
    std::vector<std::string> paths;
    std::size_t at = buffer.fileOffset;
    while (at < text.size()) {
        // find returns npos for a last name without its NUL; min turns that into the end of the
        // text.
        const std::size_t end = std::min(text.find(u'\0', at), text.size());
        if (end == at) break;
        paths.push_back(fromUtf16(folder + text.substr(at, end - at)));
        at = end + 1;
    }
    return paths;
}

std::vector<std::string> zenityFileSelectionArguments(const std::vector<std::string>& filters, bool multiSelect) {
    std::vector<std::string> args{"zenity", "--file-selection"};
    if (multiSelect) {
        args.emplace_back("--multiple");
        args.emplace_back(std::string("--separator=") + kSeparator);
    }
    for (const std::string& extension : filters) {
        // Each extension becomes a named filter: "png" gives "--file-filter=png | *.png", and "*"
        // gives "* | *".
        args.push_back("--file-filter=" + extension + " | " + (extension == "*" ? "*" : "*." + extension));
    }
    return args;
}

std::vector<std::string> zenitySaveArguments(const std::string& proposal) {
    return {"zenity", "--file-selection", "--save", "--confirm-overwrite", "--filename=" + proposal};
}

FileDialog::FileDialog(std::vector<std::string> filters, bool multiSelect)
    : filters_(std::move(filters)), multiSelect_(multiSelect) {}

FileDialog::FileDialog(SaveAs save) : multiSelect_(false), saveProposal_(std::move(save.proposal)) {}

FileDialog::~FileDialog() = default;

FileDialog::Outcome FileDialog::outcome() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcome_;
}

std::vector<std::string> FileDialog::run() {
    // These conversions are made only for their throw, so bad text fails before zenity starts or
    // the state changes.
    for (const std::string& extension : filters_) Platform::WideText::fromUtf8(extension);  // throws std::range_error
    if (saveProposal_) Platform::WideText::fromUtf8(*saveProposal_);
    const std::vector<std::string> args =
        saveProposal_ ? zenitySaveArguments(*saveProposal_) : zenityFileSelectionArguments(filters_, multiSelect_);
    std::shared_ptr<OutputProgram> program;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // program_ is never cleared, so a second run, or a run after close, ends as Cancelled
        // without starting zenity.
        if (closed_ || program_) {
            outcome_ = Outcome::Cancelled;
            return {};
        }
        if (!displayAvailable()) {
            outcome_ = Outcome::Unavailable;
            return {};
        }
        program_ = std::make_shared<OutputProgram>(args);
        program = program_;
    }
    std::string answer;
    // Blocks outside the lock so close can take it and end the program meanwhile.
    const int code = program->finish(answer);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // zenity answers 1 for a cancel and for its window closed; closing
        // from here ends it by SIGTERM. Anything else is zenity's failure.
        if (closed_ || code == 1 || code == 128 + 15) outcome_ = Outcome::Cancelled;
        else if (code != 0 || !program->started()) outcome_ = Outcome::Unavailable;
        // outcome_ is still NotRun only when zenity started, was not closed, and exited with 0.
        if (outcome_ != Outcome::NotRun) return {};
    }
    // An answer that yields no valid absolute path ends as Cancelled, the same as an empty one.
    const std::optional<FileDialogBuffer> buffer = buildFileDialogBuffer(splitAnswer(answer), multiSelect_);
    std::vector<std::string> paths = buffer ? parseFileDialogBuffer(*buffer, multiSelect_) : std::vector<std::string>();
    std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = paths.empty() ? Outcome::Cancelled : Outcome::Chosen;
    return paths;
}

// closed_ is set even when nothing runs yet, so a later run returns Cancelled at once; terminate
// is called outside the lock.
void FileDialog::close() {
    std::shared_ptr<OutputProgram> program;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
        program = program_;
    }
    if (program) program->terminate();
}

}  // namespace ZELK::UI
