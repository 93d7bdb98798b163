#pragma once

// Stands in for the common file-open and save dialogs: zenity
// --file-selection (with --save for the save dialog), run from an argument
// vector. Its answer is rebuilt into the dialog's buffer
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
// zenity's arguments for the save dialog with `proposal` (a full path, or a
// name in zenity's working folder) filled in; it asks before overwriting.
std::vector<std::string> zenitySaveArguments(const std::string& proposal);

// One dialog run. Thread-safe: close from any thread while run blocks.
class FileDialog {
public:
    // How the last run ended.
    enum class Outcome {
        NotRun,
        Chosen,
        Cancelled,    // by the user, or closed
        Unavailable,  // no display, no zenity, or zenity failed
    };
    // The save dialog, with what it proposes.
    struct SaveAs {
        std::string proposal;
    };

    FileDialog(std::vector<std::string> filters, bool multiSelect);
    explicit FileDialog(SaveAs save);
    ~FileDialog();

    // Shows the dialog and blocks until it ends; the chosen full paths (one
    // for the save dialog), or none when it was cancelled, closed or could
    // not run. Once per object. Throws std::range_error, before showing
    // anything, for a filter or proposal that is not UTF-8.
    std::vector<std::string> run();
    Outcome outcome() const;
    // Ends a running dialog as cancelled; nothing when none runs.
    void close();

private:
    const std::vector<std::string> filters_;
    const bool multiSelect_;
    const std::optional<std::string> saveProposal_;
    mutable std::mutex mutex_;  // guards program_, closed_ and outcome_
    std::shared_ptr<OutputProgram> program_;
    bool closed_ = false;
    Outcome outcome_ = Outcome::NotRun;
};

}  // namespace ZELK::UI
