#include "protocol/game_responses.h"

#include <map>
#include <optional>
#include <stdexcept>

#include "core/launcher_logger.h"
#include "protocol/json_member_stream.h"

namespace ZELK::Protocol {

namespace {

void logError(const char* text) { Core::LauncherLogger::getInstance().print(1, "%s", text); }

using Kind = CapturedValue::Kind;

// The version list as the generic container's readers read it: the members
// keyed "0", "1", ... (the elements of a root array), in that order, up to
// the count of members, ending at the first member that is not an object
// with a "version" (std::out_of_range after the versions before it; a
// missing "release" throws after its version). Only what is read is kept:
// an array's elements are taken in turn; an object's numbered members are
// held by their number, the first unreadable one as a mark.
class VersionListReader : public JsonMemberStream {
public:
    VersionListReader() : JsonMemberStream({"version", "release"}) {}

    // Appends the versions read, then throws the first error.
    void finish(std::vector<std::string>& versions, std::vector<std::string>& released) {
        if (!rootIsArray()) {
            for (std::size_t i = 0;; ++i) {
                const auto found = byNumber_.find(i);
                if (found == byNumber_.end()) {
                    // A gap below the count of members: the container reads {} there.
                    if (i < byNumber_.size() || otherKeys_) fail("invalid map<K, T> key");
                    break;
                }
                if (!take(found->second)) break;
            }
        }
        versions.insert(versions.end(), versions_.begin(), versions_.end());
        released.insert(released.end(), released_.begin(), released_.end());
        if (!error_.empty()) throw std::out_of_range(error_);
    }

protected:
    void member(const std::string& key, const CapturedValue& value, const std::vector<CapturedValue>& fields) override {
        Entry entry{value.kind == Kind::Object, fields[0], fields[1]};
        if (rootIsArray()) {
            if (error_.empty()) take(entry);
            return;
        }
        const std::optional<std::size_t> number = numberOf(key);
        if (!number) {
            otherKeys_ = true;
            return;
        }
        if (!entry.isObject || entry.version.kind == Kind::Absent) {
            // Nothing of an unreadable member is kept but that it is one.
            entry.version = CapturedValue();
            entry.release = CapturedValue();
        }
        byNumber_[*number] = std::move(entry);
    }

private:
    struct Entry {
        bool isObject = false;
        CapturedValue version;
        CapturedValue release;
    };

    // The index whose decimal text `key` is ("0", "1", ..., no leading zero).
    static std::optional<std::size_t> numberOf(const std::string& key) {
        if (key.empty() || key.size() > 9 || (key.size() > 1 && key[0] == '0')) return std::nullopt;
        std::size_t number = 0;
        for (char c : key) {
            if (c < '0' || c > '9') return std::nullopt;
            number = number * 10 + static_cast<std::size_t>(c - '0');
        }
        return number;
    }

    void fail(const char* what) {
        if (error_.empty()) error_ = what;
    }

    // Reads one entry; false once it is unreadable.
    bool take(const Entry& entry) {
        if (!entry.isObject || entry.version.kind == Kind::Absent) {
            fail("invalid map<K, T> key");
            return false;
        }
        const std::string version = entry.version.kind == Kind::Text ? entry.version.text : std::string();
        versions_.push_back(version);
        if (entry.release.kind == Kind::Absent) {
            fail("invalid map<K, T> key");
            return false;
        }
        // Read::integer: a 32-bit int only.
        if (entry.release.kind == Kind::Integer && entry.release.integer == 1) released_.push_back(version);
        return true;
    }

    std::vector<std::string> versions_;
    std::vector<std::string> released_;
    std::map<std::size_t, Entry> byNumber_;
    bool otherKeys_ = false;
    std::string error_;
};

}  // namespace

LauncherGameVersionResponse::LauncherGameVersionResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}) {
    if (!isSuccess()) {
        logError("setGameVersionList error");
        return;
    }
    VersionListReader reader;
    if (!body().empty()) Core::parseJsonEvents(body(), reader);
    try {
        reader.finish(versions_, releaseVersions_);
    } catch (const std::out_of_range& e) {
        failParse("setGameVersionList out_of_range exception: ", e);
    }
}

LauncherGameInfoResponse::LauncherGameInfoResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}) {
    if (!isSuccess()) {
        logError("LauncherGameInfoResponse error");
        return;
    }
    try {
        readFileList(body(), "setGameInfoList error - vectorFiles size 0", false, files_);
    } catch (const std::out_of_range& e) {
        failParse("setGameInfoList out_of_range exception: ", e);
    }
}

LauncherGamePromotionResponse::LauncherGamePromotionResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}),
      promotion_(std::make_shared<Core::LauncherGamePromotionInfo>()) {
    if (!isSuccess()) {
        logError("setGamePromotionInfo error");
        return;
    }
    std::vector<ImageListItem> images;
    // An unreadable image ends the list; the ones before it are kept.
    const auto keep = [&] {
        for (const ImageListItem& image : images) promotion_->addImage(image.link, image.imageSrc);
    };
    try {
        readImageList(body(), images);
        keep();
    } catch (const std::out_of_range& e) {
        keep();
        failParse("setGamePromotionInfo out_of_range exception: ", e);
    }
}

LauncherGamePatchInfoResponse::LauncherGamePatchInfoResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), ReadsOwnBody{}) {
    if (!isSuccess()) {
        logError("LauncherGamePatchInfoResponse error");
        return;
    }
    try {
        readPatchList(body(), lists_);
    } catch (const std::out_of_range& e) {
        failParse("setGamePatchInfoList out_of_range exception: ", e);
    }
}

}  // namespace ZELK::Protocol
