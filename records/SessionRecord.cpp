#include "records/SessionRecord.h"

#include "platform/Platform.h"
#include "records/LineParsers.h"
#include "records/RecordLine.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStorageInfo>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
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

// The record's writer: the file, the lines handed over and not yet on the disk, and the thread that puts them
// there. The thread owns the file once it starts; the rest is under the mutex.
struct SessionRecorder::Writer {
    std::mutex mutex;
    std::condition_variable wake;                      // lines handed over, or the end
    std::condition_variable settled;                   // lines on the disk, or the file closed
    std::vector<std::function<QJsonObject()>> waiting; // handed over, not yet taken: made into lines there
    quint64 handed = 0;                                // lines handed over, those left out at the hand-over among them
    quint64 finished = 0;                              // of those, the lines on the disk or given up as lost
    bool ending = false; // the "end" line is handed over: the thread closes the file once it is written
    bool closed = false;
    bool failing = false;                           // the last line did not reach the disk; told once each way
    QObject* tell = nullptr;                        // the recorder's relay, while it listens
    std::function<void(bool, const QString&)> told; // called on the relay's thread
    std::atomic<int> lost{0};

    // The thread's own once it runs.
    QFile out;
    qint64 whole = 0;  // where the last whole line written ends
    qint64 synced = 0; // where the last line on the disk ends

    void run();
    bool append(QByteArray entry, QString* why);
    void setFailing(bool now, const QString& why); // under the mutex
};

void SessionRecorder::Writer::setFailing(bool now, const QString& why)
{
    if (std::exchange(failing, now) == now || !tell)
        return;
    // The relay lives as long as the recorder listens, and takes the call to the thread that made the recorder.
    QMetaObject::invokeMethod(
        tell, [report = told, now, why] { report(now, why); }, Qt::QueuedConnection);
}

bool SessionRecorder::Writer::append(QByteArray entry, QString* why)
{
    // A torn tail that could not be cut back: this line starts on a line of its own.
    if (out.size() != whole && !out.resize(whole))
        entry.prepend('\n');
    if (out.write(entry) == entry.size()) {
        whole = out.size();
        return true;
    }
    *why = out.errorString();
    out.resize(whole); // whole lines or none
    return false;
}

void SessionRecorder::Writer::run()
{
    // The run line was written before the thread began: it goes on the disk first.
    bool unsynced = true;
    for (;;) {
        std::vector<std::function<QJsonObject()>> lines;
        bool closing = false; // the "end" line is among these
        bool noRoom = false;
        {
            std::unique_lock held(mutex);
            if (!unsynced) {
                wake.wait(held, [this] { return !waiting.empty() || ending; });
                // A sentence's lines come within moments of each other: they go on the disk together.
                wake.wait_for(held, std::chrono::milliseconds(gatherMs), [this] { return ending; });
            }
            lines.swap(waiting);
            closing = ending;
            noRoom = failing;
        }
        // Every line taken is written, then all go on the disk at once: lines that came while the disk was
        // busy share one sync, and none waits longer than the sync before it and the gathering.
        QString why;
        int put = 0;
        int left = 0;
        bool goesOn = false; // the last line tried was put: a failure before it is over
        for (const std::function<QJsonObject()>& entry : lines) {
            if (noRoom && QStorageInfo(QFileInfo(out.fileName()).absolutePath()).bytesAvailable() < roomToGoOn) {
                ++left;
                continue;
            }
            if (append(lineOf(entry()), &why)) {
                ++put;
                unsynced = true;
                noRoom = false;
                goesOn = true;
            } else {
                ++left;
                noRoom = true;
                goesOn = false;
                std::lock_guard held(mutex);
                setFailing(true, why);
            }
        }
        bool onDisk = true;
        if (unsynced) {
            onDisk = platform::syncToDisk(out.handle());
            if (onDisk) {
                synced = whole;
            } else {
                // What was written since the last sync may not be on the disk: none of it is counted on.
                why = QStringLiteral("the disk did not take the lines");
                out.resize(synced);
                whole = synced;
                left += put;
            }
            unsynced = false;
        }
        lost += left;
        if (closing)
            out.close();
        std::lock_guard held(mutex);
        if (!onDisk)
            setFailing(true, why);
        else if (goesOn)
            setFailing(false, {});
        finished += quint64(lines.size());
        closed = closing;
        settled.notify_all();
        if (closing)
            return;
    }
}

SessionRecorder::SessionRecorder() : relay(std::make_unique<QObject>()) {}

