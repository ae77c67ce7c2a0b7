#include "hub/PhonesOutlet.h"

#include "pipeline/Languages.h"
#include "records/Transcripts.h"

#include <QFileInfo>
#include <QUrl>

namespace lumora {

void PhonesOutlet::runStarted(const RunStart& run)
{
    offered = run.languages.offered;
    originalFromHeard = run.languages.originalFromHeard;
    running = true;
    ++runs;
    phones.clear();
    phones.setLanguages(offered);
}

void PhonesOutlet::accepted(const HeardSentence& sentence, qint64)
{
    if (originalFromHeard)
        phones.publish({originalLanguage(), sentence.sentence, sentence.corrected, 0});
}

void PhonesOutlet::released(const Caption& caption, qint64)
{
    phones.publish(caption);
}

void PhonesOutlet::corrected(const Caption& caption, qint64)
{
    phones.correct(caption);
}

void PhonesOutlet::retracted(int sentence, qint64)
{
    phones.retract(sentence);
}

void PhonesOutlet::stateChanged(ServiceState state, qint64)
{
    phones.setState(state);
}

void PhonesOutlet::runEnded(qint64)
{
    running = false;
}

void PhonesOutlet::offerTranscripts(const QString& recordPath, const SessionRecorder::Closed& written)
{
    // The texts are made on a records thread and handed to the phones on this one, unless another run
    // has begun meanwhile: a phone is never offered the text of a service before the last one.
    const qint64 made = runs;
    const QList<ListenerLanguage> languages = offered;
    jobs.start([this, made, languages, recordPath, written](const RecordJobs::Stopped& stopped) {
        // Read only once the record's writer has put its last line on the disk (at once but on a disk that
        // stalls); the jobs' end does not wait for it.
        while (!written(100))
            if (stopped())
                return;
        QHash<QString, ListenerGate::Transcript> texts;
        const QString stem = QFileInfo(recordPath).completeBaseName();
        QStringList ids;
        for (const ListenerLanguage& language : languages)
            ids << language.id;
        const QStringList names = transcripts::fileNames(ids);
        for (qsizetype i = 0; i < ids.size() && !stopped(); ++i) {
            const QString text = transcripts::languageText(recordPath, ids.at(i));
            if (!text.isEmpty())
                texts.insert(ids.at(i),
                             {QUrl::toPercentEncoding(stem + QLatin1Char('.') + names.at(i) + QStringLiteral(".txt")),
                              text.toUtf8()});
        }
        if (stopped())
            return;
        QMetaObject::invokeMethod(
            &phones,
            [this, made, texts] {
                if (!running && runs == made)
                    phones.setTranscripts(texts);
            },
            Qt::QueuedConnection);
    });
}

} // namespace lumora
