#pragma once

#include <QtGlobal>
#include <functional>

namespace lumora {

// Wall-clock time for the whole program; tests replace it to step through time without waiting.
class Clock {
public:
    // Milliseconds since the epoch.
    static qint64 nowMs();
    // An empty function restores the system clock. Set it before other threads read the clock.
    static void setForTesting(std::function<qint64()> now);
};

} // namespace lumora