SessionRecorder::~SessionRecorder()
{
    if (isOpen())
        end(QDateTime::currentMSecsSinceEpoch());
    release();
}

void SessionRecorder::release()
{
    if (!last)
        return;
    std::lock_guard held(last->mutex);
    last->tell = nullptr;
}

bool SessionRecorder::open(const QString& folder, const Run& run, QString* problem)
{
    if (isOpen())
        end(run.startedMs);
    release();
    last.reset();
    fileName.clear();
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
    auto made = std::make_shared<Writer>();
    made->out.setFileName(QDir(folder).filePath(name));
    // Unbuffered, so that one write call carries a whole line and a short write can be cut back.
    if (!made->out.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        if (problem)
            *problem = made->out.errorString();
        return false;
    }
    // The run line is written here, so that a disk without room says so at once; the thread syncs it.
    QString why;
    if (!made->append(lineOf({{QStringLiteral("type"), QStringLiteral("run")},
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
        made->out.close();
        QFile::remove(made->out.fileName());
        if (problem)
            *problem = why;
        return false;
    }
    made->tell = relay.get();
    made->told = [this](bool failing, const QString& reason) { trouble(failing, reason); };
    fileName = made->out.fileName();
    writer = made;
    last = made;
    thread.reset(QThread::create([made] { made->run(); }));
    thread->setObjectName(QStringLiteral("record"));
    thread->start();
    return true;
}

int SessionRecorder::linesLost() const
{
    return last ? last->lost.load() : 0;
}

bool SessionRecorder::flush(int ms)
{
    if (!last)
        return true;
    std::unique_lock held(last->mutex);
    const quint64 handed = last->handed;
    return last->settled.wait_for(held, std::chrono::milliseconds(ms),
                                  [&] { return last->finished >= handed || last->closed; });
}

SessionRecorder::Closed SessionRecorder::closed() const
{
    return [kept = last](int ms) {
        if (!kept)
            return true;
        std::unique_lock held(kept->mutex);
        return kept->settled.wait_for(held, std::chrono::milliseconds(ms), [&] { return kept->closed; });
    };
}

void SessionRecorder::line(std::function<QJsonObject()> object)
{
    if (!writer)
        return;
    std::lock_guard held(writer->mutex);
    ++writer->handed;
    if (qsizetype(writer->waiting.size()) >= mostWaiting) {
        // The disk has not taken hours of lines: the newest are left out rather than the memory growing
        // without end.
        ++writer->finished;
        ++writer->lost;
        writer->setFailing(true, QStringLiteral("the disk does not keep up with the record"));
        return;
    }
    writer->waiting.push_back(std::move(object));
    if (writer->waiting.size() == 1)
        writer->wake.notify_one();
}

void SessionRecorder::sentence(int number, qint64 heardMs, qint64 speechEndMs, const QString& heard,
                               const QString& corrected, bool typed)
{
    line([=] {
        QJsonObject entry{{QStringLiteral("type"), QStringLiteral("sentence")},
                          {QStringLiteral("n"), number},
                          {QStringLiteral("at"), heardMs},
                          {QStringLiteral("speech_end"), speechEndMs},
                          {QStringLiteral("heard"), heard},
                          {QStringLiteral("corrected"), corrected}};
        if (typed)
            entry.insert(QStringLiteral("typed"), true);
        return entry;
    });
}

void SessionRecorder::correction(int number, const QString& language, const QString& text, int revision, qint64 atMs)
{
    line([=] {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("correction")},
                           {QStringLiteral("n"), number},
                           {QStringLiteral("language"), language},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("revision"), revision},
                           {QStringLiteral("at"), atMs}};
    });
}

void SessionRecorder::retraction(int number, qint64 atMs)
{
    line([=] {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("retract")},
                           {QStringLiteral("n"), number},
                           {QStringLiteral("at"), atMs}};
    });
}

void SessionRecorder::shown(int number, const QString& language, const QString& text, qint64 atMs)
{
    // The line is made on the record's thread: here only its values are kept, their texts shared.
    line([=] {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("shown")},
                           {QStringLiteral("n"), number},
                           {QStringLiteral("language"), language},
                           {QStringLiteral("text"), text},
                           {QStringLiteral("at"), atMs}};
    });
}

void SessionRecorder::skipped(int number, const QString& language, const QString& why, qint64 atMs)
{
    line([=] {
        return QJsonObject{{QStringLiteral("type"), QStringLiteral("skipped")},
                           {QStringLiteral("n"), number},
                           {QStringLiteral("language"), language},
                           {QStringLiteral("why"), why},
                           {QStringLiteral("at"), atMs}};
    });
}

