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
// A cue shows at most this long unless its text needs longer to read.
constexpr qint64 longestCueMs = 7000;
// A sermon is spoken at about this many characters a second, spaces included (some 160 words a minute), so a
// sentence's speech is taken to have begun that long before it ended: a slower guess would show it early.
constexpr double speakingCharactersPerSecond = 15;

// How long cues show: a viewer reads at most charactersPerSecond (spaces and line breaks included; 0 for no
// limit), and a cue shorter than shortestCueMs flickers. A sentence's cues wait for the cues before them to be
// read, but start at most mostBehindMs after its speech ended: a speaker faster than the reading speed for
// longer than that has cues read faster.
struct CueTiming {
    double charactersPerSecond = 17;
    qint64 shortestCueMs = 1000;
    qint64 longestCueMs = transcripts::longestCueMs;
    qint64 mostBehindMs = 5000;
};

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

// The words of a text in as few lines of at most width characters as they fit (a longer word is cut), made as
// even as they can be, so that no line holds a lone word the others could have given it.
QStringList wrap(const QString& text, int width = lineWidth);

struct Cue {
    qint64 startMs = 0; // from the run's start
    qint64 endMs = 0;
    QString text; // at most cueLines lines, joined by line feeds
};
// A language's cues: a sentence's text in cues of cueLines of its wrapped lines, from the estimated start of
// its speech (as long before its end as its original takes to say, but not before the previous sentence's
// speech ended; without a recorded end, from when it was heard; a typed sentence from when it was sent). Its
// cues follow one another, share its time by how long each takes to read, and stay into the silence until
// the next sentence starts (the last until longestCueMs after its speech ended), none longer than
// longestCueMs unless its text needs it. Each lasts at least its reading time and shortestCueMs: a sentence
// that would not be read before the next starts begins earlier, but not before the previous cue ends; when
// that is not enough, a next sentence that fits in its last cue's lines joins that cue, and otherwise the
// next sentence starts late (a fast speaker's cues fall behind and catch up at a pause), but not later than
// mostBehindMs after its speech ended: only then does the reading rate give way, and only when even
// shortestCueMs a cue does not fit does the next sentence start later still.
std::vector<Cue> cues(const SessionRecord& record, const QString& language, const CueTiming& timing = {});
// The same made a sentence at a time: a sentence's cues are known once the next sentence (or the end) is.
class CueMaker {
public:
    // run gives the start; it must outlive the maker.
    CueMaker(const SessionRecord& run, QString language, const CueTiming& timing = {});
    void add(const SessionRecord::Sentence& sentence);
    void finish();
    // The cues made since the last call.
    std::vector<Cue> take() { return std::exchange(made, {}); }

private:
    // Makes the waiting sentence's cues, the next sentence starting at nextMs and at the latest at latestMs
    // (-1 for no limit).
    void make(qint64 nextMs, qint64 latestMs);
    // Adds the next sentence's lines to the waiting sentence's last cue when the waiting one cannot be read
    // before nextMs and both fit in one cue; false when they stay apart.
    bool merged(qint64 nextMs, const QStringList& lines);
    // How long a cue's text shows at least.
    qint64 readingMs(const QString& text) const;
    const SessionRecord& run;
    QString language;
    CueTiming timing;
    qint64 speechEndMs = 0; // where the last sentence's speech ended, from the run's start
    qint64 shownMs = 0;     // where the last cue ended
    qint64 waitingMs = -1;  // the start of the sentence whose cues wait for the next one; -1 for none
    QStringList waiting;    // its cues' texts
    std::vector<Cue> made;
};
QString srt(const std::vector<Cue>& cues);
// One SubRip cue, numbered from 1.
QString srtCue(qsizetype number, const Cue& cue);
QString webVtt(const std::vector<Cue>& cues);
QString webVttHead();
QString webVttCue(const Cue& cue);
// The same cues added to out as UTF-8, as an export writes them.
void addSrtCue(QByteArray& out, qsizetype number, const Cue& cue);
void addWebVttCue(QByteArray& out, const Cue& cue);

enum class Layout {
    SentenceBySentence,      // each sentence with every language under it
    OneLanguageAfterAnother, // the whole original, then each language whole
};
// The name a language is shown by in a transcript: the original's and a known language's in the interface
// language (lumora::i18n::language()), any other as the record has it.
QString shownName(const QString& language);
// One language's plain text of a record, as the export writes it one language after another; empty, with
// the reason, when the record cannot be read.
QString languageText(const QString& recordPath, const QString& language, QString* problem = nullptr);
// Plain text with the time of each sentence from the run's start; its words around the sentences (the date,
// a rehearsal, the languages' names, why a language passed over a sentence) in the interface language.
QString plainText(const SessionRecord& record, Layout layout);
// Its parts, for a text made a sentence at a time: the first line, a sentence with every language under it,
// a language's heading, and a sentence's line in one language (empty when it showed nothing). A retracted
// sentence has no part in any of them.
QString plainTextHead(const SessionRecord& record);
QString plainTextSentence(const SessionRecord& record, const SessionRecord::Sentence& sentence);
// The same added to out as UTF-8, with the languages' shown names (shownName() of each of languagesOf(record),
// as UTF-8) made once for a text.
void addPlainTextSentence(QByteArray& out, const SessionRecord& record, const SessionRecord::Sentence& sentence,
                          const QList<QByteArray>& shown);
void addPlainTextLine(QByteArray& out, const SessionRecord& record, const SessionRecord::Sentence& sentence,
                      const QString& language);
QString plainTextHeading(const QString& language);
QString plainTextLine(const SessionRecord& record, const SessionRecord::Sentence& sentence, const QString& language);

} // namespace lumora::transcripts
