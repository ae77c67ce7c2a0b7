#include "engine/FeedKernels.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#define LUMORA_SSE2 1
#include <immintrin.h>
#endif
// AVX and SSSE3 are compiled for single functions and chosen at run time; that needs GCC or Clang.
#if LUMORA_SSE2 && (defined(__GNUC__) || defined(__clang__))
#define LUMORA_DISPATCH 1
#define LUMORA_TARGET(name) __attribute__((target(name)))
#endif

namespace lumora::feed {

namespace {

double mono(float left, float right)
{
    const float sum = left + right;
    return std::isfinite(sum) ? std::clamp(double(sum) * 0.5, -1.0, 1.0) : 0.0;
}

void count(Peaks& peaks, double sample)
{
    peaks.largest = std::max(peaks.largest, std::abs(sample));
    peaks.clipped += std::abs(sample) >= clipLevel ? 1 : 0;
}

void filterSum(const std::array<double, 31>& taps, const double* even, const double* odd, double* out)
{
    double acc = 0;
    for (std::ptrdiff_t m = 0; m < 15; ++m) {
        acc += taps[size_t(2 * m)] * even[-m];
        acc += taps[size_t(2 * m + 1)] * odd[-m];
    }
    *out = acc + taps[30] * even[-15];
}

constexpr char base64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The two Base64 characters of every 12-bit value, so that a 3-byte group takes two look-ups.
constexpr auto base64Pairs = [] {
    std::array<std::array<char, 2>, 4096> pairs{};
    for (size_t v = 0; v < pairs.size(); ++v)
        pairs[v] = {base64Alphabet[v >> 6], base64Alphabet[v & 63]};
    return pairs;
}();

// Whole 3-byte groups, as far as they go; returns how many bytes it encoded.
size_t base64Groups(const unsigned char* in, size_t size, char* out)
{
    size_t i = 0;
    for (; i + 3 <= size; i += 3, out += 4) {
        const unsigned g = unsigned(in[i]) << 16 | unsigned(in[i + 1]) << 8 | unsigned(in[i + 2]);
        std::copy_n(base64Pairs[g >> 12].data(), 2, out);
        std::copy_n(base64Pairs[g & 0xFFF].data(), 2, out + 2);
    }
    return i;
}

#if LUMORA_SSE2
// Sixteen outputs, two to a register; eight sums in flight hide the latency of the additions.
constexpr size_t sseOutputs = 16;

void filterSse(const std::array<double, 31>& taps, const double* even, const double* odd, double* out)
{
    constexpr size_t registers = sseOutputs / 2;
    __m128d acc[registers];
    for (__m128d& a : acc)
        a = _mm_setzero_pd();
    for (size_t m = 0; m < 15; ++m) {
        const __m128d tapEven = _mm_set1_pd(taps[2 * m]);
        const __m128d tapOdd = _mm_set1_pd(taps[2 * m + 1]);
        for (size_t r = 0; r < registers; ++r)
            acc[r] = _mm_add_pd(acc[r], _mm_mul_pd(tapEven, _mm_loadu_pd(even - m + 2 * r)));
        for (size_t r = 0; r < registers; ++r)
            acc[r] = _mm_add_pd(acc[r], _mm_mul_pd(tapOdd, _mm_loadu_pd(odd - m + 2 * r)));
    }
    const __m128d last = _mm_set1_pd(taps[30]);
    for (size_t r = 0; r < registers; ++r)
        _mm_storeu_pd(out + 2 * r, _mm_add_pd(acc[r], _mm_mul_pd(last, _mm_loadu_pd(even - 15 + 2 * r))));
}

// Four frames at a time from frame `from` on (a multiple of four), as far as whole groups go; returns
// where it stopped. Peaks skip frame 0.
size_t monoMixSse(const float* s, size_t from, size_t frames, double* even, double* odd, Peaks& peaks)
{
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 finite = _mm_set1_ps(FLT_MAX);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d low = _mm_set1_pd(-1.0);
    const __m128d high = _mm_set1_pd(1.0);
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d clip = _mm_set1_pd(clipLevel);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d all = _mm_castsi128_pd(_mm_set1_epi32(-1));
    __m128d largest = _mm_setzero_pd();
    __m128d clipped = _mm_setzero_pd();                                       // whole numbers, exact as doubles
    __m128d keep = from == 0 ? _mm_castsi128_pd(_mm_set_epi64x(-1, 0)) : all; // leaves out frame 0
    const auto widen = [&](__m128 sums) {
        return _mm_max_pd(_mm_min_pd(_mm_mul_pd(_mm_cvtps_pd(sums), half), high), low);
    };
    const auto measure = [&](__m128d samples) {
        const __m128d size = _mm_andnot_pd(sign, samples);
        largest = _mm_max_pd(largest, size);
        clipped = _mm_add_pd(clipped, _mm_and_pd(_mm_cmpge_pd(size, clip), one));
    };
    size_t i = from;
    for (; i + 4 <= frames; i += 4) {
        const __m128 a = _mm_loadu_ps(s + 2 * i);     // L0 R0 L1 R1
        const __m128 b = _mm_loadu_ps(s + 2 * i + 4); // L2 R2 L3 R3
        __m128 sum =
            _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        sum = _mm_and_ps(sum, _mm_cmple_ps(_mm_and_ps(sum, magnitude), finite)); // non-finite → 0
        const __m128d first = widen(sum);                                        // frames 0 1
        const __m128d second = widen(_mm_movehl_ps(sum, sum));                   // frames 2 3
        const __m128d evens = _mm_unpacklo_pd(first, second);
        const __m128d odds = _mm_unpackhi_pd(first, second);
        _mm_storeu_pd(even + i / 2, evens);
        _mm_storeu_pd(odd + i / 2, odds);
        measure(_mm_and_pd(evens, keep));
        measure(odds);
        keep = all;
    }
    peaks.largest = std::max({peaks.largest, _mm_cvtsd_f64(largest), _mm_cvtsd_f64(_mm_unpackhi_pd(largest, largest))});
    peaks.clipped += int(_mm_cvtsd_f64(clipped) + _mm_cvtsd_f64(_mm_unpackhi_pd(clipped, clipped)));
    return i;
}
#endif

std::atomic<bool> baseOnly = false;

#if LUMORA_DISPATCH
bool hasAvx()
{
    static const bool has = __builtin_cpu_supports("avx");
    return has && !baseOnly;
}

bool hasSsse3()
{
    static const bool has = __builtin_cpu_supports("ssse3");
    return has && !baseOnly;
}

// Thirty-two outputs, four to a register. Only AVX is enabled here, not FMA: a fused multiply-add would
// round differently from the plain sum.
constexpr size_t avxOutputs = 32;

LUMORA_TARGET("avx")
void filterAvx(const std::array<double, 31>& taps, const double* even, const double* odd, double* out)
{
    constexpr size_t registers = avxOutputs / 4;
    __m256d acc[registers];
    for (__m256d& a : acc)
        a = _mm256_setzero_pd();
    for (size_t m = 0; m < 15; ++m) {
        const __m256d tapEven = _mm256_set1_pd(taps[2 * m]);
        const __m256d tapOdd = _mm256_set1_pd(taps[2 * m + 1]);
        for (size_t r = 0; r < registers; ++r)
            acc[r] = _mm256_add_pd(acc[r], _mm256_mul_pd(tapEven, _mm256_loadu_pd(even - m + 4 * r)));
        for (size_t r = 0; r < registers; ++r)
            acc[r] = _mm256_add_pd(acc[r], _mm256_mul_pd(tapOdd, _mm256_loadu_pd(odd - m + 4 * r)));
    }
    const __m256d last = _mm256_set1_pd(taps[30]);
    for (size_t r = 0; r < registers; ++r)
        _mm256_storeu_pd(out + 4 * r, _mm256_add_pd(acc[r], _mm256_mul_pd(last, _mm256_loadu_pd(even - 15 + 4 * r))));
}

// The smallest float sum whose half is clipped: |sum| ≥ this exactly when |sum| × 0.5 ≥ clipLevel.
float clippedSum()
{
    float level = float(2 * clipLevel);
    if (double(level) < 2 * clipLevel)
        level = std::nextafter(level, 4.0f);
    return level;
}

// As monoMixSse, eight frames at a time from frame 0. Clamping the float sum to ±2 and then halving it
// in double precision gives exactly the clamped half, so clamping and peaks are done on the sums.
LUMORA_TARGET("avx") size_t monoMixAvx(const float* s, size_t frames, double* even, double* odd, Peaks& peaks)
{
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 finite = _mm256_set1_ps(FLT_MAX);
    const __m256 low = _mm256_set1_ps(-2.0f);
    const __m256 high = _mm256_set1_ps(2.0f);
    const __m256 clip = _mm256_set1_ps(clippedSum());
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 all = _mm256_castsi256_ps(_mm256_set1_epi32(-1));
    const __m256d half = _mm256_set1_pd(0.5);
    __m256 largest = _mm256_setzero_ps();
    __m256 clipped = _mm256_setzero_ps(); // whole numbers, exact as floats far beyond a block's length
    __m256 keep = _mm256_castsi256_ps(_mm256_set_epi32(-1, -1, -1, -1, -1, -1, -1, 0)); // leaves out frame 0
    size_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        // Within each 128-bit half the shuffles pair left with right: sums of frames 0 1 4 5 | 2 3 6 7.
        const __m256 a = _mm256_loadu_ps(s + 2 * i);     // L0 R0 L1 R1 | L2 R2 L3 R3
        const __m256 b = _mm256_loadu_ps(s + 2 * i + 8); // L4 R4 L5 R5 | L6 R6 L7 R7
        __m256 sum = _mm256_add_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        sum = _mm256_and_ps(sum, _mm256_cmp_ps(_mm256_and_ps(sum, magnitude), finite, _CMP_LE_OQ)); // non-finite → 0
        sum = _mm256_min_ps(_mm256_max_ps(sum, low), high);
        const __m256 size = _mm256_and_ps(_mm256_and_ps(sum, magnitude), keep);
        largest = _mm256_max_ps(largest, size);
        clipped = _mm256_add_ps(clipped, _mm256_and_ps(_mm256_cmp_ps(size, clip, _CMP_GE_OQ), one));
        keep = all;
        const __m256d first = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(sum)), half);    // frames 0 1 4 5
        const __m256d second = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(sum, 1)), half); // frames 2 3 6 7
        _mm256_storeu_pd(even + i / 2, _mm256_unpacklo_pd(first, second));                          // 0 2 | 4 6
        _mm256_storeu_pd(odd + i / 2, _mm256_unpackhi_pd(first, second));                           // 1 3 | 5 7
    }
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, largest);
    peaks.largest = std::max(peaks.largest, double(*std::max_element(lanes, lanes + 8)) * 0.5);
    _mm256_store_ps(lanes, clipped);
    for (const float n : lanes)
        peaks.clipped += int(n);
    return i;
}

