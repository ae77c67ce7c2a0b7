#include "platform/Clock.h"

#include <QDateTime>
#include <atomic>
#include <chrono>

namespace lumora {

namespace {
std::function<qint64()>& override()
{
    static std::function<qint64()> now;
    return now;
}
std::atomic<qint64> wallStep{0};
std::atomic<qint64> monotonicAdvance{0};
} // namespace

qint64 Clock::nowMs()
{
    const auto& now = override();
    return (now ? now() : QDateTime::currentMSecsSinceEpoch()) + wallStep.load(std::memory_order_relaxed);
}

qint64 Clock::monotonicMs()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(since).count()) +
           monotonicAdvance.load(std::memory_order_relaxed);
}

void Clock::setForTesting(std::function<qint64()> now)
{
    override() = std::move(now);
}

void Clock::stepWallForTesting(qint64 ms)
{
    wallStep += ms;
}

void Clock::advanceMonotonicForTesting(qint64 ms)
{
    monotonicAdvance += ms;
}

} // namespace lumora
