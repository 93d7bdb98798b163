/*
 * Runs whole 64-byte blocks through the SHA-1 compression function over a five-word chaining
 * state, either in portable C++ or, on x86 builds, with the processor's SHA instructions. Both
 * routines read words big-endian and add each block's result onto the state it began with. A
 * message's blocks may therefore be split over several calls, as long as each call carries the
 * state along. fastest() checks the processor once and caches the chosen routine.
 */
#include "core/sha1_compress.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define ZELK_SHA1_X86 1
#endif

namespace ZELK::Core::Sha1Compress {
namespace {

// n is always 1, 5 or 30 here, so neither shift reaches 32.
inline std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline std::uint32_t loadBigEndian(const unsigned char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return __builtin_bswap32(v);
}

}  // namespace

// Fully unrolled rounds over a 16-word rolling schedule: the variables rotate
// names instead of values, and no 80-word array is built.
void portable(std::uint32_t* state, const unsigned char* data, std::size_t blocks) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = loadBigEndian(data + 4 * i);
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d, e0 = e;

// Expands word i in place: slots (i+13), (i+8), (i+2) and i mod 16 hold words i-3, i-8, i-14 and
// i-16, so i = 16 mixes w[13], w[8], w[2] and w[0] into w[0].
#define ZELK_SHA1_W(i) \
    (w[(i) & 15] = rotl(w[((i) + 13) & 15] ^ w[((i) + 8) & 15] ^ w[((i) + 2) & 15] ^ w[(i) & 15], 1))
// Adds rotl(v, 5), the round function, the constant and the word into z, which becomes the next
// first word, and rotates wz by 30.
#define ZELK_SHA1_STEP(v, wz, x, y, z, f, k, wi) \
    do {                                         \
        z += rotl(v, 5) + (f) + (k) + (wi);      \
        wz = rotl(wz, 30);                       \
    } while (0)
// R0 reads the loaded words for rounds 0..15; R1 expands words for rounds 16..19 with the same
// choose function.
#define R0(v, w_, x, y, z, i) ZELK_SHA1_STEP(v, w_, x, y, z, (w_ & (x ^ y)) ^ y, 0x5A827999u, w[i])
#define R1(v, w_, x, y, z, i) ZELK_SHA1_STEP(v, w_, x, y, z, (w_ & (x ^ y)) ^ y, 0x5A827999u, ZELK_SHA1_W(i))
#define R2(v, w_, x, y, z, i) ZELK_SHA1_STEP(v, w_, x, y, z, w_ ^ x ^ y, 0x6ED9EBA1u, ZELK_SHA1_W(i))
#define R3(v, w_, x, y, z, i) ZELK_SHA1_STEP(v, w_, x, y, z, ((w_ | x) & y) | (w_ & x), 0x8F1BBCDCu, ZELK_SHA1_W(i))
#define R4(v, w_, x, y, z, i) ZELK_SHA1_STEP(v, w_, x, y, z, w_ ^ x ^ y, 0xCA62C1D6u, ZELK_SHA1_W(i))
// Each call shifts the names one place, so after five rounds a..e name the same positions again.
#define ZELK_SHA1_FIVE(R, i)     \
    R(a, b, c, d, e, (i) + 0);   \
    R(e, a, b, c, d, (i) + 1);   \
    R(d, e, a, b, c, (i) + 2);   \
    R(c, d, e, a, b, (i) + 3);   \
    R(b, c, d, e, a, (i) + 4)

        ZELK_SHA1_FIVE(R0, 0);
        ZELK_SHA1_FIVE(R0, 5);
        ZELK_SHA1_FIVE(R0, 10);
        R0(a, b, c, d, e, 15);
        R1(e, a, b, c, d, 16);
        R1(d, e, a, b, c, 17);
        R1(c, d, e, a, b, 18);
        R1(b, c, d, e, a, 19);
        ZELK_SHA1_FIVE(R2, 20);
        ZELK_SHA1_FIVE(R2, 25);
        ZELK_SHA1_FIVE(R2, 30);
        ZELK_SHA1_FIVE(R2, 35);
        ZELK_SHA1_FIVE(R3, 40);
        ZELK_SHA1_FIVE(R3, 45);
        ZELK_SHA1_FIVE(R3, 50);
        ZELK_SHA1_FIVE(R3, 55);
        ZELK_SHA1_FIVE(R4, 60);
        ZELK_SHA1_FIVE(R4, 65);
        ZELK_SHA1_FIVE(R4, 70);
        ZELK_SHA1_FIVE(R4, 75);

#undef ZELK_SHA1_FIVE
#undef R4
#undef R3
#undef R2
#undef R1
#undef R0
#undef ZELK_SHA1_STEP
#undef ZELK_SHA1_W

