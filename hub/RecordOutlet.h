#pragma once

#include "engine/Subscribers.h"
#include "hub/Outlet.h"
#include "records/SessionRecord.h"

namespace lumora {

// The run's record, when the church keeps records: every sentence, caption, skip, correction and
// retraction as it happened.
class RecordOutlet : public Outlet {
public:
    RecordOutlet();

    void runStarted(const RunStart& run) override;
    void accepted(const HeardSentence& sentence, qint64 atMs) override;
    void released(const Caption& caption, qint64 atMs) override;
    void skipped(int sentence, const QString& language, SkipReason why, qint64 atMs) override;
    void corrected(const Caption& caption, qint64 atMs) override;
    void retracted(int sentence, qint64 atMs) override;
    void runEnded(qint64 atMs) override;

    // The record could not be opened for the run, with the system's reason.
    Subscribers<QString> notOpened;
    // The record's lines stopped fitting on the disk (with the system's reason), or fit again.
    Subscribers<bool, QString> trouble;
    // A run's record was closed: its path, and how to wait until it is whole on the disk.
    Subscribers<QString, SessionRecorder::Closed> closed;

    const SessionRecorder& recorder() const { return record; }
    // The program is closing: the record closes as always, and nobody is told more.
    void closing() { quiet = true; }

private:
    SessionRecorder record;
    bool quiet = false;
};

} // namespace lumora
