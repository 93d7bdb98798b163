/*
 * Wraps Crypto++ pipelines for hex digests and AES-CBC. Each helper builds a StringSource that
 * pushes all input through a chain of filters into a StringSink, and the source deletes the
 * filters it was handed. The pointer-and-size and hex-key entry points turn their input into byte
 * vectors and feed aesCrypt, which checks the key kind and picks the direction. recordKey reads
 * the record key from Settings, with a built-in default.
 */
#include "core/crypto_util.h"

#include <stdexcept>

#include <cryptopp/aes.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>
// Crypto++ puts MD5 in its Weak namespace and exposes it only when this macro is defined before
// md5.h is included.
#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/md5.h>

#include "core/settings.h"

namespace ZELK::Core::CryptoUtil {
namespace {

// The key the installed-application records have always been written with;
// the uninstaller reads the same files, so it stays the default.
constexpr const char* kDefaultRecordKey = "0b3a91f2d08e4c17a5b2093fe1d84c0a9b2e71f03d5a8c26e90b4f1a7d3c2e85";

// The hex encoder is created with upper case on, so SHA-256 of any input, empty included, gives 64
// upper-case hex characters.
template <typename Hash>
std::string hashToUpperHex(const char* data, std::size_t size) {
    Hash hash;
    std::string out;
    CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(data), size, true,
                                  new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(out), true)));
    return out;
}

// Mode is a CBC encryption or decryption object. On encryption PKCS padding adds 1 to 16 bytes, so
// 16 bytes of plaintext become 32. On decryption the padding is checked and stripped, and a bad
// pad throws from the filter.
template <typename Mode>
std::string runCipher(Mode& mode, const std::vector<char>& data) {
    std::string out;
    CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size(), true,
                                  new CryptoPP::StreamTransformationFilter(mode, new CryptoPP::StringSink(out),
                                                                           CryptoPP::StreamTransformationFilter::PKCS_PADDING));
    return out;
}

// Keeps a possibly null pointer out of the range constructor when size is 0.
std::vector<char> toVector(const char* data, std::size_t size) {
    return size == 0 ? std::vector<char>() : std::vector<char>(data, data + size);
}

}  // namespace

std::string digestHex(const std::string& name, const char* data, std::size_t size) {
    const std::string bytes(data, size);
    if (name == "SHA-1") return hashToUpperHex<CryptoPP::SHA1>(bytes.data(), bytes.size());
    if (name == "SHA-256") return hashToUpperHex<CryptoPP::SHA256>(bytes.data(), bytes.size());
    throw std::invalid_argument("hash name is wrong");
}

std::string sha256Hex(const char* data, std::size_t size) { return digestHex("SHA-256", data, size); }

std::string md5Hex(const std::string& bytes) {
    return hashToUpperHex<CryptoPP::Weak::MD5>(bytes.data(), bytes.size());
}

std::vector<char> aesCrypt(const std::vector<char>& data, const std::vector<char>& key, int keyKind, int direction) {
    // An unknown key kind returns an empty vector instead of throwing. The kind is not used past
    // this check, so the key's length alone selects AES-128, 192 or 256.
    if (keyKind != kKeyKindResponse && keyKind != kKeyKindRecord) return {};
    // The IV is value-initialised to one block of zero bytes, the same for both directions.
    const CryptoPP::byte iv[CryptoPP::AES::BLOCKSIZE] = {};
    const auto* keyBytes = reinterpret_cast<const CryptoPP::byte*>(key.data());
    std::string out;
    if (direction == kEncrypt) {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Encryption mode(keyBytes, key.size(), iv);
        out = runCipher(mode, data);
    } else {
        CryptoPP::CBC_Mode<CryptoPP::AES>::Decryption mode(keyBytes, key.size(), iv);
        out = runCipher(mode, data);
    }
    return {out.begin(), out.end()};
}

std::string aesEncryptWithHexKey(const char* data, std::size_t size, const char* hexKey, std::size_t hexKeySize,
                                 int keyKind) {
    const std::vector<char> out = aesCrypt(toVector(data, size), hexDecode(hexKey, hexKeySize), keyKind, kEncrypt);
    return {out.begin(), out.end()};
}

std::string aesDecryptWithHexKey(const char* data, std::size_t size, const char* hexKey, std::size_t hexKeySize,
                                 int keyKind) {
    const std::vector<char> out = aesCrypt(toVector(data, size), hexDecode(hexKey, hexKeySize), keyKind, kDecrypt);
    return {out.begin(), out.end()};
}

std::string aesDecrypt(const char* data, std::size_t size, const std::vector<char>& key, int keyKind) {
    const std::vector<char> out = aesCrypt(toVector(data, size), key, keyKind, kDecrypt);
    return {out.begin(), out.end()};
}

// The hex decoder skips characters that are not hex digits, so "0a 1B" decodes to the two bytes
// 0x0a and 0x1b.
std::vector<char> hexDecode(const char* hex, std::size_t size) {
    std::string out;
    CryptoPP::StringSource source(reinterpret_cast<const CryptoPP::byte*>(hex), size, true,
                                  new CryptoPP::HexDecoder(new CryptoPP::StringSink(out)));
    return {out.begin(), out.end()};
}

// A value set under "records.aesKey" comes first. The result is hex text meant for the *WithHexKey
// functions, which decode it before use.
std::string recordKey() { return Settings::instance().getString("records.aesKey", kDefaultRecordKey); }

}  // namespace ZELK::Core::CryptoUtil
