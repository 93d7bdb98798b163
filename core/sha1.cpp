#include "core/sha1.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

namespace ZELK::Core {
namespace {

constexpr std::size_t kReadSize = 1 << 20;
constexpr std::array<std::uint32_t, 5> kInitialState = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u,
                                                         0xC3D2E1F0u};

std::uint32_t rotateLeft(std::uint32_t value, int bits) { return (value << bits) | (value >> (32 - bits)); }

bool aborted(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(std::memory_order_relaxed); }

}  // namespace

SHA1::SHA1(const std::atomic<bool>* abortFlag) : abortFlag_(abortFlag) { reset(); }

void SHA1::reset() {
    state_ = kInitialState;
    pending_.fill(0);
    pendingSize_ = 0;
    blockCount_ = 0;
}

void SHA1::processBlock(const unsigned char* block) {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = (std::uint32_t{block[4 * i]} << 24) | (std::uint32_t{block[4 * i + 1]} << 16) |
               (std::uint32_t{block[4 * i + 2]} << 8) | std::uint32_t{block[4 * i + 3]};
    }
    for (int i = 16; i < 80; ++i) w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);

    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3], e = state_[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const std::uint32_t t = rotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = t;
    }
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    ++blockCount_;
}

void SHA1::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (pendingSize_ > 0) {
        const std::size_t take = std::min(size, pending_.size() - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, bytes, take);
        pendingSize_ += take;
        bytes += take;
        size -= take;
        if (pendingSize_ < pending_.size()) return;
        processBlock(pending_.data());
        pendingSize_ = 0;
    }
    for (; size >= 64; bytes += 64, size -= 64) processBlock(bytes);
    std::memcpy(pending_.data(), bytes, size);
    pendingSize_ = size;
}

bool SHA1::updateFromStream(std::istream& in) {
    const auto buffer = std::make_unique<char[]>(kReadSize);
    for (;;) {
        if (aborted(abortFlag_)) return false;
        in.read(buffer.get(), static_cast<std::streamsize>(kReadSize));
        const std::streamsize n = in.gcount();
        // A failed read must not pass for the end of the data.
        if (in.bad()) return false;
        if (n > 0) update(buffer.get(), static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) != kReadSize) return true;
    }
}

std::string SHA1::finalizeHex() {
    const std::uint64_t bitLength = (blockCount_ * 64 + pendingSize_) * 8;
    unsigned char tail[128] = {};
    std::memcpy(tail, pending_.data(), pendingSize_);
    tail[pendingSize_] = 0x80;
    const std::size_t tailSize = pendingSize_ + 1 > 56 ? 128 : 64;
    for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<unsigned char>(bitLength >> (8 * i));
    processBlock(tail);
    if (tailSize == 128) processBlock(tail + 64);

    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(40);
    for (std::uint32_t word : state_) {
        for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kHex[(word >> shift) & 0x0F]);
    }
    reset();
    return out;
}

std::string SHA1::fromFile(const std::string& path) { return fromFile(path, nullptr); }

std::string SHA1::fromFile(const std::string& path, const std::atomic<bool>& abortFlag) {
    return fromFile(path, &abortFlag);
}

std::string SHA1::fromFile(const std::string& path, const std::atomic<bool>* abortFlag) {
    const std::filesystem::path file(path);
    if (!std::filesystem::exists(file) || !std::filesystem::is_regular_file(file)) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return {};
    SHA1 hash(abortFlag);
    if (!hash.updateFromStream(in)) return {};
    return hash.finalizeHex();
}

}  // namespace ZELK::Core
