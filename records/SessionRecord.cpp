#include "records/SessionRecord.h"

#include "platform/Platform.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>
#include <algorithm>
#include <utility>

namespace lumora {

namespace {

constexpr int formatVersion = 1;
const QString suffix = QStringLiteral(".jsonl");

QByteArray lineOf(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace

bool SessionRecorder::open(const QString& folder, const Run& run, QString* problem)
{
    if (out.isOpen())
        out.close();
    whole = 0;
    failing = false;
    lost = 0;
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
    // Unbuffered, so that one write call carries a whole line and a short write can be cut back.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (problem)
            *problem = out.errorString();
        return false;
    }
    QString why;
    if (!put(lineOf({{QStringLiteral("type"), QStringLiteral("run")},
                     {QStringLiteral("version"), formatVersion},
                     {QStringLiteral("started"), run.startedMs},
                     {QStringLiteral("speaks"), run.speaks},
                     {QStringLiteral("languages"), QJsonArray::fromStringList(run.languages)},
                     {QStringLiteral("mode"), run.mode},
                     {QStringLiteral("models"), run.models},
                     {QStringLiteral("rehearsal"), run.rehearsal},
                     {QStringLiteral("file"), run.file}}),
             &why)) {
        // A record without its run line says nothing: none at all is better.
        out.close();
        QFile::remove(out.fileName());
        if (problem)
            *problem = why;
        return false;
    }
    return true;
}

bool SessionRecorder::put(QByteArray entry, QString* why)
{
    // A torn tail that could not be cut back: this line starts on a line of its own.
    if (out.size() != whole && !out.resize(whole))
        entry.prepend('\n');
    if (out.write(entry) == entry.size()) {
        if (platform::syncToDisk(out.handle())) {
            whole = out.size();
            return true;
        }
        *why = QStringLiteral("the disk did not take the line");
    } else {
        *why = out.errorString();
    }
    out.resize(whole); // whole lines or none
    return false;
}

bool SessionRecorder::line(const QJsonObject& object)
{
    if (!out.isOpen())
        return false;
    // Each line on the disk before the next: a crash loses at most the line being written.
    QString why;
    if (failing && QStorageInfo(QFileInfo(out.fileName()).absolutePath()).bytesAvailable() < roomToGoOn) {
        ++lost;
        return false;
    }
    if (put(lineOf(object), &why)) {
        if (std::exchange(failing, false))
            trouble(false, {});
        return true;
    }
    ++lost;
    if (!std::exchange(failing, true))
        trouble(true, why);
    return false;
}

void SessionRecorder::sentence(int number, qint64 heardMs, qint64 speechEndMs, const QString& heard,
                               const QString& corrected, bool typed)
{
    QJsonObject entry{{QStringLiteral("type"), QStringLiteral("sentence")},
                      {QStringLiteral("n"), number},
                      {QStringLiteral("at"), heardMs},
                      {QStringLiteral("speech_end"), speechEndMs},
                      {QStringLiteral("heard"), heard},
                      {QStringLiteral("corrected"), corrected}};
    if (typed)
        entry.insert(QStringLiteral("typed"), true);
    line(entry);
}

void SessionRecorder::correction(int number, const QString& language, const QString& text, int revision, qint64 atMs)
{
    line({{QStringLiteral("type"), QStringLiteral("correction")},
          {QStringLiteral("n"), number},
          {QStringLiteral("language"), language},
          {QStringLiteral("text"), text},
          {QStringLiteral("revision"), revision},
          {QStringLiteral("at"), atMs}});
}

void SessionRecorder::retraction(int number, qint64 atMs)
{
    line({{QStringLiteral("type"), QStringLiteral("retract")},
          {QStringLiteral("n"), number},
          {QStringLiteral("at"), atMs}});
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
    RecordReader reader;
    if (!reader.open(path, problem)) {
        SessionRecord none;
        none.path = path;
        return none;
    }
    std::vector<Sentence> sentences;
    Sentence sentence;
    while (reader.next(&sentence))
        sentences.push_back(std::move(sentence));
    SessionRecord record = reader.record();
    record.sentences = std::move(sentences);
    return record;
}

bool RecordReader::open(const QString& path, QString* problem)
{
    in.close();
    run = {};
    run.path = path;
    sawRun = false;
    waiting.clear();
    firstWaiting = 0;
    byNumber.clear();
    handedOn = 0;
    corrections.clear();
    retractions.clear();
    in.setFileName(path);
    if (!in.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = in.errorString();
        return false;
    }
    size = in.size();
    readEdits();
    // The run line comes first: what it says is known before the first sentence is asked for.
    QByteArray text;
    while (!sawRun && waiting.empty() && readLine(&text))
        take(text);
    return true;
}

void RecordReader::readEdits()
{
    // Edits are few: a line is parsed only when it may be one.
    QByteArray text;
    const int unread = run.unreadLines;
    while (readLine(&text)) {
        if (!text.contains("\"correction\"") && !text.contains("\"retract\""))
            continue;
        const QJsonObject line = QJsonDocument::fromJson(text).object();
        const QString type = line.value(QStringLiteral("type")).toString();
        const int number = line.value(QStringLiteral("n")).toInt(-1);
        if (type == QLatin1String("correction"))
            corrections[number][line.value(QStringLiteral("language")).toString()] =
                line.value(QStringLiteral("text")).toString();
        else if (type == QLatin1String("retract"))
            retractions.insert(number);
    }
    run.unreadLines = unread; // counted on the reading proper
    in.seek(0);
}

void RecordReader::applyEdits(SessionRecord::Sentence& sentence) const
{
    sentence.retracted = retractions.contains(sentence.number);
    const auto edits = corrections.constFind(sentence.number);
    if (edits == corrections.cend())
        return;
    for (auto edit = edits->cbegin(); edit != edits->cend(); ++edit) {
        const QString& language = edit.key();
        if (run.languages.contains(language))
            sentence.languages[language].text = edit.value();
        else if (language == QLatin1String("Original"))
            sentence.corrected = edit.value(); // the original as heard stands for it
    }
}

double RecordReader::done() const
{
    return size > 0 ? std::min(1.0, double(in.pos()) / double(size)) : 1.0;
}

bool RecordReader::readLine(QByteArray* line)
{
    if (!in.isOpen() || in.atEnd())
        return false;
    // Through one buffer, in pieces: a line costs no allocation of its longest size.
    constexpr qint64 piece = 64 * 1024;
    if (buffer.size() < piece + 1)
        buffer.resize(piece + 1);
    line->clear();
    bool tooLong = false;
    while (!in.atEnd()) {
        const qint64 got = in.readLine(buffer.data(), piece + 1);
        if (got <= 0)
            break;
        if (!tooLong && line->size() + got <= longestLine)
            line->append(buffer.constData(), got);
        else
            tooLong = true; // longer than any line the program writes: the rest goes unread too
        if (buffer.at(got - 1) == '\n')
            break;
    }
    if (tooLong) {
        ++run.unreadLines;
        line->clear();
    }
    return true;
}

void RecordReader::take(const QByteArray& text)
{
    QJsonParseError error{};
    const QJsonObject line = QJsonDocument::fromJson(text, &error).object();
    const QString type = line.value(QStringLiteral("type")).toString();
    if (error.error != QJsonParseError::NoError || type.isEmpty()) {
        if (!text.trimmed().isEmpty())
            ++run.unreadLines;
        return;
    }
    const qint64 at = qint64(line.value(QStringLiteral("at")).toDouble());
    run.endedMs = std::max(run.endedMs, at);
    const int number = line.value(QStringLiteral("n")).toInt();
    if (type == QLatin1String("run")) {
        if (std::exchange(sawRun, true)) { // one run a record: another run line was not written by us
            ++run.unreadLines;
            return;
        }
        run.startedMs = qint64(line.value(QStringLiteral("started")).toDouble());
        run.endedMs = std::max(run.endedMs, run.startedMs);
        run.speaks = line.value(QStringLiteral("speaks")).toString();
        for (const QJsonValue value : line.value(QStringLiteral("languages")).toArray()) {
            const QString language = value.toString();
            if (language.trimmed().isEmpty() || run.languages.contains(language, Qt::CaseInsensitive))
                continue;
            if (run.languages.size() < SessionRecord::mostLanguages)
                run.languages << language;
            else
                ++run.droppedLanguages;
        }
        run.mode = line.value(QStringLiteral("mode")).toString();
        run.models = line.value(QStringLiteral("models")).toString();
        run.rehearsal = line.value(QStringLiteral("rehearsal")).toBool();
        run.file = line.value(QStringLiteral("file")).toString();
    } else if (type == QLatin1String("sentence")) {
        SessionRecord::Sentence sentence;
        sentence.number = number;
        sentence.heardMs = at;
        sentence.speechEndMs = qint64(line.value(QStringLiteral("speech_end")).toDouble());
        sentence.heard = line.value(QStringLiteral("heard")).toString();
        sentence.corrected = line.value(QStringLiteral("corrected")).toString();
        sentence.typed = line.value(QStringLiteral("typed")).toBool();
        byNumber.insert(number, firstWaiting + qint64(waiting.size()));
        waiting.push_back(std::move(sentence));
    } else if (type == QLatin1String("shown") || type == QLatin1String("skipped")) {
        // A sentence already handed on, or a language the run did not have, is not waited for.
        const qint64 place = byNumber.value(number, -1) - firstWaiting;
        const QString language = line.value(QStringLiteral("language")).toString();
        if (place < 0 || !run.languages.contains(language))
            return;
        SessionRecord::Translation& translation = waiting[size_t(place)].languages[language];
        if (type == QLatin1String("shown")) {
            translation.text = line.value(QStringLiteral("text")).toString();
            translation.shownMs = at;
        } else {
            translation.skipped = line.value(QStringLiteral("why")).toString();
        }
    }
}

bool RecordReader::complete(const SessionRecord::Sentence& sentence) const
{
    return sentence.languages.size() >= run.languages.size();
}

bool RecordReader::next(SessionRecord::Sentence* sentence)
{
    QByteArray text;
    while (waiting.empty() || (!complete(waiting.front()) && waiting.size() <= mostWaiting)) {
        if (!readLine(&text)) {
            if (waiting.empty())
                return false;
            break;
        }
        take(text);
    }
    if (byNumber.value(waiting.front().number, -1) == firstWaiting)
        byNumber.remove(waiting.front().number);
    *sentence = std::move(waiting.front());
    waiting.pop_front();
    applyEdits(*sentence);
    ++firstWaiting;
    ++handedOn;
    return true;
}

} // namespace lumora
