#include "records/Export.h"

#include "platform/Platform.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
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
        pending.resize(0);
        return whole;
    }

    // Puts what was written on the disk; false when the disk did not take it.
    bool sync() { return file.flush() && platform::syncToDisk(file.handle()); }

private:
    QFileDevice& file;
    QByteArray pending;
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

// What an export's threads have in common: the word to stop, and how many still run.
struct Together {
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable changed; // a thread is done
    int running = 0;                 // under the mutex
};

// One thread's part of an export: some languages' files, and perhaps the text written sentence by sentence,
// made from a reader of its own. A thread shares no sentence with another, so none frees what another made.
struct Share {
    std::vector<Outlet*> outlets;
    QStringList needs;                        // the languages whose texts it reads
    Gathered* text = nullptr;                 // the text sentence by sentence, on one share
    const QList<QByteArray>* shown = nullptr; // the languages' names in that text
    std::atomic<double> done{0};
    bool written = true;
    QString unreadable; // why its reader could not open the record

    // Reads the record on path with a reader of its own and writes its part until the end or a stop;
    // between is called after each sentence.
    void write(const QString& path, Layout layout, const CueTiming& timing, Together& together,
               const std::function<void()>& between = {});
};

void Share::write(const QString& path, Layout layout, const CueTiming& timing, Together& together,
                  const std::function<void()>& between)
{
    RecordReader reader;
    reader.needOnly(needs);
    if (!reader.open(path, &unreadable)) {
        written = false;
        return;
    }
    const SessionRecord& run = reader.record();
    std::vector<std::unique_ptr<CueMaker>> makers;
    for (const Outlet* outlet : outlets)
        makers.push_back(std::make_unique<CueMaker>(run, outlet->language, timing));
    const auto writeCues = [this](Outlet& outlet, CueMaker& maker, bool all) {
        for (const Cue& cue : maker.take()) {
            addSrtCue(outlet.srtText->bytes(), ++outlet.cues, cue);
            addWebVttCue(outlet.vttText->bytes(), cue);
        }
        written = outlet.srtText->write(all) && written;
        written = outlet.vttText->write(all) && written;
    };
    SessionRecord::Sentence sentence;
    while (written && !together.stopping && reader.next(&sentence)) {
        if (text) {
            addPlainTextSentence(text->bytes(), run, sentence, *shown);
            written = text->write() && written;
        }
        for (size_t k = 0; k < outlets.size(); ++k) {
            Outlet& outlet = *outlets[k];
            if (layout == Layout::OneLanguageAfterAnother) {
                addPlainTextLine(outlet.text->bytes(), run, sentence, outlet.language);
                written = outlet.text->write() && written;
            }
            makers[k]->add(sentence);
            writeCues(outlet, *makers[k], false);
        }
        done = reader.done();
        if (between)
            between();
    }
    if (!written || together.stopping)
        return;
    for (size_t k = 0; k < outlets.size(); ++k) {
        makers[k]->finish();
        writeCues(*outlets[k], *makers[k], true);
        // On the disk while the other threads still work: committing a file then only renames it.
        written = written && outlets[k]->srtText->sync() && outlets[k]->vttText->sync();
    }
    if (text)
        written = written && text->write(true) && text->sync();
    done = 1.0;
}

// How far the slowest of the shares has read.
double slowest(const std::vector<std::unique_ptr<Share>>& shares)
{
    double done = 1.0;
    for (const auto& share : shares)
        done = std::min(done, share->done.load());
    return done;
}

// Runs every share, the first on the caller's thread (which tells the progress of the slowest) and each other
// on a thread of its own while threads can be had; false when progress asked to stop.
bool runShares(const std::vector<std::unique_ptr<Share>>& shares, const QString& path, Layout layout,
               const CueTiming& timing, const Progress& progress)
{
    Together together;
    std::vector<std::jthread> others; // joined before what they use goes
    size_t started = 1;
    try {
        for (; started < shares.size(); ++started) {
            Share* share = shares[started].get();
            const auto work = [&path, layout, &timing, &together, share] {
                share->write(path, layout, timing, together);
                std::lock_guard held(together.mutex);
                if (!share->written)
                    together.stopping = true; // the others need not go on
                --together.running;
                together.changed.notify_all();
            };
            std::lock_guard held(together.mutex);
            others.emplace_back(work);
            ++together.running;
        }
    } catch (const std::system_error&) {
        // No more threads to be had: the caller's thread makes the rest after its own.
    }
    double told = -1;
    bool stopped = false;
    const auto tell = [&] {
        // 1 only once every file is on the disk and in place: the reading ends before the files are synced.
        const double done = std::min(slowest(shares), 1.0 - progressStep);
        if (!progress || done - told < progressStep)
            return;
        told = done;
        if (!progress(told)) {
            stopped = true;
            together.stopping = true;
        }
    };
    for (size_t k = 0; k < shares.size(); k = k == 0 ? started : k + 1) {
        shares[k]->write(path, layout, timing, together, tell);
        if (!shares[k]->written)
            together.stopping = true;
    }
    std::unique_lock held(together.mutex);
    while (together.running > 0) {
        together.changed.wait_for(held, progressEvery);
        held.unlock();
        tell();
        held.lock();
    }
    return !stopped;
}

} // namespace

Exported exportRecord(const QString& recordPath, Layout layout, const Progress& progress, const CueTiming& timing,
                      int mostThreads)
{
    Exported result;
    SessionRecord run; // without sentences: each thread reads them for itself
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

    // Each language on a thread of its own as far as there are cores, the caller's thread among them.
    const int cores = mostThreads > 0 ? mostThreads : QThread::idealThreadCount();
    const size_t threads = std::clamp<size_t>(size_t(cores), 1, outlets.size());
    std::vector<std::unique_ptr<Share>> shares;
    for (size_t k = 0; k < threads; ++k)
        shares.push_back(std::make_unique<Share>());
    for (size_t k = 0; k < outlets.size(); ++k) {
        shares[k % threads]->outlets.push_back(&outlets[k]);
        shares[k % threads]->needs << languages.at(qsizetype(k));
    }
    if (layout == Layout::SentenceBySentence) {
        shares.front()->text = &textOut;
        shares.front()->shown = &shown;
        shares.front()->needs = languages;
    }
    if (!runShares(shares, recordPath, layout, timing, progress)) {
        result.outcome = Exported::Outcome::Stopped;
        result.files.clear();
        return result; // the files not committed leave nothing behind
    }
    bool written = true;
    for (const auto& share : shares) {
        if (!share->unreadable.isEmpty()) {
            result.outcome = Exported::Outcome::Unreadable;
            result.detail = share->unreadable;
            result.files.clear();
            return result;
        }
        written = written && share->written;
    }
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
