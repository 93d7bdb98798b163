/*
 * Streams response bodies through a JSON event parser into file lists, patch lists and image lists
 * without building a document tree. Each ListReader subclass names the list members and entry
 * fields it wants. The stream calls listMet at each occurrence of a list, which resets that list
 * so the latest occurrence wins. It then calls an element hook for each entry, with the object
 * fields already captured. The first bad entry's exception is kept and later entries are skipped;
 * after the entries read so far are appended to the caller's vectors, finish rethrows it.
 */
#include "protocol/file_list_reader.h"

#include <any>
#include <exception>
#include <stdexcept>
#include <utility>

#include "core/json_events.h"
#include "core/launcher_logger.h"
#include "protocol/json_list_stream.h"
#include "protocol/protocol_response.h"

namespace ZELK::Protocol {

namespace {

using Kind = CapturedValue::Kind;

// The readings of Read:: and getUnsignedValue, over captured members.
const CapturedValue& required(const CapturedValue& value) {
    // A present member of any kind passes; only an absent one throws.
    if (value.kind == Kind::Absent) throw std::out_of_range("invalid map<K, T> key");
    return value;
}

const std::string& strictText(const CapturedValue& value) {
    // Anything but text, including numbers and null, throws std::bad_any_cast.
    if (value.kind != Kind::Text) throw std::bad_any_cast();
    return value.text;
}

// Absent and non-text members both read as an empty string.
std::string lenientText(const CapturedValue& value) { return value.kind == Kind::Text ? value.text : std::string(); }

uint32_t unsignedValue(const CapturedValue& value) {
    // A non-integer reads as 0; an integer goes through getUnsignedValue.
    if (value.kind != Kind::Integer) return 0;
    return getUnsignedValue(std::any(static_cast<long long>(value.integer)));
}

// Reads one list member of the root object with a stream; the first
// unreadable entry of the member's latest occurrence is kept to be thrown
// after the parse.
class ListReader : public JsonListStream {
public:
    using JsonListStream::JsonListStream;

    // Throws the kept entry error, if any.
    void finish() const {
        if (error_) std::rethrow_exception(error_);
    }

protected:
    // Calls `read`, keeping its exception; nothing more of the list is read
    // after one.
    template <class F>
    void guarded(F&& read) {
        // After the first error, later entries of the list are skipped until forgetError runs.
        if (error_) return;
        try {
            read();
        } catch (...) {
            error_ = std::current_exception();
        }
    }
    // Called at each list occurrence, so an error from an earlier occurrence of the same list is
    // dropped with its entries.
    void forgetError() { error_ = nullptr; }

private:
    std::exception_ptr error_;
};

class FileListReader : public ListReader {
public:
    enum Field { Path, FileHash, FileSize, DownloadUrl };

    // `bodySize` bounds the number of entries: room for that many is
    // reserved once, and pages never written cost no memory.
    FileListReader(bool downloadUrlRequired, std::size_t bodySize)
        : ListReader({"files"}, {{"path"}, {"fileHash"}, {"fileSize"}, {"downloadUrl"}}),
          downloadUrlRequired_(downloadUrlRequired),
          maxEntries_(bodySize / (sizeof kSmallestEntry - 1) + 1) {}

