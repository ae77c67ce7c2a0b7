#pragma once

#include <QtGlobal>
#include <functional>

namespace lumora {

// Time for the whole program, one reading for what is shown and one for what is timed; tests replace or step
// them to go through time without waiting.
class Clock {
public:
    // Wall-clock milliseconds since the epoch: when something happened.
    static qint64 nowMs();
    // Milliseconds from an arbitrary start that never step with the wall clock: how long something took, and
    // every time-out.
    static qint64 monotonicMs();
    // An empty function restores the system clock. Set it before other threads read the clock.
    static void setForTesting(std::function<qint64()> now);
    // Steps the wall clock by ms from now on, as a time server or the operator would; safe on any thread.
    static void stepWallForTesting(qint64 ms);
    // Moves the monotonic reading on by ms, so that a test reaches a time-out without waiting for it; safe on
    // any thread.
    static void advanceMonotonicForTesting(qint64 ms);
};

} // namespace lumora
