/*
 * Computes SHA-1 incrementally. update keeps any partial 64-byte block in a buffer and hands whole
 * blocks to the chosen compression function; finalizeHex pads the tail, writes the state as hex
 * and resets. updateFromStream feeds update in 1 MiB reads, checking the abort flag before each,
 * and fromFile ties these together for one path.
 */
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

// A null flag never aborts; the load is relaxed, so it orders no other memory.
bool aborted(const std::atomic<bool>* flag) { return flag != nullptr && flag->load(std::memory_order_relaxed); }

}  // namespace

SHA1::SHA1(const std::atomic<bool>* abortFlag, Sha1Compress::Function compress)
    : abortFlag_(abortFlag), compress_(compress) {
    reset();
}

void SHA1::reset() {
    state_ = kInitialState;
    pending_.fill(0);
    pendingSize_ = 0;
    blockCount_ = 0;
}

void SHA1::update(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Example: with 60 bytes pending and 10 fed, 4 of them complete the block, which is
    // compressed, and the other 6 become the new pending bytes.
    if (pendingSize_ > 0) {
        const std::size_t take = std::min(size, pending_.size() - pendingSize_);
        std::memcpy(pending_.data() + pendingSize_, bytes, take);
        pendingSize_ += take;
        bytes += take;
        size -= take;
        if (pendingSize_ < pending_.size()) return;
        compress_(state_.data(), pending_.data(), 1);
        ++blockCount_;
        pendingSize_ = 0;
    }
    const std::size_t blocks = size / 64;
    compress_(state_.data(), bytes, blocks);
    blockCount_ += blocks;
    bytes += blocks * 64;
    size -= blocks * 64;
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
        // A short read is taken as the end of the data, and a full one loops for more, so a stream
        // of exactly 1 MiB ends after one further, empty read.
        if (static_cast<std::size_t>(n) != kReadSize) return true;
    }
}

std::string SHA1::finalizeHex() {
    // The length counts whole blocks plus pending bytes, converted to bits.
    const std::uint64_t bitLength = (blockCount_ * 64 + pendingSize_) * 8;
    unsigned char tail[128] = {};
    std::memcpy(tail, pending_.data(), pendingSize_);
    tail[pendingSize_] = 0x80;
    // The 0x80 byte and the 8-byte length must fit after the data: 55 pending bytes need 56 and
    // fit one 64-byte block, while 56 pending bytes need 57 and take 128.
    const std::size_t tailSize = pendingSize_ + 1 > 56 ? 128 : 64;
    for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<unsigned char>(bitLength >> (8 * i));
    compress_(state_.data(), tail, tailSize / 64);

    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(40);
    // Each word is written most significant nibble first, 8 digits per word, giving 40 in all.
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
    // The hasher lives only for this call, so each fromFile runs its own hash.
    SHA1 hash(abortFlag);
    if (!hash.updateFromStream(in)) return {};
    return hash.finalizeHex();
}

}  // namespace ZELK::Core
