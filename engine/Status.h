#pragma once

#include "engine/ServiceEndpoint.h"

#include <QString>
#include <utility>

namespace lumora {

// Where a run stands, by kind, for the status line: the window words each in the interface language.
enum class Status {
    Connecting,            // the run has started and connects to the service
    Live,                  // the session is up and listening
    LiveTurns,             // the session is up in the fallback turn mode
    FallingBackToTurns,    // the continuous model was refused; turn mode is asked for
    SessionRefused,        // the service refused the session in turn mode (detail: its message)
    ConnectionRefused,     // the upgrade was answered without a 101 (detail: the response head)
    UpgradeTooLong,        // the upgrade response head passed its cap
    ConnectionLost,        // the live connection went away; it reconnects
    ClosedByService,       // the service closed the live connection; it reconnects
    ConnectionFailed,      // a socket or TLS failure (network: its kind)
    ConnectionUnanswered,  // no session confirmed in time
    KeyRefused,            // the run stopped: the key or its permissions
    NoBalance,             // the run stopped: the account has no balance
    LongestRunReached,     // the run paused itself after its longest time
    TranslationFailed,     // one sentence's request failed (httpStatus); the next goes on
    TranslationUnanswered, // one sentence's request had no answer (network: why); the next goes on
    TranslationBehind,     // a sentence was shed from too long a backlog
};

// One status report: its kind, the language it concerns (empty: the whole run) and the details its kind
// names; the rest stay at their defaults.
struct StatusReport {
    StatusReport(Status what = Status::Connecting, QString of = {}, QString words = {}, int http = 0,
                 NetworkTrouble why = NetworkTrouble::Other)
        : kind(what), language(std::move(of)), detail(std::move(words)), httpStatus(http), network(why)
    {
    }

    Status kind;
    QString language;
    QString detail; // the service's own words, without the key
    int httpStatus;
    NetworkTrouble network;

    bool operator==(const StatusReport&) const = default;
};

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
