#include "records/Export.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace lumora::transcripts {

namespace {

// Progress is told at most this often, in parts of the record.
constexpr double progressStep = 0.01;
// While the other threads finish, the caller's thread looks at how far they are this often.
constexpr auto progressEvery = std::chrono::milliseconds(50);
// Each file's text is gathered up to this many bytes before it is written: a write a piece rather than a
// write a cue, in little memory.
constexpr qsizetype gathered = 64 * 1024;
// Each file is handed to the system to write back whenever this much more was written.
constexpr qint64 writtenBackEvery = 1024 * 1024;
// The reader hands the writers its sentences this many at a time, and reads at most this many such batches
// ahead of the slowest writer: a few megabytes however long the record.
constexpr size_t batchSentences = 256;
constexpr size_t batchesAhead = 8;
// Threads that read the record's lines for its reader: beyond these, the reader's own part is the most.
constexpr int mostLineReaders = 3;

// A file written through a buffer of its own.
class Gathered {
public:
    explicit Gathered(QFileDevice& out) : file(out) {}
    QByteArray& bytes() { return pending; }
    // Writes what was gathered once it is enough, or always with all; false when the file would not take it.
    bool write(bool all = false)
    {
        if (pending.size() < gathered && !all)
            return true;
        const bool whole = file.write(pending) == pending.size();
        unsynced += pending.size();
        pending.resize(0);
        if (unsynced >= writtenBackEvery) {
            // On its way to the disk while the export goes on: the sync at its end then waits for little.
            file.flush();
            platform::startWritingBack(file.handle());
            unsynced = 0;
        }
        return whole;
    }

    // Puts what was written on the disk; false when the disk did not take it.
    bool sync() { return file.flush() && platform::syncToDisk(file.handle()); }

private:
    QFileDevice& file;
    QByteArray pending;
    qint64 unsynced = 0; // written since the system was last asked to write it back
};

// What one language writes.
struct Outlet {
    QString language;
    std::unique_ptr<QSaveFile> srt;
    std::unique_ptr<QSaveFile> vtt;
    std::unique_ptr<Gathered> srtText;
    std::unique_ptr<Gathered> vttText;
    Gathered* text = nullptr;                // where its part of a text written one language after another goes, if any
    std::unique_ptr<QTemporaryFile> section; // that part, for every language but the first
    std::unique_ptr<Gathered> sectionText;
    qsizetype cues = 0;
};

// Sentences read by the reader and handed to the writers together, with the run as it stood when they were
// read (a hand-made record may name its languages only after its first sentence).
struct Batch {
    std::vector<SessionRecord::Sentence> sentences;
    qint64 startedMs = 0;
    QStringList languages;
    double done = 0; // how much of the record was read by its end
};

// One thread's part of an export: some languages' files, and perhaps the text written sentence by sentence,
// made from the reader's batches in their order.
class Writer {
public:
    Writer(Layout order, const CueTiming& cueTiming) : layout(order), timing(cueTiming) {}
    void add(Outlet* outlet) { outlets.push_back(outlet); }
    // The text sentence by sentence, with the languages' names it shows.
    void addText(Gathered* out, const QList<QByteArray>* names)
    {
        text = out;
        shown = names;
    }
    bool empty() const { return outlets.empty() && !text; }

    void write(const Batch& batch);
    // The last cues, and every file on the disk: committing them then only renames them.
    void finish();
    bool written() const { return whole; }
    double done() const { return read.load(); }

private:
    // Once its outlets are known: a language's cues, each maker holding the run as the writer has it.
    void makeMakers();
    void writeCues(Outlet& outlet, CueMaker& maker, bool all);

