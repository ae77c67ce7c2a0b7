#include "pipeline/Glossary.h"
#include "pipeline/Noise.h"
#include "pipeline/Segmenter.h"
#include "platform/Clock.h"
#include "tests/support/Support.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace lumora;
using namespace lumora::test;

using lumora::Glossary;
using lumora::Segmenter;
using Rules = Glossary::Rules;

namespace {
// A segmenter that records what it emits.
struct Recorder {
    // Tests reach the segmenter directly to feed it. A segment lands in the list below only
    // through the handler set in the constructor, and a test may replace that handler.
    Segmenter s;
    QStringList emitted;
    Recorder(int mode = 1, const char* language = "es")
    {
        // The cast lets a test pass numbers outside the usual modes, as the limits table does with
        // 7 and -1.
        s.setMode(SegmentMode(mode), u(language));
        // The handler holds the address of this Recorder, so a Recorder has to stay where it was
        // built. A copy or move would leave the new object's segmenter writing to the old list.
        s.onEmit = [this](const QString& segment) { emitted.append(segment); };
    }
};

// Strips whitespace so that texts can be compared when only their spacing may differ. It works on
// UTF-16 units. A surrogate half is not a space, so both halves of an emoji are kept in order.
QString nonSpace(const QString& text)
{
    QString out;
    for (const QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}
} // namespace

// Sentence cutting, glossary corrections and the noise test.
class TestPipeline : public QObject {
    Q_OBJECT

    QString glossaryText;

    // Current time in milliseconds for the code under test. All tests run on the same object, so a
    // value set by one test is still there in the next. A test that checks a time must assign its
    // own first.
    qint64 nowMs = 1'000'000;

private Q_SLOTS:
    void initTestCase()
    {
        // Qt Test runs this once before the other tests. The lambda reads nowMs at each call, so a
        // later assignment moves the clock without installing it again.
        lumora::Clock::setForTesting([this] { return nowMs; });
    }

