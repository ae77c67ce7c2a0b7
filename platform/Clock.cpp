/*
 * Reads the time from one replaceable function shared by both methods, and from the system clock
 * while that function is empty.
 */
#include "platform/Clock.h"

#include <QDateTime>

namespace lumora {

namespace {
std::function<qint64()>& override()
{
    static std::function<qint64()> now;
    return now;
}
} // namespace

qint64 Clock::nowMs()
{
    const auto& now = override();
    return now ? now() : QDateTime::currentMSecsSinceEpoch();
}

void Clock::setForTesting(std::function<qint64()> now)
{
    override() = std::move(now);
}

} // namespace lumora