    Layout layout;
    CueTiming timing;
    std::vector<Outlet*> outlets;
    Gathered* text = nullptr;
    const QList<QByteArray>* shown = nullptr;
    SessionRecord run; // as the batch being written has it; the makers hold it
    std::vector<std::unique_ptr<CueMaker>> makers;
    bool whole = true;
    std::atomic<double> read{0};
};

void Writer::writeCues(Outlet& outlet, CueMaker& maker, bool all)
{
    for (const Cue& cue : maker.take()) {
        addSrtCue(outlet.srtText->bytes(), ++outlet.cues, cue);
        addWebVttCue(outlet.vttText->bytes(), cue);
    }
    whole = outlet.srtText->write(all) && whole;
    whole = outlet.vttText->write(all) && whole;
}

void Writer::makeMakers()
{
    if (makers.empty())
        for (const Outlet* outlet : outlets)
            makers.push_back(std::make_unique<CueMaker>(run, outlet->language, timing));
}

void Writer::write(const Batch& batch)
{
    makeMakers();
    run.startedMs = batch.startedMs;
    run.languages = batch.languages;
    for (const SessionRecord::Sentence& sentence : batch.sentences) {
        if (text) {
            addPlainTextSentence(text->bytes(), run, sentence, *shown);
            whole = text->write() && whole;
        }
        for (size_t k = 0; k < outlets.size(); ++k) {
            Outlet& outlet = *outlets[k];
            if (layout == Layout::OneLanguageAfterAnother) {
                addPlainTextLine(outlet.text->bytes(), run, sentence, outlet.language);
                whole = outlet.text->write() && whole;
            }
            makers[k]->add(sentence);
            writeCues(outlet, *makers[k], false);
        }
    }
    read = batch.done;
}

void Writer::finish()
{
    makeMakers();
    for (size_t k = 0; k < outlets.size(); ++k) {
        makers[k]->finish();
        writeCues(*outlets[k], *makers[k], true);
        whole = whole && outlets[k]->srtText->sync() && outlets[k]->vttText->sync();
    }
    if (text)
        whole = whole && text->write(true) && text->sync();
    read = 1.0;
}

// The batches between the reader and the writers on threads of their own: a ring the reader fills in order and
// every writer writes in order. A place is filled again only once every writer has written what it held, so
// that the reader never runs far ahead and every sentence is made and freed on the reader's thread.
class Handover {
public:
    // A writer on a thread of its own, before the reader starts; the index it takes batches by.
    size_t join()
    {
        std::lock_guard held(mutex);
        written.push_back(0);
        ++running;
        return written.size() - 1;
    }
    // A writer that took no batch is done with all of them, its files written or not.
    void finished(size_t writer, bool whole)
    {
        std::lock_guard held(mutex);
        written[writer] = std::numeric_limits<qint64>::max();
        if (!whole)
            stopping = true; // the others need not go on
        --running;
        room.notify_all();
        more.notify_all();
    }

    // The reader: the place of the next batch, emptied, once every writer is done with what it held; null on a
    // stop. waiting is called every so often while it waits.
    Batch* next(const std::function<void()>& waiting)
    {
        std::unique_lock held(mutex);
        const qint64 reused = handed - qint64(ring.size());
        const auto behind = [&] {
            return std::any_of(written.begin(), written.end(), [reused](qint64 done) { return done <= reused; });
        };
        while (!stopping && behind())
            waitCalling(held, waiting);
        if (stopping)
            return nullptr;
        Batch& batch = ring[size_t(handed) % ring.size()];
        held.unlock();
        batch.sentences.clear(); // freed where they were made
        return &batch;
    }
    // The reader: the batch next() gave is whole.
    void hand()
    {
        std::lock_guard held(mutex);
        ++handed;
        more.notify_all();
    }
    // The reader: no batch comes after.
    void end()
    {
        std::lock_guard held(mutex);
        ended = true;
        more.notify_all();
    }
    // The reader: waits until every writer is done, calling waiting every so often.
    void waitForWriters(const std::function<void()>& waiting)
    {
        std::unique_lock held(mutex);
        while (running > 0)
            waitCalling(held, waiting);
    }

    // A writer: the batch after the one it wrote last; null at the end or on a stop.
    const Batch* take(size_t writer)
    {
        std::unique_lock held(mutex);
        more.wait(held, [&] { return stopping || ended || handed > written[writer]; });
        if (stopping || handed <= written[writer])
            return nullptr;
        return &ring[size_t(written[writer]) % ring.size()];
    }
    // A writer: done with the batch take() gave.
    void taken(size_t writer)
    {
        std::lock_guard held(mutex);
        ++written[writer];
        room.notify_all();
    }

    void stop()
    {
        std::lock_guard held(mutex);
        stopping = true;
        more.notify_all();
        room.notify_all();
    }
    bool stopped() const { return stopping; }

private:
    void waitCalling(std::unique_lock<std::mutex>& held, const std::function<void()>& waiting)
    {
        room.wait_for(held, progressEvery);
        held.unlock();
        waiting();
        held.lock();
    }