// Base64 of 12 bytes into 16 characters per step, by byte shuffles, as far as 16 bytes can be read;
// returns how many bytes it encoded.
LUMORA_TARGET("ssse3") size_t base64Ssse3(const unsigned char* in, size_t size, char* out)
{
    // The four 6-bit values of each 3-byte group, one to a byte.
    const __m128i spread = _mm_set_epi8(10, 11, 9, 10, 7, 8, 6, 7, 4, 5, 3, 4, 1, 2, 0, 1);
    // The offset from each 6-bit value to its character, chosen by the value's range.
    const __m128i offsets = _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                          '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
    size_t i = 0;
    for (; i + 16 <= size; i += 12, out += 16) {
        const __m128i bytes = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), spread);
        const __m128i high =
            _mm_mulhi_epu16(_mm_and_si128(bytes, _mm_set1_epi32(0x0FC0FC00)), _mm_set1_epi32(0x04000040));
        const __m128i low =
            _mm_mullo_epi16(_mm_and_si128(bytes, _mm_set1_epi32(0x003F03F0)), _mm_set1_epi32(0x01000010));
        const __m128i values = _mm_or_si128(high, low);
        // 0–25 → 13 ('A'), 26–51 → 0 ('a' − 26), 52–61 → 1–10 ('0' − 52), 62 → 11, 63 → 12.
        __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
        range = _mm_or_si128(range, _mm_and_si128(_mm_cmpgt_epi8(_mm_set1_epi8(26), values), _mm_set1_epi8(13)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(_mm_shuffle_epi8(offsets, range), values));
    }
    return i;
}
#endif

} // namespace

