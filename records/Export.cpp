#include "records/Export.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <memory>
#include <vector>

namespace lumora::transcripts {

namespace {

// Progress is told at most this often, in parts of the record.
constexpr double progressStep = 0.01;
// Each file's text is gathered up to this many bytes before it is written: a write a piece rather than a
// write a cue, in little memory.
constexpr qsizetype gathered = 64 * 1024;

// A file written through a buffer of its own.
class Gathered {
public:
    explicit Gathered(QIODevice& out) : file(out) {}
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

private:
    QIODevice& file;
    QByteArray pending;
};

// What one language writes.
struct Outlet {
    QString language;
    std::unique_ptr<CueMaker> maker;
    std::unique_ptr<QSaveFile> srt;
    std::unique_ptr<QSaveFile> vtt;
    std::unique_ptr<Gathered> srtText;
    std::unique_ptr<Gathered> vttText;
    std::unique_ptr<QTemporaryFile> section; // its part of a text written one language after another
    std::unique_ptr<Gathered> sectionText;
    qsizetype cues = 0;
};

} // namespace

Exported exportRecord(const QString& recordPath, Layout layout, const Progress& progress, const CueTiming& timing)
{
    Exported result;
    RecordReader reader;
    if (!reader.open(recordPath, &result.detail)) {
        result.outcome = Exported::Outcome::Unreadable;
        return result;
    }
    const SessionRecord& run = reader.record();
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
    const QStringList languages = languagesOf(run);
    const QStringList names = fileNames(languages);
    std::vector<Outlet> outlets(size_t(languages.size()));
    for (qsizetype k = 0; k < languages.size(); ++k) {
        Outlet& outlet = outlets[size_t(k)];
        outlet.language = languages.at(k);
        outlet.maker = std::make_unique<CueMaker>(run, outlet.language, timing);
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
    }
    Gathered textOut(text);
    textOut.bytes() = plainTextHead(run).toUtf8();
    if (layout == Layout::OneLanguageAfterAnother)
        textOut.bytes() += plainTextHeading(languages.first()).toUtf8();
    QList<QByteArray> shown; // the languages' names in the text, made once
    for (const QString& language : languages)
        shown << shownName(language).toUtf8();
    bool written = true;

    const auto writeCues = [&written](Outlet& outlet, bool all) {
        for (const Cue& cue : outlet.maker->take()) {
            addSrtCue(outlet.srtText->bytes(), ++outlet.cues, cue);
            addWebVttCue(outlet.vttText->bytes(), cue);
        }
        written = outlet.srtText->write(all) && written;
        written = outlet.vttText->write(all) && written;
    };
    double told = -1;
    SessionRecord::Sentence sentence;
    while (written && reader.next(&sentence)) {
        if (layout == Layout::SentenceBySentence) {
            addPlainTextSentence(textOut.bytes(), run, sentence, shown);
            written = textOut.write() && written;
        }
        for (size_t k = 0; k < outlets.size(); ++k) {
            Outlet& outlet = outlets[k];
            if (layout == Layout::OneLanguageAfterAnother) {
                Gathered& to = k == 0 ? textOut : *outlet.sectionText;
                addPlainTextLine(to.bytes(), run, sentence, outlet.language);
                written = to.write() && written;
            }
            outlet.maker->add(sentence);
            writeCues(outlet, false);
        }
        if (progress && reader.done() - told >= progressStep) {
            told = reader.done();
            if (!progress(told)) {
                result.outcome = Exported::Outcome::Stopped;
                result.files.clear();
                return result; // the files not committed leave nothing behind
            }
        }
    }
    for (Outlet& outlet : outlets) {
        outlet.maker->finish();
        writeCues(outlet, true);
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
