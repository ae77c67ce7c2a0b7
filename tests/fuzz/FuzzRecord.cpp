// A record's bytes, as a hand-edited file may hold them: each line through the quick reader, which must read
// it as QJsonDocument does or leave it to it (and the same but for the texts not needed when it reads one
// language's), then the whole as a record file through the reader and into every language's cues, which keep
// their order and never overlap, and through a reader whose lines are read on threads in small pieces, which
// must make the same sentences.
#include "records/RecordLine.h"
#include "records/SessionRecord.h"
#include "records/Transcripts.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

using namespace lumora;

namespace {

bool same(const RecordLine& a, const RecordLine& b)
{
    return a.type == b.type && a.number == b.number && a.at == b.at && a.started == b.started &&
           a.speechEnd == b.speechEnd && a.heard == b.heard && a.corrected == b.corrected && a.language == b.language &&
           a.text == b.text && a.why == b.why && a.speaks == b.speaks && a.mode == b.mode && a.models == b.models &&
           a.file == b.file && a.languages == b.languages && a.typed == b.typed && a.rehearsal == b.rehearsal;
}

bool same(const SessionRecord::Sentence& a, const SessionRecord::Sentence& b, const QStringList& languages)
{
    if (a.number != b.number || a.heardMs != b.heardMs || a.speechEndMs != b.speechEndMs || a.heard != b.heard ||
        a.corrected != b.corrected || a.typed != b.typed || a.retracted != b.retracted ||
        a.languages.size() != b.languages.size())
        return false;
    for (const QString& language : languages) {
        const SessionRecord::Translation* x = a.languages.find(language);
        const SessionRecord::Translation* y = b.languages.find(language);
        if (!x != !y || (x && (x->text != y->text || x->shownMs != y->shownMs || x->skipped != y->skipped)))
            return false;
    }
    return true;
}

// The record read with its lines on two threads, in pieces of a few bytes, is the one read on this thread.
void sameOnThreads(const QString& path, const SessionRecord& record, qint64 pieceBytes)
{
    RecordReader reader;
    reader.readOn(2, pieceBytes);
    if (!reader.open(path))
        __builtin_trap();
    SessionRecord::Sentence sentence;
    size_t k = 0;
    for (; reader.next(&sentence); ++k)
        if (k >= record.sentences.size() || !same(sentence, record.sentences[k], record.languages))
            __builtin_trap();
    const SessionRecord& run = reader.record();
    if (k != record.sentences.size() || run.languages != record.languages || run.startedMs != record.startedMs ||
        run.endedMs != record.endedMs || run.unreadLines != record.unreadLines)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& piece : bytes.split('\n')) {
        for (const QByteArray& line : piece.split('\r')) {
            // As the reader hands a line on: its bytes that are not UTF-8 made U+FFFD.
            const QByteArray text = QByteArrayView(line).isValidUtf8() ? line : QString::fromUtf8(line).toUtf8();
            RecordLine quick;
            RecordLine qt;
            if (RecordLine::readQuickly(text, &quick) && (!RecordLine::readByQt(text, &qt) || !same(quick, qt)))
                __builtin_trap(); // the quick reader read a line otherwise than QJsonDocument
            // Read for one language's texts: the same but for what was heard and the other languages' texts.
            static const QStringList english{QStringLiteral("English")};
            RecordLine some;
            if (RecordLine::readQuickly(text, &some, {false, &english}) != RecordLine::readQuickly(text, &quick))
                __builtin_trap();
            some.heard = quick.heard;
            if (quick.language != english.first())
                some.text = quick.text;
            if (!same(some, quick))
                __builtin_trap(); // a text not needed changed what else the line says
        }
    }

    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("2027-01-01_10-00-00.jsonl"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return 0;
    file.close();
    const SessionRecord record = SessionRecord::read(path);
    if (record.languages.size() > SessionRecord::mostLanguages)
        __builtin_trap();
    sameOnThreads(path, record, size > 0 ? 1 + data[0] % 64 : 1);
    for (const QString& language : transcripts::languagesOf(record)) {
        qint64 shown = 0;
        for (const transcripts::Cue& cue : transcripts::cues(record, language)) {
            if (cue.startMs < shown || cue.endMs <= cue.startMs || cue.text.isEmpty())
                __builtin_trap(); // cues in order, never over one another
            shown = cue.endMs;
        }
    }
    return 0;
}
