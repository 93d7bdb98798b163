/*
 * Checks the streaming readers readFileList and readPatchList against reference readers built on
 * the generic JSON container, over a wide set of well-formed, odd and malformed bodies. Each
 * reader runs inside outcomeOf, which captures the daily log, keeps whatever entries were pushed
 * even when the reader throws, and renders them as one string with describe. Two runs agree when
 * their entry strings, their exception type and text, and their counts of the empty-list log line
 * all match; expectSame checks the three parts and prints the body on a mismatch. One more test
 * checks that readFileList appends to a list that already holds entries.
 */
#include "protocol/file_list_reader.h"

#include <any>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "core/json_container.h"
#include "core/launcher_logger.h"
#include "protocol/protocol_response.h"
#include "protocol/tests/support/log_capture.h"

namespace ZELK::Protocol {
namespace {

using ProtocolTest::DailyLogCapture;

// The file-list reader logs this line when "files" is empty or is not an array. outcomeOf counts
// how often it appears, so both readers must log it the same number of times.
constexpr const char* kEmptyLine = "file list reader test - vectorFiles size 0";
// readPatchList is not handed this text, so the streaming patch reader must log exactly this
// wording for an empty or non-array "files".
constexpr const char* kEmptyPatchLine = "setGamePatchInfoList error - vectorFiles size 0";

// The readers as they were written over the generic container: the
// reference the streaming readers must agree with.
void genericFileList(const std::string& body, bool downloadUrlRequired, std::vector<LauncherFileItem>& out) {
    // Any exception from parsing or from the reads below passes up to outcomeOf, which records its
    // type and text.
    const Core::JsonContainer contents(body);
    const std::any* files = contents.find("files");
    // With no "files" key the reader returns without logging. When "files" is present but is not
    // an array, for example {"files":{}} or {"files":5}, the cast below gives null and the empty
    // line is logged, just as for [].
    if (!files) return;
    const auto* elements = std::any_cast<Read::Array>(files);
    if (!elements || elements->empty()) {
        Core::LauncherLogger::getInstance().print(1, "%s", kEmptyLine);
        return;
    }
    // Elements that are not objects, such as 5, "s", null or a nested array, are skipped and raise
    // no error.
    for (const std::any& element : *elements) {
        const auto* object = std::any_cast<Read::Object>(&element);
        if (!object) continue;
        LauncherFileItem item;
        // Members are read one by one and the item is pushed only at the end. If a read throws,
        // the entries pushed before this one stay in out and this item is lost.
        item.path = Read::strictText(Read::at(*object, "path"));
        item.fileHash = Read::strictText(Read::at(*object, "fileHash"));
        item.fileSize = getUnsignedValue(Read::at(*object, "fileSize"));
        // When an address is not required, downloadUrl is read only if the key is present, so a
        // missing one leaves the field empty. When it is required, Read::at is asked for it even
        // when the key is absent.
        if (downloadUrlRequired || object->count("downloadUrl")) {
            item.downloadUrl = Read::strictText(Read::at(*object, "downloadUrl"));
        }
        out.push_back(std::move(item));
    }
}

void genericPatchList(const std::string& body, PatchListItems& out) {
    const Core::JsonContainer contents(body);
    // Used for a missing or non-array value, so the loops below see an empty list instead of a
    // null pointer.
    static const Read::Array kNone;
    // Only the keys "excludePath" and "files" are acted on; every other key is passed over.
    for (const std::string& key : contents.keys()) {
        const auto* array = std::any_cast<Read::Array>(contents.find(key));
        const Read::Array& elements = array ? *array : kNone;
        // Only string elements of excludePath are kept: in [3,"logs/",{"a":"b"},["c"],null,""]
        // just "logs/" and "" are appended.
        if (key == "excludePath") {
            for (const std::any& element : elements) {
                if (const auto* text = std::any_cast<std::string>(&element)) out.excludePaths.push_back(*text);
            }
        } else if (key == "files") {
            // A non-array "files" falls back to kNone, so it logs the same line as an empty array.
            if (elements.empty()) Core::LauncherLogger::getInstance().print(1, "%s", kEmptyPatchLine);
            for (const std::any& element : elements) {
                const auto* object = std::any_cast<Read::Object>(&element);
                if (!object) continue;
                std::string change = Read::text(Read::at(*object, "change"));
                std::string path = Read::text(Read::at(*object, "path"));
                // The change value is compared case-sensitively. "Modify" matches none of the
                // three branches, so that entry is dropped without an error.
                if (change == "modify") {
                    Read::Object origin = Read::object(Read::at(*object, "origin"));
                    Read::Object patch = Read::object(Read::at(*object, "patch"));
                    LauncherPatchItem item;
                    item.origin.fileHash = Read::text(Read::at(origin, "fileHash"));
                    item.origin.fileSize = getUnsignedValue(Read::at(origin, "fileSize"));
                    // The origin's downloadUrl is optional, while the patch's downloadUrl is read
                    // through Read::at like its other members.
                    if (origin.count("downloadUrl")) item.origin.downloadUrl = Read::text(origin["downloadUrl"]);
                    item.patch.fileHash = Read::text(Read::at(patch, "fileHash"));
                    item.patch.downloadUrl = Read::text(Read::at(patch, "downloadUrl"));
                    item.patch.fileSize = getUnsignedValue(Read::at(patch, "fileSize"));
                    item.path = path;
                    out.modifyFiles.push_back(std::move(item));
                } else if (change == "add") {
                    LauncherFileItem item;
                    item.fileHash = Read::text(Read::at(*object, "fileHash"));
                    item.downloadUrl = Read::text(Read::at(*object, "downloadUrl"));
                    item.fileSize = getUnsignedValue(Read::at(*object, "fileSize"));
                    item.path = path;
                    out.addFiles.push_back(std::move(item));
                } else if (change == "remove") {
                    // A removal carries only its path; any other members of the entry are ignored.
                    out.removeFiles.push_back(path);
                }
            }
        }
    }
}

// Renders an item as {path|hash|size|url}, so a default item with path "kept" reads "{kept||0|}".
std::string describe(const LauncherFileItem& item) {
    return "{" + item.path + "|" + item.fileHash + "|" + std::to_string(item.fileSize) + "|" + item.downloadUrl + "}";
}

std::string describe(const std::vector<LauncherFileItem>& items) {
    std::string text;
    for (const auto& item : items) text += describe(item);
    return text;
}

// Writes all four lists in a fixed order with every field of every entry. Comparing two such
// strings therefore compares the whole result.
std::string describe(const PatchListItems& lists) {
    std::string text = "modify:";
    for (const auto& item : lists.modifyFiles) {
        text += "{" + item.path + "|" + item.origin.fileHash + "|" + std::to_string(item.origin.fileSize) + "|" +
                item.origin.downloadUrl + "|" + item.patch.fileHash + "|" + std::to_string(item.patch.fileSize) + "|" +
                item.patch.downloadUrl + "}";
    }
    text += " add:" + describe(lists.addFiles) + " remove:";
    for (const auto& path : lists.removeFiles) text += "{" + path + "}";
    text += " exclude:";
    for (const auto& path : lists.excludePaths) text += "{" + path + "}";
    return text;
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    // The search resumes one character past each hit, so overlapping matches are counted too.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

// What a reader gave: the entries read (also those before an error), the
// exception it threw (its type and text) and how often it logged the
// empty-list line.
struct Outcome {
    std::string entries;
    std::string thrown;
    std::size_t emptyLines = 0;
};

// items is declared outside the try, so entries pushed before a throw are still described. The log
// capture lives for the whole call, so every line the reader logs is counted.
template <class Items, class Read>
Outcome outcomeOf(Read&& read, const char* emptyLine) {
    Outcome outcome;
    DailyLogCapture log;
    Items items;
    try {
        read(items);
    } catch (const std::exception& e) {
        // The dynamic type name is included, so two readers that throw different exception types
        // with the same text still count as different.
        outcome.thrown = std::string(typeid(e).name()) + ": " + e.what();
    }
    outcome.entries = describe(items);
    outcome.emptyLines = occurrences(log.text(), emptyLine);
    return outcome;
}

void expectSame(const Outcome& generic, const Outcome& streamed, const std::string& body) {
    EXPECT_EQ(streamed.entries, generic.entries) << body;
    EXPECT_EQ(streamed.thrown, generic.thrown) << body;
    EXPECT_EQ(streamed.emptyLines, generic.emptyLines) << body;
}

// Wraps inner in depth pairs of brackets, so nested(2, "1") gives "[[1]]".
std::string nested(int depth, const std::string& inner) {
    return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

// kGood has all four members. kGoodNoUrl has no downloadUrl, which matters only in the pass where
// an address is required.
const std::string kGood = R"({"path":"a.dll","fileHash":"h1","fileSize":12,"downloadUrl":"http://d/a"})";
const std::string kGoodNoUrl = R"({"path":"b","fileHash":"h2","fileSize":3})";

// Puts the size under test in the middle of three entries. A failure on it then shows whether the
// first entry is kept and the third is never read; withSize("1.5") puts "fileSize":1.5 in the
// middle entry.
std::string withSize(const std::string& size) {
    return R"({"files":[)" + kGood + R"(,{"path":"s","fileHash":"h","fileSize":)" + size +
           R"(,"downloadUrl":"u"},)" + kGoodNoUrl + "]}";
}

// Each body is read by the streaming reader and by the generic container's
// reader, with and without a required download address: entries, error and
// log lines must agree.
TEST(FileListReader, ReadsWhatTheGenericReaderRead) {
    std::vector<std::string> bodies = {
        // shapes of the document and of "files"
        "", "{}", "[]", "5", "null", R"("files")", R"({"files":[]})", R"({"files":{}})", R"({"files":"x"})",
        R"({"files":null})", R"({"other":1})", R"([{"files":[)" + kGood + "]}]", R"({"x":{"files":[)" + kGood + "]}}",
        R"({"files":[)" + kGood + "," + kGoodNoUrl + "]}",
        R"({"files":[5,"s",[],null,true,)" + kGood + R"(,[{"path":"n"}]]})",
        // missing members and members of the wrong kind
        R"({"files":[)" + kGood + R"(,{"fileHash":"h","fileSize":1,"downloadUrl":"u"},)" + kGood + "]}",
        R"({"files":[)" + kGood + R"(,{"path":"p","fileSize":1,"downloadUrl":"u"}]})",
        R"({"files":[)" + kGood + R"(,{"path":"p","fileHash":"h","downloadUrl":"u"}]})",
        R"({"files":[{"path":7,"fileHash":"h","fileSize":1,"downloadUrl":"u"}]})",
        R"({"files":[{"path":"p","fileHash":null,"fileSize":1}]})",
        R"({"files":[{"path":"p","fileHash":"h","fileSize":1,"downloadUrl":4}]})",
        R"({"files":[{"path":"p","fileHash":"h","fileSize":1,"downloadUrl":{"u":"v"}}]})",
        R"({"files":[{"path":{"x":"y"},"fileHash":"h","fileSize":1}]})",
        R"({"files":[{"path":["a"],"fileHash":"h","fileSize":1}]})",
        withSize(R"("12")"), withSize("1.5"), withSize("true"), withSize("null"), withSize("{}"), withSize("[7]"),
        // sizes at and beyond the limits of the kinds
        withSize("4294967295"), withSize("4294967296"), withSize("-1"), withSize("-4294967296"),
        withSize("2147483648"), withSize("-2147483649"), withSize("9223372036854775807"),
        withSize("9223372036854775808"), withSize("18446744073709551615"), withSize("18446744073709551616"),
        withSize("-9223372036854775809"), withSize("1e400"), withSize("1e2"),
        // repeated keys: the last stands
        R"({"files":[{"path":"a"}],"files":[)" + kGood + "]}",
        R"({"files":[)" + kGood + R"(],"files":5})",
        R"({"files":[)" + kGood + R"(],"files":[]})",
        R"({"files":[{"path":7,"path":"a","fileHash":"h","fileSize":1,"downloadUrl":"u"}]})",
        R"({"files":[{"path":"a","path":7,"fileHash":"h","fileSize":1}]})",
        R"({"files":[{"path":"a","fileHash":"h","fileSize":99999999999,"fileSize":2}]})",
        // members of the same name deeper down are not the entry's
        R"({"files":[{"fileHash":"h","fileSize":1,"extra":{"path":"deep"}}]})",
        R"({"files":[{"path":"a","fileHash":"h","fileSize":1,"extra":[{"downloadUrl":5}]}]})",
        // names as given: the reader keeps them for the path checks after it
        R"({"files":[{"path":"a\u0000b","fileHash":"h","fileSize":1,"downloadUrl":"u"}]})",
        R"({"files":[{"path":"../../etc/passwd","fileHash":"h","fileSize":1,"downloadUrl":"u"}]})",
        R"({"files":[{"path":"/abs","fileHash":"h","fileSize":1,"downloadUrl":"u"},{"path":"a\\b","fileHash":"h","fileSize":1,"downloadUrl":"u"}]})",
        R"({"files":[{"path":"d\u00e9j\u00e0 \ud83d\ude00","fileHash":"h","fileSize":1,"downloadUrl":"%2e%2e/x"}]})",
        // nesting at the limit and beyond it, also after an unreadable entry
        R"({"files":[)" + kGood + R"(,{"path":"a","fileHash":"h","fileSize":1,"x":)" + nested(509, "1") + "}]}",
        R"({"files":[)" + kGood + R"(,{"path":"a","fileHash":"h","fileSize":1,"x":)" + nested(510, "1") + "}]}",
        R"({"files":[{"path":7},{"x":)" + nested(600, "") + "}]}",
        nested(100000, ""),
        // malformed text, also after an unreadable entry
        R"({"files":[{"path":7}],)", R"({"files":[)" + kGood + "]", R"({"files":[{"path":"a\x01"}]})",
        "{\"files\":[{\"path\":\"\xff\xfe\"}]}", R"({"files":[)" + kGood + "]} x", " ", "{\"files\":[01]}",
    };
    // Every body runs in both passes, and the suffix on the failure message tells which pass
    // failed.
    for (const std::string& body : bodies) {
        for (bool urlRequired : {false, true}) {
            using Files = std::vector<LauncherFileItem>;
            // Both readers count the same line, and readFileList is given that line to log, so the
            // two counts are comparable.
            const Outcome generic = outcomeOf<Files>(
                [&](Files& files) { genericFileList(body, urlRequired, files); }, kEmptyLine);
            const Outcome streamed = outcomeOf<Files>(
                [&](Files& files) { readFileList(body, kEmptyLine, urlRequired, files); }, kEmptyLine);
            expectSame(generic, streamed, body + (urlRequired ? " (address required)" : ""));
        }
    }
}

TEST(FileListReader, AppendsToWhatTheListHeld) {
    // The list starts with one default entry whose path alone is set, so the test can check that
    // it survives the read.
    std::vector<LauncherFileItem> files(1);
    files[0].path = "kept";
    readFileList(R"({"files":[)" + kGood + "]}", kEmptyLine, true, files);
    // The new entry follows the kept one, so the reader appended rather than replaced.
    EXPECT_EQ(describe(files), "{kept||0|}{a.dll|h1|12|http://d/a}");
}

// Wraps one or more entry objects in a body with a "files" array.
std::string patchEntry(const std::string& members) { return R"({"files":[)" + members + "]}"; }

TEST(PatchListReader, ReadsWhatTheGenericReaderRead) {
    // A complete modify entry with both origin and patch objects. add and remove below are the
    // other two change kinds the readers act on.
    const std::string modify =
        R"({"change":"modify","path":"m","origin":{"fileHash":"oh","fileSize":10,"downloadUrl":"ou"},)"
        R"("patch":{"fileHash":"ph","downloadUrl":"pu","fileSize":2}})";
    const std::string add = R"({"change":"add","path":"b","fileHash":"bh","downloadUrl":"bu","fileSize":5})";
    const std::string remove = R"({"change":"remove","path":"c"})";
    std::vector<std::string> bodies = {
        "", "{}", "[]", R"({"files":[]})", R"({"files":7})", R"({"excludePath":["x"]})",
        R"({"excludePath":[3,"logs/",{"a":"b"},["c"],null,""]})", R"({"excludePath":"logs/"})",
        R"({"files":[)" + modify + "," + add + "," + remove + R"(,7,"s",{"change":"Modify","path":"d"}],"excludePath":["z"]})",
        R"({"excludePath":["a"],"files":[)" + add + R"(],"excludePath":["b"]})",
        R"({"files":[)" + remove + R"(],"files":[)" + add + "]}",
        R"({"files":[)" + add + R"(],"files":{}})",
        // required members, lenient kinds
        patchEntry(R"({"path":"x"})"), patchEntry(R"({"change":"remove"})"), patchEntry(R"({"change":5,"path":"x"})"),
        patchEntry(R"({"change":"remove","path":5})"), patchEntry(R"({"change":"remove","path":{"a":1}})"),
        patchEntry(add + R"(,{"change":"add","path":"b","fileHash":"h","fileSize":1})"),
        patchEntry(R"({"change":"add","path":"b","fileHash":1,"downloadUrl":[],"fileSize":"9"})"),
        patchEntry(R"({"change":"modify","path":"m","origin":{"fileHash":"h","fileSize":1}})"),
        patchEntry(R"({"change":"modify","path":"m","patch":{"fileHash":"h","fileSize":1,"downloadUrl":"u"}})"),
        patchEntry(R"({"change":"modify","path":"m","origin":5,"patch":{"fileHash":"h","fileSize":1,"downloadUrl":"u"}})"),
        patchEntry(R"({"change":"modify","path":"m","origin":{"fileHash":"h","fileSize":1},"patch":[]})"),
        patchEntry(R"({"change":"modify","path":"m","origin":{"fileHash":"h","fileSize":1,"downloadUrl":7},"patch":{"fileHash":"h","fileSize":1,"downloadUrl":"u"}})"),
        patchEntry(R"({"change":"modify","path":"m","origin":{"fileHash":"h","fileSize":1},"patch":{"fileHash":"h","fileSize":1}})"),
        patchEntry(R"({"change":"modify","path":"m","origin":{"fileSize":1},"patch":{"fileHash":"h","fileSize":1,"downloadUrl":"u"}})"),
        // a member of the same name outside "origin" and "patch" is not theirs
        patchEntry(R"({"change":"modify","path":"m","fileHash":"top","origin":{"fileSize":1,"x":{"fileHash":"deep"}},"patch":{"fileHash":"h","fileSize":1,"downloadUrl":"u"}})"),
        // repeated objects: the last stands whole
        patchEntry(R"({"change":"modify","path":"m","origin":{"fileHash":"h","fileSize":1},"origin":{"fileSize":2},"patch":{"fileHash":"h","fileSize":1,"downloadUrl":"u"}})"),
        patchEntry(R"({"change":"modify","path":"m","origin":{"fileHash":"h","fileSize":1},"origin":"x","patch":{"fileHash":"h","fileSize":1,"downloadUrl":"u"}})"),
        patchEntry(R"({"change":"modify","path":"m","origin":"x","origin":{"fileHash":"h","fileSize":3},"patch":{"fileHash":"h","fileSize":1,"downloadUrl":"u"}})"),
        // sizes beyond 32 bits, in either object and in an added file
        patchEntry(R"({"change":"modify","path":"m","origin":{"fileHash":"h","fileSize":4294967296},"patch":{"fileHash":"h","fileSize":1}})"),
        patchEntry(R"({"change":"modify","path":"m","origin":{"fileHash":"h","fileSize":1},"patch":{"fileHash":"h","fileSize":18446744073709551615,"downloadUrl":"u"}})"),
        patchEntry(add + R"(,{"change":"add","path":"b","fileHash":"h","downloadUrl":"u","fileSize":4294967296})"),
        patchEntry(R"({"change":"remove","path":"../../x"},{"change":"remove","path":"a\u0000b"})"),
        // nesting and malformed text
        patchEntry(R"({"change":"remove","path":"c","x":)" + nested(600, "") + "}"),
        R"({"excludePath":)" + nested(520, "") + "}", R"({"files":[{"path":"x"}],)", R"({"files":[)" + add,
    };
    // The patch reader takes no address flag, so each body runs once.
    for (const std::string& body : bodies) {
        const Outcome generic = outcomeOf<PatchListItems>(
            [&](PatchListItems& lists) { genericPatchList(body, lists); }, kEmptyPatchLine);
        const Outcome streamed =
            outcomeOf<PatchListItems>([&](PatchListItems& lists) { readPatchList(body, lists); }, kEmptyPatchLine);
        expectSame(generic, streamed, body);
    }
}

}  // namespace
}  // namespace ZELK::Protocol
