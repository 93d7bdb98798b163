/*
 * Checks the encrypted answer mode from the client's side. An encrypt fault makes the server send
 * the answer base64 encoded and AES-128-CBC encrypted, with iscrypt, timestamp and signature
 * headers. The local decrypt must recover the plain answer, and the signature must match its
 * SHA-256 unless the fault asks for a wrong one. encryptResponseBody is also tested on its own
 * with an empty body.
 */
#include <memory>
#include <vector>

#include <openssl/evp.h>

#include "devserver/encrypted_body.h"
#include "devserver/file_digest.h"
#include "devserver_fixture.h"

namespace ZELK::DevServer::TestHelpers {
namespace {

using nlohmann::json;

// The client's side of the scheme: base64, then AES-128-CBC under the time stamp key.
std::string decrypt(const std::string& base64, const std::string& timestamp) {
    // EVP_DecodeBlock writes 3 bytes per 4 input characters, so the input size is always enough
    // room.
    std::vector<unsigned char> cipher(base64.size());
    int n = EVP_DecodeBlock(cipher.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                            static_cast<int>(base64.size()));
    if (n < 0) return "<bad base64>";
    // EVP_DecodeBlock ignores '=' padding and counts the zero bytes it decodes from it, so one
    // byte comes off per trailing '='. For example "AAE=" decodes to 3 bytes but holds 2.
    if (base64.size() >= 1 && base64.back() == '=') --n;
    if (base64.size() >= 2 && base64[base64.size() - 2] == '=') --n;
    // The key is the first 16 hex characters of the timestamp's SHA-256, used as 16 ASCII bytes,
    // with an all-zero IV.
    const std::string key = sha256HexOfBytes(timestamp).substr(0, 16);
    const unsigned char iv[16] = {0};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // The extra 32 bytes leave room for the final block, so a full block written by
    // EVP_DecryptFinal_ex fits past the first a bytes.
    std::string plain(static_cast<std::size_t>(n) + 32, '\0');
    int a = 0, b = 0;
    EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), iv);
    EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &a, cipher.data(), n);
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + a, &b) != 1) {
        return "<bad padding>";
    }
    plain.resize(static_cast<std::size_t>(a + b));
    return plain;
}

class EncryptedAnswerTest : public DevServerTest {};

TEST_F(EncryptedAnswerTest, EncryptedAnswerDecryptsWithTheTimestampKeyAndIsSigned) {
    const std::string plain = get("/launcher/info/500/en").body;
    struct Case {
        std::string timestamp;
        bool wrongSignature;
    };
    // Timestamps of different lengths and forms all work as key input; the "99" case asks the
    // server to send a signature that does not match.
    for (const auto& c : {Case{"1700000000000", false}, Case{"20240101", false}, Case{"99", true}}) {
        server->setFaults(json({{"path", "/launcher/info/500/en"},
                                {"mode", "encrypt"},
                                {"timestamp", c.timestamp},
                                {"wrongSignature", c.wrongSignature}})
                              .dump());
        Fetched f = get("/launcher/info/500/en");
        EXPECT_EQ(f.status, 200);
        EXPECT_EQ(f.headers["iscrypt"], "1");
        EXPECT_EQ(f.headers["timestamp"], c.timestamp);
        EXPECT_NE(f.body, plain);
        EXPECT_EQ(decrypt(f.body, c.timestamp), plain) << c.timestamp;
        // The signature is the SHA-256 hex of the plain answer, not of the encrypted text.
        EXPECT_EQ(f.headers["signature"] == sha256HexOfBytes(plain), !c.wrongSignature) << c.timestamp;
    }
}

TEST(EncryptedBodyTest, EmptyBodyStillGetsOnePaddingBlock) {
    Response r = Response::json(200, "");
    encryptResponseBody(r, "1", false);
    // PKCS#7 padding turns 0 bytes into one 16-byte block, and base64 turns 16 bytes into 6 groups
    // of 4, giving 24 characters.
    EXPECT_EQ(r.body.size(), 24u);  // base64 of 16 bytes
    EXPECT_EQ(decrypt(r.body, "1"), "");
}

}  // namespace
}  // namespace ZELK::DevServer::TestHelpers
