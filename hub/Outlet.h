#pragma once

#include "engine/Caption.h"
#include "engine/RunOptions.h"
#include "engine/Status.h"
#include "listeners/ListenerGate.h"
#include "publishing/NatsPublisher.h"
#include "records/SessionRecord.h"

#include <QList>
#include <QStringList>
#include <optional>

namespace lumora {

// The languages of a run as every outlet is told them, worked out once at its start.
struct RunLanguages {
    QStringList translated;          // as the engine translates them, the hall's first
    QList<ListenerLanguage> offered; // what the phones and the cluster offer: those and always the original
    // The run releases no original captions of its own: the sentence as heard stands in for them.
    bool originalFromHeard = true;

    static RunLanguages of(const RunOptions& options);
};

// What a run is, as its outlets hear of it at its start.
struct RunStart {
    qint64 number = 0; // the run's number on the cluster (the phones number runs their own way)
    qint64 startedMs = 0;
    RunLanguages languages;
    SessionRecorder::Run record;
    QString recordsFolder;             // where its record goes; empty when the church keeps none
    std::optional<NatsTarget> cluster; // where its captions go beyond the room, when somewhere
};

// Something a run's events go to: the hall's page, the record, the phones, the cluster, or a test's
// witness. Each hears the events it overrides, in the order the hub was told them; the rest pass it by.
class Outlet {
public:
    virtual ~Outlet() = default;
    virtual void runStarted(const RunStart&) {}
    // A sentence accepted for translation, with the time it was.
    virtual void accepted(const HeardSentence&, qint64 /*atMs*/) {}
    // A caption of any language released in order, and when.
    virtual void released(const Caption&, qint64 /*atMs*/) {}
    virtual void skipped(int /*sentence*/, const QString& /*language*/, SkipReason, qint64 /*atMs*/) {}
    // A caption the operator corrected, translated again from a corrected original, or put back after its
    // retraction (the operator's undo): its revision above 0.
    virtual void corrected(const Caption&, qint64 /*atMs*/) {}
    // A sentence the operator took back, in every language.
    virtual void retracted(int /*sentence*/, qint64 /*atMs*/) {}
    // Where the service stands now, as listeners are told it.
    virtual void stateChanged(ServiceState, qint64 /*atMs*/) {}
    virtual void runEnded(qint64 /*atMs*/) {}
};

} // namespace lumora
