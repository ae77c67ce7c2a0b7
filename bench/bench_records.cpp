// Records: a four-hour service's record (a sentence every 2 s, three languages and the original) written
// line by line as a run does (the caller's cost per line, and how soon a sentence's lines are on the disk),
// then it, a 200 MB record and a 31 MB record edited by hand (a correction of every sentence in every language,
// and again) exported as text, SRT and WebVTT for every language a line at a time. Beside each, reading the
// file's bytes alone, and the memory the export took.
#include "records/Export.h"
#include "records/SessionRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

using namespace lumora;

namespace {

const QStringList languages = {QStringLiteral("English"), QStringLiteral("Portuguese"), QStringLiteral("Korean")};
constexpr qint64 start = 1'800'000'000'000;

QString said(int k)
{
    return QStringLiteral("Porque de tal manera amó Dios al mundo, que ha dado a su Hijo %1.").arg(k);
}

// A field of /proc/self/status, in KiB.
long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLong();
    return 0;
}

// The peak resident memory starts again from the present.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The same lines as a run writes, without putting each on the disk: a long record made quickly.
QString writeLong(const QString& folder, qint64 bytes)
{
    QFile out(folder + QStringLiteral("/2027-01-02_10-00-00.jsonl"));
    if (!out.open(QIODevice::WriteOnly))
        return {};
    out.write(QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("run")},
                                        {QStringLiteral("started"), start},
                                        {QStringLiteral("languages"), QJsonArray::fromStringList(languages)}})
                  .toJson(QJsonDocument::Compact) +
              '\n');
    for (int k = 0; out.size() < bytes; ++k) {
        const qint64 end = start + 2000 * qint64(k + 1);
        QByteArray lines = QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("sentence")},
                                                     {QStringLiteral("n"), k},
                                                     {QStringLiteral("at"), end + 300},
                                                     {QStringLiteral("speech_end"), end},
                                                     {QStringLiteral("heard"), said(k)},
                                                     {QStringLiteral("corrected"), said(k)}})
                               .toJson(QJsonDocument::Compact) +
                           '\n';
        for (const QString& language : languages)
            lines +=
                QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("shown")},
                                          {QStringLiteral("n"), k},
                                          {QStringLiteral("language"), language},
                                          {QStringLiteral("text"), QString(language + QStringLiteral(": ") + said(k))},
                                          {QStringLiteral("at"), end + 1500}})
                    .toJson(QJsonDocument::Compact) +
                '\n';
        out.write(lines);
    }
    return out.fileName();
}

// A record whose every sentence was corrected in every language, twice, until it holds that many bytes.
QString writeHandEdited(const QString& folder, qint64 bytes)
{
    const QString path = writeLong(folder, bytes / 4);
    QString edited = folder + QStringLiteral("/2027-01-03_10-00-00.jsonl");
    QFile::copy(path, edited);
    QFile out(edited);
    if (!out.open(QIODevice::Append))
        return {};
    for (int k = 0; out.size() < bytes; k = (k + 1) % 20'000)
        for (const QString& language : languages + QStringList{QStringLiteral("Original")})
            out.write(
                QJsonDocument(QJsonObject{{QStringLiteral("type"), QStringLiteral("correction")},
                                          {QStringLiteral("n"), k},
                                          {QStringLiteral("language"), language},
                                          {QStringLiteral("text"), QString(QStringLiteral("Corrected: ") + said(k))},
                                          {QStringLiteral("revision"), 1},
                                          {QStringLiteral("at"), start + 3'600'000}})
                    .toJson(QJsonDocument::Compact) +
                '\n');
    QFile::remove(path);
    return edited;
}

void exportOnce(const char* what, const QString& path)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    qsizetype bytes = 0;
    while (!file.atEnd())
        bytes += file.read(1 << 20).size();
    const double readBytesMs = double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    RecordReader reader;
    SessionRecord::Sentence sentence;
    for (bool open = reader.open(path); open && reader.next(&sentence);) {
    }
    const double readRecordMs = double(clock.nsecsElapsed()) / 1e6;
    const long before = statusKb("VmRSS:");
    resetPeak();
    clock.restart();
    const transcripts::Exported done = transcripts::exportRecord(path, transcripts::Layout::SentenceBySentence);
    const double exportMs = double(clock.nsecsElapsed()) / 1e6;
    qint64 written = 0;
    for (const QString& name : done.files)
        written += QFileInfo(done.folder + QLatin1Char('/') + name).size();
    std::printf("%s, %.1f MB record: exported in %.0f ms (%.1f MB/s; reading the bytes alone %.1f ms, %.0fx; reading "
                "its sentences alone %.0f ms, %.0fx); %.1f MB written in %lld files; memory %ld MB before, peak %ld MB "
                "during\n",
                what, double(bytes) / 1e6, exportMs, double(bytes) / 1e3 / exportMs, readBytesMs,
                exportMs / readBytesMs, readRecordMs, readRecordMs / readBytesMs, double(written) / 1e6,
                qlonglong(done.files.size()), before / 1024, statusKb("VmHWM:") / 1024);
    QDir(done.folder).removeRecursively();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    SessionRecorder recorder;
    if (!recorder.open(dir.path(), {start, QStringLiteral("es"), languages, QStringLiteral("1"), QString(), false, {}}))
        return 1;
    const int sentences = 4 * 3600 / 2;
    // A sentence's lines are handed over as a run hands them. For the first 200 the bench then waits for them
    // to be on the disk, as the seconds between sentences let the writer do (it gathers a sentence's lines
    // for 20 ms before it syncs them); later ones it waits for every 500 sentences, within the lines the
    // writer keeps waiting.
    const int timed = 200;
    QElapsedTimer clock;
    qint64 handingNs = 0;
    QList<qint64> onDiskNs;
    for (int k = 0; k < sentences; ++k) {
        const qint64 end = start + 2000 * qint64(k + 1);
        clock.start();
        recorder.sentence(k, end + 300, end, said(k), said(k));
        for (const QString& language : languages)
            recorder.shown(k, language, language + QStringLiteral(": ") + said(k), end + 1500);
        handingNs += clock.nsecsElapsed();
        if ((k < timed || k % 500 == 0) && !recorder.flush(10'000))
            return 1;
        if (k < timed)
            onDiskNs.append(clock.nsecsElapsed());
    }
    const QString path = recorder.path();
    recorder.end(start + 4 * 3600 * 1000);
    std::sort(onDiskNs.begin(), onDiskNs.end());
    std::printf(
        "four hours, %d sentences: %d lines handed over at %.1f µs a line on the caller's thread; a "
        "sentence's lines (of the first 200) on the disk after %.2f ms (median), %.2f ms (p99); lines lost %d\n",
        sentences, sentences * 4 + 2, double(handingNs) / 1e3 / (sentences * 4), double(onDiskNs[timed / 2]) / 1e6,
        double(onDiskNs[timed * 99 / 100]) / 1e6, recorder.linesLost());
    const QString editedPath = writeHandEdited(dir.path(), 31'000'000);
    const QString longPath = writeLong(dir.path(), 200'000'000);
    for (int round = 0; round < 2; ++round) {
        exportOnce("four hours", path);
        exportOnce("long", longPath);
        exportOnce("hand-edited", editedPath);
    }
    return 0;
}
