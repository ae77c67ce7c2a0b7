#pragma once

#include <QString>

namespace lumora {

// Why a language passed over a sentence.
enum class SkipReason {
    Failed, // its request failed
    Slow,   // too long after its speech ended while a later one was ready
    Shed,   // dropped from too long a backlog
};

// The reason as the session record writes it.
inline QString skipReasonName(SkipReason why)
{
    switch (why) {
    case SkipReason::Slow:
        return QStringLiteral("slow");
    case SkipReason::Shed:
        return QStringLiteral("shed");
    case SkipReason::Failed:
        break;
    }
    return QStringLiteral("failed");
}

} // namespace lumora
