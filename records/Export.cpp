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

// What one language writes.
struct Outlet {
    QString language;
    std::unique_ptr<CueMaker> maker;
    std::unique_ptr<QSaveFile> srt;
    std::unique_ptr<QSaveFile> vtt;
    std::unique_ptr<QTemporaryFile> section; // its part of a text written one language after another
    qsizetype cues = 0;
};

bool put(QIODevice& file, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return file.write(bytes) == bytes.size();
}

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
        put(*outlet.vtt, webVttHead());
        if (layout == Layout::OneLanguageAfterAnother && k > 0) {
            // Beside the text, so that joining them at the end needs no other disk.
            outlet.section = std::make_unique<QTemporaryFile>(result.folder + QStringLiteral("/.section-XXXXXX"));
            if (!outlet.section->open())
                return unwritable(outlet.section->errorString());
            put(*outlet.section, plainTextHeading(outlet.language));
        }
    }
    bool written = put(text, plainTextHead(run));
    if (layout == Layout::OneLanguageAfterAnother)
        written = put(text, plainTextHeading(languages.first())) && written;

    const auto writeCues = [&written](Outlet& outlet) {
        for (const Cue& cue : outlet.maker->take()) {
            written = put(*outlet.srt, srtCue(++outlet.cues, cue)) && written;
            written = put(*outlet.vtt, webVttCue(cue)) && written;
        }
    };
    double told = -1;
    SessionRecord::Sentence sentence;
    while (written && reader.next(&sentence)) {
        if (layout == Layout::SentenceBySentence)
            written = put(text, plainTextSentence(run, sentence)) && written;
        for (size_t k = 0; k < outlets.size(); ++k) {
            Outlet& outlet = outlets[k];
            if (layout == Layout::OneLanguageAfterAnother)
                written = put(k == 0 ? static_cast<QIODevice&>(text) : *outlet.section,
                              plainTextLine(run, sentence, outlet.language)) &&
                          written;
            outlet.maker->add(sentence);
            writeCues(outlet);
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
        writeCues(outlet);
    }
    if (layout == Layout::OneLanguageAfterAnother) {
        written = put(text, QStringLiteral("\n")) && written;
        for (Outlet& outlet : outlets) {
            if (!outlet.section)
                continue;
            written = put(*outlet.section, QStringLiteral("\n")) && written && outlet.section->seek(0);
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
