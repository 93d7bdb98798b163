#pragma once

// Stands in for the common file-open dialog: zenity --file-selection, run
// from an argument vector. Its answer is rebuilt into the dialog's buffer
// layout (one full path; or a folder, then names, each NUL-ended, with the
// offset of the first name) so the selection is read by the same steps.
// Closing the dialog is SIGTERM to zenity, which ends it as cancelled;
// without zenity or a display the dialog answers cancelled. Not emulated:
// centring (zenity places its own window). No length limit on the answer.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ZELK::UI {

class OutputProgram;

// The dialog's answer in its buffer layout (UTF-16).
struct FileDialogBuffer {
    std::u16string text;         // ends in the terminators of the layout
    std::size_t fileOffset = 0;  // first character of the first name
};

// The buffer for the selected full paths (UTF-8), as the dialog would fill
// it; nothing for an empty list or a path that is not absolute. Throws
// std::range_error for text that is not UTF-8.
std::optional<FileDialogBuffer> buildFileDialogBuffer(const std::vector<std::string>& paths, bool multiSelect);
// The selected full paths (UTF-8) read from a buffer. Throws
// std::range_error for text that is not UTF-16.
std::vector<std::string> parseFileDialogBuffer(const FileDialogBuffer& buffer, bool multiSelect);

// zenity's arguments for the filters (extensions without the dot; "*" is
// every file) and the selection mode.
std::vector<std::string> zenityFileSelectionArguments(const std::vector<std::string>& filters, bool multiSelect);

// One dialog run. Thread-safe: close from any thread while run blocks.
class FileDialog {
public:
    FileDialog(std::vector<std::string> filters, bool multiSelect);
    ~FileDialog();

    // Shows the dialog and blocks until it ends; the chosen full paths, or
    // none when it was cancelled, closed or could not run. Once per object.
    // Throws std::range_error, before showing anything, for a filter that is
    // not UTF-8.
    std::vector<std::string> run();
    // Ends a running dialog as cancelled; nothing when none runs.
    void close();

private:
    const std::vector<std::string> filters_;
    const bool multiSelect_;
    std::mutex mutex_;  // guards program_ and closed_
    std::shared_ptr<OutputProgram> program_;
    bool closed_ = false;
};

}  // namespace ZELK::UI
