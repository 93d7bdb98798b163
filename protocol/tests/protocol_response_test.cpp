/*
 * Tests the protocol layer's response parsing by building in-memory HTTP responses and feeding
 * them to the default parsers and to the launcher, game and status response classes. Encrypted
 * bodies are produced with the same AES-CBC scheme the decoder expects, then checked against
 * header variations. Table-driven cases pair each body with the expected success flag, status code
 * and log lines, caught per case by DailyLogCapture. The status code is the HTTP code, or -100
 * after a caught lookup failure. Later tests bound heap growth per response and check that the
 * body's JSON value is made lazily, once, shared by copies and retried after a parser failure.
 */
#include "protocol/protocol_response.h"

#include <malloc.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/modes.h>

#include "core/crypto_util.h"
#include "core/string_util.h"
#include "protocol/game_responses.h"
#include "protocol/launcher_responses.h"
#include "protocol/status_requests.h"
#include "protocol/tests/support/log_capture.h"

namespace ZELK::Protocol {
namespace {

using ProtocolTest::DailyLogCapture;

// Builds a response with the given code and body, a fixed reason phrase "S", a default request and
// the given headers set in order; the tests use it in place of a network reply.
std::shared_ptr<Core::IHTTPResponse> answer(int code, const std::string& body,
                                            std::vector<std::pair<std::string, std::string>> headers = {}) {
    Core::HTTPHeader header;
    for (const auto& [k, v] : headers) header.setValue(k, v);
    return std::make_shared<Core::HTTPResponse>(Core::HTTPStatus(code, "S"), std::make_shared<Core::HTTPRequest>(),
                                                header, body, Core::HTTPVersion::Http11);
}

// Folds the digest to lower case, so the key and signatures built from it do not depend on the
// letter case sha256Hex returns.
std::string lowerSha256(const std::string& text) {
    std::string hex = Core::CryptoUtil::sha256Hex(text.data(), text.size());
    for (char& c : hex) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return hex;
}

// Encrypts as the publisher's servers do: AES-128-CBC, zero IV, PKCS
// padding, the key being the first 16 hex digits of SHA-256(time stamp).
std::string encryptBody(const std::string& plain, const std::string& timestamp) {
    // Sixteen ASCII hex characters are used directly as the 16 raw key bytes, which makes this
    // AES-128.
    std::string key = lowerSha256(timestamp).substr(0, 16);
    // Value-initialised to all zero bytes, matching a zero IV.
    CryptoPP::byte iv[CryptoPP::AES::BLOCKSIZE] = {};
    CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption enc(reinterpret_cast<const CryptoPP::byte*>(key.data()), 16, iv);
    std::string cipher;
    // pumpAll is true, so the whole plaintext is processed at once; the filter applies PKCS
    // padding by default, so the 24-byte plaintext below becomes 32 cipher bytes. Crypto++ takes
    // ownership of the filter and sink created with new.
    CryptoPP::StringSource(plain, true, new CryptoPP::StreamTransformationFilter(enc, new CryptoPP::StringSink(cipher)));
    return Core::StringUtil::base64Encode(cipher);
}

TEST(EncryptedBody, AcceptedAndRejected) {
    const std::string plain = R"({"commandline":"secret"})";
    const std::string ts = "1700000000";
    const std::string body = encryptBody(plain, ts);
    // An upper-case copy of the correct signature, to show the signature comparison ignores letter
    // case.
    std::string upperSignature = lowerSha256(plain);
    for (char& c : upperSignature) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
        bool accepted;
    };
    // Header names appear in both cases, so header lookup ignores case. The rejections cover a
    // mismatched signature, a time stamp that yields a different key, a missing time stamp, an
    // empty body, text that is not base64, and 10 cipher bytes, which are not a whole AES block.
    std::vector<Case> cases = {
        {"lower-case signature", {{"ISCRYPT", "1"}, {"TIMESTAMP", ts}, {"SIGNATURE", lowerSha256(plain)}}, body, true},
        {"upper-case signature", {{"iscrypt", "1"}, {"timestamp", ts}, {"signature", upperSignature}}, body, true},
        {"wrong signature", {{"ISCRYPT", "1"}, {"TIMESTAMP", ts}, {"SIGNATURE", lowerSha256("x")}}, body, false},
        {"wrong time stamp", {{"ISCRYPT", "1"}, {"TIMESTAMP", "1700000001"}, {"SIGNATURE", lowerSha256(plain)}}, body,
         false},
        {"no time stamp", {{"ISCRYPT", "1"}, {"SIGNATURE", lowerSha256(plain)}}, body, false},
        {"empty body", {{"ISCRYPT", "1"}, {"TIMESTAMP", ts}, {"SIGNATURE", lowerSha256(plain)}}, "", false},
        {"not base64", {{"ISCRYPT", "1"}, {"TIMESTAMP", ts}, {"SIGNATURE", lowerSha256(plain)}}, "!!!!", false},
        {"truncated cipher", {{"ISCRYPT", "1"}, {"TIMESTAMP", ts}, {"SIGNATURE", lowerSha256(plain)}},
         Core::StringUtil::base64Encode("0123456789"), false},
    };
    for (const Case& c : cases) {
        auto response = answer(200, c.body, c.headers);
        // The JSON parser reports every rejection as a null value instead of throwing.
        Core::ZELKJson json = DefaultResponseJsonParser(Core::HTTPResponse(*response));
        if (c.accepted) {
            EXPECT_EQ(json["commandline"].getString(), "secret") << c.name;
            // The container parser returns values as std::any; a decoded string member comes back
            // as std::string.
            EXPECT_EQ(std::any_cast<std::string>(DefaultResponseParser(response).get("commandline")), "secret");
        } else {
            EXPECT_TRUE(json.isNull()) << c.name;
        }
    }
    // The container parser lets a cipher failure through.
    EXPECT_ANY_THROW(DefaultResponseParser(answer(200, Core::StringUtil::base64Encode("0123456789"),
                                                  {{"ISCRYPT", "1"}, {"TIMESTAMP", ts}, {"SIGNATURE", "x"}})));
    // With a valid cipher but a wrong signature, the container parser returns an empty container.
    // The throw above therefore comes from decrypting the truncated cipher, not from the signature
    // check.
    EXPECT_EQ(DefaultResponseParser(answer(200, body, {{"ISCRYPT", "1"}, {"TIMESTAMP", ts}, {"SIGNATURE", "x"}})).size(), 0);
}

TEST(EncryptedBody, PlainUnlessMarkedExactlyOne) {
    // Only the exact value "1" marks a body as encrypted; "0", "true" and "11" and an absent
    // header all leave it plain.
    for (const char* mark : {"", "0", "true", "11"}) {
        std::vector<std::pair<std::string, std::string>> headers;
        // An empty mark stands for no ISCRYPT header at all.
        if (*mark) headers.emplace_back("ISCRYPT", mark);
        auto decoded = decodeResponseBody(Core::HTTPResponse(*answer(200, "{\"a\":1}", headers)));
        ASSERT_TRUE(decoded.has_value()) << mark;
        EXPECT_EQ(*decoded, "{\"a\":1}");
    }
    // Marked "1" but without a time stamp: no body at all.
    auto marked = decodeResponseBody(Core::HTTPResponse(*answer(200, "{}", {{"ISCRYPT", "1"}})));
    EXPECT_FALSE(marked.has_value());
}

TEST(LauncherResponseBase, SuccessAndStatusCodes) {
    struct Case {
        int code;
        const char* body;
        bool success;
        int statusCode;
        bool throws;
    };
    // A non-2xx code is kept as the status whatever the body holds. A 200 with an empty body still
    // succeeds, while a 200 whose body is not JSON makes the constructor throw; a 500 with an HTML
    // body does not.
    for (const Case& c : std::vector<Case>{
             {200, "{}", true, 200, false},
             {200, "", true, 200, false},
             {404, R"({"error":{"code":1}})", false, 404, false},
             {500, "<html>Internal</html>", false, 500, false},  // keeps its status
             {400, R"({"message":"bad"})", false, 400, false},    // no error.code: keeps 400
             {400, R"({"error":{"code":12}})", false, 400, false},
             {502, "", false, 502, false},
             {200, "<html>not json</html>", false, 0, true},
         }) {
        // A fresh capture per case, so contains() sees only this case's lines.
        DailyLogCapture log;
        if (c.throws) {
            EXPECT_ANY_THROW(LauncherResponse(answer(c.code, c.body))) << c.body;
            continue;
        }
        LauncherResponse r(answer(c.code, c.body));
        EXPECT_EQ(r.isSuccess(), c.success) << c.code << " " << c.body;
        EXPECT_EQ(r.getStatusCode(), c.statusCode);
        if (!c.success) {
            // Every failed response logs its HTTP code in this form.
            EXPECT_TRUE(log.contains("http error - status code: " + std::to_string(c.code)));
        }
    }
}

TEST(LauncherResponseBase, ValueConversions) {
    // 4294967295 is the largest unsigned 32-bit value and converts; 4294967296 is one past it and
    // throws. A double, a string or an empty any convert to 0 without throwing.
    std::any i = 5, ll = 4294967295LL, big = 4294967296LL, d = 2.5, s = std::string("t"), none;
    EXPECT_EQ(getUnsignedValue(i), 5u);
    EXPECT_EQ(getUnsignedValue(ll), 4294967295u);
    EXPECT_EQ(getUnsignedValue(d), 0u);
    EXPECT_EQ(getUnsignedValue(s), 0u);
    EXPECT_EQ(getUnsignedValue(none), 0u);
    try {
        getUnsignedValue(big);
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "the value is over unsigned int max");
    }
    // On a type mismatch, assignAnyValue resets the target to its default: out goes from 9 to 0
    // and text from "x" to "". A matching int is copied.
    int out = 9;
    assignAnyValue(&s, out);
    EXPECT_EQ(out, 0);
    assignAnyValue(&i, out);
    EXPECT_EQ(out, 5);
    std::string text = "x";
    assignAnyValue(&i, text);
    EXPECT_EQ(text, "");
    Core::JsonContainer object;
    assignAnyValue(&s, object);
    EXPECT_EQ(object.size(), 0);
    try {
        // Read::at on an empty map throws std::out_of_range with this exact message, which
        // reappears in the logged lines below.
        Read::at({}, "k");
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
}

TEST(LauncherResponses, CommandLineNoticeAndVersion) {
    LauncherCommandLineResponse cl(answer(200, R"({"commandline":"zelklauncher:?app_id=1"})"));
    EXPECT_EQ(cl.getCommandLine(), "zelklauncher:?app_id=1");
    // A non-string commandline reads as an empty string and does not fail the response.
    EXPECT_EQ(LauncherCommandLineResponse(answer(200, R"({"commandline":5})")).getCommandLine(), "");

    LauncherUpdateNoticeResponse notice(answer(200, R"({"contents":"c","version":"1.2","language":"en"})"));
    EXPECT_TRUE(notice.isSuccess());
    // A member missing from the body reads as "".
    EXPECT_EQ(notice.getTitle(), "");
    EXPECT_EQ(notice.getContents(), "c");
    EXPECT_EQ(notice.getVersion(), "1.2");
    EXPECT_EQ(notice.getLanguage(), "en");

    struct Case {
        const char* body;
        bool success;
        const char* version;
        int status;
        const char* log;
    };
    // An object yields the version of its member with the smallest key ("a" gives "1"); an array
    // yields its first element's version. A non-string version gives "" and still succeeds. An
    // empty object fails with a vector subscript error, and a member without "version" with a map
    // key error; both set status -100.
    for (const Case& c : std::vector<Case>{
             {R"({"b":{"version":"2"},"a":{"version":"1"}})", true, "1", 200, ""},
             {R"([{"version":"3.0.1"}])", true, "3.0.1", 200, ""},
             {R"({"a":{"version":7}})", true, "", 200, ""},
             {R"({})", false, "", -100, "setLastLauncherVersion out_of_range exception: invalid vector subscript"},
             {R"({"a":{}})", false, "", -100, "setLastLauncherVersion out_of_range exception: invalid map<K, T> key"},
         }) {
        DailyLogCapture log;
        LauncherVersionResponse v(answer(200, c.body));
        EXPECT_EQ(v.isSuccess(), c.success) << c.body;
        EXPECT_EQ(v.getVersion(), c.version) << c.body;
        EXPECT_EQ(v.getStatusCode(), c.status) << c.body;
        if (*c.log) {
            EXPECT_TRUE(log.contains(c.log)) << log.text();
        }
    }
}

TEST(LauncherResponses, FileLists) {
    struct Case {
        std::string body;
        bool success;
        size_t files;
        int status;
        const char* log;
    };
    // The fileSize sits exactly at the unsigned 32-bit limit, checking it is read without loss.
    const std::string good = R"({"path":"a.dll","fileHash":"h","fileSize":4294967295,"downloadUrl":"http://d/a"})";
    // An empty list succeeds but logs its size, a body without "files" succeeds silently, and a
    // non-object element (5) is skipped. An element missing downloadUrl fails the response with
    // -100, yet the file read before it is kept.
    std::vector<Case> cases = {
        {R"({"files":[]})", true, 0, 200, "setLastLauncherFileInfo error - vectorFiles size 0"},
        {R"({"other":1})", true, 0, 200, ""},
        {R"({"files":[5,)" + good + "]}", true, 1, 200, ""},
        {R"({"files":[)" + good + R"(,{"path":"b","fileHash":"h","fileSize":1}]})", false, 1, -100,
         "setLastLauncherFileInfo out_of_range exception: invalid map<K, T> key"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        DailyLogCapture log;
        LauncherFileInfoResponse r(answer(200, cases[i].body));
        EXPECT_EQ(r.isSuccess(), cases[i].success) << cases[i].body;
        EXPECT_EQ(r.getFiles().size(), cases[i].files) << cases[i].body;
        EXPECT_EQ(r.getStatusCode(), cases[i].status) << cases[i].body;
        if (*cases[i].log) {
            EXPECT_TRUE(log.contains(cases[i].log)) << log.text();
        }
    }
    LauncherFileInfoResponse ok(answer(200, std::string(R"({"files":[)") + good + "]}"));
    ASSERT_EQ(ok.getFiles().size(), 1u);
    EXPECT_EQ(ok.getFiles()[0].fileSize, 4294967295u);
    EXPECT_EQ(ok.getFiles()[0].downloadUrl, "http://d/a");
    EXPECT_EQ(ok.getFiles()[0].path, "a.dll");

    // Splices raw JSON fragments for size and path, so their JSON types can be varied.
    auto file = [](const std::string& size, const std::string& path) {
        return std::string(R"({"files":[{"path":)") + path + R"(,"fileHash":"h","fileSize":)" + size +
               R"(,"downloadUrl":"u"}]})";
    };
    // A string or fractional size becomes 0, but a size over the limit, or a non-string path,
    // throws out of the constructor. These errors are not turned into status -100 the way missing
    // keys are.
    EXPECT_EQ(LauncherFileInfoResponse(answer(200, file("\"12\"", "\"p\""))).getFiles()[0].fileSize, 0u);
    EXPECT_EQ(LauncherFileInfoResponse(answer(200, file("1.5", "\"p\""))).getFiles()[0].fileSize, 0u);
    EXPECT_ANY_THROW(LauncherFileInfoResponse(answer(200, file("4294967296", "\"p\""))));
    EXPECT_THROW(LauncherFileInfoResponse(answer(200, file("1", "7"))), std::bad_any_cast);

    DailyLogCapture log;
    // On 404 the file list stays empty even though the body holds one, and both the HTTP line and
    // the class's own error line are logged.
    LauncherFileInfoResponse missing(answer(404, R"({"files":[]})"));
    EXPECT_FALSE(missing.isSuccess());
    EXPECT_EQ(missing.getStatusCode(), 404);
    EXPECT_TRUE(missing.getFiles().empty());
    EXPECT_TRUE(log.contains("http error - status code: 404"));
    EXPECT_TRUE(log.contains("LauncherFileInfoResponse error"));
}

TEST(GameResponses, VersionLists) {
    struct Case {
        const char* body;
        std::vector<std::string> all;
        std::vector<std::string> released;
        int status;
    };
    // Only the integer release value 1 counts as released; 0, true, "1" and the largest 64-bit
    // value do not. A missing key gives -100 but keeps what was read before it, including that
    // entry's version. An object is read as members "0", "1" and so on, up to its member count.
    // For example {"0",..,"2"} has two members, so "1" is looked up, is missing, and only "a" is
    // kept. Duplicate keys keep the last, "01" does not match "0", and null or empty bodies
    // succeed with empty lists.
    for (const Case& c : std::vector<Case>{
             {R"([{"version":"1","release":1},{"version":"2","release":0},{"version":"3","release":1}])",
              {"1", "2", "3"}, {"1", "3"}, 200},
             {R"([{"version":"1","release":true},{"version":"2","release":"1"}])", {"1", "2"}, {}, 200},
             {R"([{"version":"1","release":1},{"version":"2"}])", {"1", "2"}, {"1"}, -100},
             {R"([])", {}, {}, 200},
             // An object's numbered members in number order, up to the count of members.
             {R"({"1":{"version":"b","release":1},"0":{"version":"a","release":0}})", {"a", "b"}, {"b"}, 200},
             {R"({"0":{"version":"a","release":1},"2":{"version":"c","release":1}})", {"a"}, {"a"}, -100},
             {R"({"0":{"version":"a","release":1},"x":1})", {"a"}, {"a"}, -100},
             {R"({"0":{},"0":{"version":"a","release":1}})", {"a"}, {"a"}, 200},  // the last stands
             {R"({"01":{"version":"a","release":1}})", {}, {}, -100},
             {R"([{"version":"a","release":1},{},{"version":"c","release":1}])", {"a"}, {"a"}, -100},
             {R"([{"version":5,"release":18446744073709551615}])", {""}, {}, 200},
             {R"("text")", {}, {}, -100},
             {R"(null)", {}, {}, 200},
             {"", {}, {}, 200},
         }) {
        LauncherGameVersionResponse r(answer(200, c.body));
        EXPECT_EQ(r.getVersionList(), c.all) << c.body;
        EXPECT_EQ(r.getReleaseVersionList(), c.released) << c.body;
        EXPECT_EQ(r.getStatusCode(), c.status) << c.body;
    }
}

TEST(GameResponses, GameFileLists) {
    // downloadUrl is optional here and defaults to "", and a non-object entry ("skip") is dropped.
    // A non-string downloadUrl throws std::bad_any_cast out of the constructor.
    LauncherGameInfoResponse r(answer(200, R"({"files":[{"path":"p","fileHash":"h","fileSize":3}, "skip"]})"));
    ASSERT_EQ(r.getFiles().size(), 1u);
    EXPECT_EQ(r.getFiles()[0].downloadUrl, "");
    EXPECT_THROW(LauncherGameInfoResponse(
                     answer(200, R"({"files":[{"path":"p","fileHash":"h","fileSize":3,"downloadUrl":4}]})")),
                 std::bad_any_cast);
    DailyLogCapture log;
    LauncherGameInfoResponse empty(answer(200, R"({"files":[]})"));
    EXPECT_TRUE(empty.isSuccess());
    // An empty list still succeeds but logs its size.
    EXPECT_TRUE(log.contains("setGameInfoList error - vectorFiles size 0"));
}

TEST(GameResponses, PatchLists) {
    const char* body = R"({
      "excludePath": [3, "logs/"],
      "files": [
        {"change":"modify","path":"a","origin":{"fileHash":"oh","fileSize":10},
         "patch":{"fileHash":"ph","downloadUrl":"pu","fileSize":2}},
        {"change":"add","path":"b","fileHash":"bh","downloadUrl":"bu","fileSize":5},
        {"change":"remove","path":"c"},
        {"change":"Modify","path":"d"},
        7
      ]})";
    // Non-string exclude paths (3) are dropped. "change" is matched with case, so "Modify" and the
    // bare 7 produce no entry. A modify entry reads nested origin and patch records, an add entry
    // reads flat fields, and a remove entry keeps only its path.
    LauncherGamePatchInfoResponse r(answer(200, body));
    EXPECT_TRUE(r.isSuccess());
    EXPECT_EQ(r.getExcludePaths(), std::vector<std::string>{"logs/"});
    ASSERT_EQ(r.getModifyFiles().size(), 1u);
    EXPECT_EQ(r.getModifyFiles()[0].origin.downloadUrl, "");
    EXPECT_EQ(r.getModifyFiles()[0].origin.fileSize, 10u);
    EXPECT_EQ(r.getModifyFiles()[0].patch.downloadUrl, "pu");
    EXPECT_EQ(r.getModifyFiles()[0].path, "a");
    ASSERT_EQ(r.getAddFiles().size(), 1u);
    EXPECT_EQ(r.getAddFiles()[0].downloadUrl, "bu");
    EXPECT_EQ(r.getRemoveFiles(), std::vector<std::string>{"c"});

