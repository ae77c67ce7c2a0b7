// A four-hour service's record (a sentence every 2 s, three languages and the original) written, read
// back and exported as text, SRT and WebVTT for every language; beside it, only reading the file's bytes.
#include "records/SessionRecord.h"
#include "records/Transcripts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace lumora;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QStringList languages = {QStringLiteral("English"), QStringLiteral("Portuguese"), QStringLiteral("Korean")};
    SessionRecorder recorder;
    const qint64 start = 1'800'000'000'000;
    if (!recorder.open(dir.path(), {start, QStringLiteral("es"), languages, QStringLiteral("1"), QString(), false, {}}))
        return 1;
    const int sentences = 4 * 3600 / 2;
    QElapsedTimer clock;
    clock.start();
    for (int k = 0; k < sentences; ++k) {
        const qint64 end = start + 2000 * qint64(k + 1);
        const QString said = QStringLiteral("Porque de tal manera amó Dios al mundo, que ha dado a su Hijo %1.").arg(k);
        recorder.sentence(k, end + 300, end, said, said);
        for (const QString& language : languages)
            recorder.shown(k, language, language + QStringLiteral(": ") + said, end + 1500);
    }
    const QString path = recorder.path();
    recorder.end(start + 4 * 3600 * 1000);
    const double writtenMs = double(clock.nsecsElapsed()) / 1e6;
    for (int round = 0; round < 2; ++round) {
        clock.restart();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const qsizetype bytes = file.readAll().size();
        const double readBytesMs = double(clock.nsecsElapsed()) / 1e6;
        clock.restart();
        const SessionRecord record = SessionRecord::read(path);
        qsizetype exported = transcripts::plainText(record, transcripts::Layout::SentenceBySentence).size();
        for (const QString& language : transcripts::languagesOf(record)) {
            const std::vector<transcripts::Cue> cues = transcripts::cues(record, language);
            exported += transcripts::srt(cues).size() + transcripts::webVtt(cues).size();
        }
        const double exportMs = double(clock.nsecsElapsed()) / 1e6;
        std::printf("four hours, %d sentences, %.1f MB record: read and export everything %.0f ms (reading the "
                    "bytes alone %.1f ms, %.0fx); %.1f MB exported; written line by line, each on the disk, in %.0f "
                    "ms\n",
                    sentences, double(bytes) / 1e6, exportMs, readBytesMs, exportMs / readBytesMs,
                    double(exported) * 2 / 1e6, writtenMs);
    }
    return 0;
}