    std::array<Batch, batchesAhead> ring;
    std::mutex mutex;
    std::condition_variable more; // a batch handed, the end or a stop
    std::condition_variable room; // a batch written, a writer done or a stop
    qint64 handed = 0;
    bool ended = false;
    std::atomic<bool> stopping{false}; // set under the mutex, read without it between sentences
    std::vector<qint64> written;       // batches each writer is done with
    int running = 0;
};

// How far the slowest writer has written.
double slowest(const std::vector<std::unique_ptr<Writer>>& writers)
{
    double done = 1.0;
    for (const auto& writer : writers)
        done = std::min(done, writer->done());
    return done;
}

// Starts a writer on a thread of its own; false when no thread could be had.
bool startWriter(Writer& writer, Handover& handover, std::vector<std::jthread>& threads)
{
    const size_t index = handover.join();
    try {
        threads.emplace_back([&writer, &handover, index] {
            while (const Batch* batch = handover.take(index)) {
                writer.write(*batch);
                handover.taken(index);
                if (!writer.written())
                    break;
            }
            if (writer.written() && !handover.stopped())
                writer.finish();
            handover.finished(index, writer.written());
        });
        return true;
    } catch (const std::system_error&) {
        handover.finished(index, true);
        return false;
    }
}

// The writers of an export on as many threads as there are cores beside the reader's: the text written sentence
// by sentence (the most work) on one of its own, each language's files on another as far as there are threads.
std::vector<std::unique_ptr<Writer>> writersFor(std::vector<Outlet>& outlets, Gathered* text,
                                                const QList<QByteArray>* shown, Layout layout, const CueTiming& timing,
                                                int cores)
{
    const size_t jobs = outlets.size() + (text ? 1 : 0);
    const size_t count = std::clamp<size_t>(size_t(std::max(1, cores - 1)), 1, std::max<size_t>(1, jobs));
    std::vector<std::unique_ptr<Writer>> writers;
    for (size_t k = 0; k < count; ++k)
        writers.push_back(std::make_unique<Writer>(layout, timing));
    if (text)
        writers.front()->addText(text, shown);
    const size_t first = text && count > 1 ? 1 : 0; // the text's writer makes no language's files when others can
    for (size_t k = 0; k < outlets.size(); ++k)
        writers[first + k % (count - first)]->add(&outlets[k]);
    return writers;
}

// Reads the record and hands its sentences to the writers in batches, each writer on a thread of its own as far
// as threads can be had, the rest on the caller's thread, which tells the progress of the slowest; false when
// progress asked to stop.
bool writeAll(RecordReader& reader, const std::vector<std::unique_ptr<Writer>>& writers, bool alone,
              const Progress& progress)
{
    Handover handover;
    std::vector<std::jthread> threads; // joined before what they use goes
    std::vector<Writer*> here;         // the writers on the caller's thread
    for (const auto& writer : writers)
        if (alone || !startWriter(*writer, handover, threads))
            here.push_back(writer.get());
    double told = -1;
    bool stopped = false;
    const auto tell = [&] {
        // 1 only once every file is on the disk and in place: the reading ends before the files are synced.
        const double done = std::min(slowest(writers), 1.0 - progressStep);
        if (!progress || done - told < progressStep)
            return;
        told = done;
        if (!progress(told)) {
            stopped = true;
            handover.stop();
        }
    };
    const SessionRecord& run = reader.record();
    const auto handOn = [&](Batch& batch) {
        batch.done = reader.done();
        for (Writer* writer : here) {
            writer->write(batch);
            if (!writer->written())
                handover.stop();
        }
        handover.hand();
        tell();
    };
    Batch* batch = handover.next(tell);
    SessionRecord::Sentence sentence;
    while (batch && !handover.stopped() && reader.next(&sentence)) {
        const bool sameRun = run.startedMs == batch->startedMs && run.languages == batch->languages;
        if (!batch->sentences.empty() && (batch->sentences.size() >= batchSentences || !sameRun)) {
            handOn(*batch);
            batch = handover.next(tell);
            if (!batch)
                break;
        }
        if (batch->sentences.empty()) {
            batch->startedMs = run.startedMs;
            batch->languages = run.languages;
        }
        batch->sentences.push_back(std::move(sentence));
    }
    if (batch && !batch->sentences.empty())
        handOn(*batch);
    handover.end();
    if (!handover.stopped())
        for (Writer* writer : here)
            writer->finish();
    if (std::any_of(here.begin(), here.end(), [](const Writer* writer) { return !writer->written(); }))
        handover.stop();
    handover.waitForWriters(tell);
    return !stopped;
}

} // namespace

