// The audio feed's numbers computed the plain way, one sample at a time, exactly as designed: the
// reference that the engine's vectorised feed must match bit for bit.
#pragma once

#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

struct PlainFeed {
    std::array<double, 31> taps{};
    std::array<double, 64> ring{};
    int ringPos = 0;
    int phase = 0;
    double gain = 1.0;
    double envelope = 0.05;
    std::vector<qint16> pcm;
    // The level window.
    qint64 windowStartMs = 0;
    double sumSquares = 0;
    double windowPeak = 0;
    int sampleCount = 0;
    int clipCount = 0;
    int windowsClosed = 0;

    explicit PlainFeed(const std::array<double, 31>& filter) : taps(filter) {}

    void feed(const std::vector<float>& s, qint64 now)
    {
        for (size_t i = 0; i + 1 < s.size(); i += 2) {
            const float sum = s[i] + s[i + 1];
            const double m = std::isfinite(sum) ? std::clamp(double(sum) * 0.5, -1.0, 1.0) : 0.0;
            level(m, now);
            ring[size_t(ringPos)] = m;
            ringPos = (ringPos + 1) % 64;
            if (++phase == 1)
                continue;
            phase = 0;
            double y = 0;
            for (int k = 0; k < 31; ++k)
                y += taps[size_t(k)] * ring[size_t(((ringPos - 1 - k) % 64 + 64) % 64)];
            envelope = std::max(std::abs(y), 0.99996 * envelope);
            const double target = std::clamp(0.45 / std::max(0.02, envelope), 1.0, 6.0);
            gain = gain + (target - gain) * 0.0005;
            pcm.push_back(qint16(std::clamp(gain * y, -1.0, 1.0) * 32767));
        }
    }

    void level(double m, qint64 t)
    {
        if (windowStartMs == 0)
            windowStartMs = t;
        ++sampleCount;
        sumSquares += m * m;
        windowPeak = std::max(windowPeak, std::abs(m));
        if (std::abs(m) >= 0.985)
            ++clipCount;
        if (t - windowStartMs >= 1000) {
            ++windowsClosed;
            sumSquares = 0;
            windowPeak = 0;
            sampleCount = 0;
            clipCount = 0;
            windowStartMs = t;
        }
    }
};