    // The origin's downloadUrl may be absent, as above, but the patch's is required; without it
    // the response ends with status -100.
    LauncherGamePatchInfoResponse noPatchUrl(answer(
        200, R"({"files":[{"change":"modify","path":"a","origin":{"fileHash":"h","fileSize":1},"patch":{"fileHash":"h","fileSize":1}}]})"));
    EXPECT_EQ(noPatchUrl.getStatusCode(), -100);

    // A body without "files" still succeeds and keeps its exclude paths.
    LauncherGamePatchInfoResponse onlyExclude(answer(200, R"({"excludePath":["x"]})"));
    EXPECT_TRUE(onlyExclude.isSuccess());
    EXPECT_EQ(onlyExclude.getExcludePaths(), std::vector<std::string>{"x"});
}

TEST(GameResponses, PromotionImages) {
    LauncherGamePromotionResponse r(answer(
        200, R"({"imagelist":[{"image_src":"i1"},{"link":5,"image_src":"i2"},{"link":"l3","image_src":"i3"},{"link":"l4"}]})"));
    // The first three entries are kept with a missing or non-string link read as "". The status
    // ends at -100, and the last entry, which has no image_src, is not in the list.
    EXPECT_EQ(r.getStatusCode(), -100);
    auto images = r.getPromotionInfo()->getImageList();
    ASSERT_EQ(images.size(), 3u);
    EXPECT_EQ(images[0].link, "");
    EXPECT_EQ(images[1].link, "");
    EXPECT_EQ(images[2].link, "l3");
    EXPECT_EQ(images[2].image_src, "i3");

    // An imagelist that is an object is ignored without failing, and a failed request still yields
    // a non-null promotion object.
    LauncherGamePromotionResponse notArray(answer(200, R"({"imagelist":{"a":1}})"));
    EXPECT_TRUE(notArray.isSuccess());
    EXPECT_TRUE(notArray.getPromotionInfo()->getImageList().empty());
    LauncherGamePromotionResponse failed(answer(503, ""));
    ASSERT_NE(failed.getPromotionInfo(), nullptr);
}

