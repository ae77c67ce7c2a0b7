#pragma once

#include "records/SessionRecord.h"

#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

namespace lumora::transcripts {

// Subtitle lines hold at most this many characters, and a cue at most this many lines.
constexpr int lineWidth = 42;
constexpr int cueLines = 2;
// A cue shows until the next one starts, and never longer than this.
constexpr qint64 longestCueMs = 7000;

// The original language's name in a record: the sentences as heard and corrected.
QString originalName();
// The languages a record can be exported in: the original first, then the run's.
QStringList languagesOf(const SessionRecord& record);
// The text a language shows for a sentence: its translation, the corrected sentence for the original;
// empty when it was skipped.
QString textOf(const SessionRecord::Sentence& sentence, const QString& language);

// File names for languages, one each and in their order: lower-case letters, marks and digits with '-'
// between words, at most fileNameChars characters; never a separator, a dot or a control character, and
// never one name twice (a number is added).
constexpr int fileNameChars = 40;
QStringList fileNames(const QStringList& languages);

// The words of a text in lines of at most width characters (a longer word is cut).
QStringList wrap(const QString& text, int width = lineWidth);

struct Cue {
    qint64 startMs = 0; // from the run's start
    qint64 endMs = 0;
    QString text; // at most cueLines lines, joined by line feeds
};
// A language's cues: each sentence from the estimated end of its speech, until the next starts or for at
// most longestCueMs; a sentence longer than one cue is shown in several, its time shared by their lengths.
std::vector<Cue> cues(const SessionRecord& record, const QString& language);
// The same made a sentence at a time: a sentence's cues are known once the next sentence (or the end) is.
class CueMaker {
public:
    // run gives the start; it must outlive the maker.
    CueMaker(const SessionRecord& run, QString language);
    void add(const SessionRecord::Sentence& sentence);
    void finish();
    // The cues made since the last call.
    std::vector<Cue> take() { return std::exchange(made, {}); }

private:
    void make(qint64 nextMs);
    const SessionRecord& run;
    QString language;
    qint64 lastStartMs = -1; // the sentence whose cues wait for the next one's start; -1 for none
    QString lastText;
    std::vector<Cue> made;
};
QString srt(const std::vector<Cue>& cues);
// One SubRip cue, numbered from 1.
QString srtCue(qsizetype number, const Cue& cue);
QString webVtt(const std::vector<Cue>& cues);
QString webVttHead();
QString webVttCue(const Cue& cue);

enum class Layout {
    SentenceBySentence,      // each sentence with every language under it
    OneLanguageAfterAnother, // the whole original, then each language whole
};
// One language's plain text of a record, as the export writes it one language after another; empty, with
// the reason, when the record cannot be read.
QString languageText(const QString& recordPath, const QString& language, QString* problem = nullptr);
// Plain text with the time of each sentence from the run's start.
QString plainText(const SessionRecord& record, Layout layout);
// Its parts, for a text made a sentence at a time: the first line, a sentence with every language under it,
// a language's heading, and a sentence's line in one language (empty when it showed nothing). A retracted
// sentence has no part in any of them.
QString plainTextHead(const SessionRecord& record);
QString plainTextSentence(const SessionRecord& record, const SessionRecord::Sentence& sentence);
QString plainTextHeading(const QString& language);
QString plainTextLine(const SessionRecord& record, const SessionRecord::Sentence& sentence, const QString& language);

} // namespace lumora::transcripts
