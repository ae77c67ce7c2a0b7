#include "i18n/Texts.h"
#include "records/Export.h"
#include "records/RecordLine.h"
#include "records/SessionRecord.h"
#include "records/Transcripts.h"
#include "tests/support/Support.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <gst/app/gstappsink.h>
#include <gst/gst.h>

using namespace lumora;
using namespace lumora::test;

namespace {

struct ParsedCue {
    qint64 startMs;
    qint64 endMs;
    QString text;
};

// The cues of a subtitle file as GStreamer's own subtitle parser reads them, with its markup undone.
QList<ParsedCue> parsed(const QString& path)
{
    QList<ParsedCue> cues;
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(
        qPrintable(u("filesrc location=\"%1\" ! subparse ! appsink name=out sync=false").arg(path)), &error);
    if (!pipeline) {
        qWarning("%s", error->message);
        g_error_free(error);
        return cues;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink))) {
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        gst_buffer_map(buffer, &map, GST_MAP_READ);
        QString text = QString::fromUtf8(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
        gst_buffer_unmap(buffer, &map);
        text.replace(u("&lt;"), u("<")).replace(u("&gt;"), u(">")).replace(u("&quot;"), u("\""));
        text.replace(u("&apos;"), u("'")).replace(u("&amp;"), u("&"));
        const qint64 start = qint64(GST_BUFFER_PTS(buffer) / GST_MSECOND);
        cues.append({start, start + qint64(GST_BUFFER_DURATION(buffer) / GST_MSECOND), text});
        gst_sample_unref(sample);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return cues;
}

bool run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// What a reader makes of a record, its lines read on that many threads in pieces of that many bytes: the run and
// every sentence with every language's text, a line each.
QStringList readBack(const QString& path, int threads, qint64 pieceBytes)
{
    RecordReader reader;
    reader.readOn(threads, pieceBytes);
    if (!reader.open(path))
        return {u("unreadable")};
    QStringList read;
    SessionRecord::Sentence s;
    while (reader.next(&s)) {
        QString line = u("%1 %2 %3 %4|%5|%6|%7%8")
                           .arg(s.number)
                           .arg(s.heardMs)
                           .arg(s.speechEndMs)
                           .arg(s.heard, s.corrected)
                           .arg(s.languages.size())
                           .arg(s.typed ? u("typed ") : QString(), s.retracted ? u("retracted") : QString());
        for (const QString& language : reader.record().languages)
            if (const SessionRecord::Translation* t = s.languages.find(language))
                line += u("|%1: %2 %3 %4").arg(language, t->text).arg(t->shownMs).arg(t->skipped);
        read << line;
    }
    const SessionRecord& run = reader.record();
    read << u("run %1-%2 %3 unread %4 dropped %5")
                .arg(run.startedMs)
                .arg(run.endedMs)
                .arg(run.languages.join(u(",")))
                .arg(run.unreadLines)
                .arg(run.droppedLanguages);
    return read;
}

} // namespace