    bool met() const { return met_; }
    // True only if "files" was met and its latest occurrence had no elements of any kind.
    bool emptyList() const { return met_ && elements_ == 0; }
    std::vector<LauncherFileItem>& files() { return files_; }

protected:
    // Another kind than an array reads as an empty list.
    void listMet(int, bool isArray) override {
        met_ = true;
        elements_ = 0;
        files_.clear();
        // Example: entries are at least 38 characters long, so a 380-byte body reserves 380 / 38 +
        // 1 = 11 entries, which is enough for any array it can hold.
        if (isArray) files_.reserve(maxEntries_);
        forgetError();
    }
    void textElement(int, const std::string&) override { ++elements_; }
    void otherElement(int) override { ++elements_; }
    void objectElement(int, const std::vector<CapturedValue>& fields) override {
        ++elements_;
        guarded([&] {
            LauncherFileItem item;
            // Fields are checked in order, so a missing path is reported before a missing
            // fileHash.
            item.path = strictText(required(fields[Path]));
            item.fileHash = strictText(required(fields[FileHash]));
            item.fileSize = unsignedValue(required(fields[FileSize]));
            // downloadUrl is optional unless required; when present, it must be text.
            if (downloadUrlRequired_ || fields[DownloadUrl].kind != Kind::Absent) {
                item.downloadUrl = strictText(required(fields[DownloadUrl]));
            }
            files_.push_back(std::move(item));
        });
    }

private:
    // The shortest text an entry can have.
    static constexpr char kSmallestEntry[] = R"({"path":"","fileHash":"","fileSize":0})";

    const bool downloadUrlRequired_;
    const std::size_t maxEntries_;
    bool met_ = false;
    long elements_ = 0;  // of the latest "files"
    std::vector<LauncherFileItem> files_;
};

class PatchListReader : public ListReader {
public:
    enum List { ExcludePath, Files };
    enum Field {
        Change, Path, FileHash, DownloadUrl, FileSize, Origin, Patch,
        OriginHash, OriginSize, OriginUrl, PatchHash, PatchUrl, PatchSize
    };

    PatchListReader()
        : ListReader({"excludePath", "files"},
                     {{"change"}, {"path"}, {"fileHash"}, {"downloadUrl"}, {"fileSize"}, {"origin"}, {"patch"},
                      {"fileHash", Origin}, {"fileSize", Origin}, {"downloadUrl", Origin},
                      {"fileHash", Patch}, {"downloadUrl", Patch}, {"fileSize", Patch}}) {}

    bool emptyFiles() const { return filesMet_ && fileElements_ == 0; }
    PatchListItems& lists() { return lists_; }

protected:
    // An excludePath occurrence resets only excludePaths and keeps any entry error; a files
    // occurrence resets the three file lists and the error.
    void listMet(int list, bool) override {
        if (list == ExcludePath) {
            lists_.excludePaths.clear();
            return;
        }
        filesMet_ = true;
        fileElements_ = 0;
        lists_.modifyFiles.clear();
        lists_.addFiles.clear();
        lists_.removeFiles.clear();
        forgetError();
    }
    void textElement(int list, const std::string& text) override {
        if (list == ExcludePath) {
            lists_.excludePaths.push_back(text);
        } else {
            // Text inside "files" counts as an element but adds no entry.
            ++fileElements_;
        }
    }
    void otherElement(int list) override {
        if (list == Files) ++fileElements_;
    }
    void objectElement(int list, const std::vector<CapturedValue>& fields) override {
        if (list != Files) return;
        ++fileElements_;
        guarded([&] { readEntry(fields); });
    }

private:
    // A member of "origin" or "patch": absent unless that member is an object.
    static const CapturedValue& inner(const std::vector<CapturedValue>& fields, Field object, Field field) {
        static const CapturedValue kAbsent;
        return fields[object].kind == Kind::Object ? fields[field] : kAbsent;
    }

