#include "hub/RecordOutlet.h"

namespace lumora {

RecordOutlet::RecordOutlet()
{
    record.trouble = [this](bool failing, const QString& reason) {
        if (!quiet)
            trouble(failing, reason);
    };
}

void RecordOutlet::runStarted(const RunStart& run)
{
    if (record.isOpen())
        record.end(run.startedMs);
    if (run.recordsFolder.isEmpty())
        return;
    QString problem;
    if (!record.open(run.recordsFolder, run.record, &problem))
        notOpened(problem);
}

void RecordOutlet::accepted(const HeardSentence& sentence, qint64 atMs)
{
    if (record.isOpen())
        record.sentence(sentence.sentence, atMs, sentence.speechEndMs, sentence.heard, sentence.corrected,
                        sentence.typed);
}

void RecordOutlet::released(const Caption& caption, qint64 atMs)
{
    if (record.isOpen())
        record.shown(caption.sentence, caption.language, caption.text, atMs);
}

void RecordOutlet::skipped(int sentence, const QString& language, SkipReason why, qint64 atMs)
{
    if (record.isOpen())
        record.skipped(sentence, language, skipReasonName(why), atMs);
}

void RecordOutlet::corrected(const Caption& caption, qint64 atMs)
{
    if (record.isOpen())
        record.correction(caption.sentence, caption.language, caption.text, caption.revision, atMs);
}

void RecordOutlet::retracted(int sentence, qint64 atMs)
{
    if (record.isOpen())
        record.retraction(sentence, atMs);
}

void RecordOutlet::runEnded(qint64 atMs)
{
    if (!record.isOpen())
        return;
    const QString path = record.path();
    record.end(atMs);
    if (!quiet)
        closed(path, record.closed());
}

} // namespace lumora
