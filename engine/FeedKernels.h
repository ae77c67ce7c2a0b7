// The vector loops of the audio feed. Each gives, bit for bit, what its plain loop gives: no multiply and
// add is fused and no floating-point sum is reordered. Wider registers are used when the processor has
// them.
#pragma once

#include <array>
#include <cstddef>

namespace lumora::feed {

// A mono sample of this magnitude or more counts as clipped.
constexpr double clipLevel = 0.985;

// The largest magnitude among some mono samples, and how many of them are clipped.
struct Peaks {
    double largest = 0;
    int clipped = 0;
};

// The mono samples of `frames` interleaved stereo frames, split by parity: frame i goes to even[i / 2]
// when i is even and to odd[i / 2] when it is odd. A sample is (left + right) × 0.5, the sum formed in
// single precision, clamped to −1 … 1; a non-finite sum gives 0. Returns the peaks of all samples but
// the first.
Peaks monoMix(const float* stereo, size_t frames, double* even, double* odd);

// `count` consecutive filter outputs. Output o is Σ taps[k] × x(o, k) for k = 0 … 30, added in that order
// from 0, where x(o, k) is even[o − k / 2] for even k and odd[o − (k − 1) / 2] for odd k: the samples of
// a 2:1 decimating filter, split by parity so that each tap meets a contiguous run.
void filterSums(const std::array<double, 31>& taps, const double* even, const double* odd, double* out, size_t count);

// Standard Base64 with padding of `size` bytes; writes (size + 2) / 3 × 4 characters.
void base64(const unsigned char* bytes, size_t size, char* out);

// Runs only the instructions every 64-bit x86 processor has (SSE2), as on a machine without AVX or
// SSSE3; for tests and benchmarks.
void useBaseInstructionsOnly(bool only);

} // namespace lumora::feed
