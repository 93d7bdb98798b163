/*
 * Each response checks its status in the constructor, logs and returns on failure, and otherwise
 * streams the body through a JsonMemberStream subclass or readFileList, without building a
 * document tree. RootTexts collects root text members by name, and FirstMemberVersion keeps the
 * "version" field of the member whose key is smallest. A std::out_of_range raised while reading is
 * turned into a failParse call rather than escaping the constructor.
 */
#include "protocol/launcher_responses.h"

#include <stdexcept>

#include "core/launcher_logger.h"
#include "protocol/file_list_reader.h"
#include "protocol/json_member_stream.h"

namespace ZELK::Protocol {

namespace {

void logError(const char* text) { Core::LauncherLogger::getInstance().print(1, "%s", text); }

using Kind = CapturedValue::Kind;

// A number, an object or a missing member yields "", never a printed form.
std::string lenientText(const CapturedValue& value) { return value.kind == Kind::Text ? value.text : std::string(); }

// The texts of the named root members, read as the generic container reads
// them ("" when absent or of another kind; of a repeated key the last).
class RootTexts : public JsonMemberStream {
public:
    // An empty field table means only root members are examined, and no field inside a member
    // object is kept.
    explicit RootTexts(std::vector<std::string> names) : JsonMemberStream({}), names_(std::move(names)) {
        texts_.resize(names_.size());
    }
    const std::string& operator[](std::size_t i) const { return texts_[i]; }

protected:
    void member(const std::string& key, const CapturedValue& value, const std::vector<CapturedValue>&) override {
        for (std::size_t i = 0; i < names_.size(); ++i) {
            // Each occurrence overwrites the slot, so the last of a repeated key stands; a name
            // listed twice fills both slots.
            if (names_[i] == key) texts_[i] = lenientText(value);
        }
    }

private:
    const std::vector<std::string> names_;
    std::vector<std::string> texts_;
};

// The "version" of the root member with the smallest key, as the generic
// container's first key: only that member's version is kept.
class FirstMemberVersion : public JsonMemberStream {
public:
    FirstMemberVersion() : JsonMemberStream({"version"}) {}

    // Throws std::out_of_range as the container's readers do.
    std::string version() const {
        // No root member was seen, for example with an empty body, which parseInto does not parse,
        // or with "{}".
        if (!found_) throw std::out_of_range("invalid vector subscript");
        // The member with the smallest key exists but is not an object, or it has no "version"
        // field.
        if (!isObject_ || version_.kind == Kind::Absent) throw std::out_of_range("invalid map<K, T> key");
        return lenientText(version_);
    }

protected:
    void member(const std::string& key, const CapturedValue& value, const std::vector<CapturedValue>& fields) override {
        // Keys are compared as strings: in {"b":{...},"a":{...}} the member "a" is kept whichever
        // comes first.
        if (found_ && key > key_) return;  // an equal key: the later value stands
        found_ = true;
        key_ = key;
        isObject_ = value.kind == Kind::Object;
        // Slot 0 is the "version" field, and it is Absent unless the member is an object.
        version_ = fields[0];
    }

private:
    bool found_ = false;
    std::string key_;
    bool isObject_ = false;
    CapturedValue version_;
};

// Parses a non-empty body into `reader`.
void parseInto(const std::string& body, Core::JsonEvents& reader) {
    // An empty body produces no events, so RootTexts leaves every text "" and
    // FirstMemberVersion::version throws.
    if (!body.empty()) Core::parseJsonEvents(body, reader);
}

}  // namespace

LauncherCommandLineResponse::LauncherCommandLineResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}) {
    if (!isSuccess()) {
        logError("setLauncherCommandline error");
        return;
    }
    RootTexts texts({"commandline"});
    parseInto(body(), texts);
    // A missing or non-text "commandline" leaves the text empty without marking the response
    // failed.
    commandLine_ = texts[0];
}

LauncherVersionResponse::LauncherVersionResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}) {
    if (!isSuccess()) {
        logError("setLastLauncherVersion error");
        return;
    }
    FirstMemberVersion first;
    parseInto(body(), first);
    try {
        version_ = first.version();
    } catch (const std::out_of_range& e) {
        failParse("setLastLauncherVersion out_of_range exception: ", e);
    }
}

LauncherUpdateNoticeResponse::LauncherUpdateNoticeResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}) {
    if (!isSuccess()) {
        logError("setUpdateNotice error");
        return;
    }
    RootTexts texts({"title", "version", "contents", "language"});
    parseInto(body(), texts);
    // The name list is ordered title, version, contents, language, while the constructor takes
    // title, contents, version, language, hence the index order 0, 2, 1, 3.
    notice_ = Core::LauncherUpdateNoticeInfo(texts[0], texts[2], texts[1], texts[3]);
}

LauncherFileInfoResponse::LauncherFileInfoResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}) {
    if (!isSuccess()) {
        logError("LauncherFileInfoResponse error");
        return;
    }
    try {
        // A std::out_of_range from reading the list marks the response failed through failParse
        // instead of leaving the constructor.
        readFileList(body(), "setLastLauncherFileInfo error - vectorFiles size 0", true, files_);
    } catch (const std::out_of_range& e) {
        failParse("setLastLauncherFileInfo out_of_range exception: ", e);
    }
}

}  // namespace ZELK::Protocol