void useBaseInstructionsOnly(bool only)
{
    baseOnly = only;
}

Peaks monoMix(const float* s, size_t frames, double* even, double* odd)
{
    Peaks peaks;
    size_t i = 0;
#if LUMORA_DISPATCH
    if (hasAvx())
        i = monoMixAvx(s, frames, even, odd, peaks);
#endif
#if LUMORA_SSE2
    i = monoMixSse(s, i, frames, even, odd, peaks);
#endif
    for (; i < frames; ++i) {
        const double m = mono(s[2 * i], s[2 * i + 1]);
        (i % 2 == 0 ? even : odd)[i / 2] = m;
        if (i > 0)
            count(peaks, m);
    }
    return peaks;
}

void filterSums(const std::array<double, 31>& taps, const double* even, const double* odd, double* out, size_t count)
{
    size_t done = 0;
#if LUMORA_DISPATCH
    if (hasAvx())
        for (; done + avxOutputs <= count; done += avxOutputs)
            filterAvx(taps, even + done, odd + done, out + done);
#endif
#if LUMORA_SSE2
    for (; done + sseOutputs <= count; done += sseOutputs)
        filterSse(taps, even + done, odd + done, out + done);
#endif
    for (; done < count; ++done)
        filterSum(taps, even + done, odd + done, out + done);
}

void base64(const unsigned char* in, size_t size, char* out)
{
    size_t i = 0;
#if LUMORA_DISPATCH
    if (hasSsse3())
        i = base64Ssse3(in, size, out);
#endif
    i += base64Groups(in + i, size - i, out + i / 3 * 4);
    out += i / 3 * 4;
    if (i < size) { // one or two bytes left: padded
        const unsigned g = unsigned(in[i]) << 16 | (i + 1 < size ? unsigned(in[i + 1]) << 8 : 0);
        out[0] = base64Alphabet[g >> 18];
        out[1] = base64Alphabet[(g >> 12) & 63];
        out[2] = i + 1 < size ? base64Alphabet[(g >> 6) & 63] : '=';
        out[3] = '=';
    }
}

} // namespace lumora::feed
