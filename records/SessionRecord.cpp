#include "records/SessionRecord.h"

#include "platform/Platform.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace lumora {

namespace {

constexpr int formatVersion = 1;
const QString suffix = QStringLiteral(".jsonl");

} // namespace

bool SessionRecorder::open(const QString& folder, const Run& run, QString* problem)
{
    if (out.isOpen())
        out.close();
    if (!QDir().mkpath(folder)) {
        if (problem)
            *problem = QStringLiteral("no se pudo crear la carpeta ") + folder;
        return false;
    }
    // Named by the start, in local time; a second run in the same second gets a number.
    const QString stem = QDateTime::fromMSecsSinceEpoch(run.startedMs).toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString name = stem + suffix;
    for (int n = 2; QFileInfo::exists(QDir(folder).filePath(name)); ++n)
        name = stem + QLatin1Char('_') + QString::number(n) + suffix;
    out.setFileName(QDir(folder).filePath(name));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (problem)
            *problem = out.errorString();
        return false;
    }
    line({{QStringLiteral("type"), QStringLiteral("run")},
          {QStringLiteral("version"), formatVersion},
          {QStringLiteral("started"), run.startedMs},
          {QStringLiteral("speaks"), run.speaks},
          {QStringLiteral("languages"), QJsonArray::fromStringList(run.languages)},
          {QStringLiteral("mode"), run.mode},
          {QStringLiteral("models"), run.models},
          {QStringLiteral("rehearsal"), run.rehearsal},
          {QStringLiteral("file"), run.file}});
    return true;
}

void SessionRecorder::line(const QJsonObject& object)
{
    if (!out.isOpen())
        return;
    // One whole line at a time, on the disk before the next: a crash loses at most the line being written.
    out.write(QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n');
    out.flush();
    platform::syncToDisk(out.handle());
}

void SessionRecorder::sentence(int number, qint64 heardMs, qint64 speechEndMs, const QString& heard,
                               const QString& corrected)
{
    line({{QStringLiteral("type"), QStringLiteral("sentence")},
          {QStringLiteral("n"), number},
          {QStringLiteral("at"), heardMs},
          {QStringLiteral("speech_end"), speechEndMs},
          {QStringLiteral("heard"), heard},
          {QStringLiteral("corrected"), corrected}});
}

void SessionRecorder::shown(int number, const QString& language, const QString& text, qint64 atMs)
{
    line({{QStringLiteral("type"), QStringLiteral("shown")},
          {QStringLiteral("n"), number},
          {QStringLiteral("language"), language},
          {QStringLiteral("text"), text},
          {QStringLiteral("at"), atMs}});
}

void SessionRecorder::skipped(int number, const QString& language, const QString& why, qint64 atMs)
{
    line({{QStringLiteral("type"), QStringLiteral("skipped")},
          {QStringLiteral("n"), number},
          {QStringLiteral("language"), language},
          {QStringLiteral("why"), why},
          {QStringLiteral("at"), atMs}});
}

void SessionRecorder::end(qint64 atMs)
{
    line({{QStringLiteral("type"), QStringLiteral("end")}, {QStringLiteral("at"), atMs}});
    out.close();
}

int SessionRecorder::forget(const QString& folder, int days, qint64 nowMs)
{
    if (days <= 0)
        return 0;
    int gone = 0;
    const QDateTime limit = QDateTime::fromMSecsSinceEpoch(nowMs).addDays(-days);
    for (const QFileInfo& record : QDir(folder).entryInfoList({QStringLiteral("*") + suffix}, QDir::Files))
        if (record.lastModified() < limit && QFile::remove(record.filePath()))
            ++gone;
    return gone;
}

QStringList SessionRecord::inFolder(const QString& folder)
{
    QStringList paths;
    // The names sort by their start time.
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*") + suffix}, QDir::Files, QDir::Name | QDir::Reversed);
    for (const QString& name : names)
        paths << QDir(folder).filePath(name);
    return paths;
}

SessionRecord SessionRecord::read(const QString& path, QString* problem)
{
    SessionRecord record;
    record.path = path;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = in.errorString();
        return record;
    }
    QMap<int, size_t> byNumber;
    while (!in.atEnd()) {
        const QByteArray text = in.readLine();
        QJsonParseError error{};
        const QJsonObject line = QJsonDocument::fromJson(text, &error).object();
        const QString type = line.value(QStringLiteral("type")).toString();
        if (error.error != QJsonParseError::NoError || type.isEmpty()) {
            if (!text.trimmed().isEmpty())
                ++record.unreadLines;
            continue;
        }
        const qint64 at = qint64(line.value(QStringLiteral("at")).toDouble());
        record.endedMs = std::max(record.endedMs, at);
        const int number = line.value(QStringLiteral("n")).toInt();
        if (type == QLatin1String("run")) {
            record.startedMs = qint64(line.value(QStringLiteral("started")).toDouble());
            record.endedMs = std::max(record.endedMs, record.startedMs);
            record.speaks = line.value(QStringLiteral("speaks")).toString();
            for (const QJsonValue language : line.value(QStringLiteral("languages")).toArray())
                record.languages << language.toString();
            record.mode = line.value(QStringLiteral("mode")).toString();
            record.models = line.value(QStringLiteral("models")).toString();
            record.rehearsal = line.value(QStringLiteral("rehearsal")).toBool();
            record.file = line.value(QStringLiteral("file")).toString();
        } else if (type == QLatin1String("sentence")) {
            Sentence sentence;
            sentence.number = number;
            sentence.heardMs = at;
            sentence.speechEndMs = qint64(line.value(QStringLiteral("speech_end")).toDouble());
            sentence.heard = line.value(QStringLiteral("heard")).toString();
            sentence.corrected = line.value(QStringLiteral("corrected")).toString();
            byNumber.insert(number, record.sentences.size());
            record.sentences.push_back(sentence);
        } else if ((type == QLatin1String("shown") || type == QLatin1String("skipped")) && byNumber.contains(number)) {
            Translation& translation =
                record.sentences[byNumber.value(number)].languages[line.value(QStringLiteral("language")).toString()];
            if (type == QLatin1String("shown")) {
                translation.text = line.value(QStringLiteral("text")).toString();
                translation.shownMs = at;
            } else {
                translation.skipped = line.value(QStringLiteral("why")).toString();
            }
        }
    }
    return record;
}

} // namespace lumora
