/*
 * Produces lower-case hex digests with OpenSSL EVP: a one-shot EVP_Digest for bytes in memory, and
 * a streaming digest context for files read in 64 KiB blocks. Both paths format their result
 * through toHex.
 */
#include "devserver/file_digest.h"

#include <fstream>
#include <memory>
#include <stdexcept>

#include <openssl/evp.h>

namespace ZELK::DevServer {

namespace {
// Writes the high nibble first, then the low nibble; for example, byte 0xA5 becomes "a5".
std::string toHex(const unsigned char* digest, unsigned int length) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

// The algorithm sets the length: 20 bytes (40 hex digits) for SHA-1, and 32 bytes (64 digits) for
// SHA-256.
std::string digestHex(const std::string& bytes, const EVP_MD* md) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr) != 1) {
        throw std::runtime_error("digest of bytes failed");
    }
    return toHex(digest, length);
}
}  // namespace

std::string sha1HexOfBytes(const std::string& bytes) { return digestHex(bytes, EVP_sha1()); }
std::string sha256HexOfBytes(const std::string& bytes) { return digestHex(bytes, EVP_sha256()); }

std::string sha1HexOfFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("open " + file.string() + " for hashing");
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1) throw std::runtime_error("SHA-1 init");
    char buffer[1 << 16];
    // The last read usually stops short at end of file, so its partial gcount is still hashed
    // before the loop ends.
    while (in) {
        in.read(buffer, sizeof buffer);
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer, static_cast<std::size_t>(in.gcount()));
    }
    // Reaching end of file also sets failbit, so only bad() separates a real read error from a
    // normal finish.
    if (in.bad()) throw std::runtime_error("read " + file.string() + " for hashing");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx.get(), digest, &length);
    return toHex(digest, length);
}

}  // namespace ZELK::DevServer
