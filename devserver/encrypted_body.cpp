/*
 * Encrypts and signs a response body in place. The time stamp is hashed into an AES key, the body
 * is encrypted through OpenSSL's EVP cipher calls and base64-encoded, and three marker headers are
 * set. The signature header is computed from the plain body before the body is replaced.
 */
#include "devserver/encrypted_body.h"

#include "devserver/file_digest.h"

#include <memory>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>

namespace ZELK::DevServer {

void encryptResponseBody(Response& response, const std::string& timestamp, bool wrongSignature) {
    // AES-128 needs exactly 16 key bytes, so the 64-character hex digest is cut to its first 16
    // characters and used as raw key bytes.
    const std::string key = sha256HexOfBytes(timestamp).substr(0, 16);
    const unsigned char iv[16] = {0};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    // PKCS #7 padding adds between 1 and 16 bytes, so 32 spare bytes always hold the output; for
    // example, a 10-byte body encrypts to 16 bytes.
    std::vector<unsigned char> cipher(response.body.size() + 32);
    int n1 = 0, n2 = 0;
    if (!ctx ||
        EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                           iv) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher.data(), &n1, reinterpret_cast<const unsigned char*>(response.body.data()),
                          static_cast<int>(response.body.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher.data() + n1, &n2) != 1) {
        throw std::runtime_error("AES encryption of a response body failed");
    }
    const int cipherLength = n1 + n2;
    // Base64 takes 4 characters per started 3 bytes, and EVP_EncodeBlock also writes a closing
    // NUL; for example, 16 cipher bytes need 24 characters plus 1.
    std::string base64(4 * ((cipherLength + 2) / 3) + 1, '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), cipher.data(), cipherLength);
    base64.resize(static_cast<std::size_t>(written));

    response.setHeader("ISCRYPT", "1");
    response.setHeader("TIMESTAMP", timestamp);
    // This must run before the body is swapped, because the signature covers the plain text;
    // wrongSignature hashes the body with "x" appended.
    response.setHeader("SIGNATURE", sha256HexOfBytes(wrongSignature ? response.body + "x" : response.body));
    response.body = base64;
}

}  // namespace ZELK::DevServer
