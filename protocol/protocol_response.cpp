/*
 * Decodes and parses HTTP answers for the protocol layer. decodeResponseBody returns the body
 * text, decrypting and checking it when the headers flag it, and the default parsers turn that
 * text into a container or a JSON value. ProtocolJsonResponse builds its contents in the
 * constructor and makes its JSON value on the first getBodyJson, under a mutex. LauncherResponse
 * derives success from the HTTP status; its container parser only checks that a 200 body is
 * well-formed, by streaming it into handlers that keep nothing, and it always leaves the contents
 * empty. The Read helpers and the assignAnyValue overloads convert std::any members, either
 * leniently to a default or strictly by throwing.
 */
#include "protocol/protocol_response.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "core/crypto_util.h"
#include "core/json_events.h"
#include "core/launcher_logger.h"
#include "core/logger.h"
#include "core/string_util.h"

namespace ZELK::Protocol {

namespace {

// Header values may carry a trailing '\r'; without this step a flag of "1\r" would not equal "1".
std::string withoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::string lowerCase(std::string text) {
    // Casting to unsigned char first keeps std::tolower defined for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The hex digest is lowered so that comparing it with the signature does not depend on letter
// case.
std::string sha256Lower(const std::string& text) {
    return lowerCase(Core::CryptoUtil::sha256Hex(text.data(), text.size()));
}

}  // namespace

// The container parser receives the original shared response; a null parser gives an empty
// container.
ProtocolJsonResponse::ProtocolJsonResponse(std::shared_ptr<Core::IHTTPResponse> response, ContainerParser parser,
                                           JsonParser jsonParser)
    // The contents are made in place: a container has no move, and a file
    // list may hold 100,000 entries.
    : Core::HTTPResponse(*response),
      contents_(parser ? parser(response) : Core::JsonContainer()),
      jsonParser_(std::move(jsonParser)) {}

// Copying forces the source to make its JSON value, running its parser if needed, and marks the
// copy as made, so the copy never runs the parser itself. A throw from that parser leaves this
// constructor.
ProtocolJsonResponse::ProtocolJsonResponse(const ProtocolJsonResponse& other)
    : Core::HTTPResponse(static_cast<const Core::IHTTPResponse&>(other)),
      text_(other.text_),
      contents_(other.contents_),
      bodyJsonMade_(true),
      bodyJson_(other.getBodyJson()),
      jsonParser_(other.jsonParser_) {}

const Core::ZELKJson& ProtocolJsonResponse::getBodyJson() const {
    std::lock_guard<std::mutex> lock(bodyJsonMutex_);
    if (!bodyJsonMade_) {
        // The lock is held for the whole parse, so concurrent first callers wait and then read the
        // same value. With no parser, the value stays default-constructed but is still marked
        // made.
        if (jsonParser_) bodyJson_ = jsonParser_(*this);  // a throw leaves it unmade: the next call tries again
        bodyJsonMade_ = true;
    }
    return bodyJson_;
}

ProtocolJsonResponse::~ProtocolJsonResponse() = default;

void ProtocolJsonResponse::setContent(const Core::JsonContainer& contents) {
    if (&contents == &contents_) return;
    contents_ = contents;
}

std::optional<std::string> decodeResponseBody(const Core::HTTPResponse& response) {
    Core::HTTPHeader header = response.getHeader();
    // An unflagged body is returned as it is, including an empty one.
    if (withoutCarriageReturns(header.getValue("ISCRYPT")) != "1") return response.getBody();

    std::string timestamp = withoutCarriageReturns(header.getValue("TIMESTAMP"));
    std::string signature = header.getValue("SIGNATURE");
    std::string body = response.getBody();
    // A flagged answer with no time stamp or no body gives no value. A missing signature is not
    // rejected here, but it fails the digest comparison below, because a hex digest is never
    // empty.
    if (timestamp.empty() || body.empty()) return std::nullopt;

    // The key is the first 16 characters of the lowercase hex SHA-256 of the time stamp, used as
    // 16 key bytes.
    std::string keyText = sha256Lower(timestamp).substr(0, 16);
    std::vector<char> key(keyText.begin(), keyText.end());
    std::string cipher = Core::StringUtil::base64DecodeString(body);
    // Base64 that decodes to nothing gives no value instead of being passed on for decryption.
    if (cipher.empty()) return std::nullopt;
    std::string plain =
        Core::CryptoUtil::aesDecrypt(cipher.data(), cipher.size(), key, Core::CryptoUtil::kKeyKindResponse);

    // The digest of the decrypted text must equal the signature after '\r' removal and lowering,
    // so a signature in upper-case hex is accepted.
    if (sha256Lower(plain) != lowerCase(withoutCarriageReturns(signature))) return std::nullopt;
    Core::Logger::Log("<<response>>");
    Core::Logger::Log(plain);
    return plain;
}

// Both no value and any std::exception from decryption or parsing become a Null value, so this
// parser never throws.
Core::ZELKJson DefaultResponseJsonParser(const Core::HTTPResponse& response) {
    try {
        std::optional<std::string> text = decodeResponseBody(response);
        if (!text) return Core::ZELKJson();
        return Core::ZELKJson::parse(*text);
    } catch (const std::exception&) {
        return Core::ZELKJson();
    }
}

Core::JsonContainer DefaultResponseParser(const std::shared_ptr<Core::IHTTPResponse>& response) {
    // The answer is copied into a concrete HTTPResponse because decodeResponseBody takes that
    // type; exceptions from decoding propagate.
    Core::HTTPResponse copy(*response);
    std::optional<std::string> text = decodeResponseBody(copy);
    if (!text) return Core::JsonContainer();
    return Core::JsonContainer(*text);
}

void assignAnyValue(const std::any* value, int& out) {
    // A pointer any_cast returns null on a type mismatch. An absent member, or one stored as long
    // long, therefore gives 0 rather than a throw.
    const int* v = value ? std::any_cast<int>(value) : nullptr;
    out = v ? *v : 0;
}

void assignAnyValue(const std::any* value, Core::JsonContainer& out) {
    const auto* v = value ? std::any_cast<std::map<std::string, std::any>>(value) : nullptr;
    out = v ? Core::JsonContainer(*v) : Core::JsonContainer();
}

void assignAnyValue(const std::any* value, Core::JsonArrayContainer& out) {
    const auto* v = value ? std::any_cast<std::vector<std::any>>(value) : nullptr;
    out = v ? Core::JsonArrayContainer(*v) : Core::JsonArrayContainer();
}

void assignAnyValue(const std::any* value, std::string& out) {
    const auto* v = value ? std::any_cast<std::string>(value) : nullptr;
    out = v ? *v : std::string();
}

namespace {
class UnsignedOverflow : public std::exception {
public:
    const char* what() const noexcept override { return "the value is over unsigned int max"; }
};
}  // namespace

uint32_t getUnsignedValue(const std::any& value) {
    // Only int and long long are recognised. For example, a long long of 4294967295 returns
    // 4294967295, 4294967296 throws, and a double or a string gives 0.
    if (const int* i = std::any_cast<int>(&value)) return static_cast<uint32_t>(*i);
    if (const long long* ll = std::any_cast<long long>(&value)) {
        if (*ll > 0xFFFFFFFFLL) throw UnsignedOverflow();
        return static_cast<uint32_t>(*ll);
    }
    return 0;
}

namespace Read {

const std::any& at(const Object& object, const std::string& key) {
    auto it = object.find(key);
    // Like std::map::at, with the same message, so callers that catch std::out_of_range treat both
    // alike.
    if (it == object.end()) throw std::out_of_range("invalid map<K, T> key");
    return it->second;
}

std::string text(const std::any& value) {
    const auto* s = std::any_cast<std::string>(&value);
    return s ? *s : std::string();
}

// The by-value any_cast throws std::bad_any_cast when the value is not a std::string.
std::string strictText(const std::any& value) { return std::any_cast<std::string>(value); }

Object object(const std::any& value) {
    const auto* o = std::any_cast<Object>(&value);
    return o ? *o : Object();
}

Array array(const std::any& value) {
    const auto* a = std::any_cast<Array>(&value);
    return a ? *a : Array();
}

int integer(const std::any& value) {
    // Only an exact int counts; a long long 5 gives 0.
    const int* i = std::any_cast<int>(&value);
    return i ? *i : 0;
}

}  // namespace Read

namespace {

// Takes every part of a text and keeps none.
class NoEvents : public Core::JsonEvents {
public:
    // Each handler ignores its value, so running parseJsonEvents with these handlers only checks
    // the text and throws on malformed input.
    void null() override {}
    void boolean(bool) override {}
    void integer(std::int64_t) override {}
    void unsignedInteger(std::uint64_t) override {}
    void floating(double) override {}
    void text(std::string&) override {}
    void startObject() override {}
    void key(std::string&) override {}
    void endObject() override {}
    void startArray() override {}
    void endArray() override {}
};

// No document tree is made: the responses read their bodies member by
// member and keep only what they use, so an answer's memory follows what is
// kept. A plain response still checks a 200 answer's text (a parse error
// leaves its constructor); one that reads its body itself (`ownReader`)
// meets that error there. A non-200 answer keeps its status whatever its
// body.
ProtocolJsonResponse::ContainerParser launcherContainerParser(bool ownReader) {
    // ownReader is captured by value. An own-reader response, a non-200 answer and an empty 200
    // body all skip the check; the result is always an empty container.
    return [ownReader](std::shared_ptr<Core::IHTTPResponse> response) {
        if (!ownReader && response->getHTTPStatus().getCode() == 200) {
            const std::string body = response->getBody();
            NoEvents none;
            if (!body.empty()) Core::parseJsonEvents(body, none);
        }
        return Core::JsonContainer();
    };
}

}  // namespace

LauncherResponse::LauncherResponse(std::shared_ptr<Core::IHTTPResponse> response)
    : LauncherResponse(std::move(response), false) {}

LauncherResponse::LauncherResponse(std::shared_ptr<Core::IHTTPResponse> response, ReadsOwnBody)
    : LauncherResponse(std::move(response), true) {}

// Both public constructors delegate here. The default JSON parser still lets getBodyJson decode
// and parse the body on demand.
LauncherResponse::LauncherResponse(std::shared_ptr<Core::IHTTPResponse> response, bool ownReader)
    : ProtocolJsonResponse(response, launcherContainerParser(ownReader), &DefaultResponseJsonParser) {
    statusCode_ = getHTTPStatus().getCode();
    if (statusCode_ == 200) {
        success_ = true;
        return;
    }
    // A 400 names its reason in "error"."code"; nothing depends on it, and a
    // 400 without one keeps its status like any other failure.
    Core::LauncherLogger::getInstance().print(1, "http error - status code: %d", statusCode_);
    success_ = false;
}

LauncherResponse::~LauncherResponse() = default;

// Derived responses call this from their exception handlers; -100 replaces the HTTP status, so the
// original code is no longer readable afterwards.
void LauncherResponse::failParse(const char* prefix, const std::exception& e) {
    Core::LauncherLogger::getInstance().print(1, "%s%s", prefix, e.what());
    success_ = false;
    statusCode_ = -100;
}

}  // namespace ZELK::Protocol