TEST(StatusResponses, FailureLines) {
    struct Case {
        int code;
        const char* body;
        const char* line;
        int status;
    };
    // A full error object logs its reason and code and keeps 500. An error without "code" logs the
    // out_of_range text and sets -100. A body with no error object, or one that is not JSON, logs
    // the generic line and keeps the HTTP code.
    for (const Case& c : std::vector<Case>{
             {500, R"({"error":{"reason":"x","code":7}})", "failed to post launcher status - reason : x , code : 7", 500},
             {500, R"({"error":{"reason":"x"}})", "setLauncherStatusErrorInfo out_of_range exception: ", -100},
             {500, R"({"other":1})", "LauncherStatusInfo error", 500},
             {500, "<html>", "LauncherStatusInfo error", 500},
         }) {
        DailyLogCapture log;
        LauncherStatusInfoReponse r(answer(c.code, c.body));
        EXPECT_FALSE(r.isSuccess());
        EXPECT_EQ(r.getStatusCode(), c.status) << c.body;
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
    DailyLogCapture log;
    // The analytics variant logs its own failure line.
    LauncherStatusInfoForAnalyticsResponse analytics(answer(404, "{}"));
    EXPECT_TRUE(log.contains("failed to post launcher analytics status"));
}

// Heap bytes in use, as the C library counts them (0 under a sanitizer's
// allocator, where the checks below then hold trivially).
std::size_t heapInUse() {
    // glibc's counters: uordblks is the bytes allocated from the arenas and hblkhd the bytes in
    // mmap'd blocks, so their sum covers both kinds of allocation.
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// An answer's memory follows what its response keeps, not the JSON tree of
// its body: an answer of 300,000 elements (0.9 MB) the reader does not keep
// costs no more than its own text, where a document tree of it took 60 MB.
TEST(LauncherResponses, AnAnswersMemoryFollowsWhatIsKept) {
    std::string elements;
    // One "{}" and 299,999 ",{}" make a body of 899,999 bytes.
    for (int i = 0; i < 300000; ++i) elements += i ? ",{}" : "{}";
    struct Case {
        const char* what;
        int code;
        std::string body;
        std::function<void(const std::shared_ptr<Core::IHTTPResponse>&)> read;
    };
    // Holding the response in kept keeps it alive until after is measured, so what it keeps is
    // counted; clear() frees it before the next case.
    std::vector<std::shared_ptr<void>> kept;  // each response lives while it is measured
    const std::vector<Case> cases = {
        {"launcher version", 200, "[" + elements + "]",
         [&](const auto& a) { kept.push_back(std::make_shared<LauncherVersionResponse>(a)); }},
        {"game versions", 200, "[" + elements + "]",
         [&](const auto& a) { kept.push_back(std::make_shared<LauncherGameVersionResponse>(a)); }},
        {"command line", 200, R"({"junk":[)" + elements + R"(],"commandline":"zelklauncher:?app_id=1"})",
         [&](const auto& a) { kept.push_back(std::make_shared<LauncherCommandLineResponse>(a)); }},
        {"update notice", 200, R"({"junk":[)" + elements + R"(],"title":"t"})",
         [&](const auto& a) { kept.push_back(std::make_shared<LauncherUpdateNoticeResponse>(a)); }},
        {"promotion", 200, R"({"imagelist":[)" + elements + "]}",
         [&](const auto& a) { kept.push_back(std::make_shared<LauncherGamePromotionResponse>(a)); }},
        {"status error", 500, R"({"other":[)" + elements + "]}",
         [&](const auto& a) { kept.push_back(std::make_shared<LauncherStatusInfoReponse>(a)); }},
        {"plain response", 200, "[" + elements + "]",
         [&](const auto& a) { kept.push_back(std::make_shared<LauncherResponse>(a)); }},
    };
    for (const Case& c : cases) {
        // The answer and its body are made before the first reading, so the body's own bytes are
        // not counted as growth.
        const auto raw = answer(c.code, c.body);
        const std::size_t before = heapInUse();
        c.read(raw);
        const std::size_t after = heapInUse();
        // Frees during construction can leave the heap smaller than before, so the difference is
        // clamped at 0 instead of wrapping.
        const std::size_t grown = after > before ? after - before : 0;
        // The limit is the body's size plus 1 MiB (1,048,576 bytes), about 1.95 MB for the 0.9 MB
        // bodies here.
        EXPECT_LT(grown, c.body.size() + (1u << 20)) << c.what << ": " << grown << " bytes for " << c.body.size();
        kept.clear();
    }
}

// The readings of the generic container's readers, kept member by member.
TEST(LauncherResponses, VersionsAndErrorsReadAsTheContainerReadThem) {
    // The launcher's version: the member with the smallest key.
    EXPECT_EQ(LauncherVersionResponse(answer(200, R"({"b":{"version":"2"},"a":{"version":"1"},"a":{"version":"3"}})"))
                  .getVersion(),
              "3");
    // A bare string is not a container of versions and gives status -100, while truncated JSON
    // makes the constructor throw.
    EXPECT_EQ(LauncherVersionResponse(answer(200, R"("1.0")")).getStatusCode(), -100);
    EXPECT_THROW(LauncherVersionResponse(answer(200, R"({"a":)")), std::exception);
    // With duplicate keys the last stands; here it is an object, so the title reads as "".
    EXPECT_EQ(LauncherUpdateNoticeResponse(answer(200, R"({"title":"a","title":{"x":1}})")).getTitle(), "");
    DailyLogCapture log;
    // An empty error object gets the generic line and keeps 500, unlike an error with a reason but
    // no code, which sets -100.
    LauncherStatusInfoReponse emptyError(answer(500, R"({"error":{}})"));
    EXPECT_EQ(emptyError.getStatusCode(), 500);
    EXPECT_TRUE(log.contains("LauncherStatusInfo error"));
}

TEST(ProtocolJsonResponseCopy, SharesTheRequestAndCopiesTheRest) {
    auto raw = answer(200, R"({"a":{"b":1}})");
    // Both the container parser and the JSON parser are given; the copy below must carry the
    // results of both.
    ProtocolJsonResponse r(raw, DefaultResponseParser, DefaultResponseJsonParser);
    ProtocolJsonResponse copy(r);
    // The copy shares the request pointer with the answer it came from.
    EXPECT_EQ(copy.getRequest(), raw->getRequest());
    EXPECT_EQ(copy.getBodyJson().size(), 1u);
    EXPECT_EQ(copy.getContents().size(), 1);
    // Without parsers the JSON value is null and the container empty, not an error.
    ProtocolJsonResponse noParsers(raw, nullptr, nullptr);
    EXPECT_TRUE(noParsers.getBodyJson().isNull());
    EXPECT_EQ(noParsers.getContents().size(), 0);
}

// The JSON value is made on first read, once, also when several threads read
// it at the same time; a list reader that never asks parses the body once.
TEST(ProtocolJsonResponseBodyJson, MadeOnceOnFirstRead) {
    auto raw = answer(200, R"({"a":{"b":1}})");
    std::atomic<int> calls{0};
    // Counts calls atomically, since four threads may call it at the same time.
    auto counting = [&calls](const Core::HTTPResponse& response) {
        ++calls;
        return DefaultResponseJsonParser(response);
    };
    ProtocolJsonResponse r(raw, DefaultResponseParser, counting);
    // Construction does not make the JSON value, and the container parser does not call the JSON
    // parser.
    EXPECT_EQ(calls, 0);
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) readers.emplace_back([&r] { EXPECT_EQ(r.getBodyJson().size(), 1u); });
    for (auto& reader : readers) reader.join();
    // Four concurrent first reads still make exactly one parser call.
    EXPECT_EQ(calls, 1);
    ProtocolJsonResponse copy(r);
    EXPECT_EQ(copy.getBodyJson().size(), 1u);
    EXPECT_EQ(calls, 1);  // the copy takes the value made
}

TEST(ProtocolJsonResponseBodyJson, ParserFailureLeavesTheReadAndIsTriedAgain) {
    int calls = 0;
    auto failingOnce = [&calls](const Core::HTTPResponse& response) {
        // The first call throws and the exception leaves getBodyJson; no value is stored, so the
        // second read calls the parser again and succeeds, for two calls in all.
        if (++calls == 1) throw std::runtime_error("parser failed");
        return DefaultResponseJsonParser(response);
    };
    ProtocolJsonResponse r(answer(200, R"({"a":1})"), DefaultResponseParser, failingOnce);
    EXPECT_THROW(r.getBodyJson(), std::runtime_error);
    EXPECT_EQ(r.getBodyJson().size(), 1u);
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace ZELK::Protocol
