#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Digests and AES-CBC helpers. Digest hex text is upper case. AES runs in CBC
// mode with a 16-byte zero initialisation vector and PKCS #7 padding; the key
// size (16, 24 or 32 bytes) selects AES-128/192/256.
//
// Errors of the crypto library pass to the caller as exceptions derived from
// std::exception: an invalid key length, and on decryption a ciphertext
// length that is not a multiple of 16 or invalid padding.
// Stateless; safe on any thread.
namespace ZELK::Core::CryptoUtil {

// Key kinds: the only two accepted; any other gives an empty result.
constexpr int kKeyKindResponse = 1;  // 16-byte key of encrypted server responses
constexpr int kKeyKindRecord = 2;    // 32-byte key of installed-application records
// Directions of aesCrypt: 1 encrypts, any other value decrypts.
constexpr int kEncrypt = 1;
constexpr int kDecrypt = 2;

// "SHA-1" or "SHA-256"; any other name throws std::invalid_argument
// ("hash name is wrong").
std::string digestHex(const std::string& name, const char* data, std::size_t size);
std::string sha256Hex(const char* data, std::size_t size);
std::string md5Hex(const std::string& bytes);

std::vector<char> aesCrypt(const std::vector<char>& data, const std::vector<char>& key, int keyKind,
                           int direction);
std::string aesEncryptWithHexKey(const char* data, std::size_t size, const char* hexKey,
                                 std::size_t hexKeySize, int keyKind);
std::string aesDecryptWithHexKey(const char* data, std::size_t size, const char* hexKey,
                                 std::size_t hexKeySize, int keyKind);
std::string aesDecrypt(const char* data, std::size_t size, const std::vector<char>& key, int keyKind);

// Upper- and lower-case digits; other characters are skipped.
std::vector<char> hexDecode(const char* hex, std::size_t size);

// The hex key text of the installed-application records: the setting
// "records.aesKey", by default the key every installed record was written
// with. Use with kKeyKindRecord.
std::string recordKey();

}  // namespace ZELK::Core::CryptoUtil