void SessionRecorder::end(qint64 atMs)
{
    if (!writer)
        return;
    line([atMs] { return QJsonObject{{QStringLiteral("type"), QStringLiteral("end")}, {QStringLiteral("at"), atMs}}; });
    {
        std::lock_guard held(writer->mutex);
        writer->ending = true;
        writer->wake.notify_one();
    }
    writer.reset();
    // The run is over: what it wrote is on the disk before a reader of it starts. A disk that stalls must
    // not hold the window longer: the thread then goes on alone, keeps its share of the writer and ends by
    // itself once the file is closed.
    if (closed()(closingWaitMs)) {
        thread->wait();
        thread.reset();
    } else {
        QThread* alone = thread.release();
        QObject::connect(alone, &QThread::finished, alone, &QObject::deleteLater);
    }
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

SessionRecord::Translation SessionRecord::Translations::value(const QString& language) const
{
    const Translation* found = find(language);
    return found ? *found : Translation();
}

SessionRecord::Translation& SessionRecord::Translations::operator[](const QString& language)
{
    for (auto& [name, translation] : entries)
        if (name == language)
            return translation;
    return entries.emplace_back(language, Translation()).second;
}

const SessionRecord::Translation* SessionRecord::Translations::find(const QString& language) const
{
    for (const auto& [name, translation] : entries)
        if (name == language)
            return &translation;
    return nullptr;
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
    return open(path, problem, true);
}

bool RecordReader::readRun(const QString& path, SessionRecord* record, QString* problem)
{
    RecordReader reader;
    if (!reader.open(path, problem, false))
        return false;
    *record = reader.record();
    return true;
}

RecordReader::RecordReader() = default;

RecordReader::~RecordReader() = default;

void RecordReader::readOn(int threads, qint64 pieceBytes)
{
    readers = std::max(0, threads);
    readersPiece = pieceBytes;
}

bool RecordReader::open(const QString& path, QString* problem, bool withEdits)
{
    parsers.reset();
    parsed = nullptr;
    in.close();
    edits.close();
    run = {};
    run.path = path;
    sawRun = false;
    waiting.clear();
    firstWaiting = 0;
    byNumber.clear();
    handedOn = 0;
    editable.clear();
    corrections.clear();
    retractions.clear();
    in.setFileName(path);
    if (!in.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = in.errorString();
        return false;
    }
    edits.setFileName(path);
    edits.open(QIODevice::ReadOnly);
    size = in.size();
    rewind();
    if (withEdits)
        readEdits();
    // The run line comes first: what it says is known before the first sentence is asked for.
    QByteArray text;
    while (!sawRun && waiting.empty() && readLine(&text))
        take(text);
    return true;
}

void RecordReader::rewind()
{
    in.seek(0);
    buffer.clear();
    bufferAt = 0;
    position = 0;
    afterReturn = false;
}

namespace {

// A line's text for a sentence: one read on another thread is copied, so that the other thread frees its own
// and this one frees the copy, as malloc's arenas are quickest at (taking back another thread's memory
// contends with it for its arena).
QString kept(QString& text, bool elsewhere)
{
    if (!elsewhere || text.isEmpty())
        return std::move(text);
    return QString(text.constData(), text.size());
}

// A record's time as the run's clock has it: a hand-made value past any clock's range is held at its edge.
qint64 msOf(double value)
{
    constexpr double edge = 9.2e18;
    return qint64(std::clamp(value, -edge, edge));
}

} // namespace

void RecordReader::readEdits()
{
    // Edits are few: a line is parsed only when it may be one, or when it may be the run line that names the
    // languages a correction can be of.
    bool namedLanguages = false;
    const QStringList none;
    const NeededTexts noTexts{false, &none}; // where an edit stands is kept, not its text
    if (readers > 0) {
        LineParsers lines(run.path, 0, readers, LineParsers::Lines::Edits, noTexts, readersPiece);
        if (lines.threads() > 0) {
            while (const LineParsers::Piece* piece = lines.next())
                for (const LineParsers::Parsed& edit : piece->lines)
                    if (edit.mayBeEdit || !namedLanguages) // the others only name a run
                        takeEdit(edit.line, edit.place, &namedLanguages);
            return;
        }
    }
    QByteArray text;
    const int unread = run.unreadLines;
    for (qint64 place = position; readLine(&text); place = position) {
        if (!mayBeEdit(text) && (namedLanguages || !text.contains("\"run\"")))
            continue;
        RecordLine line;
        if (readRecordLine(text, &line, noTexts))
            takeEdit(line, place, &namedLanguages);
    }
    run.unreadLines = unread; // counted on the reading proper
    rewind();
}

void RecordReader::takeEdit(const RecordLine& line, qint64 place, bool* namedLanguages)
{
    const int number = line.number.value_or(-1);
    if (line.type == RecordLine::Type::Run && !*namedLanguages) {
        *namedLanguages = true;
        for (const QString& language : std::as_const(line.languages))
            if (editable.size() < SessionRecord::mostLanguages && !editable.contains(language))
                editable << language;
        editable << QStringLiteral("Original");
    } else if (line.type == RecordLine::Type::Correction) {
        // Only the run's own languages can be corrected: a record naming thousands keeps none of the rest.
        const qsizetype language = editable.indexOf(line.language);
        if (language >= 0)
            corrections[(quint64(quint32(number)) << 8) | quint64(language)] = place;
        retractions.remove(number); // a correction after its retraction is the operator's undo
    } else if (line.type == RecordLine::Type::Retract) {
        retractions.insert(number);
    }
}

QString RecordReader::correctionAt(qint64 place)
{
    if (!edits.isOpen() || !edits.seek(place))
        return {};
    // Read in pieces up to its end: a correction is short, the longest line is not.
    constexpr qint64 piece = 4096;
    QByteArray text;
    qsizetype end = -1;
    while (end < 0 && text.size() <= longestLine + 1) {
        const QByteArray more = edits.read(piece);
        if (more.isEmpty())
            break;
        const qsizetype from = text.size();
        text += more;
        // The place may be the LF of the line before's CR LF.
        for (qsizetype k = from; k < text.size() && end < 0; ++k)
            if ((text[k] == '\n' && k > 0) || text[k] == '\r')
                end = k;
    }
    const qsizetype start = text.startsWith('\n') ? 1 : 0;
    if (end < 0)
        end = text.size();
    RecordLine line;
    return readRecordLine(text.sliced(start, end - start), &line) ? line.text : QString();
}

void RecordReader::applyEdits(SessionRecord::Sentence& sentence)
{
    sentence.retracted = retractions.contains(sentence.number);
    if (corrections.empty())
        return;
    for (qsizetype language = 0; language < editable.size(); ++language) {
        const auto edit = corrections.find((quint64(quint32(sentence.number)) << 8) | quint64(language));
        if (edit == corrections.end())
            continue;
        const QString& name = editable.at(language);
        if (needed.languages && !neededLanguages.contains(name))
            continue; // a language this reader's sentences do not need
        if (run.languages.contains(name))
            sentence.languages[name].text = correctionAt(edit->second);
        else if (name == QLatin1String("Original"))
            sentence.corrected = correctionAt(edit->second); // the original as heard stands for it
    }
}

double RecordReader::done() const
{
    const qint64 at = parsers && parsers->threads() > 0 ? parsers->reached() : position;
    return size > 0 ? std::min(1.0, double(at) / double(size)) : 1.0;
}

bool RecordReader::readLine(QByteArray* line)
{
    // Through one buffer, in pieces: a line costs no allocation of its longest size.
    constexpr qint64 piece = 256 * 1024;
    line->resize(0); // keeps what the last line took
    bool tooLong = false;
    bool any = false;
    for (;;) {
        if (bufferAt >= buffer.size()) {
            buffer.resize(piece);
            const qint64 got = in.isOpen() ? in.read(buffer.data(), piece) : -1;
            buffer.resize(qMax(qint64(0), got));
            bufferAt = 0;
            if (got <= 0)
                break;
        }
        const char* bytes = buffer.constData(); // never the detaching operator[] in the loop below
        if (afterReturn) {
            afterReturn = false;
            if (bytes[bufferAt] == '\n') {
                ++bufferAt;
                ++position;
                continue;
            }
        }
        any = true;
        // memchr looks at many bytes at once; a CR is looked for only before the LF.
        const auto* lf =
            static_cast<const char*>(std::memchr(bytes + bufferAt, '\n', size_t(buffer.size() - bufferAt)));
        const qsizetype scanned = (lf ? lf - bytes : buffer.size()) - bufferAt;
        const auto* cr = static_cast<const char*>(std::memchr(bytes + bufferAt, '\r', size_t(scanned)));
        const qsizetype end = cr ? cr - bytes : bufferAt + scanned;
        const qsizetype length = end - bufferAt;
        if (!tooLong && line->size() + length <= longestLine)
            line->append(buffer.constData() + bufferAt, length);
        else
            tooLong = true; // longer than any line the program writes: the rest goes unread too
        position += length;
        bufferAt = end;
        if (end < buffer.size()) {
            afterReturn = bytes[end] == '\r';
            ++bufferAt;
            ++position;
            break;
        }
    }
    if (tooLong) {
        ++run.unreadLines;
        line->resize(0);
    }
    return any;
}

void RecordReader::needOnly(const QStringList& languages)
{
    neededLanguages = languages;
    neededLanguages << QStringLiteral("Original");
    needed = {false, &neededLanguages};
}

void RecordReader::take(const QByteArray& text)
{
    RecordLine line;
    if (readRecordLine(text, &line, needed))
        take(line, 0, false);
    else if (!text.trimmed().isEmpty())
        ++run.unreadLines;
}

void RecordReader::take(RecordLine& line, int dropped, bool elsewhere)
{
    const qint64 at = msOf(line.at);
    run.endedMs = std::max(run.endedMs, at);
    const int number = line.number.value_or(0);
    switch (line.type) {
    case RecordLine::Type::Run:
        if (std::exchange(sawRun, true)) { // one run a record: another run line was not written by us
            ++run.unreadLines;
            return;
        }
        run.startedMs = msOf(line.started);
        run.endedMs = std::max(run.endedMs, run.startedMs);
        run.speaks = line.speaks;
        run.languages = line.languages;
        keepLanguages(&run.languages, &run.droppedLanguages);
        run.droppedLanguages += dropped; // those a line read elsewhere named beyond the ones it kept
        run.mode = line.mode;
        run.models = line.models;
        run.rehearsal = line.rehearsal;
        run.file = line.file;
        break;
    case RecordLine::Type::Sentence: {
        SessionRecord::Sentence sentence;
        sentence.number = number;
        sentence.heardMs = at;
        sentence.speechEndMs = msOf(line.speechEnd);
        sentence.heard = kept(line.heard, elsewhere);
        sentence.corrected = kept(line.corrected, elsewhere);
        sentence.typed = line.typed;
        sentence.languages.reserve(run.languages.size());
        byNumber.insert(number, firstWaiting + qint64(waiting.size()));
        waiting.push_back(std::move(sentence));
        break;
    }
    case RecordLine::Type::Shown:
    case RecordLine::Type::Skipped: {
        // A sentence already handed on, or a language the run did not have, is not waited for.
        const qint64 place = byNumber.value(number, -1) - firstWaiting;
        const qsizetype language = place < 0 ? -1 : run.languages.indexOf(line.language);
        if (language < 0)
            return;
        // Named by the run's own text of the name: one text for every sentence, made on this thread.
        SessionRecord::Translation& translation = waiting[size_t(place)].languages[run.languages.at(language)];
        if (line.type == RecordLine::Type::Shown) {
            translation.text = kept(line.text, elsewhere);
            translation.shownMs = at;
        } else {
            translation.skipped = kept(line.why, elsewhere);
        }
        break;
    }
    default:
        break;
    }
}

bool RecordReader::complete(const SessionRecord::Sentence& sentence) const
{
    return sentence.languages.size() >= run.languages.size();
}

bool RecordReader::takeNext()
{
    if (parsers && parsers->threads() > 0) {
        LineParsers::Parsed* line = parsedLine();
        if (line)
            take(line->line, line->droppedLanguages, true);
        return line != nullptr;
    }
    QByteArray& text = lineText;
    if (!readLine(&text))
        return false;
    take(text);
    return true;
}

LineParsers::Parsed* RecordReader::parsedLine()
{
    while (!parsed || parsedAt >= parsed->lines.size()) {
        parsed = parsers->next();
        parsedAt = 0;
        if (!parsed)
            return nullptr;
        run.unreadLines += parsed->unread;
    }
    return &parsed->lines[parsedAt++];
}

bool RecordReader::next(SessionRecord::Sentence* sentence)
{
    if (readers > 0 && !parsers) {
        // From the line after those read so far on, the lines are read on the threads.
        parsers =
            std::make_unique<LineParsers>(run.path, position, readers, LineParsers::Lines::All, needed, readersPiece);
        parsed = nullptr;
    }
    while (waiting.empty() || (!complete(waiting.front()) && waiting.size() <= mostWaiting)) {
        if (!takeNext()) {
            if (waiting.empty())
                return false;
            break;
        }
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
