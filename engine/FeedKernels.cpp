#include "engine/FeedKernels.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#define LUMORA_SSE2 1
#include <immintrin.h>
#endif
// Wider registers are used when the processor has them; the compiler must build them on request.
#if LUMORA_SSE2 && (defined(__GNUC__) || defined(__clang__))
#define LUMORA_AVX 1
#endif

namespace lumora::feed {

namespace {

double mono(float left, float right)
{
    const float sum = left + right;
    return std::isfinite(sum) ? std::clamp(double(sum) * 0.5, -1.0, 1.0) : 0.0;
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
#endif

#if LUMORA_AVX
// Thirty-two outputs, four to a register. Only AVX is enabled here, not FMA: a fused multiply-add would
// round differently from the plain sum.
constexpr size_t avxOutputs = 32;

__attribute__((target("avx"))) void filterAvx(const std::array<double, 31>& taps, const double* even,
                                              const double* odd, double* out)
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
        _mm256_storeu_pd(out + 4 * r,
                         _mm256_add_pd(acc[r], _mm256_mul_pd(last, _mm256_loadu_pd(even - 15 + 4 * r))));
}

bool hasAvx()
{
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}

// Four float sums widened, halved and clamped.
__attribute__((target("avx"))) __m256d widenAvx(__m128 sums)
{
    return _mm256_max_pd(_mm256_min_pd(_mm256_mul_pd(_mm256_cvtps_pd(sums), _mm256_set1_pd(0.5)),
                                       _mm256_set1_pd(1.0)),
                         _mm256_set1_pd(-1.0));
}

// monoMix eight frames at a time, as far as whole groups of eight go; returns how many frames it did.
__attribute__((target("avx"))) size_t monoMixAvx(const float* s, size_t frames, double* even, double* odd)
{
    const __m256 absolute = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 largest = _mm256_set1_ps(FLT_MAX);
    size_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        // Within each 128-bit half the shuffles pair left with right: sums of frames 0 1 4 5 | 2 3 6 7.
        const __m256 a = _mm256_loadu_ps(s + 2 * i);     // L0 R0 L1 R1 | L2 R2 L3 R3
        const __m256 b = _mm256_loadu_ps(s + 2 * i + 8); // L4 R4 L5 R5 | L6 R6 L7 R7
        __m256 sum = _mm256_add_ps(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)),
                                   _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        sum = _mm256_and_ps(sum, _mm256_cmp_ps(_mm256_and_ps(sum, absolute), largest, _CMP_LE_OQ));
        const __m256d lowHalf = widenAvx(_mm256_castps256_ps128(sum));     // frames 0 1 4 5
        const __m256d highHalf = widenAvx(_mm256_extractf128_ps(sum, 1)); // frames 2 3 6 7
        // even: 0 2 4 6, odd: 1 3 5 7
        const __m256d evens = _mm256_unpacklo_pd(lowHalf, highHalf); // 0 2 | 4 6
        const __m256d odds = _mm256_unpackhi_pd(lowHalf, highHalf);  // 1 3 | 5 7
        _mm256_storeu_pd(even + i / 2, evens);
        _mm256_storeu_pd(odd + i / 2, odds);
    }
    return i;
}
#endif

} // namespace

void monoMix(const float* s, size_t frames, double* even, double* odd)
{
    size_t i = 0;
#if LUMORA_AVX
    if (hasAvx())
        i = monoMixAvx(s, frames, even, odd);
#endif
#if LUMORA_SSE2
    // Four frames at a time: the float sums, non-finite ones zeroed, widened, halved and clamped.
    const __m128 absolute = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 largest = _mm_set1_ps(FLT_MAX);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d low = _mm_set1_pd(-1.0);
    const __m128d high = _mm_set1_pd(1.0);
    const auto widen = [&](__m128 v) { return _mm_max_pd(_mm_min_pd(_mm_mul_pd(_mm_cvtps_pd(v), half), high), low); };
    for (; i + 4 <= frames; i += 4) {
        const __m128 a = _mm_loadu_ps(s + 2 * i);     // L0 R0 L1 R1
        const __m128 b = _mm_loadu_ps(s + 2 * i + 4); // L2 R2 L3 R3
        __m128 sum = _mm_add_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
        sum = _mm_and_ps(sum, _mm_cmple_ps(_mm_and_ps(sum, absolute), largest));
        const __m128d first = widen(sum);                       // frames 0, 1
        const __m128d second = widen(_mm_movehl_ps(sum, sum)); // frames 2, 3
        _mm_storeu_pd(even + i / 2, _mm_unpacklo_pd(first, second));
        _mm_storeu_pd(odd + i / 2, _mm_unpackhi_pd(first, second));
    }
#endif
    for (; i < frames; ++i)
        (i % 2 == 0 ? even : odd)[i / 2] = mono(s[2 * i], s[2 * i + 1]);
}

void levelPeaks(const double* samples, size_t count, double clip, double& peak, int& clipped)
{
    size_t i = 0;
#if LUMORA_SSE2
    // Maxima and counts do not depend on the order in which they are taken.
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d limit = _mm_set1_pd(clip);
    __m128d largest = _mm_set1_pd(peak);
    __m128i counts = _mm_setzero_si128();
    for (; i + 2 <= count; i += 2) {
        const __m128d magnitude = _mm_andnot_pd(sign, _mm_loadu_pd(samples + i));
        largest = _mm_max_pd(largest, magnitude);
        counts = _mm_sub_epi64(counts, _mm_castpd_si128(_mm_cmpge_pd(magnitude, limit))); // a hit is −1
    }
    peak = std::max(_mm_cvtsd_f64(largest), _mm_cvtsd_f64(_mm_unpackhi_pd(largest, largest)));
    clipped += int(_mm_cvtsi128_si64(counts) + _mm_cvtsi128_si64(_mm_unpackhi_epi64(counts, counts)));
#endif
    for (; i < count; ++i) {
        peak = std::max(peak, std::abs(samples[i]));
        clipped += std::abs(samples[i]) >= clip ? 1 : 0;
    }
}

void filterSums(const std::array<double, 31>& taps, const double* even, const double* odd, double* out,
                size_t count)
{
    size_t done = 0;
#if LUMORA_AVX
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

} // namespace lumora::feed