Exported exportRecord(const QString& recordPath, Layout layout, const Progress& progress, const CueTiming& timing,
                      int mostThreads)
{
    Exported result;
    SessionRecord run; // without sentences: the reader below hands them to the writers
    if (!RecordReader::readRun(recordPath, &run, &result.detail)) {
        result.outcome = Exported::Outcome::Unreadable;
        return result;
    }
    const QFileInfo info(recordPath);
    result.folder = info.absolutePath() + QLatin1Char('/') + info.completeBaseName();
    const auto unwritable = [&result](const QString& detail) {
        result.outcome = Exported::Outcome::Unwritable;
        result.detail = detail;
        result.files.clear();
        return result;
    };
    if (!QDir().mkpath(result.folder))
        return unwritable(QStringLiteral("cannot make the folder"));
    const QString stem = result.folder + QLatin1Char('/') + info.completeBaseName();

    QSaveFile text(stem + QStringLiteral(".txt"));
    if (!text.open(QIODevice::WriteOnly))
        return unwritable(text.errorString());
    result.files << QFileInfo(text.fileName()).fileName();
    Gathered textOut(text);
    const QStringList languages = languagesOf(run);
    const QStringList names = fileNames(languages);
    std::vector<Outlet> outlets(size_t(languages.size()));
    for (qsizetype k = 0; k < languages.size(); ++k) {
        Outlet& outlet = outlets[size_t(k)];
        outlet.language = languages.at(k);
        const QString name = stem + QLatin1Char('.') + names.at(k);
        outlet.srt = std::make_unique<QSaveFile>(name + QStringLiteral(".srt"));
        outlet.vtt = std::make_unique<QSaveFile>(name + QStringLiteral(".vtt"));
        if (!outlet.srt->open(QIODevice::WriteOnly) || !outlet.vtt->open(QIODevice::WriteOnly))
            return unwritable(outlet.srt->isOpen() ? outlet.vtt->errorString() : outlet.srt->errorString());
        result.files << QFileInfo(outlet.srt->fileName()).fileName() << QFileInfo(outlet.vtt->fileName()).fileName();
        outlet.srtText = std::make_unique<Gathered>(*outlet.srt);
        outlet.vttText = std::make_unique<Gathered>(*outlet.vtt);
        outlet.vttText->bytes() = webVttHead().toUtf8();
        if (layout == Layout::OneLanguageAfterAnother && k > 0) {
            // Beside the text, so that joining them at the end needs no other disk.
            outlet.section = std::make_unique<QTemporaryFile>(result.folder + QStringLiteral("/.section-XXXXXX"));
            if (!outlet.section->open())
                return unwritable(outlet.section->errorString());
            outlet.sectionText = std::make_unique<Gathered>(*outlet.section);
            outlet.sectionText->bytes() = plainTextHeading(outlet.language).toUtf8();
        }
        outlet.text = k == 0 ? &textOut : outlet.sectionText.get();
    }
    textOut.bytes() = plainTextHead(run).toUtf8();
    if (layout == Layout::OneLanguageAfterAnother)
        textOut.bytes() += plainTextHeading(languages.first()).toUtf8();
    QList<QByteArray> shown; // the languages' names in the text, made once
    for (const QString& language : languages)
        shown << shownName(language).toUtf8();

    // One reader for every file, on the caller's thread, its sentences taken by the writers on theirs.
    const int cores = mostThreads > 0 ? mostThreads : QThread::idealThreadCount();
    const auto writers =
        writersFor(outlets, layout == Layout::SentenceBySentence ? &textOut : nullptr, &shown, layout, timing, cores);
    RecordReader reader;
    reader.needOnly(languages);
    // The cores left read the lines for the reader, which then only makes the sentences of them.
    reader.readOn(std::clamp(cores - 1 - int(writers.size()), 0, mostLineReaders));
    if (!reader.open(recordPath, &result.detail)) {
        result.outcome = Exported::Outcome::Unreadable;
        result.files.clear();
        return result;
    }
    if (!writeAll(reader, writers, cores <= 1, progress)) {
        result.outcome = Exported::Outcome::Stopped;
        result.files.clear();
        return result; // the files not committed leave nothing behind
    }
    bool written = std::all_of(writers.begin(), writers.end(), [](const auto& writer) { return writer->written(); });
    if (layout == Layout::OneLanguageAfterAnother)
        textOut.bytes() += '\n';
    written = textOut.write(true) && written;
    if (layout == Layout::OneLanguageAfterAnother) {
        for (Outlet& outlet : outlets) {
            if (!outlet.section)
                continue;
            outlet.sectionText->bytes() += '\n';
            written = outlet.sectionText->write(true) && written && outlet.section->seek(0);
            while (written && !outlet.section->atEnd()) {
                const QByteArray chunk = outlet.section->read(1 << 16);
                written = text.write(chunk) == chunk.size();
            }
        }
    }
    if (!written)
        return unwritable(text.error() != QFileDevice::NoError ? text.errorString()
                                                               : QStringLiteral("a file could not be written"));
    for (Outlet& outlet : outlets)
        if (!outlet.srt->commit() || !outlet.vtt->commit())
            return unwritable(outlet.srt->errorString() + QLatin1Char(' ') + outlet.vtt->errorString());
    if (!text.commit())
        return unwritable(text.errorString());
    result.droppedLanguages = run.droppedLanguages;
    if (progress)
        progress(1.0);
    return result;
}

} // namespace lumora::transcripts