    void readEntry(const std::vector<CapturedValue>& fields) {
        // change and path must be present but may be of any kind; a non-text value reads as empty.
        const std::string change = lenientText(required(fields[Change]));
        std::string path = lenientText(required(fields[Path]));
        if (change == "modify") {
            // origin and patch must both be present even though their members are checked again
            // below.
            required(fields[Origin]);
            required(fields[Patch]);
            LauncherPatchItem item;
            item.origin.fileHash = lenientText(required(inner(fields, Origin, OriginHash)));
            item.origin.fileSize = unsignedValue(required(inner(fields, Origin, OriginSize)));
            // The origin's downloadUrl is the only optional field of a modify entry.
            item.origin.downloadUrl = lenientText(inner(fields, Origin, OriginUrl));
            item.patch.fileHash = lenientText(required(inner(fields, Patch, PatchHash)));
            item.patch.downloadUrl = lenientText(required(inner(fields, Patch, PatchUrl)));
            item.patch.fileSize = unsignedValue(required(inner(fields, Patch, PatchSize)));
            item.path = std::move(path);
            lists_.modifyFiles.push_back(std::move(item));
        } else if (change == "add") {
            LauncherFileItem item;
            item.fileHash = lenientText(required(fields[FileHash]));
            item.downloadUrl = lenientText(required(fields[DownloadUrl]));
            item.fileSize = unsignedValue(required(fields[FileSize]));
            item.path = std::move(path);
            lists_.addFiles.push_back(std::move(item));
        } else if (change == "remove") {
            // An entry with any other change, such as "" or "rename", is counted but dropped.
            lists_.removeFiles.push_back(std::move(path));
        }
    }

    bool filesMet_ = false;
    long fileElements_ = 0;
    PatchListItems lists_;
};

class ImageListReader : public ListReader {
public:
    enum Field { Link, ImageSrc };

    ImageListReader() : ListReader({"imagelist"}, {{"link"}, {"image_src"}}) {}
    std::vector<ImageListItem>& images() { return images_; }

protected:
    // Image lists have no element count and no empty-list log.
    void listMet(int, bool) override {
        images_.clear();
        forgetError();
    }
    void textElement(int, const std::string&) override {}
    void otherElement(int) override {}
    void objectElement(int, const std::vector<CapturedValue>& fields) override {
        guarded([&] {
            ImageListItem item;
            item.link = lenientText(fields[Link]);
            // link may be missing or non-text; image_src must be text.
            item.imageSrc = strictText(required(fields[ImageSrc]));
            images_.push_back(std::move(item));
        });
    }

private:
    std::vector<ImageListItem> images_;
};

template <class T>
void appendAll(std::vector<T>& from, std::vector<T>& to) {
    // An empty target takes the whole vector, keeping its reserved capacity.
    if (to.empty()) {
        to = std::move(from);
        return;
    }
    // Otherwise the entries are moved in after the existing ones, in list order.
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

void logLine(const char* text) { Core::LauncherLogger::getInstance().print(1, "%s", text); }

}  // namespace

void readFileList(const std::string& body, const char* emptyListLine, bool downloadUrlRequired,
                  std::vector<LauncherFileItem>& out) {
    // An empty body parses nothing, logs nothing and leaves out unchanged.
    if (body.empty()) return;
    FileListReader reader(downloadUrlRequired, body.size());
    Core::parseJsonEvents(body, reader);
    // The empty-list line is logged even if an entry error is thrown afterwards.
    if (reader.emptyList()) logLine(emptyListLine);
    appendAll(reader.files(), out);
    // Thrown after appending, so out already holds the entries read before the bad one.
    reader.finish();
}

void readPatchList(const std::string& body, PatchListItems& out) {
    if (body.empty()) return;
    PatchListReader reader;
    Core::parseJsonEvents(body, reader);
    // Only an empty "files" is logged; an empty "excludePath" is not.
    if (reader.emptyFiles()) logLine("setGamePatchInfoList error - vectorFiles size 0");
    PatchListItems& lists = reader.lists();
    appendAll(lists.modifyFiles, out.modifyFiles);
    appendAll(lists.addFiles, out.addFiles);
    appendAll(lists.removeFiles, out.removeFiles);
    appendAll(lists.excludePaths, out.excludePaths);
    // As with file lists, the kept error comes after all four lists are appended.
    reader.finish();
}

void readImageList(const std::string& body, std::vector<ImageListItem>& out) {
    if (body.empty()) return;
    ImageListReader reader;
    Core::parseJsonEvents(body, reader);
    appendAll(reader.images(), out);
    reader.finish();
}

}  // namespace ZELK::Protocol