    // The expected form is lower case without accents, with runs of punctuation and spaces reduced
    // to one space and none at the ends. "Juan 3:16" gives "juan 3 16" because the colon separates
    // words and does not join the digits.
    void normalized_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("greeting") << u("¡Hola, Señor!") << u("hola senor");
        QTest::newRow("verse") << u("Juan 3:16") << u("juan 3 16");
        QTest::newRow("quotes") << u("Él dijo: «ven»") << u("el dijo ven");
        QTest::newRow("punctuation only") << u("¿¡...!?") << QString();
        // Characters outside the Basic Multilingual Plane are dropped even when they are letters,
        // like the mathematical A here.
        QTest::newRow("outside the BMP") << u("Amén 🙏 gloria 𝐀") << u("amen gloria");
        QTest::newRow("other scripts stay") << u("我们 ПРИВЕТ العربية") << u("我们 привет العربية");
        QTest::newRow("tabs and no-break spaces") << u("\tuno\u00a0\u00a0dos \n") << u("uno dos");
        // Half of a surrogate pair counts as a separator, so "a" and "b" come out as two words.
        QTest::newRow("lone surrogate") << (u("a") + QChar(0xD800) + u("b")) << u("a b");
        QTest::newRow("empty") << QString() << QString();
    }
    void normalized()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(lumora::normalized(text), expected);
    }

    // The expected number is the position just after the last sentence end, in UTF-16 units, or -1
    // if there is none. It can be used directly as the length of the part to cut. In "Uno. Dos.
    // tres" the second stop is at index 8, so the answer is 9.
    void lastSentenceEnd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("decimal") << u("Tenemos 3.5 millones de personas en la ciudad de la que hablamos hoy") << -1;
        QTest::newRow("no space after stop") << u("Dios es bueno.Siempre") << -1;
        // An ideographic stop ends a sentence without a following space, while the Latin stop in
        // the row above needs a space or the end of the text.
        QTest::newRow("ideographic needs no space") << u("我们今天在这里。感谢") << 8;
        QTest::newRow("fullwidth question") << u("你好吗？我很好") << 4;
        QTest::newRow("at end of text") << u("Fin.") << 4;
        QTest::newRow("last of several") << u("Uno. Dos. tres") << 9;
        QTest::newRow("run of marks") << u("¿Qué?! Sí") << 6;
        // Closing quotes and brackets after the stop belong to the sentence. Here the stop is at
        // index 9 and the quote at 10, so the cut falls at 11 and the next piece does not begin
        // with a stray quote.
        QTest::newRow("closing quote") << u("Dijo \"ven.\" Luego") << 11;
        QTest::newRow("closing guillemet") << u("Dijo «ven.» Luego") << 11;
        QTest::newRow("curly quote") << u("Dijo “ven.” y") << 11;
        QTest::newRow("parenthesis") << u("(Amén.) Sí") << 7;
        QTest::newRow("ellipsis") << u("Pues… bueno") << 5;
        QTest::newRow("arabic question mark") << u("هل أنت هنا؟ نعم") << 11;
        QTest::newRow("danda") << u("यह सच है। और") << 9;
        // The stop between 3 and 5 is a decimal point, but the one after 5 ends the text at index
        // 7, which gives 8.
        QTest::newRow("decimal then real end") << u("Son 3.5.") << 8;
        QTest::newRow("leading stop before digit") << u(".5 es poco") << -1;
        QTest::newRow("stop after a digit at end") << u("Capítulo 3.") << 11;
        QTest::newRow("unicode digits are decimals") << u("٣.٥ مليون") << -1;
        QTest::newRow("empty") << QString() << -1;
    }
    void lastSentenceEnd()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        // The cast is needed because QCOMPARE wants both sides to have the same type.
        QCOMPARE(lumora::lastSentenceEnd(text), qsizetype(expected));
    }

    // Builds 55 rows from five modes and eleven languages. The divisor shortens the limits for
    // scripts that say more per character, using integer division: mode 1 with "ja" gives 40 / 3 =
    // 13 and 80 / 3 = 26. The hard limit depends on the language alone and is listed directly.
    // Codes are matched in upper case and with a region suffix too.
    void limits_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("minChars");
        QTest::addColumn<int>("softMax");
        QTest::addColumn<int>("hardMax");
        const struct {
            const char* language;
            int divisor, hardMax;
        } groups[] = {{"", 1, 180},  {"es", 1, 180}, {"pt-BR", 1, 180}, {"ja", 3, 60}, {"ZH", 3, 60},   {"th", 3, 60},
                      {"ar", 2, 90}, {"fa", 2, 90},  {"ur", 2, 90},     {"he", 2, 90}, {"ko_KR", 2, 90}};
        // The last two rows hold values that are no known mode. They are expected to use the
        // limits of mode 1.
        const struct {
            int mode, minChars, softMax;
        } modes[] = {{0, 20, 50}, {1, 40, 80}, {2, 80, 120}, {7, 40, 80}, {-1, 40, 80}};
        for (const auto& m : modes)
            for (const auto& g : groups)
                QTest::addRow("mode %d %s", m.mode, g.language)
                    << m.mode << u(g.language) << m.minChars / g.divisor << m.softMax / g.divisor << g.hardMax;
    }
    void limits()
    {
        QFETCH(int, mode);
        QFETCH(QString, language);
        Segmenter s;
        s.setMode(SegmentMode(mode), language);
        // An unknown mode number is reported back unchanged, even though its limits are those of
        // mode 1.
        QCOMPARE(int(s.mode()), mode);
        // QTEST fetches the named column itself and compares it with the value, so the column type
        // must be exactly the type the getter returns.
        QTEST(s.minChars(), "minChars");
        QTEST(s.softMax(), "softMax");
        QTEST(s.hardMax(), "hardMax");
        // Both pause lengths stay the same for every mode and language in the table.
        QCOMPARE(s.endPauseMs(), 2000);
        QCOMPARE(s.maxPauseMs(), 4000);
    }

    // Each row gives the text before one cut, the segments expected from it and what must stay
    // behind. Together the rows show the order of choice: a sentence end past minChars, then a
    // comma past softMax, then a linking word, and beyond hardMax a space or a plain cut by
    // length.
    void cut_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QStringList>("emitted");
        QTest::addColumn<QString>("left");

        // This sentence has 49 characters, which is enough for the minimum of 40 in mode 1 but not
        // for the 80 in mode 2.
        const QString sentence = u("Hoy vamos a hablar del amor de Dios por nosotros.");
        // The last sentence end is at 14, below the minimum of 40, so nothing leaves yet.
        QTest::newRow("short sentences wait")
            << 1 << u("es") << u("Gracias. Amén.") << QStringList() << u("Gracias. Amén.");
        QTest::newRow("sentence end at minChars")
            << 1 << u("es") << sentence + u(" Y") << QStringList{sentence} << u("Y");
        // The cut uses the last sentence end, at 48, and not the first one that would do. Four
        // short sentences therefore leave as a single segment.
        QTest::newRow("several sentences travel together")
            << 1 << u("es") << u("Amén. Gracias. Bienvenidos. Oremos juntos ahora. Padre")
            << QStringList{u("Amén. Gracias. Bienvenidos. Oremos juntos ahora.")} << u("Padre");
        // Sentence end before minChars and longer than softMax: the comma wins.
        QTest::newRow("comma after an early end")
            << 1 << u("es")
            << u("Sí. Dios nos ama tanto que envió a su hijo, para salvarnos de todo mal y pecado hoy mismo")
            << QStringList{u("Sí. Dios nos ama tanto que envió a su hijo,")}
            << u("para salvarnos de todo mal y pecado hoy mismo");
        // The comma is at 9, below the minimum of 40, so it is no cutting point. With 94
        // characters the text is over the soft limit of 80, and the cut goes before "porque",
        // which opens the next piece.
        QTest::newRow("comma too early, linking word")
            << 1 << u("es")
            << u("Hermanos, hoy vamos a leer juntos el capítulo tres del libro de Juan porque nos habla del amor")
            << QStringList{u("Hermanos, hoy vamos a leer juntos el capítulo tres del libro de Juan")}
            << u("porque nos habla del amor");
        QTest::newRow("linking word case-insensitive, english")
            << 1 << u("en")
            << u("Today we will read the third chapter of the gospel of John together BECAUSE it speaks")
            << QStringList{u("Today we will read the third chapter of the gospel of John together")}
            << u("BECAUSE it speaks");
        // At 88 characters this is over the soft limit of 80 but has no comma or linking word to
        // cut at. It waits for a better place until the hard limit of 180.
        const QString between =
            u("Hermanos hoy vamos a leer juntos el capítulo tres del libro de Juan el evangelista amado");
        QTest::newRow("between softMax and hardMax waits") << 1 << u("es") << between << QStringList() << between;
        // Each word with its space takes 8 characters, so spaces sit at 7, 15 and so on up to 175
        // and 183. The last one within 180 is at 175: the piece is the first 175 characters, and
        // the rest begins at 176, after the space.
        const QString words200 = QString(u("palabra ")).repeated(25).trimmed();
        QTest::newRow("hardMax at a space")
            << 1 << u("es") << words200 << QStringList{words200.left(175).trimmed()} << words200.mid(176);
        const QString letters = QString(200, u'a');
        QTest::newRow("hardMax inside a word")
            << 1 << u("es") << letters << QStringList{letters.left(180)} << letters.mid(180);
        // The five leading spaces must neither come out as an empty segment nor take room from the
        // 180 letters of the first piece.
        QTest::newRow("whitespace-only part emits nothing")
            << 1 << u("es") << QString(5, u' ') + letters << QStringList{letters.left(180)} << letters.mid(180);
        // The text has 3785 characters. Twenty pieces of 180 take 3600, and the 185 left stay
        // pending although they are still over the hard limit. One call does a bounded amount of
        // work and later calls continue.
        const QString long4000 = QString(180 * 21 + 5, u'b');
        QTest::newRow("at most 20 segments per call")
            << 1 << u("es") << long4000 << QStringList(20, QString(180, u'b')) << QString(185, u'b');
        // The sentence is 26 characters long, over the minimum of 20 in mode 0 but under the 40 of
        // mode 1.
        QTest::newRow("mode 0 cuts short sentences") << 0 << u("es") << u("Gracias a todos por venir. Amén")
                                                     << QStringList{u("Gracias a todos por venir.")} << u("Amén");
        // At 42 characters this would pass the minimum of mode 1, but mode 2 asks for 80.
        QTest::newRow("mode 2 keeps them") << 2 << u("es") << u("Gracias a todos por venir hoy a esta casa. Amén")
                                           << QStringList() << u("Gracias a todos por venir hoy a esta casa. Amén");
        // The sentence with its stop is exactly 13 characters, equal to 40 / 3, so the minimum
        // itself is already enough for a cut.
        QTest::newRow("chinese limits") << 1 << u("zh") << u("我们今天在这里聚会敬拜神。感谢")
                                        << QStringList{u("我们今天在这里聚会敬拜神。")} << u("感谢");
        QTest::newRow("chinese hardMax") << 1 << u("zh") << QString(70, QChar(0x795E))
                                         << QStringList{QString(60, QChar(0x795E))} << QString(10, QChar(0x795E));
        QTest::newRow("arabic limits") << 1 << u("ar") << u("الحمد لله على نعمه الكثيرة؟ نعم")
                                       << QStringList{u("الحمد لله على نعمه الكثيرة؟")} << u("نعم");
    }
    void cut()
    {
        QFETCH(int, mode);
        QFETCH(QString, language);
        QFETCH(QString, pending);
        QFETCH(QStringList, emitted);
        QFETCH(QString, left);
        Recorder r(mode, language.toUtf8().constData());
        r.s.resume(pending);
        r.s.cut();
        QCOMPARE(r.emitted, emitted);
        QCOMPARE(r.s.pending(), left);
    }

    // The receiver still finds the emitted part in pending (the preview shows it until the cut returns).
    void emitSeesPendingBeforeCut()
    {
        // The Recorder's own handler is replaced here, so its list stays empty and only the
        // pending text at the moment of the call is kept.
        Recorder r;
        QString seen;
        r.s.onEmit = [&](const QString&) { seen = r.s.pending(); };
        r.s.resume(u("Hoy vamos a hablar del amor de Dios por nosotros. Y"));
        r.s.cut();
        QCOMPARE(seen, u("Hoy vamos a hablar del amor de Dios por nosotros. Y"));
        QCOMPARE(r.s.pending(), u("Y"));
    }

    void addDelta()
    {
        Recorder r;
        nowMs = 5000;
        // Blank text before any words is dropped and does not count as speech: the last time stays
        // 0 although the clock reads 5000.
        r.s.addDelta(u("  \t "));
        QCOMPARE(r.s.pending(), QString());
        QCOMPARE(r.s.lastMs(), 0);
        r.s.addDelta(u("  Hoy\tvamos"));
        QCOMPARE(r.s.pending(), u("Hoy vamos"));
        QCOMPARE(r.s.lastMs(), 5000);
        // Inner whitespace shrinks to one space, but the space at the end is kept. Without it the
        // next delta would be glued on as "hablardel".
        r.s.addDelta(u("  a \n hablar "));
        QCOMPARE(r.s.pending(), u("Hoy vamos a hablar "));
        // This delta completes the sentence, and addDelta cuts by itself, with no separate call to
        // cut.
        r.s.addDelta(u("del amor de Dios por nosotros. Y"));
        QCOMPARE(r.emitted, QStringList{u("Hoy vamos a hablar del amor de Dios por nosotros.")});
        QCOMPARE(r.s.pending(), u("Y"));
    }

    // A new turn may repeat the last words of the previous one. The rows expect that repeated
    // start to be removed, comparing words without case, accents or punctuation. What remains is
    // both stored as the last turn and added to the pending text.
    void addFinal_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("lastFinal");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<QString>("turn");
        QTest::addColumn<QString>("expectedLastFinal");
        QTest::addColumn<QString>("expectedPending");
        QTest::addColumn<QStringList>("emitted");

        QTest::newRow("three-word overlap, accents and case")
            << 1 << u("y lo sabemos porque el señor es") << QString() << u("el Señor es bueno siempre")
            << u("bueno siempre") << u("bueno siempre") << QStringList();
        QTest::newRow("two-word overlap") << 1 << u("alabado sea el señor") << QString() << u("el Señor es bueno")
                                          << u("es bueno") << u("es bueno") << QStringList();
        // Three words do not match the end of the previous turn, but the first two, "sea Dios",
        // do. Only "amén" is new.
        QTest::newRow("three-word turn only by two words")
            << 1 << u("alabado sea Dios") << QString() << u("sea Dios amén") << u("amén") << u("amén") << QStringList();
        // A turn that repeats the previous one completely is kept, since removing the overlap
        // would leave nothing of what was said.
        QTest::newRow("three-word turn equal to previous stays")
            << 1 << u("gloria a Dios") << QString() << u("gloria a Dios") << u("gloria a Dios") << u("gloria a Dios")
            << QStringList();
        QTest::newRow("punctuation ignored in overlap")
            << 1 << u("porque el Señor, es") << u("hola") << u("¡El señor es! fiel") << u("fiel") << u("hola fiel")
            << QStringList();
        QTest::newRow("no overlap, whitespace collapsed") << 1 << u("uno dos") << u("Hola") << u("  tres \t cuatro ")
                                                          << u("tres cuatro") << u("Hola tres cuatro") << QStringList();
        const QString sentence = u("Hoy vamos a hablar del amor de Dios por nosotros.");
        // The stored last turn is the whole text, even though its first sentence has already been
        // emitted. The next overlap check needs the end of the turn, not the end of the pending
        // text.
        QTest::newRow("cuts in quality mode") << 1 << QString() << QString() << sentence + u(" Y luego")
                                              << sentence + u(" Y luego") << u("Y luego") << QStringList{sentence};
        // The turn has 299 characters, with commas and stops throughout. In mode 0 a final turn
        // leaves in one piece, even beyond the hard limit of 180.
        const QString turn300 = QString(u("Palabra, y. ")).repeated(25).trimmed();
        QTest::newRow("mode 0 emits a long turn whole")
            << 0 << QString() << QString() << turn300 << turn300 << QString() << QStringList{turn300};
    }
    void addFinal()
    {
        QFETCH(int, mode);
        QFETCH(QString, lastFinal);
        QFETCH(QString, pending);
        QFETCH(QString, turn);
        Recorder r(mode);
        r.s.resume(pending, lastFinal);
        // Set after resume, so the time checked at the end can only come from addFinal.
        nowMs = 42'000;
        r.s.addFinal(turn);
        QTEST(r.s.lastFinal(), "expectedLastFinal");
        QTEST(r.s.pending(), "expectedPending");
        QTEST(r.emitted, "emitted");
        QCOMPARE(r.s.lastMs(), 42'000);
    }

    // A blank turn must leave all three values alone. If it replaced the last turn, the next
    // overlap would be missed, and if it moved the time from 7, a pause would start again.
    void emptyTurnChangesNothing()
    {
        Recorder r;
        r.s.resume(u("algo"), u("antes"), 7);
        r.s.addFinal(u(" \t\n "));
        QCOMPARE(r.s.lastFinal(), u("antes"));
        QCOMPARE(r.s.pending(), u("algo"));
        QCOMPARE(r.s.lastMs(), 7);
    }

    // Text that ends a sentence is released after 2000 ms and other text after 4000 ms. Both
    // limits are tested one millisecond below and exactly at the value. Length plays no part: 14
    // characters leave although cut would hold them until 40.
    void flushPause_data()
    {
        QTest::addColumn<QString>("pending");
        QTest::addColumn<int>("elapsed");
        QTest::addColumn<bool>("released");
        QTest::newRow("sentence end at 1999 ms") << u("Gracias. Amén.") << 1999 << false;
        QTest::newRow("sentence end at 2000 ms, shorter than minChars") << u("Gracias. Amén.") << 2000 << true;
        // Trailing spaces and the closing guillemet are passed over to find the stop behind them.
        QTest::newRow("closing mark and spaces") << u("Dijo «ven.»  ") << 2000 << true;
        QTest::newRow("no end at 3999 ms") << u("y entonces") << 3999 << false;
        QTest::newRow("no end at 4000 ms") << u("y entonces") << 4000 << true;
        // lastSentenceEnd accepts this mark, but the pause check does not, so the text waits for
        // the longer limit.
        QTest::newRow("arabic mark is no end here") << u("هل أنت هنا؟") << 2000 << false;
        QTest::newRow("arabic mark at 4000 ms") << u("هل أنت هنا؟") << 4000 << true;
        QTest::newRow("ideographic end") << u("感谢。") << 2000 << true;
    }
    void flushPause()
    {
        QFETCH(QString, pending);
        QFETCH(int, elapsed);
        QFETCH(bool, released);
        Recorder r;
        // The third argument is the time of the last text. flushPause gets the current time as a
        // parameter, so the elapsed time is exact and nowMs plays no part.
        r.s.resume(pending, u("previo"), 10'000);
        r.s.flushPause(10'000 + elapsed);
        QCOMPARE(r.emitted, released ? QStringList{pending.trimmed()} : QStringList());
        QCOMPARE(r.s.pending(), released ? QString() : pending);
        // A release empties the pending text only. The last turn remains available for finding an
        // overlap with the next one.
        QCOMPARE(r.s.lastFinal(), u("previo"));
        QCOMPARE(r.s.lastMs(), 10'000);
    }

    // Following the voice, a pause releases text long enough to stand alone or a whole short sentence; never
    // a lone word nor a short end of a sentence whose start has gone. Off, a pause changes nothing.
    void voicePaused_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<bool>("follows");
        QTest::addColumn<bool>("released");
        const QString clause = u("Y abriendo su boca, les enseñaba, diciendo");
        QTest::newRow("clause of minChars") << QString() << clause << true << true;
        QTest::newRow("clause, not following") << QString() << clause << false << false;
        QTest::newRow("short clause") << QString() << u("porque de ellos es") << true << false;
        QTest::newRow("short whole sentence") << QString() << u("Gracias. Amén.") << true << true;
        QTest::newRow("lone word") << QString() << u("Amén.") << true << false;
        QTest::newRow("short end of a sentence")
            << u("Y abriendo su boca, les enseñaba diciendo que") << u("se abrirá.") << true << false;
        QTest::newRow("end of a sentence, half minChars")
            << u("Y abriendo su boca, les enseñaba diciendo que") << u("os volverán á medir.") << true << true;
    }
    void voicePaused()
    {
        QFETCH(QString, before);
        QFETCH(QString, pending);
        QFETCH(bool, follows);
        QFETCH(bool, released);
        Recorder r;
        r.s.setFollowsVoice(follows);
        if (!before.isEmpty()) {
            r.s.addDelta(before);
            r.s.voicePaused();
        }
        r.emitted.clear();
        r.s.addDelta(pending);
        r.s.voicePaused();
        QCOMPARE(r.emitted, released ? QStringList{pending} : QStringList());
        QCOMPARE(r.s.pending(), released ? QString() : pending);
    }

    // Following the voice, text that has waited is cut at its last clause, and once it has waited longest
    // before its last word; a cut leaves at least two words and a clause of three quarters of minChars.
    void waitedTextIsCut_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("pending");
        QTest::addColumn<int>("waited");
        QTest::addColumn<QStringList>("emitted");
        const QString comma = u("Bienaventurados sois cuando os vituperaren, y dijeren");
        const QString plain = u("Porque la ley del Espíritu de vida en Cristo Jesús me ha librado");
        QTest::newRow("clause, not yet") << u("es") << 1 << comma << 2999 << QStringList();
        QTest::newRow("at the comma") << u("es") << 1 << comma << 3000
                                      << QStringList{u("Bienaventurados sois cuando os vituperaren,")};
        QTest::newRow("no clause, waits") << u("es") << 1 << plain << 3999 << QStringList();
        QTest::newRow("no clause, before the last word") << u("es") << 1 << plain << 4000 << QStringList{plain};
        QTest::newRow("linking word") << u("es") << 1 << u("Bienaventurados los pobres en espíritu porque de ellos")
                                      << 3000 << QStringList{u("Bienaventurados los pobres en espíritu")};
        QTest::newRow("comma too early for a clause")
            << u("es") << 1 << u("Y dijo, que el reino de los cielos está cerca") << 3000 << QStringList();
        QTest::newRow("shorter than minChars")
            << u("es") << 1 << u("y sed de justicia, porque") << 9000 << QStringList();
        QTest::newRow("fast, sooner") << u("es") << 0 << u("Bienaventurados los mansos, porque") << 2000
                                      << QStringList{u("Bienaventurados los mansos,")};
        QTest::newRow("chinese, at the fullwidth comma") << u("zh") << 1 << u("我们今天在这里聚会，感谢主的恩典和慈爱")
                                                         << 3000 << QStringList{u("我们今天在这里聚会，")};
        QTest::newRow("long, later") << u("es") << 2 << comma + u(" de vosotros todo mal por mi causa mintiendo")
                                     << 5999 << QStringList();
    }
    void waitedTextIsCut()
    {
        QFETCH(QString, language);
        QFETCH(int, mode);
        QFETCH(QString, pending);
        QFETCH(int, waited);
        QFETCH(QStringList, emitted);
        const QByteArray code = language.toUtf8();
        Recorder r(mode, code.constData());
        r.s.setFollowsVoice(true);
        const qint64 start = nowMs;
        r.s.resume(pending, {}, start);
        // Text keeps coming, so the pause flush has no part in it.
        nowMs = start + waited - 50;
        r.s.addDelta(u(" hoy"));
        r.s.flushPause(start + waited);
        QCOMPARE(r.emitted, emitted);
        QCOMPARE(nonSpace(r.emitted.join(QString()) + r.s.pending()), nonSpace(pending + u(" hoy")));
    }

    // What is left after a cut is as old as the delta that brought its first word, not the latest one.
    void theRestIsAsOldAsItsDelta()
    {
        Recorder r;
        r.s.setFollowsVoice(true);
        const qint64 start = nowMs;
        r.s.addDelta(u("Bienaventurados los pobres en espíritu, porque"));
        nowMs = start + 2500;
        r.s.addDelta(u(" de ellos es el reino de los cielos"));
        r.s.flushPause(start + 3000);
        QCOMPARE(r.emitted, QStringList{u("Bienaventurados los pobres en espíritu,")});
        // "porque" has waited since the start: before the last word once it has waited longest.
        r.s.flushPause(start + 3999);
        QCOMPARE(r.emitted.size(), 1);
        r.s.flushPause(start + 4000);
        QCOMPARE(r.emitted.last(), u("porque de ellos es el reino de los"));
        QCOMPARE(r.s.pending(), u("cielos"));
    }

    // A delta of a megabyte without punctuation: the cuts of the delta and of the pause are all within the
    // length limit, and every word leaves once, in order.
    void overLongTextLeavesInPieces_data()
    {
        QTest::addColumn<QString>("delta");
        // 131072 words of 8 characters with their space make 1,048,576 characters.
        QTest::newRow("words") << QString(u("palabra ")).repeated(131072);
        QTest::newRow("no spaces at all") << QString(1'000'000, QLatin1Char('a'));
    }
    void overLongTextLeavesInPieces()
    {
        QFETCH(QString, delta);
        Recorder r;
        nowMs = 50'000;
        r.s.addDelta(delta);
        QCOMPARE(r.emitted.size(), 20); // the budget of one call
        QElapsedTimer clock;
        clock.start();
        // The delta set the last time to 50,000, so this is exactly the longer pause and no
        // sentence end is needed. The limit of 20 pieces does not hold here: of a million letters
        // 996,400 remain, which takes 5536 more pieces.
        r.s.flushPause(nowMs + r.s.maxPauseMs());
        // A bound that catches a cut gone quadratic (minutes), with room for a machine busy with other tests.
        QVERIFY2(clock.elapsed() < 8000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(r.s.pending().isEmpty());
        for (const QString& piece : std::as_const(r.emitted))
            QVERIFY2(piece.size() <= r.s.hardMax(), qPrintable(QString::number(piece.size())));
        // Segments are trimmed, so spaces are removed from both sides. Comparing the joined text
        // as a whole catches a lost, repeated or misplaced letter.
        QCOMPARE(r.emitted.join(QString()).remove(QLatin1Char(' ')), QString(delta).remove(QLatin1Char(' ')));
    }

    // Whatever the split into deltas, every visible character leaves exactly once and in order.
    void nothingLostOrDuplicated()
    {
        const QStringList pieces = {
            u("Dios"),   u("es"),   u("bueno"), u("."),  u(","),      u("3.5"),   u("y"),
            u("porque"), u("¿Sí?"), u("Señor"), u("。"), u("我们"),   u("😀"),     u("»"),
            u("…"),      u("\t"),   u("  "),    u("\n"), u("\u00a0"), u("amén!"), u("aaaaaaaaaaaaaaaaaaaaaaaaa")};
        QRandomGenerator rng(20261220);
        for (int round = 0; round < 300; ++round) {
            Recorder r(round % 3, round % 5 == 0 ? "ja" : round % 7 == 0 ? "ar" : "es");
            r.s.setFollowsVoice(round % 2 == 1);
            QString all;
            const int count = rng.bounded(1, 400);
            for (int i = 0; i < count; ++i) {
                QString delta;
                for (int j = rng.bounded(0, 4); j > 0; --j)
                    delta += pieces.at(rng.bounded(pieces.size())) + (rng.bounded(2) ? u(" ") : QString());
                all += delta;
                nowMs += rng.bounded(0, 3000);
                r.s.addDelta(delta);
                if (rng.bounded(10) == 0)
                    r.s.flushPause(nowMs);
                if (rng.bounded(10) == 0)
                    r.s.voicePaused();
            }
            QCOMPARE(nonSpace(r.emitted.join(QString()) + r.s.pending()), nonSpace(all));
            for (const QString& segment : std::as_const(r.emitted))
                QVERIFY(!segment.isEmpty() && segment == segment.trimmed());
        }
    }

    void hugeAndBrokenTextNeverHangs()
    {
        QString huge;
        for (int i = 0; i < 100'000; ++i)
            huge += u("palabra, ");
        // The surrogate halves are in the wrong order, and another one stands alone at the end, so
        // none of them forms a valid character.
        QString broken = u("Dios ") + QChar(0xDC00) + QChar(0xD800) + u(". Amén ") + QChar(0xD800);
        for (const QString& text : {huge, broken, QString(1'000'000, u'x'), QString()}) {
            Recorder r;
            r.s.addDelta(text);
            r.s.addFinal(text);
            // Ten seconds is over both pause limits, so what is pending is released with or
            // without a sentence end.
            r.s.flushPause(nowMs + 10'000);
            // Text that is not noise must keep at least one word after normalizing. The empty
            // string passes through the first half.
            QVERIFY(lumora::isNoise(text) || !lumora::normalized(text).isEmpty());
            // The result is not used. The call only has to return for such input.
            Glossary::apply(text, {{u("Dios"), u("God")}});
        }
    }

    void glossaryParse()
    {
        const Glossary g =
            Glossary::parse(u("Ejemplo:\nVelora\nPastor Benildo\nantes: Usías = Uzías\ndespués: Hosea = Hosanna"));
        // "Ejemplo:" ends in a colon but is not a known key, so it stays a term. The extra
        // parentheses keep the commas inside the braces from being read as separate macro
        // arguments.
        QCOMPARE(g.terms, (QStringList{u("Ejemplo:"), u("Velora"), u("Pastor Benildo")}));
        QCOMPARE(g.before, (Rules{{u("Usías"), u("Uzías")}}));
        QCOMPARE(g.after, (Rules{{u("Hosea"), u("Hosanna")}}));
    }

    // A line becomes a rule only if it has a known key, a colon and an equals sign. Otherwise the
    // whole line is a term, unless it is blank or starts with "#". Keys are accepted in Spanish
    // and English, in any case and with punctuation around them.
    void glossaryLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("terms");
        QTest::addColumn<Rules>("before");
        QTest::addColumn<Rules>("after");
        QTest::newRow("comment") << u("# nota = comentario") << QStringList() << Rules() << Rules();
        QTest::newRow("other key is a term") << u("nota: a = b") << QStringList{u("nota: a = b")} << Rules() << Rules();
        QTest::newRow("prefix without equals")
            << u("antes: Juan") << QStringList{u("antes: Juan")} << Rules() << Rules();
        QTest::newRow("plain pair is a term")
            << u("Juan = John") << QStringList{u("Juan = John")} << Rules() << Rules();
        // An empty right side is a valid rule, which deletes the matched text when applied.
        QTest::newRow("empty right text")
            << u("después: Hosea =") << QStringList() << Rules() << Rules{{u("Hosea"), QString()}};
        QTest::newRow("upper case, accent")
            << u("DESPUÉS: a = b") << QStringList() << Rules() << Rules{{u("a"), u("b")}};
        QTest::newRow("Antes") << u("Antes:x=y") << QStringList() << Rules{{u("x"), u("y")}} << Rules();
        QTest::newRow("punctuated key") << u("-antes-: x = y") << QStringList() << Rules{{u("x"), u("y")}} << Rules();
        QTest::newRow("english keys") << u("After : x = y\nbefore: p = q") << QStringList() << Rules{{u("p"), u("q")}}
                                      << Rules{{u("x"), u("y")}};
        // The split is at the first equals sign, so the right side may contain more of them.
        QTest::newRow("further equals stay right")
            << u("antes: a = b = c") << QStringList() << Rules{{u("a"), u("b = c")}} << Rules();
        QTest::newRow("crlf and blank lines") << u("\r\n  Velora \r\n\r\n# x\r\nantes: a = b\r\n")
                                              << QStringList{u("Velora")} << Rules{{u("a"), u("b")}} << Rules();
        // The parser keeps a rule with an empty left side. Glossary::apply is what skips it.
        QTest::newRow("empty wrong text kept")
            << u("antes: = b") << QStringList() << Rules{{QString(), u("b")}} << Rules();
    }
    void glossaryLines()
    {
        QFETCH(QString, line);
        const Glossary g = Glossary::parse(line);
        QTEST(g.terms, "terms");
        QTEST(g.before, "before");
        QTEST(g.after, "after");
    }

    // "después (language):" lines correct that language's translations only; plain ones the hall's.
    void glossaryByLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("hall");
        QTest::addColumn<Rules>("after");
        // Covers a plain line, a language code, a Spanish name, a language known only by its typed
        // name, a correction of what was heard, and empty parentheses, which count as a plain
        // line.
        const QString text = u("después: mal = bien\ndespués (fr): Jesus = Jésus\nDespués (Portugués) : Deus = DEUS\n"
                               "después (Klingon): a = b\nantes (fr): Usías = Uzías\ndespués (): x = y");
        QTest::newRow("hall's language") << u("English") << true << Rules{{u("mal"), u("bien")}, {u("x"), u("y")}};
        // The plain rules come first and those naming the language follow, although "x = y" is the
        // last line of the text. The order matters because each rule works on the result of the
        // one before.
        QTest::newRow("the hall's language named too")
            << u("French") << true << Rules{{u("mal"), u("bien")}, {u("x"), u("y")}, {u("Jesus"), u("Jésus")}};
        QTest::newRow("code") << u("French") << false << Rules{{u("Jesus"), u("Jésus")}};
        QTest::newRow("Spanish name, any case") << u("portuguese") << false << Rules{{u("Deus"), u("DEUS")}};
        QTest::newRow("typed language, by its name") << u("Klingon") << false << Rules{{u("a"), u("b")}};
        QTest::newRow("not named") << u("Korean") << false << Rules();
        QTest::addRow("%s", "Original") << u("Original") << false << Rules();
        // Kept in a member because the test needs the same text for all rows. Qt Test runs this
        // function before the first row.
        glossaryText = text;
    }
    void glossaryByLanguage()
    {
        QFETCH(QString, language);
        QFETCH(bool, hall);
        const Glossary g = Glossary::parse(glossaryText);
        QCOMPARE(g.before, (Rules{{u("Usías"), u("Uzías")}})); // for every language
        QTEST(g.afterFor(language, hall), "after");
    }

    void glossaryApply_data()
    {
        QTest::addColumn<Rules>("rules");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        const Rules usias{{u("Usías"), u("Uzías")}};
        QTest::newRow("case-insensitive") << usias << u("usías dijo") << u("Uzías dijo");
        QTest::newRow("before a comma") << usias << u("Usías, rey") << u("Uzías, rey");
        QTest::newRow("not inside a word") << usias << u("Usíasito y aUsías") << u("Usíasito y aUsías");
        // Case is ignored but accents are not: "Jesús" does not match the rule, while "jesus" does
        // and takes the spelling of the right side.
        QTest::newRow("accents matter") << Rules{{u("Jesus"), u("Jesús")}} << u("Jesús y jesus") << u("Jesús y Jesús");
        // Rules run in the order written, not longest first. The first turns "Juan" into "John",
        // and after that "Juan Pablo" is no longer there for the second.
        QTest::newRow("rule order") << Rules{{u("Juan"), u("John")}, {u("Juan Pablo"), u("John Paul")}}
                                    << u("Juan Pablo") << u("John Pablo");
        // The first rule turns "a b" into "b b", and the second then changes both to "c c".
        QTest::newRow("later rule sees earlier result")
            << Rules{{u("a"), u("b")}, {u("b"), u("c")}} << u("a b") << u("c c");
        // The dot in the left text stands for itself. If it acted as a pattern, "1 Corx 13" would
        // be changed too.
        QTest::newRow("metacharacters") << Rules{{u("1 Cor. 13"), u("1 Corintios 13")}}
                                        << u("1 Cor. 13 y 1 Cor 13 y 1 Corx 13")
                                        << u("1 Corintios 13 y 1 Cor 13 y 1 Corx 13");
        // Backslashes and dollar signs on the right are inserted as they are, not read as
        // references to a match.
        QTest::newRow("right text literal") << Rules{{u("x"), u("\\1 $1 \\\\")}} << u("x") << u("\\1 $1 \\\\");
        QTest::newRow("empty right removes") << Rules{{u("Hosea"), QString()}} << u("Hosea vino") << u(" vino");
        QTest::newRow("empty wrong skipped") << Rules{{QString(), u("x")}} << u("abc") << u("abc");
        // An accented letter next to the match makes it part of a longer word, so "salé" and
        // "ñsal" stay unchanged.
        QTest::newRow("accented neighbours are letters")
            << Rules{{u("sal"), u("salt")}} << u("salé sal ñsal") << u("salé salt ñsal");
        QTest::newRow("digits are neighbours") << Rules{{u("3"), u("tres")}} << u("3 13 3a") << u("tres 13 3a");
    }
    void glossaryApply()
    {
        QFETCH(Rules, rules);
        QFETCH(QString, text);
        QTEST(Glossary::apply(text, rules), "expected");
    }

    // The line a correction by hand offers: only the words that differ, sentence punctuation left out; a line
    // that parses back into the rule that makes the same correction.
    void glossaryLineFromACorrection_data()
    {
        QTest::addColumn<QString>("wrong");
        QTest::addColumn<QString>("right");
        QTest::addColumn<bool>("after");
        QTest::addColumn<QString>("line");
        QTest::newRow("one word") << u("We sing Hosea to the king.") << u("We sing Hosanna to the king.") << true
                                  << u("después: Hosea = Hosanna");
        QTest::newRow("a name in two words, at the end")
            << u("Pastor Benny Dino said.") << u("Pastor Benildo said.") << true << u("después: Benny Dino = Benildo");
        QTest::newRow("what was heard") << u("El rey Usías murió.") << u("El rey Uzías murió.") << false
                                        << u("antes: Usías = Uzías");
        // A pure insertion would have an empty left side, which apply skips. The word before it is
        // therefore taken into both sides, giving "and = and great".
        QTest::newRow("a word added, with the one before")
            << u("Grace and peace.") << u("Grace and great peace.") << true << u("después: and = and great");
        // There is no word before the removed one, so the word after it serves as context on both
        // sides.
        QTest::newRow("the first word taken away")
            << u("So God loves you.") << u("God loves you.") << true << u("después: So God = God");
        QTest::newRow("only punctuation") << u("Amen.") << u("Amen!") << true << QString();
        QTest::newRow("the same") << u("Amen.") << u("Amen.") << true << QString();
        QTest::newRow("everything") << u("Hello.") << u("Goodbye.") << true << u("después: Hello = Goodbye");
    }
    void glossaryLineFromACorrection()
    {
        QFETCH(QString, wrong);
        QFETCH(QString, right);
        QFETCH(bool, after);
        QFETCH(QString, line);
        QCOMPARE(Glossary::lineFor(wrong, right, after), line);
        // An empty line means there is nothing to offer as a rule. Applying nothing to "Amen."
        // could not give "Amen!", so those rows end here.
        if (line.isEmpty())
            return;
        const Glossary parsed = Glossary::parse(line);
        // The line leaves punctuation out, so the full stop of the result must come from the
        // original text, untouched by the rule.
        QCOMPARE(Glossary::apply(wrong, after ? parsed.after : parsed.before), right);
    }

    void largeGlossaryParses()
    {
        QString text;
        // arg replaces every %1 in the string, so each pass gives one rule and one term with the
        // same number.
        for (int i = 0; i < 20'000; ++i)
            text += u("antes: nombre%1 = Nombre%1\nTérmino %1\n").arg(i);
        const Glossary g = Glossary::parse(text);
        QCOMPARE(g.before.size(), 20'000);
        QCOMPARE(g.terms.size(), 20'000);
    }

    // Very short text and text starting with a known filler phrase are expected to be noise. The
    // phrase must begin the segment and end at a word boundary: "Gracias por ver el video de hoy"
    // matches, while "Muchas gracias por ver" and "Subscribers" do not.
    void isNoise_data()
    {
        QTest::addColumn<QString>("segment");
        QTest::addColumn<bool>("noise");
        QTest::newRow("punctuation only") << u("...!") << true;
        QTest::newRow("empty") << QString() << true;
        QTest::newRow("si") << u("Sí") << true;
        // Two letters alone are noise, but an opening question or exclamation mark marks the word
        // as real speech.
        QTest::newRow("si with question mark") << u("¿Sí?") << false;
        QTest::newRow("inverted exclamation only") << u("¡Ay") << false;
        QTest::newRow("amen") << u("Amén") << false;
        QTest::newRow("two letters") << u("Oh") << true;
        QTest::newRow("thank you for watching") << u("Thank you for watching!") << true;
        QTest::newRow("subscribe prefix") << u("Suscríbete al canal") << true;
        QTest::newRow("not subscribe") << u("Suscribiendo") << false;
        QTest::newRow("prefix followed by more") << u("Gracias por ver el video de hoy") << true;
        QTest::newRow("phrase not at start") << u("Muchas gracias por ver") << false;
        QTest::newRow("phrase glued to a word") << u("Subscribers") << false;
        QTest::newRow("amara") << u("Subtítulos realizados por la comunidad de Amara.org") << true;
        QTest::newRow("church sermon") << u("Church sermon.") << true;
        QTest::newRow("sentence") << u("Dios es bueno.") << false;
    }
    void isNoise()
    {
        QFETCH(QString, segment);
        QTEST(lumora::isNoise(segment), "noise");
    }
};

// Starts a QCoreApplication without a GUI, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(TestPipeline)
#include "TestPipeline.moc"