// Session records as they are written and read back, and the transcripts and subtitles made from them.
class TestRecords : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // A run of three sentences in English and the original, one every so many ms; the second skipped in English.
    QString writeRun(const QStringList& texts = {}, qint64 every = 3000)
    {
        SessionRecorder recorder;
        const qint64 start = 1'800'000'000'000;
        if (!recorder.open(dir.path(), {start, u("es"), {u("English"), u("Original")}, u("1"), u("m"), false, {}}))
            return {};
        const QStringList said = texts.isEmpty() ? QStringList{u("Dios es fiel."), u("Amén."), u("Oremos.")} : texts;
        for (int k = 0; k < said.size(); ++k) {
            const qint64 end = start + 2000 + k * every;
            recorder.sentence(k, end + 300, end, said.at(k).toLower(), said.at(k));
            if (k == 1)
                recorder.skipped(k, u("English"), u("failed"), end + 900);
            else
                recorder.shown(k, u("English"), u("EN ") + said.at(k), end + 1200);
            recorder.shown(k, u("Original"), said.at(k), end + 310);
        }
        QString path = recorder.path();
        recorder.end(start + 20'000);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        gst_init(nullptr, nullptr);
    }

    // What was written is what is read; a line torn by a crash is left out and nothing else is lost.
    void recordReadsBack()
    {
        const QString path = writeRun();
        QVERIFY(path.endsWith(u(".jsonl")));
        SessionRecord whole = SessionRecord::read(path);
        QCOMPARE(whole.languages, (QStringList{u("English"), u("Original")}));
        QCOMPARE(whole.speaks, u("es"));
        QCOMPARE(whole.sentences.size(), size_t(3));
        QCOMPARE(whole.sentences[0].heard, u("dios es fiel."));
        QCOMPARE(whole.sentences[0].corrected, u("Dios es fiel."));
        QCOMPARE(whole.sentences[0].languages.value(u("English")).text, u("EN Dios es fiel."));
        QCOMPARE(whole.sentences[1].languages.value(u("English")).skipped, u("failed"));
        QCOMPARE(whole.endedMs - whole.startedMs, qint64(20'000));
        QCOMPARE(whole.unreadLines, 0);

        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("{\"type\":\"shown\",\"n\":2,\"language\":\"Eng"); // the power went here
        file.close();
        const SessionRecord torn = SessionRecord::read(path);
        QCOMPARE(torn.unreadLines, 1);
        QCOMPARE(torn.sentences.size(), size_t(3));
        QCOMPARE(torn.sentences[2].languages.value(u("English")).text, u("EN Oremos."));
        QCOMPARE(SessionRecord::inFolder(dir.path()).first(), path);
    }

    // The operator's edits read back wherever they stand in the record: each language's last correction (the
    // original's too, where the run showed the sentence as heard), a retracted sentence kept but in no
    // export, a typed one marked; an edit torn by a crash is left out and counted once.
    void editsReadBack()
    {
        SessionRecorder recorder;
        const qint64 start = 1'800'000'100'000;
        QVERIFY(recorder.open(dir.path(), {start, u("es"), {u("English")}, u("1"), u("m"), false, {}}));
        const QStringList said{u("Cantamos Hosea."), u("Una frase mal dicha."),
                               u("El estacionamiento B está cerrado.")};
        for (int k = 0; k < said.size(); ++k) {
            recorder.sentence(k, start + 1000 * k, start + 1000 * k, said.at(k), said.at(k), k == 2);
            recorder.shown(k, u("English"), u("EN ") + said.at(k), start + 1000 * k + 500);
        }
        recorder.correction(0, u("English"), u("We sing Hosanna."), 1, start + 4000);
        recorder.correction(0, u("English"), u("We sing Hosanna!"), 2, start + 4100);
        recorder.correction(0, u("Original"), u("Cantamos Hosanna."), 1, start + 4200);
        recorder.retraction(1, start + 4300);
        const QString path = recorder.path();
        recorder.end(start + 5000);
        QFile file(path);
        QVERIFY(file.open(QIODevice::Append));
        file.write("{\"type\":\"correction\",\"n\":2,\"language\":\"Eng"); // the power went here
        file.close();

        const SessionRecord record = SessionRecord::read(path);
        QCOMPARE(record.unreadLines, 1);
        QCOMPARE(record.sentences.size(), size_t(3));
        QCOMPARE(record.sentences[0].languages.value(u("English")).text, u("We sing Hosanna!"));
        QCOMPARE(record.sentences[0].corrected, u("Cantamos Hosanna."));
        QCOMPARE(record.sentences[0].heard, u("Cantamos Hosea.")); // as the service heard it, always
        QVERIFY(record.sentences[1].retracted && !record.sentences[0].retracted);
        QVERIFY(record.sentences[2].typed && !record.sentences[0].typed);
        QCOMPARE(record.sentences[2].languages.value(u("English")).text, u("EN El estacionamiento B está cerrado."));

        const QString text = transcripts::plainText(record, transcripts::Layout::SentenceBySentence);
        QVERIFY2(text.contains(u("Original: Cantamos Hosanna.\n  Inglés: We sing Hosanna!")), qPrintable(text));
        QVERIFY2(!text.contains(u("mal dicha")), qPrintable(text));
        QCOMPARE(transcripts::cues(record, u("English")).size(), size_t(2));
        QCOMPARE(transcripts::languageText(path, u("Original")),
                 transcripts::plainTextHead(record) + transcripts::plainTextHeading(u("Original")) +
                     u("[00:00:00] Cantamos Hosanna.\n[00:00:02] El estacionamiento B está cerrado.\n"));
        QVERIFY(transcripts::languageText(dir.filePath(u("missing.jsonl")), u("English")).isEmpty());
    }

    // Subtitles read back by GStreamer's own parser: the cues, their times and their texts, odd ones too.
    void subtitlesReadBack_data()
    {
        QTest::addColumn<QString>("suffix");
        QTest::newRow("SRT") << u("srt");
        QTest::newRow("WebVTT") << u("vtt");
    }
    void subtitlesReadBack()
    {
        QFETCH(QString, suffix);
        const QStringList odd = {u("Él dijo: \"¡Venid!\" y 'id'."), u("A --> B & <C>"), u("مرحبا بكم 🙏 שלום"),
                                 u("Una frase muy larga que no cabe en dos renglones de subtítulo, así que se "
                                   "parte en varias piezas con su parte del tiempo."),
                                 u("Dos\nrenglones")};
        const SessionRecord record = SessionRecord::read(writeRun(odd, 6000));
        const std::vector<transcripts::Cue> cues = transcripts::cues(record, u("Original"));
        QCOMPARE(cues.size(), size_t(6));         // the long sentence takes two cues
        QVERIFY(cues[0].startMs < 2000);          // before its speech ended
        QCOMPARE(cues[0].endMs, cues[1].startMs); // until the next one starts
        QCOMPARE(cues[5].endMs - cues[5].startMs, transcripts::longestCueMs);
        QCOMPARE(cues[5].text, u("Dos renglones")); // a line break inside a sentence is a space
        const QString path = dir.filePath(u("cues.") + suffix);
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write((suffix == u("srt") ? transcripts::srt(cues) : transcripts::webVtt(cues)).toUtf8());
        out.close();
        QList<ParsedCue> back = parsed(path);
        QCOMPARE(back.size(), qsizetype(cues.size()));
        for (size_t i = 0; i < cues.size(); ++i) {
            QString text = back[qsizetype(i)].text;
            if (suffix == u("vtt")) // GStreamer leaves WebVTT's character references as written; a browser reads them
                text.replace(u("&lt;"), u("<")).replace(u("&gt;"), u(">")).replace(u("&amp;"), u("&"));
            else // SubRip's opening angle bracket, written as a guillemet
                text.replace(QChar(0x2039), u'<');
            QCOMPARE(back[qsizetype(i)].startMs, cues[i].startMs);
            QCOMPARE(back[qsizetype(i)].endMs, cues[i].endMs);
            QCOMPARE(text, cues[i].text);
            for (const QString& line : cues[i].text.split(u'\n'))
                QVERIFY(line.size() <= transcripts::lineWidth);
            QVERIFY(cues[i].text.count(u'\n') < transcripts::cueLines);
        }
        // English passed over the second sentence.
        QCOMPARE(transcripts::cues(record, u("English")).size(), size_t(5));
    }

    // A record's text in the interface language: its date, a rehearsal, the languages' names and headings, and
    // why a language passed over a sentence; a language the program does not know keeps its name.
    void plainText_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("bySentence");
        QTest::addColumn<QString>("byLanguage");
        QTest::newRow("Spanish")
            << u("es")
            << u("Servicio del domingo, 17 de enero de 2027, 10:00 (ensayo: culto.wav) · Original, "
                 "Inglés, Tok Pisin\n\n[00:00:02]\n  Original: Dios es fiel.\n  Inglés: God is "
                 "faithful.\n  Tok Pisin: (omitida: lenta)\n\n")
            << u("== Original ==\n[00:00:02] Dios es fiel.\n\n== Inglés ==\n[00:00:02] God is "
                 "faithful.\n\n== Tok Pisin ==\n\n");
        QTest::newRow("English") << u("en")
                                 << u("Service on Sunday, January 17, 2027, 10:00 (rehearsal: culto.wav) · Original, "
                                      "English, Tok Pisin\n\n[00:00:02]\n  Original: Dios es fiel.\n  English: God is "
                                      "faithful.\n  Tok Pisin: (skipped: slow)\n\n")
                                 << u("== Original ==\n[00:00:02] Dios es fiel.\n\n== English ==\n[00:00:02] God is "
                                      "faithful.\n\n== Tok Pisin ==\n\n");
    }
    void plainText()
    {
        QFETCH(QString, language);
        const auto restore = qScopeGuard([before = i18n::language()] { i18n::setLanguage(before); });
        i18n::setLanguage(language);
        SessionRecord record;
        record.startedMs = QDateTime(QDate(2027, 1, 17), QTime(10, 0)).toMSecsSinceEpoch();
        record.languages = QStringList{u("English"), u("Tok Pisin")};
        record.rehearsal = true;
        record.file = u("culto.wav");
        SessionRecord::Sentence sentence;
        sentence.heardMs = record.startedMs + 2300;
        sentence.speechEndMs = record.startedMs + 2000;
        sentence.corrected = u("Dios es fiel.");
        sentence.languages[u("English")].text = u("God is faithful.");
        sentence.languages[u("Tok Pisin")].skipped = u("slow");
        record.sentences.push_back(sentence);
        QTEST(transcripts::plainText(record, transcripts::Layout::SentenceBySentence), "bySentence");
        QFETCH(QString, byLanguage);
        QCOMPARE(transcripts::plainText(record, transcripts::Layout::OneLanguageAfterAnother),
                 transcripts::plainTextHead(record) + byLanguage);
    }

    // Records older than the days kept leave; with no limit all stay.
    void forgetting()
    {
        QTemporaryDir folder;
        SessionRecorder recorder;
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        QVERIFY(recorder.open(folder.path(), {now, {}, {u("English")}, {}, {}, false, {}}));
        recorder.end(now);
        QFile old(recorder.path());
        QVERIFY(old.open(QIODevice::ReadWrite));
        QVERIFY(old.setFileTime(QDateTime::currentDateTime().addDays(-40), QFileDevice::FileModificationTime));
        old.close();
        QVERIFY(recorder.open(folder.path(), {now + 1000, {}, {u("English")}, {}, {}, true, u("ensayo.wav")}));
        recorder.end(now + 1000);
        QCOMPARE(SessionRecorder::forget(folder.path(), 0, now), 0);
        QCOMPARE(SessionRecorder::forget(folder.path(), 30, now), 1);
        const QStringList left = SessionRecord::inFolder(folder.path());
        QCOMPARE(left.size(), 1);
        QVERIFY(SessionRecord::read(left.first()).rehearsal);
        QCOMPARE(SessionRecord::read(left.first()).file, u("ensayo.wav"));
    }

    // A disk that fills during a run: the lines that do not fit are left out whole, the trouble is told
    // once, and the record goes on when there is room again.
    void fullDisk()
    {
        QTemporaryDir tmp;
        const QString disk = tmp.filePath(u("disk"));
        QVERIFY(QDir().mkpath(disk));
        // A tiny file system of our own; root can mount one, others skip.
        if (!run(u("mount"), {u("-t"), u("tmpfs"), u("-o"), u("size=1m"), u("tmpfs"), disk}))
            QSKIP("cannot mount a small file system here");
        const auto unmount = qScopeGuard([disk] { run(u("umount"), {disk}); });
        QFile filler(disk + u("/filler")); // the room that comes back later
        QVERIFY(filler.open(QIODevice::WriteOnly));
        QCOMPARE(filler.write(QByteArray(SessionRecorder::roomToGoOn + 64 * 1024, 'x')),
                 SessionRecorder::roomToGoOn + 64 * 1024);
        filler.close();

        SessionRecorder recorder;
        QList<bool> told;
        QString reason;
        recorder.trouble = [&](bool failing, const QString& why) {
            told << failing;
            reason += why;
        };
        const qint64 start = 1'800'000'000'000;
        QVERIFY(recorder.open(disk + u("/sesiones"), {start, u("es"), {u("English")}, u("1"), u("m"), false, {}}));
        const QString said = QString(700, u'a') + u("ñ Dios es fiel.");
        int k = 0;
        for (; k < 1000; ++k) // more than the disk holds, handed over at once
            recorder.sentence(k, start + k * 1000, start + k * 1000, said, said);
        QVERIFY(recorder.flush(10000));
        QTRY_COMPARE(told, QList<bool>{true}); // told on this thread, once
        QVERIFY(!reason.isEmpty());
        const int lost = recorder.linesLost();
        QVERIFY(lost > 0);
        // Short lines too, which could fit in the last of the room: they wait for real room.
        for (const int end = k + 20; k < end; ++k) {
            recorder.sentence(k, start + k * 1000, start + k * 1000, said, said);
            recorder.shown(k, u("English"), u("Amen."), start + k * 1000 + 500);
        }
        QVERIFY(recorder.flush(10000));
        QCOMPARE(recorder.linesLost(), lost + 40);
        QFile file(recorder.path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith('\n'));
        file.close();
        const SessionRecord full = SessionRecord::read(recorder.path());
        QCOMPARE(full.unreadLines, 0);
        QVERIFY(full.sentences.size() > 5);
        QCOMPARE(int(full.sentences.size()), 1000 - lost);
        for (size_t i = 0; i < full.sentences.size(); ++i) // the first that fitted, in order
            QCOMPARE(full.sentences[i].number, int(i));

        QVERIFY(QFile::remove(filler.fileName()));
        recorder.sentence(k, start + k * 1000, start + k * 1000, u("Amén."), u("Amén."));
        recorder.shown(k, u("English"), u("Amen."), start + k * 1000 + 500);
        const QString path = recorder.path();
        recorder.end(start + k * 1000 + 2000);
        QTRY_COMPARE(told, (QList<bool>{true, false}));
        const SessionRecord back = SessionRecord::read(path);
        QCOMPARE(back.unreadLines, 0);
        QCOMPARE(back.sentences.back().number, k);
        QCOMPARE(back.sentences.back().languages.value(u("English")).text, u("Amen."));
        QCOMPARE(back.endedMs, start + k * 1000 + 2000);
    }

    // Lines handed over from this thread as fast as it goes reach the file whole, in the order handed, each
    // once, while the writer's thread syncs them in batches; the record is whole the moment it ends.
    void linesInOrder_data()
    {
        QTest::addColumn<int>("sentences");
        QTest::addColumn<int>("languages");
        QTest::newRow("one sentence") << 1 << 1;
        // As many lines as the writer keeps waiting, less the end's: none may be lost however slow the disk.
        QTest::newRow("ten languages, a long run at once") << int((SessionRecorder::mostWaiting - 1) / 11) << 10;
    }
    void linesInOrder()
    {
        QFETCH(int, sentences);
        QFETCH(int, languages);
        QTemporaryDir folder;
        QStringList names;
        for (int l = 0; l < languages; ++l)
            names << u("Language %1").arg(l);
        SessionRecorder recorder;
        const qint64 start = 1'800'000'000'000;
        QVERIFY(recorder.open(folder.path(), {start, u("es"), names, u("1"), u("m"), false, {}}));
        QStringList handed{u("run")};
        for (int k = 0; k < sentences; ++k) {
            recorder.sentence(k, start + k, start + k, u("frase %1").arg(k), u("Frase %1.").arg(k));
            handed << u("sentence %1").arg(k);
            for (int l = 0; l < languages; ++l) {
                recorder.shown(k, names.at(l), u("%1: %2").arg(l).arg(k), start + k);
                handed << u("shown %1 %2").arg(k).arg(names.at(l));
            }
        }
        const QString path = recorder.path();
        recorder.end(start + sentences);
        handed << u("end");
        QVERIFY(!recorder.isOpen());
        QCOMPARE(recorder.linesLost(), 0);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList written;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QJsonParseError error{};
            const QJsonObject o = QJsonDocument::fromJson(line, &error).object();
            QCOMPARE(error.error, QJsonParseError::NoError);
            const QString type = o.value(u("type")).toString();
            written << (type == u("sentence") ? u("sentence %1").arg(o.value(u("n")).toInt())
                        : type == u("shown")
                            ? u("shown %1 %2").arg(o.value(u("n")).toInt()).arg(o.value(u("language")).toString())
                            : type);
        }
        QCOMPARE(written, handed);
        const SessionRecord back = SessionRecord::read(path);
        QCOMPARE(int(back.sentences.size()), sentences);
        QCOMPARE(back.sentences.back().languages.value(names.last()).text,
                 u("%1: %2").arg(languages - 1).arg(sentences - 1));
        QCOMPARE(back.endedMs, start + sentences);
    }

    // A line reaches the file without waiting for a later one or the end: a crash then loses no more than
    // what was being said.
    void noLineWaitsForTheNext()
    {
        QTemporaryDir folder;
        SessionRecorder recorder;
        const qint64 start = 1'800'000'000'000;
        QVERIFY(recorder.open(folder.path(), {start, u("es"), {u("English")}, u("1"), u("m"), false, {}}));
        const auto lines = [&] {
            QFile file(recorder.path());
            return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : -1;
        };
        QTRY_COMPARE(lines(), 1); // the run line
        for (int k = 0; k < 3; ++k) {
            recorder.sentence(k, start + k, start + k, u("frase"), u("Frase."));
            recorder.shown(k, u("English"), u("Sentence."), start + k);
            QTRY_COMPARE(lines(), 1 + 2 * (k + 1));
            QVERIFY(recorder.isOpen());
        }
        QCOMPARE(SessionRecord::read(recorder.path()).sentences.size(), size_t(3));
    }

    // A run that could not even write its first line has no record: the caller is told why.
    void noRoomAtAll()
    {
        QTemporaryDir tmp;
        const QString disk = tmp.filePath(u("disk"));
        QVERIFY(QDir().mkpath(disk));
        if (!run(u("mount"), {u("-t"), u("tmpfs"), u("-o"), u("size=8k"), u("tmpfs"), disk}))
            QSKIP("cannot mount a small file system here");
        const auto unmount = qScopeGuard([disk] { run(u("umount"), {disk}); });
        QVERIFY(QDir().mkpath(disk + u("/sesiones")));
        QFile filler(disk + u("/filler"));
        QVERIFY(filler.open(QIODevice::WriteOnly));
        while (filler.write(QByteArray(4096, 'x')) == 4096) {
        }
        filler.close();
        SessionRecorder recorder;
        QString problem;
        QVERIFY(!recorder.open(disk + u("/sesiones"), {1'800'000'000'000, u("es"), {u("English")}, {}, {}, false, {}},
                               &problem));
        QVERIFY(!problem.isEmpty());
        QVERIFY(!recorder.isOpen());
        QVERIFY(SessionRecord::inFolder(disk + u("/sesiones")).isEmpty());
    }

    // A hand-made record naming thousands of languages, some hostile, exports at most the program's own
    // number of them, into files of safe names inside its folder, and says how many were left out.
    void handMadeLanguages_data()
    {
        QTest::addColumn<bool>("inFirstRunLine");
        QTest::addColumn<int>("files");
        QTest::addColumn<int>("dropped");
        // The original and the run's English; the second run line is not the record's.
        QTest::newRow("second run line") << false << 1 + 2 * 2 << 0;
        QTest::newRow("first run line") << true << 1 + 2 * (SessionRecord::mostLanguages + 1) << 3002 - 10;
    }
    void handMadeLanguages()
    {
        QFETCH(bool, inFirstRunLine);
        QFETCH(int, files);
        QFETCH(int, dropped);
        QTemporaryDir folder;
        QJsonArray many{u("../../../escaped"), u("a/b\\c"), u(".."), u("Eng\x01lish\x1b[31m")};
        for (int k = many.size(); k < 3002; ++k)
            many.append(u("Language %1").arg(k));
        const QJsonObject runLine{
            {u("type"), u("run")}, {u("started"), qint64(1'800'000'000'000)}, {u("languages"), many}};
        QByteArray text;
        if (inFirstRunLine)
            text += QJsonDocument(runLine).toJson(QJsonDocument::Compact) + '\n';
        else
            text += R"({"type":"run","started":1800000000000,"languages":["English"]})"
                    "\n" +
                    QJsonDocument(runLine).toJson(QJsonDocument::Compact) + '\n';
        text += QByteArray(R"({"type":"sentence","n":1,"heard":")") + QByteArray(3 << 20, 'a') + "\"}\n"; // too long
        text += R"({"type":"sentence","n":0,"at":1800000002000,"heard":"amén","corrected":"Amén."})"
                "\n"
                R"({"type":"shown","n":0,"language":"../../../escaped","text":"Amen.","at":1800000003000})"
                "\n";
        const QString path = folder.filePath(u("2027-01-01_10-00-00.jsonl"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(text);
        out.close();

        const SessionRecord record = SessionRecord::read(path);
        QVERIFY(record.languages.size() <= SessionRecord::mostLanguages);
        QCOMPARE(record.droppedLanguages, dropped);
        QCOMPARE(record.unreadLines, inFirstRunLine ? 1 : 2);
        QCOMPARE(record.sentences.size(), size_t(1));
        const transcripts::Exported done = transcripts::exportRecord(path, transcripts::Layout::SentenceBySentence);
        QCOMPARE(int(done.outcome), int(transcripts::Exported::Outcome::Done));
        QCOMPARE(done.droppedLanguages, dropped);
        QCOMPARE(filesIn(done.folder), [&] {
            QStringList sorted = done.files;
            sorted.sort();
            return sorted;
        }());
        QCOMPARE(done.files.size(), files);
        QCOMPARE(filesIn(folder.path()), QStringList{u("2027-01-01_10-00-00.jsonl")}); // nothing escaped
        const QRegularExpression safe(
            u("^2027-01-01_10-00-00(\\.[\\p{L}\\p{M}\\p{N}]+(-[\\p{L}\\p{M}\\p{N}]+)*)?\\.(txt|srt|vtt)$"));
        for (const QString& name : done.files)
            QVERIFY2(safe.match(name).hasMatch(), qPrintable(name));
        if (inFirstRunLine) {
            QFile escaped(done.folder + u("/2027-01-01_10-00-00.escaped.srt"));
            QVERIFY(escaped.open(QIODevice::ReadOnly));
            QVERIFY(escaped.readAll().contains("Amen."));
        }
    }

    // A record edited by hand reads as its words: a byte that is not UTF-8 costs that character, not its line;
    // control and direction-turning characters never reach an export; lines ended by CR alone are lines.
    void handEditedText_data()
    {
        QTest::addColumn<QByteArray>("end");
        QTest::newRow("LF") << QByteArray("\n");
        QTest::newRow("CR LF") << QByteArray("\r\n");
        QTest::newRow("CR") << QByteArray("\r");
    }
    void handEditedText()
    {
        QFETCH(QByteArray, end);
        QTemporaryDir folder;
        const QString path = folder.filePath(u("2027-01-02_10-00-00.jsonl"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        const QList<QByteArray> lines{
            "{\"type\":\"run\",\"started\":1800000000000,\"languages\":[\"English\"]}",
            QByteArray("{\"type\":\"sentence\",\"n\":0,\"at\":1800000002000,\"heard\":\"caf\xe9\",") +
                "\"corrected\":\"Caf\xc3\xa9.\"}",
            QByteArray("{\"type\":\"shown\",\"n\":0,\"language\":\"English\",") +
                "\"text\":\"Red\\u001b[31m fire \\u202Eevil\",\"at\":1}",
            "{\"type\":\"sentence\",\"n\":1,\"at\":1800000004000,\"heard\":\"uno\",\"corrected\":\"Uno.\"}",
            "{\"type\":\"shown\",\"n\":1,\"language\":\"English\",\"text\":\"One.\",\"at\":1800000005000}",
            "{\"type\":\"correction\",\"n\":1,\"language\":\"English\",\"text\":\"One\\u0007\\u2066!\\u2069\"}"};
        for (const QByteArray& line : lines)
            out.write(line + end);
        out.close();
        const SessionRecord record = SessionRecord::read(path);
        QCOMPARE(record.unreadLines, 0);
        QCOMPARE(record.sentences.size(), size_t(2));
        QCOMPARE(record.sentences[0].heard, QString(u("caf") + QChar(QChar::ReplacementCharacter)));
        QCOMPARE(record.sentences[0].corrected, u("Café."));
        QCOMPARE(record.sentences[0].languages.value(u("English")).text, u("Red [31m fire evil"));
        QCOMPARE(record.sentences[1].languages.value(u("English")).text, u("One !"));
        const transcripts::Exported done = transcripts::exportRecord(path, transcripts::Layout::SentenceBySentence);
        QCOMPARE(int(done.outcome), int(transcripts::Exported::Outcome::Done));
        for (const QString& name : done.files) {
            QFile file(done.folder + u("/") + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (const QChar c : text)
                QVERIFY2((c.category() != QChar::Other_Control || c == u'\n') && c != QChar(0x202E) &&
                             c != QChar(0x2066),
                         qPrintable(name));
            QVERIFY2(text.contains(u("fire evil")) || name.contains(u("Original")) || !name.contains(u("english")),
                     qPrintable(name));
        }
    }

    // A line reads the same through the record's own quick reader as through QJsonDocument, and the lines the
    // program writes (and plain hand edits of them) never need QJsonDocument.
    void recordLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("quick"); // read without QJsonDocument
        QTest::newRow("run") << QByteArray(
                                    "{\"file\":\"a.wav\",\"languages\":[\"English\",\"Français\"],\"mode\":\"1\","
                                    "\"models\":\"m\",\"rehearsal\":true,\"speaks\":\"es\",\"started\":1800000000000,"
                                    "\"type\":\"run\",\"version\":1}")
                             << true;
        QTest::newRow("sentence")
            << QByteArray("{\"at\":1800000005483,\"corrected\":\"Buenos días.\",\"heard\":\"buenos "
                          "días\",\"n\":0,\"speech_end\":1800000004783,\"type\":\"sentence\",\"typed\":true}")
            << true;
        QTest::newRow("escapes")
            << QByteArray("{\"n\":1,\"type\":\"shown\",\"text\":\"\\\"Ven\\\" \\\\ \\/ \\u001b[31m \\u202Eevil "
                          "\\ud83d\\ude4f \\ud800 \\t\\n\",\"language\":\"English\"}")
            << true;
        QTest::newRow("spaced by hand") << QByteArray("\t{ \"type\" : \"retract\" , \"n\" : -0 }  ") << true;
        QTest::newRow("key twice") << QByteArray(
                                          "{\"type\":\"shown\",\"n\":1,\"n\":\"two\",\"text\":\"a\",\"text\":\"b\"}")
                                   << true;
        QTest::newRow("controls and spaces") << QByteArray("{\"type\":\"shown\",\"text\":\"  a\x01  b\x7f \"}") << true;
        QTest::newRow("byte order mark at a text's start")
            << QByteArray("{\"type\":\"sentence\",\"heard\":\"\xef\xbb\xbf"
                          "a\",\"corrected\":\"\xef\xbb\xbf"
                          "b\\n\"}")
            << true;
        QTest::newRow("byte order mark at the line's start") << QByteArray("\xef\xbb\xbf{\"type\":\"end\"}") << false;
        QTest::newRow("fraction") << QByteArray("{\"type\":\"shown\",\"n\":1.0,\"at\":1.8e12}") << false;
        QTest::newRow("big number") << QByteArray("{\"type\":\"shown\",\"n\":12345678901234567890}") << false;
        QTest::newRow("nested") << QByteArray("{\"type\":\"end\",\"x\":[1,{\"y\":null}]}") << false;
        QTest::newRow("other escape") << QByteArray("{\"type\":\"shown\",\"text\":\"\\x\"}") << false;
        QTest::newRow("torn") << QByteArray("{\"type\":\"shown\",\"n\":2,\"language\":\"Eng") << false;
        QTest::newRow("not an object") << QByteArray("[\"type\",\"run\"]") << false;
        QTest::newRow("garbage after") << QByteArray("{\"type\":\"end\"} x") << false;
        QTest::newRow("language again after a text")
            << QByteArray("{\"language\":\"Korean\",\"text\":\"a\",\"language\":\"English\",\"type\":\"shown\"}")
            << true;
        QTest::newRow("text before its language")
            << QByteArray("{\"text\":\"a\",\"language\":\"English\",\"type\":\"shown\"}") << true;
        QTest::newRow("escapes in a text not needed")
            << QByteArray("{\"language\":\"Korean\",\"text\":\"\\\"a\\\\\",\"type\":\"shown\"}") << true;
        QTest::newRow("other escape in a text not needed")
            << QByteArray("{\"language\":\"Korean\",\"text\":\"\\x\",\"type\":\"shown\"}") << false;
    }
    void recordLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, quick);
        RecordLine read;
        RecordLine byQt;
        const bool readable = RecordLine::read(line, &read);
        QCOMPARE(readable, RecordLine::readByQt(line, &byQt) && byQt.type != RecordLine::Type::None);
        RecordLine quickly;
        QCOMPARE(RecordLine::readQuickly(line, &quickly), quick);
        if (!readable)
            return;
        QCOMPARE(int(read.type), int(byQt.type));
        QCOMPARE(read.number, byQt.number);
        QCOMPARE(read.at, byQt.at);
        QCOMPARE(read.started, byQt.started);
        QCOMPARE(read.speechEnd, byQt.speechEnd);
        QCOMPARE(read.heard, byQt.heard);
        QCOMPARE(read.corrected, byQt.corrected);
        QCOMPARE(read.text, byQt.text);
        QCOMPARE(read.language, byQt.language);
        QCOMPARE(read.languages, byQt.languages);
        QCOMPARE(read.file, byQt.file);
        QCOMPARE(read.typed, byQt.typed);
        QCOMPARE(read.rehearsal, byQt.rehearsal);
        // Read for English alone: the same but for what the service heard and other languages' texts.
        const QStringList english{u("English")};
        RecordLine forEnglish;
        QCOMPARE(RecordLine::read(line, &forEnglish, {false, &english}), readable);
        QCOMPARE(forEnglish.language, read.language);
        QCOMPARE(forEnglish.corrected, read.corrected);
        QCOMPARE(forEnglish.number, read.number);
        QCOMPARE(int(forEnglish.type), int(read.type));
        if (read.language == u("English"))
            QCOMPARE(forEnglish.text, read.text);
    }

    // A record's lines read on threads, each a piece of the file at a time, make the same sentences as read on
    // the reader's own thread, wherever the pieces cut the lines: every kind of line end, empty and unreadable
    // lines, a line past the longest, a torn last line, the run named after a sentence, and edits at the end.
    void readOnThreads_data()
    {
        QTest::addColumn<QByteArrayList>("ends"); // taken in turn, a line each
        QTest::addColumn<int>("longLine");        // bytes of a line of a long text, 0 for none
        QTest::addColumn<bool>("runLate");
        QTest::addColumn<int>("torn"); // bytes cut from the end
        QTest::addColumn<QList<int>>("pieces");
        const QList<int> small{1, 2, 3, 5, 64, 4096};
        QTest::newRow("line feeds") << QByteArrayList{"\n"} << 0 << false << 0 << small;
        QTest::newRow("returns and line feeds") << QByteArrayList{"\r\n"} << 0 << false << 0 << small;
        QTest::newRow("returns") << QByteArrayList{"\r"} << 0 << false << 0 << small;
        QTest::newRow("mixed, empty lines")
            << QByteArrayList{"\n", "\r\n", "\r", "\n\n", "\r\r\n", "\r\n\r\n", "\n\r"} << 0 << false << 0 << small;
        QTest::newRow("a torn last line") << QByteArrayList{"\r\n"} << 0 << false << 9 << small;
        QTest::newRow("the run after a sentence") << QByteArrayList{"\n", "\r"} << 0 << true << 0 << small;
        QTest::newRow("a line past the longest") << QByteArrayList{"\r\n", "\n"} << int(RecordReader::longestLine) + 1
                                                 << false << 0 << QList<int>{4096, 100'000};
        QTest::newRow("the longest line")
            << QByteArrayList{"\r"} << int(RecordReader::longestLine) << false << 0 << QList<int>{4096, 100'000};
    }
    void readOnThreads()
    {
        QFETCH(QByteArrayList, ends);
        QFETCH(int, longLine);
        QFETCH(bool, runLate);
        QFETCH(int, torn);
        QFETCH(QList<int>, pieces);
        QByteArrayList lines;
        const QByteArray run = "{\"type\":\"run\",\"started\":1800000000000,\"languages\":[\"English\",\"Korean\"]}";
        if (!runLate)
            lines << run;
        for (int k = 0; k < 12; ++k) {
            const QByteArray n = QByteArray::number(k);
            const QByteArray at = QByteArray::number(1'800'000'000'000 + k * 2000);
            lines << "{\"type\":\"sentence\",\"n\":" + n + ",\"at\":" + at + ",\"heard\":\"frase " + n +
                         "\",\"corrected\":\"Frase \\\"" + n + "\\\".\"}";
            if (runLate && k == 0)
                lines << run;
            lines << "{\"type\":\"shown\",\"n\":" + n + ",\"language\":\"English\",\"text\":\"Sentence " + n +
                         " \u00e9\",\"at\":" + at + "}";
            if (k % 4 == 1)
                lines << "{\"type\":\"skipped\",\"n\":" + n + ",\"language\":\"Korean\",\"why\":\"slow\"}";
            else if (k >= 2)
                lines << "{\"type\":\"shown\",\"n\":" + QByteArray::number(k - 2) +
                             ",\"language\":\"Korean\",\"text\":\"\xeb\xac\xb8\xec\x9e\xa5 \xff" + n + "\"}";
            if (k == 5)
                lines << "not a line of ours"
                      << "   "
                      << "";
            if (k == 6 && longLine > 0)
                lines << "{\"type\":\"shown\",\"n\":6,\"language\":\"English\",\"text\":\"" +
                             QByteArray(longLine - 53, 'x') + "\"}";
        }
        lines << "{\"type\":\"correction\",\"n\":3,\"language\":\"Korean\",\"text\":\"Corrected\",\"run\":1}"
              << "{\"type\":\"retract\",\"n\":4}"
              << "{\"type\":\"retract\",\"n\":7}"
              << "{\"type\":\"correction\",\"n\":7,\"language\":\"Original\",\"text\":\"Back\"}"
              << "{\"type\":\"end\",\"at\":1800000100000}";
        QByteArray bytes;
        for (qsizetype k = 0; k < lines.size(); ++k)
            bytes += lines.at(k) + ends.at(k % ends.size());
        bytes.chop(torn);
        QTemporaryDir folder;
        const QString path = folder.filePath(u("2027-01-04_10-00-00.jsonl"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        out.close();
        const QStringList alone = readBack(path, 0, 0);
        QVERIFY(alone.size() > 10);
        for (const int threads : {1, 3})
            for (const int piece : pieces)
                QVERIFY2(readBack(path, threads, piece) == alone,
                         qPrintable(u("%1 threads, pieces of %2 bytes: %3 against %4")
                                        .arg(threads)
                                        .arg(piece)
                                        .arg(readBack(path, threads, piece).join(QLatin1Char('\n')),
                                             alone.join(QLatin1Char('\n')))));
    }

    // However many corrections a hand-edited record holds, reading it takes memory by its sentences, not by its
    // corrections' text.
    void manyCorrectionsBounded()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("the sanitizers keep freed memory on purpose");
#endif
        QTemporaryDir folder;
        const QString path = folder.filePath(u("2027-01-03_10-00-00.jsonl"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("{\"type\":\"run\",\"started\":1800000000000,\"languages\":[\"English\",\"French\"]}\n");
        const QByteArray text(200, 'c');
        for (int n = 0; n < 60'000; ++n)
            for (const char* language : {"English", "French", "Original"})
                out.write("{\"type\":\"correction\",\"n\":" + QByteArray::number(n) + ",\"language\":\"" + language +
                          "\",\"text\":\"" + text + "\",\"revision\":1,\"at\":1800000006000}\n");
        const qint64 size = out.size();
        out.close();
        const long before = residentKb();
        RecordReader reader;
        QVERIFY(reader.open(path));
        const long grown = residentKb() - before;
        QVERIFY2(grown < size / 1024 / 2, qPrintable(u("%1 KB for a record of %2 KB").arg(grown).arg(size / 1024)));
    }

    // However a hand-made record's lines are shaped, its lines read ahead on threads take a few megabytes, not
    // memory by how many lines a piece of the file holds.
    void linesOnThreadsBounded_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("count");
        QTest::newRow("unreadable") << QByteArray("x\n") << 2'000'000;
        QTest::newRow("a dozen bytes") << QByteArray("{\"type\":\"x\"}\n") << 300'000;
    }
    void linesOnThreadsBounded()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("the sanitizers keep freed memory on purpose");
#endif
        QFETCH(QByteArray, line);
        QFETCH(int, count);
        QTemporaryDir folder;
        const QString path = folder.filePath(u("2027-01-05_10-00-00.jsonl"));
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("{\"type\":\"run\",\"started\":1800000000000,\"languages\":[\"English\"]}\n");
        out.write(line.repeated(count));
        out.close();
        const long before = residentKb();
        RecordReader reader;
        reader.readOn(3);
        QVERIFY(reader.open(path));
        SessionRecord::Sentence sentence;
        while (reader.next(&sentence)) {
        }
        const long grown = residentKb() - before;
        QVERIFY2(grown < 32 * 1024, qPrintable(u("%1 KB").arg(grown)));
        QCOMPARE(reader.record().unreadLines, line.startsWith('x') ? count : 0);
    }

    // Names made safe for files: no separators, dots or control characters, bounded, never twice.
    void fileNames_data()
    {
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("plain") << QStringList{u("Original"), u("English"), u("Brazilian Portuguese")}
                               << QStringList{u("original"), u("english"), u("brazilian-portuguese")};
        QTest::newRow("not their own letters") << QStringList{u("Português"), u("한국어"), u("हिन्दी"), u("Ελληνικά")}
                                               << QStringList{u("português"), u("한국어"), u("हिन्दी"), u("ελληνικά")};
        QTest::newRow("paths") << QStringList{u("../../etc/passwd"), u("a\\b:c"), u(".."), u("/")}
                               << QStringList{u("etc-passwd"), u("a-b-c"), u("language"), u("language-2")};
        QTest::newRow("control characters") << QStringList{u("Eng\x01lish\x1b[31m\x7f"), u("Fr\u202Eench\n")}
                                            << QStringList{u("eng-lish-31m"), u("fr-ench")};
        QTest::newRow("clashes") << QStringList{u("English"), u("english"), u("ENGLISH "), u("english-2")}
                                 << QStringList{u("english"), u("english-2"), u("english-3"), u("english-2-2")};
        QTest::newRow("long") << QStringList{QString(300, u'x'), u("uno dos ") + QString(50, u'y')}
                              << QStringList{QString(transcripts::fileNameChars, u'x'),
                                             u("uno-dos-") + QString(transcripts::fileNameChars - 8, u'y')};
    }
    void fileNames()
    {
        QFETCH(QStringList, languages);
        QTEST(transcripts::fileNames(languages), "names");
    }

    // The export reads a line at a time and writes as it goes: what it writes is what the whole record gives,
    // in both layouts, with translations that come sentences late.
    void streamedExport_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("sentence by sentence") << int(transcripts::Layout::SentenceBySentence);
        QTest::newRow("one language after another") << int(transcripts::Layout::OneLanguageAfterAnother);
    }
    void streamedExport()
    {
        QFETCH(int, layout);
        QTemporaryDir folder;
        SessionRecorder recorder;
        const qint64 start = 1'800'000'000'000;
        QVERIFY(recorder.open(folder.path(), {start, u("es"), {u("English"), u("Korean")}, {}, {}, false, {}}));
        const int sentences = 40;
        for (int k = 0; k < sentences + 3; ++k) {
            if (k < sentences)
                recorder.sentence(k, start + k * 2000 + 300, start + k * 2000, u("frase %1").arg(k),
                                  u("Frase %1.").arg(k));
            if (k < sentences)
                recorder.shown(k, u("English"), u("Sentence %1.").arg(k), start + k * 2000 + 900);
            if (k >= 3 && k % 7 != 0) // Korean three sentences behind, and passing over some
                recorder.shown(k - 3, u("Korean"), u("문장 %1.").arg(k - 3), start + k * 2000 + 1500);
            else if (k >= 3)
                recorder.skipped(k - 3, u("Korean"), u("slow"), start + k * 2000 + 1500);
        }
        const QString path = recorder.path();
        recorder.end(start + sentences * 2000);
        const SessionRecord whole = SessionRecord::read(path);
        QCOMPARE(whole.sentences.size(), size_t(sentences));
        QCOMPARE(whole.sentences[10].languages.value(u("Korean")).text, u("문장 10."));
        QCOMPARE(whole.sentences[4].languages.value(u("Korean")).skipped, u("slow"));

        QList<double> parts;
        const transcripts::Exported done =
            transcripts::exportRecord(path, transcripts::Layout(layout), [&parts](double part) {
                parts << part;
                return true;
            });
        QCOMPARE(int(done.outcome), int(transcripts::Exported::Outcome::Done));
        QVERIFY(!parts.isEmpty());
        QVERIFY(std::is_sorted(parts.begin(), parts.end()));
        QCOMPARE(parts.last(), 1.0);
        const auto contents = [&done](const QString& suffix) {
            QFile in(done.folder + u("/") + QFileInfo(done.folder).fileName() + suffix);
            return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
        };
        QCOMPARE(contents(u(".txt")), transcripts::plainText(whole, transcripts::Layout(layout)));
        for (const QString& language : {u("Original"), u("English"), u("Korean")}) {
            const std::vector<transcripts::Cue> cues = transcripts::cues(whole, language);
            QCOMPARE(contents(u(".") + language.toLower() + u(".srt")), transcripts::srt(cues));
            QCOMPARE(contents(u(".") + language.toLower() + u(".vtt")), transcripts::webVtt(cues));
        }
    }

    // However many threads make an export, its files are the same to the byte: a record with translations
    // that come late or not at all, corrections in several languages (the original's too), a sentence taken
    // back and one taken back and put back, a typed one, and texts that need escapes and wrapping.
    void exportOnThreads_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("sentence by sentence") << int(transcripts::Layout::SentenceBySentence);
        QTest::newRow("one language after another") << int(transcripts::Layout::OneLanguageAfterAnother);
    }
    void exportOnThreads()
    {
        QFETCH(int, layout);
        QTemporaryDir folder;
        SessionRecorder recorder;
        const qint64 start = 1'800'000'000'000;
        const QStringList languages{u("English"), u("Portuguese"), u("Korean"), u("Tok Pisin")};
        QVERIFY(recorder.open(folder.path(), {start, u("es"), languages, {}, {}, false, {}}));
        const int sentences = 60;
        for (int k = 0; k < sentences; ++k) {
            const qint64 end = start + k * 2500;
            const QString said = k % 9 == 4 ? u("Frase %1 <muy> larga & con palabras que no caben en una sola línea "
                                                "de subtítulos, ni en dos.")
                                                  .arg(k)
                                            : u("Frase %1.").arg(k);
            recorder.sentence(k, end + 300, end, said.toLower(), said, k == 7);
            for (qsizetype l = 0; l < languages.size() - 1; ++l)
                if (k % 11 == 3 && l == 1)
                    recorder.skipped(k, languages.at(l), u("slow"), end + 900);
                else
                    recorder.shown(k, languages.at(l), languages.at(l) + u(": ") + said, end + 900);
            if (k >= 5) // Tok Pisin five sentences behind
                recorder.shown(k - 5, languages.last(), u("TP %1").arg(k - 5), end + 1500);
        }
        recorder.correction(2, u("English"), u("Sentence two, corrected."), 1, start + 200'000);
        recorder.correction(2, u("Original"), u("Frase dos, corregida."), 1, start + 200'100);
        recorder.correction(30, u("Korean"), u("문장 30."), 1, start + 200'200);
        recorder.retraction(10, start + 200'300);
        recorder.retraction(11, start + 200'400);
        recorder.correction(11, u("Original"), u("Frase once, de vuelta."), 2, start + 200'500);
        const QString path = recorder.path();
        recorder.end(start + sentences * 2500);

        QMap<QString, QByteArray> alone;            // each file's bytes, made on one thread
        for (const int threads : {1, 2, 3, 9, 0}) { // 9: the writers' and the lines' threads, on any machine
            const transcripts::Exported done =
                transcripts::exportRecord(path, transcripts::Layout(layout), {}, {}, threads);
            QCOMPARE(int(done.outcome), int(transcripts::Exported::Outcome::Done));
            QCOMPARE(done.files.size(), 1 + 2 * (languages.size() + 1));
            QMap<QString, QByteArray> made;
            for (const QString& name : done.files) {
                QFile file(done.folder + u("/") + name);
                QVERIFY(file.open(QIODevice::ReadOnly));
                made.insert(name, file.readAll());
            }
            QVERIFY(QDir(done.folder).removeRecursively());
            if (threads == 1) {
                alone = made;
                continue;
            }
            for (auto file = made.cbegin(); file != made.cend(); ++file)
                QVERIFY2(file.value() == alone.value(file.key()),
                         qPrintable(u("%1 on %2 threads").arg(file.key()).arg(threads)));
        }
        const QString text = QString::fromUtf8(alone.value(QFileInfo(path).completeBaseName() + u(".txt")));
        QVERIFY(text.contains(u("Frase dos, corregida.")) && text.contains(u("Frase once, de vuelta.")));
        QVERIFY(!text.contains(u("Frase 10.")));
        QVERIFY(alone.value(QFileInfo(path).completeBaseName() + u(".korean.srt")).contains("문장 30."));
    }

    // An export stopped halfway, or one that cannot write, leaves no file behind and says why.
    void exportThatEndsEarly()
    {
        const QString path = writeRun();
        const QString folder = QFileInfo(path).absolutePath() + u("/") + QFileInfo(path).completeBaseName();
        QDir(folder).removeRecursively();
        const transcripts::Exported stopped =
            transcripts::exportRecord(path, transcripts::Layout::SentenceBySentence, [](double) { return false; });
        QCOMPARE(int(stopped.outcome), int(transcripts::Exported::Outcome::Stopped));
        QCOMPARE(filesIn(folder), QStringList{});

        QDir(folder).removeRecursively();
        QFile blocking(folder); // a file where the folder should be
        QVERIFY(blocking.open(QIODevice::WriteOnly));
        blocking.close();
        const transcripts::Exported blocked = transcripts::exportRecord(path, transcripts::Layout::SentenceBySentence);
        QCOMPARE(int(blocked.outcome), int(transcripts::Exported::Outcome::Unwritable));
        QVERIFY(!blocked.detail.isEmpty());
        QVERIFY(QFile::remove(folder));

        const transcripts::Exported missing =
            transcripts::exportRecord(dir.filePath(u("missing.jsonl")), transcripts::Layout::SentenceBySentence);
        QCOMPARE(int(missing.outcome), int(transcripts::Exported::Outcome::Unreadable));
        QVERIFY(!missing.detail.isEmpty());
    }

    // A rehearsal's record as a run writes it, its sentences timed by espeak-ng's own speech and translated into
    // three languages (a notice typed among them, a sentence Portuguese passed over): every subtitle file of the
    // export, read back by GStreamer, is read at most at 17 characters a second, each cue at least 1 s, in
    // spoken order without overlapping and with every word; the interface's words are only in the text's headers.
    void rehearsalSubtitlesReadable()
    {
        const auto restore = qScopeGuard([before = i18n::language()] { i18n::setLanguage(before); });
        i18n::setLanguage(u("es"));
        struct Said {
            const char* original;
            const char* english;
            const char* french;
            const char* portuguese;
        };
        const std::vector<Said> sermon{
            {"Buenos días, hermanos, y bienvenidos a la casa del Señor.",
             "Good morning, brothers and sisters, and welcome to the house of the Lord.",
             "Bonjour, frères et sœurs, et bienvenue dans la maison du Seigneur.",
             "Bom dia, irmãos, e bem-vindos à casa do Senhor."},
            {"Hoy vamos a hablar del amor de Dios.", "Today we are going to talk about the love of God.",
             "Aujourd'hui, nous allons parler de l'amour de Dieu.", "Hoje vamos falar sobre o amor de Deus."},
            {"Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito, para que todo aquel que en él "
             "cree no se pierda, mas tenga vida eterna.",
             "For God so loved the world that he gave his only begotten Son, that whoever believes in him should "
             "not perish but have eternal life.",
             "Car Dieu a tant aimé le monde qu'il a donné son Fils unique, afin que quiconque croit en lui ne "
             "périsse point, mais qu'il ait la vie éternelle.",
             "Porque Deus amou o mundo de tal maneira que deu o seu Filho unigênito, para que todo aquele que nele "
             "crê não pereça, mas tenha a vida eterna."},
            {"Amén.", "Amen.", "Amen.", "Amém."},
            {"Este amor no depende de lo que hacemos ni de lo que tenemos, ni de lo que otros piensan de nosotros "
             "cuando nos equivocamos o cuando fallamos una y otra vez.",
             "This love does not depend on what we do or on what we have, nor on what others think of us when we "
             "make mistakes or when we fail again and again.",
             "Cet amour ne dépend ni de ce que nous faisons ni de ce que nous avons, ni de ce que les autres pensent "
             "de nous quand nous nous trompons ou quand nous échouons encore et encore.",
             "Este amor não depende do que fazemos nem do que temos, nem do que os outros pensam de nós quando "
             "erramos ou quando falhamos uma e outra vez."},
            {"¿Lo creen ustedes?", "Do you believe it?", "Le croyez-vous ?", "Vocês creem nisso?"},
            {"El estacionamiento B está cerrado.", "Parking lot B is closed.", "Le parking B est fermé.",
             "O estacionamento B está fechado."}, // typed by the operator
            {"Dios nos amó primero, cuando todavía éramos pecadores.",
             "God loved us first, while we were still sinners.",
             "Dieu nous a aimés le premier, alors que nous étions encore pécheurs.",
             "Deus nos amou primeiro, quando ainda éramos pecadores."},
            {"Por eso podemos amar a nuestro prójimo, aun cuando es difícil.",
             "That is why we can love our neighbour, even when it is hard.",
             "C'est pourquoi nous pouvons aimer notre prochain, même quand c'est difficile.",
             "Por isso podemos amar o nosso próximo, mesmo quando é difícil."},
            {"Gloria a Dios.", "Glory to God.", "Gloire à Dieu.", "Glória a Deus."}, // Portuguese too slow
            {"Aleluya.", "Hallelujah.", "Alléluia.", "Aleluia."},
            {"Oremos juntos antes de cantar el próximo himno, y pidamos al Señor que nos dé un corazón agradecido "
             "para toda la semana que empieza.",
             "Let us pray together before we sing the next hymn, and let us ask the Lord to give us a grateful heart "
             "for the whole week that begins.",
             "Prions ensemble avant de chanter le prochain cantique, et demandons au Seigneur de nous donner un cœur "
             "reconnaissant pour toute la semaine qui commence.",
             "Oremos juntos antes de cantar o próximo hino, e peçamos ao Senhor que nos dê um coração agradecido "
             "para toda a semana que começa."},
            {"Amén.", "Amen.", "Amen.", "Amém."}};
        const int typed = 6;
        const int passedOver = 9;
        const QStringList languages{u("English"), u("French"), u("Portuguese")};
        QTemporaryDir folder;
        SessionRecorder recorder;
        const qint64 start = 1'800'000'000'000;
        QVERIFY(recorder.open(folder.path(), {start, u("es"), languages, u("1"), u("m"), true, u("sermon.wav")}));
        qint64 spoken = start + 1000; // where the speech so far ends
        for (int k = 0; k < int(sermon.size()); ++k) {
            const QStringList texts{QString::fromUtf8(sermon[size_t(k)].english),
                                    QString::fromUtf8(sermon[size_t(k)].french),
                                    QString::fromUtf8(sermon[size_t(k)].portuguese)};
            const QString original = QString::fromUtf8(sermon[size_t(k)].original);
            qint64 end = spoken + 400; // typed while the preacher goes on
            if (k != typed) {
                const QString wav = folder.filePath(u("%1.wav").arg(k));
                QVERIFY(run(u("espeak-ng"), {u("-v"), u("es"), u("-w"), wav, original}));
                QProcess soxi;
                soxi.start(u("soxi"), {u("-D"), wav});
                QVERIFY(soxi.waitForFinished(10000));
                const double seconds = soxi.readAllStandardOutput().trimmed().toDouble();
                QVERIFY(seconds > 0.3);
                end = spoken += qint64(seconds * 1000);
            }
            recorder.sentence(k, end + 700, end, original.toLower(), original, k == typed);
            for (qsizetype i = 0; i < languages.size(); ++i) {
                if (k == passedOver && languages.at(i) == u("Portuguese"))
                    recorder.skipped(k, languages.at(i), u("slow"), end + 3000);
                else
                    recorder.shown(k, languages.at(i), texts.at(i), end + 1500 + 100 * i);
            }
        }
        const QString path = recorder.path();
        recorder.end(spoken + 5000);
        const transcripts::Exported done = transcripts::exportRecord(path, transcripts::Layout::SentenceBySentence);
        QCOMPARE(int(done.outcome), int(transcripts::Exported::Outcome::Done));
        const QString stem = done.folder + u("/") + QFileInfo(path).completeBaseName();
        QFile text(stem + u(".txt"));
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QString plain = QString::fromUtf8(text.readAll());
        QVERIFY2(plain.contains(u("Portugués: (omitida: lenta)")), qPrintable(plain));

        const QStringList names{u("original"), u("english"), u("french"), u("portuguese")};
        for (qsizetype language = 0; language < names.size(); ++language) {
            QStringList said;
            for (int k = 0; k < int(sermon.size()); ++k) {
                const Said& s = sermon[size_t(k)];
                if (!(language == 3 && k == passedOver))
                    said << QString::fromUtf8(language == 0   ? s.original
                                              : language == 1 ? s.english
                                              : language == 2 ? s.french
                                                              : s.portuguese);
            }
            for (const QString& suffix : {u(".srt"), u(".vtt")}) {
                const QString file = stem + u(".") + names.at(language) + suffix;
                const QList<ParsedCue> cues = parsed(file);
                QVERIFY2(!cues.isEmpty(), qPrintable(file));
                QStringList shown;
                qint64 before = 0;
                double fastest = 0;
                for (const ParsedCue& cue : cues) {
                    const qint64 lasts = cue.endMs - cue.startMs;
                    const double rate = double(cue.text.size()) * 1000.0 / double(lasts);
                    fastest = std::max(fastest, rate);
                    QVERIFY2(lasts >= 1000, qPrintable(cue.text));
                    QVERIFY2(rate <= 17.0, qPrintable(u("%1 cps: %2").arg(rate).arg(cue.text)));
                    QVERIFY2(cue.startMs >= before, qPrintable(cue.text));
                    QVERIFY2(!cue.text.contains(u("omitida")), qPrintable(cue.text));
                    before = cue.endMs;
                    shown << QString(cue.text).replace(u'\n', u' ');
                }
                QCOMPARE(shown.join(u' '), said.join(u' '));
                qInfo("%s: %lld cues, at most %.1f characters a second", qPrintable(QFileInfo(file).fileName()),
                      qlonglong(cues.size()), fastest);
            }
        }
    }

    // Cues from the estimated start of their speech, read at most at the rate given and shown at least the
    // shortest time, never over one another, a cue that holds less than its sentence always more than a word; a
    // sentence too fast to read joins the next in one cue or makes it wait.
    void cueTiming_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<qint64>>("ends");   // of each sentence's speech, from the run's start
        QTest::addColumn<bool>("speechEnds");      // recorded; else the sentence was heard then
        QTest::addColumn<int>("typed");            // the sentence the operator typed; -1 for none
        QTest::addColumn<double>("rate");          // characters a second
        QTest::addColumn<bool>("readable");        // every cue at most at that rate
        QTest::addColumn<QList<qint64>>("starts"); // each sentence's first cue
        const QString psalm = u("Cuando pasamos por el valle de sombra de muerte no tememos ningún mal, porque sabemos "
                                "que él está con nosotros, y su vara y su cayado nos infunden aliento para seguir "
                                "adelante cada día de la semana."); // 198 characters, 13.2 s to say
        QTest::newRow("long sentence") << QStringList{psalm, u("Amén.")} << QList<qint64>{20'000, 20'500} << true << -1
                                       << 17.0 << true << QList<qint64>{6800, 20'167};
        // Its 16.3 s of reading do not fit between its speech's start and the next: it starts earlier.
        QTest::newRow("slower readers") << QStringList{psalm, u("Amén.")} << QList<qint64>{20'000, 20'500} << true << -1
                                        << 12.0 << true << QList<qint64>{3833, 20'167};
        // The short one takes its second before the next starts.
        QTest::newRow("short sentence close before another")
            << QStringList{u("Amén."), u("Oremos ahora por los enfermos de la congregación.")}
            << QList<qint64>{2000, 4000} << true << -1 << 17.0 << true << QList<qint64>{1000, 2000};
        QTest::newRow("last word alone")
            << QStringList{u("Porque bueno es el Señor y para siempre es su misericordia, y su fidelidad jamás nos "
                             "faltará.")}
            << QList<qint64>{15'000} << true << -1 << 17.0 << true << QList<qint64>{8800};
        QTest::newRow("no speech end") << QStringList{u("Leamos juntos el salmo veintitrés."),
                                                      u("El Señor es mi pastor, nada me faltará.")}
                                       << QList<qint64>{4000, 9000} << false << -1 << 17.0 << true
                                       << QList<qint64>{1734, 6400};
        // Said faster than it can be read: the middle one as early as the first allows, and the last joins its
        // last cue.
        QTest::newRow("too fast to read")
            << QStringList{u("Hermanos."),
                           u("Hermanos, la gracia que recibimos no depende de lo que hacemos, sino de lo que él "
                             "hizo en la cruz."),
                           u("Amén.")}
            << QList<qint64>{1000, 3000, 3500} << true << -1 << 17.0 << true << QList<qint64>{0, 1000, 6810};
        // Too long to join: the next waits for it.
        QTest::newRow("too fast to join")
            << QStringList{u("Hermanos, la gracia que recibimos no depende de lo que hacemos."),
                           u("Depende de lo que él hizo en la cruz por nosotros, una vez y para siempre.")}
            << QList<qint64>{3000, 4500} << true << -1 << 17.0 << true << QList<qint64>{0, 3706};
        // Faster than anyone reads for longer than the cues may fall behind: they fall that far, then read faster.
        const QStringList fast(8, u("Y el Señor dijo a su pueblo que no temiera, porque él estaba con ellos."));
        QTest::newRow("faster than reading for long")
            << fast << QList<qint64>{4700, 6700, 8700, 10'700, 12'700, 14'700, 16'700, 18'700} << true << -1 << 17.0
            << false << QList<qint64>{0, 4700, 8877, 13'054, 17'231, 19'700, 21'700, 23'700};
        // A notice typed just before the next sentence shows as long as it takes to read, earlier where the cue
        // before leaves room.
        QTest::newRow("typed notice")
            << QStringList{u("Oremos."), u("El estacionamiento B está cerrado."),
                           u("Padre nuestro que estás en los cielos, santificado sea tu nombre, venga tu reino.")}
            << QList<qint64>{2000, 10'000, 11'000} << true << 1 << 17.0 << true << QList<qint64>{1534, 8534, 10'534};
    }
    void cueTiming()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<qint64>, ends);
        QFETCH(bool, speechEnds);
        QFETCH(int, typed);
        QFETCH(double, rate);
        QFETCH(bool, readable);
        SessionRecord record;
        record.startedMs = 1'800'000'000'000;
        for (qsizetype k = 0; k < texts.size(); ++k) {
            SessionRecord::Sentence sentence;
            sentence.number = int(k);
            sentence.corrected = texts.at(k);
            sentence.heardMs = record.startedMs + ends.at(k) + (speechEnds ? 300 : 0);
            sentence.speechEndMs = speechEnds ? record.startedMs + ends.at(k) : 0;
            sentence.typed = k == typed;
            record.sentences.push_back(sentence);
        }
        transcripts::CueTiming timing;
        timing.charactersPerSecond = rate;
        QList<qint64> starts;
        QString sofar; // the sentence being shown, as far as it has been
        qsizetype sentence = 0;
        qint64 shown = 0;
        for (const transcripts::Cue& cue : transcripts::cues(record, u("Original"), timing)) {
            const qint64 lasts = cue.endMs - cue.startMs;
            const double reading = std::ceil(double(cue.text.size()) * 1000 / rate);
            QVERIFY2(cue.startMs >= shown, qPrintable(cue.text));
            QVERIFY2(lasts >= timing.shortestCueMs, qPrintable(cue.text));
            QVERIFY2(double(lasts) <= std::max(reading, double(transcripts::longestCueMs)), qPrintable(cue.text));
            QVERIFY2(!readable || double(lasts) >= reading, qPrintable(cue.text));
            QVERIFY(cue.text.count(u'\n') < transcripts::cueLines);
            // The sentences this cue ends, then the start of the one it leaves unfinished.
            QString text = QString(cue.text).replace(u'\n', u' ');
            QVERIFY2(texts.contains(text) || text.contains(u' '), qPrintable(text));
            while (!text.isEmpty()) {
                QVERIFY2(sentence < texts.size(), qPrintable(text));
                if (sofar.isEmpty())
                    starts << cue.startMs;
                const QString rest = texts.at(sentence).mid(sofar.isEmpty() ? 0 : sofar.size() + 1);
                if (text == rest || text.startsWith(rest + u(" "))) {
                    text = text.mid(rest.size() + 1);
                    ++sentence;
                    sofar.clear();
                } else {
                    QVERIFY2(rest.startsWith(text + u(" ")), qPrintable(text));
                    sofar += (sofar.isEmpty() ? QString() : u(" ")) + text;
                    text.clear();
                }
            }
            shown = cue.endMs;
        }
        QCOMPARE(sentence, texts.size()); // every word shown, in order
        for (qsizetype k = 0; k < texts.size(); ++k)
            QVERIFY2(starts.at(k) <= ends.at(k) + timing.mostBehindMs, qPrintable(texts.at(k)));
        QTEST(starts, "starts");
    }

    void wrapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("short") << u("Amén.") << QStringList{u("Amén.")};
        QTest::newRow("spaces and line feeds") << u("  a\n\tb  ") << QStringList{u("a b")};
        QTest::newRow("at the width") << QString(42, u'x') << QStringList{QString(42, u'x')};
        QTest::newRow("a word too long") << QString(50, u'y') << QStringList{QString(42, u'y'), QString(8, u'y')};
        QTest::newRow("even lines") << u("uno dos tres cuatro cinco seis siete ocho nueve diez once")
                                    << QStringList{u("uno dos tres cuatro cinco seis"),
                                                   u("siete ocho nueve diez once")};
        QTest::newRow("no lone last word")
            << u("Porque bueno es el Señor y para siempre es su misericordia, y su fidelidad jamás nos faltará.")
            << QStringList{u("Porque bueno es el Señor y para"), u("siempre es su misericordia,"),
                           u("y su fidelidad jamás nos faltará.")};
    }
    void wrapping()
    {
        QFETCH(QString, text);
        QTEST(transcripts::wrap(text), "lines");
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "TestRecords.moc"