        // Feed-forward: the next block starts from the updated chain.
        a += a0;
        b += b0;
        c += c0;
        d += d0;
        e += e0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
}

#ifdef ZELK_SHA1_X86
namespace {

// Four rounds (group g of 20) with the SHA instructions. The message schedule
// runs three groups ahead in the four registers m[g % 4]: group g starts word
// group g + 3, mixes in g + 2 and completes g + 1.
template <int G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void fourRounds(__m128i& abcd, __m128i& e0, __m128i& e1,
                                                                            __m128i* m) {
    // Groups alternate between e0 and e1, saving the incoming abcd into the other one so that the
    // next group's sha1nexte derives its E from it.
    __m128i& e = G % 2 == 0 ? e0 : e1;
    __m128i& next = G % 2 == 0 ? e1 : e0;
    if constexpr (G == 0) {
        e = _mm_add_epi32(e, m[0]);
    } else {
        e = _mm_sha1nexte_epu32(e, m[G % 4]);
    }
    next = abcd;
    // Bounds: groups 4..19 need computed words, so msg2 (finishing G+1) runs for G 3..18, msg1
    // (starting G+3) for 1..16 and the XOR (G+2) for 2..17.
    if constexpr (G >= 3 && G <= 18) m[(G + 1) % 4] = _mm_sha1msg2_epu32(m[(G + 1) % 4], m[G % 4]);
    // G / 5 picks the stage: groups 0..4 are rounds 0..19, groups 5..9 are rounds 20..39, and so
    // on.
    abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
    if constexpr (G >= 1 && G <= 16) m[(G + 3) % 4] = _mm_sha1msg1_epu32(m[(G + 3) % 4], m[G % 4]);
    if constexpr (G >= 2 && G <= 17) m[(G + 2) % 4] = _mm_xor_si128(m[(G + 2) % 4], m[G % 4]);
}

template <int... G>
__attribute__((target("sha,sse4.1"), always_inline)) inline void allRounds(std::integer_sequence<int, G...>,
                                                                           __m128i& abcd, __m128i& e0, __m128i& e1,
                                                                           __m128i* m) {
    (fourRounds<G>(abcd, e0, e1, m), ...);
}

__attribute__((target("sha,sse4.1"))) void compressShaExtensions(std::uint32_t* state, const unsigned char* data,
                                                                  std::size_t blocks) {
    // Reversing all 16 bytes makes each word big-endian and puts the first word in the top lane,
    // as the SHA instructions expect.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // Shuffle 0x1B puts A in the top lane; the store at the end reverses the words back.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdBefore = abcd;
        const __m128i eBefore = e0;
        __m128i m[4];
        for (int i = 0; i < 4; ++i) {
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);
        }
        __m128i e1;
        allRounds(std::make_integer_sequence<int, 20>{}, abcd, e0, e1, m);
        // After group 19 the next E sits in e0 (group 19 set it from abcd).
        e0 = _mm_sha1nexte_epu32(e0, eBefore);
        abcd = _mm_add_epi32(abcd, abcdBefore);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

bool processorHasShaExtensions() {
    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    // SSSE3 backs the byte shuffle and SSE4.1 the lane extract, so both are required along with
    // the SHA bit.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    const bool ssse3 = (ecx & bit_SSSE3) != 0;
    const bool sse41 = (ecx & bit_SSE4_1) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return ssse3 && sse41 && (ebx & bit_SHA) != 0;
}

}  // namespace

Function shaExtensions() {
    static const bool available = processorHasShaExtensions();
    return available ? compressShaExtensions : nullptr;
}
#else
Function shaExtensions() { return nullptr; }
#endif

Function fastest() {
    static const Function chosen = shaExtensions() != nullptr ? shaExtensions() : portable;
    return chosen;
}

}  // namespace ZELK::Core::Sha1Compress
