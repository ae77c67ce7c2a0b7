#include "records/SessionRecord.h"
#include "records/Transcripts.h"
#include "tests/support/Support.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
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

} // namespace

// Session records as they are written and read back, and the transcripts and subtitles made from them.
class TestRecords : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // A run of three sentences in English and the original; the second skipped in English.
    QString writeRun(const QStringList& texts = {})
    {
        SessionRecorder recorder;
        const qint64 start = 1'800'000'000'000;
        if (!recorder.open(dir.path(), {start, u("es"), {u("English"), u("Original")}, u("1"), u("m"), false, {}}))
            return {};
        const QStringList said = texts.isEmpty() ? QStringList{u("Dios es fiel."), u("Amén."), u("Oremos.")} : texts;
        for (int k = 0; k < said.size(); ++k) {
            const qint64 end = start + 2000 + k * 3000;
            recorder.sentence(k, end + 300, end, said.at(k).toLower(), said.at(k));
            if (k == 1)
                recorder.skipped(k, u("English"), u("failed"), end + 900);
            else
                recorder.shown(k, u("English"), u("EN ") + said.at(k), end + 1200);
            recorder.shown(k, u("Original"), said.at(k), end + 310);
        }
        const QString path = recorder.path();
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
        const SessionRecord record = SessionRecord::read(writeRun(odd));
        const std::vector<transcripts::Cue> cues = transcripts::cues(record, u("Original"));
        QCOMPARE(cues.size(), size_t(6)); // the long sentence takes two cues
        QCOMPARE(cues[0].startMs, qint64(2000));
        QCOMPARE(cues[0].endMs, qint64(5000)); // until the next one starts
        QCOMPARE(cues[5].endMs, qint64(14'000 + transcripts::longestCueMs));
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

    void plainText()
    {
        const SessionRecord record = SessionRecord::read(writeRun());
        const QString bySentence = transcripts::plainText(record, transcripts::Layout::SentenceBySentence);
        QVERIFY2(bySentence.contains(u("[00:00:05]\n  Original: Amén.\n  English: (skipped: failed)\n")),
                 qPrintable(bySentence));
        const QString byLanguage = transcripts::plainText(record, transcripts::Layout::OneLanguageAfterAnother);
        QVERIFY2(byLanguage.contains(u("== Original ==\n[00:00:02] Dios es fiel.\n[00:00:05] Amén.\n")),
                 qPrintable(byLanguage));
        QVERIFY(byLanguage.indexOf(u("== English ==")) > byLanguage.indexOf(u("== Original ==")));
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

    void wrapping_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("short") << u("Amén.") << QStringList{u("Amén.")};
        QTest::newRow("spaces and line feeds") << u("  a\n\tb  ") << QStringList{u("a b")};
        QTest::newRow("at the width") << QString(42, u'x') << QStringList{QString(42, u'x')};
        QTest::newRow("a word too long") << QString(50, u'y') << QStringList{QString(42, u'y'), QString(8, u'y')};
        QTest::newRow("words") << u("uno dos tres cuatro cinco seis siete ocho nueve diez once")
                               << QStringList{u("uno dos tres cuatro cinco seis siete ocho"), u("nueve diez once")};
    }
    void wrapping()
    {
        QFETCH(QString, text);
        QTEST(transcripts::wrap(text), "lines");
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "TestRecords.moc"
