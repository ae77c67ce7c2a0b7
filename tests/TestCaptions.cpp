#include "captions/CaptionPage.h"
#include "captions/CaptionStyle.h"
#include "captions/CaptionView.h"
#include "captions/GlyphCache.h"
#include "platform/Clock.h"
#include "tests/support/Support.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <cmath>
#include <functional>

using namespace lumora;
using namespace lumora::test;

namespace {

QImage render(const CaptionPage& page, int w, int h, const CaptionStyle& style, const QString& placeholder = {})
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::magenta); // anything left unpainted would show
    QPainter painter(&image);
    page.paint(painter, w, h, style, placeholder);
    painter.end();
    return image;
}

// Bounding box of the pixels that satisfy the test; empty when none does.
QRect extent(const QImage& image, const std::function<bool(QRgb)>& test)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (test(row[x]))
                box |= QRect(x, y, 1, 1);
    }
    return box;
}

bool reddish(QRgb c)
{
    return qRed(c) > 150 && qGreen(c) < 80 && qBlue(c) < 80;
}
bool greenish(QRgb c)
{
    return qGreen(c) > 150 && qRed(c) < 80 && qBlue(c) < 80;
}
bool notBlack(QRgb c)
{
    return (c & 0xffffff) != 0;
}
bool notWhite(QRgb c)
{
    return (c & 0xffffff) != 0xffffff;
}

// Plain colours and no shadow, so that pixels tell which colour painted them.
CaptionStyle plainStyle()
{
    CaptionStyle style;
    style.text = Qt::red;
    style.older = Qt::green;
    style.shadow = false;
    return style;
}

} // namespace

// The caption style, the page's fitting and painting, and the letterboxed views.
class TestCaptions : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    qint64 nowMs = 1'700'000'000'000;

    QSettings store(const QString& name) { return QSettings(dir.filePath(name), QSettings::IniFormat); }

    // The styles and sentences the painting tests go through: the default's bold with shadow, and what
    // differs from it.
    struct Variant {
        CaptionStyle style;
        QStringList sentences;
        QStringList second; // the second language's, for a page in two
    };
    Variant variantOf(const QString& variant)
    {
        Variant v;
        CaptionStyle& style = v.style;
        v.sentences = {u("Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito."),
                       u("Para que todo aquel que en él cree, no se pierda, mas tenga vida eterna."),
                       u("¿Quién nos separará del amor de Cristo? Tribulación, o angustia: ¡jamás!")};
        if (variant == u("no shadow, opaque")) { // the default is bold, with a shadow and translucent older text
            style.shadow = false;
            style.older = QColor(120, 200, 255);
        } else if (variant == u("regular centred")) {
            style.bold = false;
            style.align = CaptionStyle::Alignment::Centre;
            style.position = CaptionStyle::Position::Middle;
        } else if (variant == u("picture left")) {
            QImage picture(64, 36, QImage::Format_RGB32);
            for (int y = 0; y < 36; ++y)
                for (int x = 0; x < 64; ++x)
                    picture.setPixel(x, y, qRgb(x * 4, y * 7, 128));
            const QString path = dir.filePath(u("faithful.png"));
            if (!picture.save(path))
                qFatal("cannot write %s", qPrintable(path));
            style.image = path;
            style.image_opacity = 60;
            style.align = CaptionStyle::Alignment::Left;
        } else if (variant == u("box bottom")) {
            style.box = QColor(20, 40, 90, 200);
            style.position = CaptionStyle::Position::Bottom;
            style.size = 90;
        } else if (variant == u("right to left")) {
            v.sentences = {u("لأنه هكذا أحب الله العالم حتى بذل ابنه الوحيد."), u("שלום עליכם, אחים ואחיות.")};
        } else if (variant == u("combining marks")) {
            v.sentences = {QString::fromUtf8(
                "Se\xcc\x81n\xcc\x83or, a\xcc\x88u\xcc\x81n, Tie\xcc\x82\xcc\x81ng Vie\xcc\xa3\xcc\x82t.")};
        } else if (variant == u("two languages")) {
            v.second = {u("Porque Deus amou o mundo de tal maneira que deu o seu Filho unigênito."),
                        u("Para que todo aquele que nele crê não pereça.")};
        }
        return v;
    }
    static QStringList variants()
    {
        return {u("default"),    u("no shadow, opaque"), u("regular centred"), u("picture left"),
                u("box bottom"), u("right to left"),     u("combining marks"), u("two languages")};
    }

private Q_SLOTS:
    void initTestCase()
    {
        lumora::Clock::setForTesting([this] { return nowMs; });
    }

    void styleDefaults()
    {
        QSettings settings(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
        CaptionStyle style;
        style.image = QStringLiteral("/old/picture.png");
        style.load(settings);
        QCOMPARE(style.font, QStringLiteral("Arial"));
        QCOMPARE(style.size, 64);
        QCOMPARE(style.bold, true);
        QCOMPARE(style.text, QColor(255, 255, 255, 255));
        QCOMPARE(style.older, QColor(200, 210, 220, 170));
        QCOMPARE(style.box, QColor(0, 0, 0, 0));
        QCOMPARE(style.background, QColor(0, 0, 0, 255));
        QCOMPARE(style.image, QString()); // read without a default
        QCOMPARE(style.image_opacity, 100);
        QCOMPARE(style.shadow, true);
        QCOMPARE(style.position, CaptionStyle::Position::Top);
        QCOMPARE(style.margin, 6);
        QCOMPARE(style.separator, 1);
        QCOMPARE(style.align, CaptionStyle::Alignment::Left);
        QCOMPARE(style.clear, 40);
        QVERIFY(style == CaptionStyle{}); // the settings table's defaults are the style's own
    }

    void styleLoadsWhatWasStored_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("loaded");
        QTest::newRow("opacity above 100") << "image_opacity" << QVariant(150) << QVariant(100);
        QTest::newRow("opacity below 0") << "image_opacity" << QVariant(-5) << QVariant(0);
        QTest::newRow("position outside the list is top") << "position" << QVariant(7) << QVariant(0);
        QTest::newRow("margin above 30") << "margin" << QVariant(45) << QVariant(30);
        QTest::newRow("not a number") << "size" << QVariant(QStringLiteral("grande")) << QVariant(20);
        QTest::newRow("size that overflows a multiplication") << "size" << QVariant(1'000'000'000) << QVariant(200);
        QTest::newRow("size of empty boxes") << "size" << QVariant(2'000'000) << QVariant(200);
        QTest::newRow("negative size") << "size" << QVariant(-64) << QVariant(20);
        QTest::newRow("clear time of zero") << "clear" << QVariant(0) << QVariant(5);
        QTest::newRow("separator outside the list is a space") << "separator" << QVariant(9) << QVariant(0);
        QTest::newRow("alignment outside the list is left") << "align" << QVariant(-1) << QVariant(0);
        QTest::newRow("six-digit colour")
            << "text" << QVariant(QStringLiteral("#00ff00")) << QVariant(QColor(0, 255, 0));
        QTest::newRow("argb colour") << "box" << QVariant(QStringLiteral("#80ff0000"))
                                     << QVariant(QColor(255, 0, 0, 128));
        QTest::newRow("unparsable colour") << "older" << QVariant(QStringLiteral("rojo")) << QVariant(QColor());
    }
    void styleLoadsWhatWasStored()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, loaded);
        QSettings settings = store(QStringLiteral("one-%1.ini").arg(QString::fromUtf8(QTest::currentDataTag())));
        settings.setValue(QStringLiteral("caption/") + key, stored);
        CaptionStyle style;
        style.load(settings);
        const QVariant fields[] = {style.image_opacity, int(style.position), style.margin, style.size,
                                   style.text,          style.box,           style.older,  style.clear,
                                   style.separator,     int(style.align)};
        const QStringList names = {QStringLiteral("image_opacity"), QStringLiteral("position"),
                                   QStringLiteral("margin"),        QStringLiteral("size"),
                                   QStringLiteral("text"),          QStringLiteral("box"),
                                   QStringLiteral("older"),         QStringLiteral("clear"),
                                   QStringLiteral("separator"),     QStringLiteral("align")};
        QCOMPARE(fields[names.indexOf(key)], loaded);
        QCOMPARE(settings.value(QStringLiteral("caption/") + key), stored); // the file stays as it was
        // Whatever was stored, the page paints without overflow.
        QImage image(192, 108, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&image);
        CaptionPage page;
        page.add(u("Amén."), style);
        page.paint(painter, image.width(), image.height(), style, QString());
    }

    void styleSaveWritesEverything()
    {
        QSettings settings = store(QStringLiteral("saved.ini"));
        CaptionStyle style;
        style.older = QColor(255, 0, 0, 128);
        style.image = QStringLiteral("/pictures/cruz.png");
        style.second = QStringLiteral("Portuguese");
        style.second_above = true;
        style.save(settings);
        settings.beginGroup(QStringLiteral("caption"));
        QStringList keys = settings.childKeys();
        keys.sort();
        QCOMPARE(keys, QStringList({QStringLiteral("align"), QStringLiteral("background"), QStringLiteral("bold"),
                                    QStringLiteral("box"), QStringLiteral("clear"), QStringLiteral("font"),
                                    QStringLiteral("image"), QStringLiteral("image_opacity"), QStringLiteral("margin"),
                                    QStringLiteral("older"), QStringLiteral("position"), QStringLiteral("second"),
                                    QStringLiteral("second_above"), QStringLiteral("second_text"),
                                    QStringLiteral("separator"), QStringLiteral("shadow"), QStringLiteral("size"),
                                    QStringLiteral("text")}));
        QCOMPARE(settings.value(QStringLiteral("older")).toString(), QStringLiteral("#80ff0000"));
        QCOMPARE(settings.value(QStringLiteral("text")).toString(), QStringLiteral("#ffffffff"));
        settings.endGroup();
        CaptionStyle back;
        back.load(settings);
        QCOMPARE(back.older, QColor(255, 0, 0, 128));
        QCOMPARE(back.image, QStringLiteral("/pictures/cruz.png"));
        QCOMPARE(back.second, QStringLiteral("Portuguese"));
        QVERIFY(back.second_above);
        QCOMPARE(back.second_text, CaptionStyle().second_text);
    }

    void addIgnoresWhitespace()
    {
        CaptionPage page;
        page.add(u(" \t\n "), CaptionStyle());
        QVERIFY(page.lines().isEmpty());
        QCOMPARE(page.lastMs(), 0);
        page.add(u("  Amén.  "), CaptionStyle());
        QCOMPARE(page.lines(), QStringList{u("Amén.")});
        QCOMPARE(page.lastMs(), nowMs);
    }

    // One short sentence per line: the page keeps as many as whole lines fit into 952 pixels.
    void addEvictsOldestUntilItFits()
    {
        const CaptionStyle style;
        QFont font(style.font);
        font.setPixelSize(64);
        font.setWeight(QFont::Bold);
        const int lineHeight = int(std::ceil(QFontMetricsF(font).height()));
        const int fitting = 952 / lineHeight;
        CaptionPage page;
        QStringList added;
        for (int i = 0; i < 20; ++i) {
            added.append(u("Amén %1.").arg(i));
            page.add(added.last(), style);
        }
        QCOMPARE(page.lines(), added.mid(added.size() - fitting));
    }

    // The page keeps the newest sentences that fit the reference screen laid out as one text, in any script
    // and with sentences of one line or several, a line or a blank line apart; one more would not fit.
    void addKeepsWhatFitsLaidOutWhole_data()
    {
        QTest::addColumn<int>("separator");
        QTest::addColumn<QStringList>("words");
        const QStringList latin = {u("Dios"), u("es"),     u("fiel"),   u("hermanos,"), u("y"),
                                   u("su"),   u("gracia"), u("basta."), u("Amén.")};
        const QStringList chinese = {u("神是信实的"), u("弟兄姊妹们"), u("他的恩典"), u("够用。"), u("阿们。")};
        const QStringList arabic = {u("الله"), u("أمين"), u("يا"), u("إخوتي"), u("نعمته"), u("تكفي.")};
        const QStringList mixed = {u("Juan"), u("3:16"), u("神爱世人"), u("الله"), u("Amén.")};
        for (const int separator : {1, 2}) {
            QTest::addRow("latin, separator %d", separator) << separator << latin;
            QTest::addRow("chinese, separator %d", separator) << separator << chinese;
            QTest::addRow("arabic, separator %d", separator) << separator << arabic;
            QTest::addRow("mixed, separator %d", separator) << separator << mixed;
        }
    }
    void addKeepsWhatFitsLaidOutWhole()
    {
        QFETCH(int, separator);
        QFETCH(QStringList, words);
        CaptionStyle style;
        style.separator = separator;
        QFont font(style.font);
        font.setPixelSize(style.size);
        font.setWeight(QFont::Bold);
        const int width = 1920 - 2 * (1920 * style.margin / 100);
        const int band = 1080 - 2 * (1080 * style.margin / 100);
        const auto height = [&](const QStringList& lines) {
            QString text = lines.join(separator == 2 ? u("\n\n") : u("\n"));
            text.replace(QLatin1Char('\n'), QChar(QChar::LineSeparator));
            QTextLayout layout(text, font);
            QTextOption option(Qt::AlignLeft);
            option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
            layout.setTextOption(option);
            int total = 0;
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(width);
                line.setPosition(QPointF(0, total));
                total += int(std::ceil(line.height()));
            }
            layout.endLayout();
            return total;
        };
        CaptionPage page;
        QStringList added;
        for (int i = 0; i < 40; ++i) {
            QStringList sentence;
            for (int w = 0; w < 1 + (i * 7) % 23; ++w)
                sentence.append(words.at((i + w) % words.size()));
            added.append(sentence.join(QLatin1Char(' ')));
            page.add(added.last(), style);
            const QStringList kept = page.lines();
            QCOMPARE(kept, added.mid(added.size() - kept.size()));
            QVERIFY2(height(kept) <= band, qPrintable(QString::number(i)));
            if (kept.size() < added.size())
                QVERIFY2(height(added.mid(added.size() - kept.size() - 1)) > band, qPrintable(QString::number(i)));
        }
    }

    // A sentence taller than the page alone keeps its start, cut after a word, so that nothing is clipped.
    void addCutsASingleOverTallSentence()
    {
        CaptionPage page;
        const QString huge = QString(u("palabra ")).repeated(1000).trimmed();
        page.add(u("Antes."), CaptionStyle());
        page.add(huge, CaptionStyle());
        QCOMPARE(page.lines().size(), 1);
        const QString kept = page.lines().first();
        QVERIFY2(kept.endsWith(u(" …")) && huge.startsWith(kept.chopped(2) + u(" ")), qPrintable(kept.right(20)));
        QVERIFY(kept.size() > 200);
        // Painted, the text ends inside the page's bottom margin: no line is clipped.
        const CaptionStyle style = plainStyle();
        const QRect ink = extent(render(page, 1920, 1080, style), reddish);
        QVERIFY2(ink.bottom() < 1080 - 1080 * style.margin / 100, qPrintable(QString::number(ink.bottom())));
        page.add(u("Después."), CaptionStyle());
        QCOMPARE(page.lines(), QStringList{u("Después.")});
    }

    // A correction stays where its sentence is; a longer one pushes the oldest lines out, never itself; a
    // retraction takes the line out of whichever half has it; a sentence no longer on the page is not found.
    void correctedAndRetractedInPlace()
    {
        CaptionStyle style;
        style.second = u("Portuguese");
        CaptionPage page;
        for (int n = 0; n < 4; ++n) {
            page.add(u("Line %1.").arg(n), style, n);
            page.addSecond(u("Linha %1.").arg(n), style, n);
        }
        QVERIFY(page.replace(1, u("  Line   one, corrected. "), style));
        QCOMPARE(page.lines(), (QStringList{u("Line 0."), u("Line one, corrected."), u("Line 2."), u("Line 3.")}));
        QVERIFY(page.replace(2, u("Linha dois."), style, true));
        QCOMPARE(page.secondLanguageLines()[2], u("Linha dois."));
        QVERIFY(!page.replace(9, u("Nowhere."), style));
        QVERIFY(!page.replace(1, u(" \t "), style)); // nothing to show: the line stays
        QVERIFY(page.remove(2));
        QCOMPARE(page.lines(), (QStringList{u("Line 0."), u("Line one, corrected."), u("Line 3.")}));
        QCOMPARE(page.secondLanguageLines(), (QStringList{u("Linha 0."), u("Linha 1."), u("Linha 3.")}));
        QVERIFY(!page.remove(2));
        // Grown past the half, the newest keeps its place and the older lines leave.
        QVERIFY(page.replace(3, QString(u("palabra ")).repeated(200).trimmed(), style));
        QCOMPARE(page.lines().size(), 1);
        QVERIFY(page.lines().first().startsWith(u("palabra")));
        QVERIFY(page.replace(3, u("Short again."), style));
        QCOMPARE(page.lines(), QStringList{u("Short again.")});
        QVERIFY(!page.replace(0, u("Gone from the page."), style));
    }

    void captionTextIsCleaned_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString acute = QString(QChar(0x0301));
        QTest::newRow("control characters")
            << u("Dios\x07 es\x1b[31m bueno\x7f.") + QChar(0) << u("Dios es [31m bueno .");
        QTest::newRow("line breaks and separators")
            << u("uno\ndos\r\ntres") + QChar(0x2028) + u("cuatro") << u("uno dos tres cuatro");
        QTest::newRow("one accent kept") << u("Jose") + acute << u("Jose") + acute;
        QTest::newRow("stack of marks cut")
            << u("a") + acute.repeated(60) + u("b") << u("a") + acute.repeated(4) + u("b");
        QTest::newRow("emoji and right-to-left") << u("🙏 שָׁלוֹם مرحبا") << u("🙏 שָׁלוֹם مرحبا");
        QTest::newRow("over-long") << QString(5000, QLatin1Char('x'))
                                   << QString(CaptionPage::maxCaptionChars, QLatin1Char('x'));
    }
    void captionTextIsCleaned()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(CaptionPage::cleaned(text), shown);
    }

    void emptyPageShowsOnlyTheBackground()
    {
        CaptionStyle style = plainStyle();
        style.background = QColor(10, 20, 30);
        style.image = dir.filePath(QStringLiteral("missing.png"));
        const QImage image = render(CaptionPage(), 320, 180, style);
        QCOMPARE(extent(image, [](QRgb c) { return c != qRgb(10, 20, 30); }), QRect());
    }

    void colours_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<bool>("older");
        QTest::addColumn<bool>("newest");
        QTest::newRow("placeholder in older") << QStringList() << u("Aquí aparecerá") << true << false;
        QTest::newRow("one sentence in text") << QStringList{u("Dios es bueno.")} << u("ignored") << false << true;
        QTest::newRow("earlier sentences in older") << QStringList{u("Uno."), u("Dos.")} << QString() << true << true;
    }
    void colours()
    {
        QFETCH(QStringList, lines);
        QFETCH(QString, placeholder);
        CaptionPage page;
        page = CaptionPage(lines);
        const QImage image = render(page, 960, 540, plainStyle(), placeholder);
        QTEST(!extent(image, greenish).isEmpty(), "older");
        QTEST(!extent(image, reddish).isEmpty(), "newest");
    }

    void separatorPlacesTheNewestSentence_data()
    {
        QTest::addColumn<int>("separator");
        QTest::newRow("line break") << 1;
        QTest::newRow("blank line") << 2;
        QTest::newRow("running text") << 0;
        QTest::newRow("unknown is running text") << 9;
    }
    void separatorPlacesTheNewestSentence()
    {
        QFETCH(int, separator);
        CaptionStyle style = plainStyle();
        style.separator = separator;
        CaptionPage page;
        page = CaptionPage(QStringList{u("Uno."), u("Dos.")});
        const QImage image = render(page, 960, 540, style);
        const QRect older = extent(image, greenish);
        const QRect newest = extent(image, reddish);
        if (separator == 1 || separator == 2) {
            QVERIFY(newest.top() > older.bottom());
            QCOMPARE(newest.left(), older.left());
            if (separator == 2)
                QVERIFY(newest.top() - older.bottom() > older.height());
        } else {
            QVERIFY(newest.top() < older.bottom() && newest.bottom() > older.top()); // same line
            QVERIFY(newest.left() > older.right());
        }
    }

    // The box shows where the block is: it extends p pixels around the block's rows.
    void boxAndPosition_data()
    {
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("sentences");
        QTest::addColumn<int>("p");
        QTest::addColumn<int>("top");    // first box row
        QTest::addColumn<int>("bottom"); // last box row, -1 when not checked
        QTest::newRow("419 high: p 6") << 419 << 0 << 1 << 6 << 25 - 6 << -1;
        QTest::newRow("420 high: p 7") << 420 << 0 << 1 << 7 << 25 - 7 << -1;
        QTest::newRow("1080 high: p 18") << 1080 << 0 << 1 << 18 << 64 - 18 << -1;
        QTest::newRow("bottom: last row at h-g-2") << 1080 << 2 << 1 << 18 << -1 << 1080 - 64 - 2 + 18;
        QTest::newRow("unknown position is top") << 1080 << 7 << 1 << 18 << 64 - 18 << -1;
        QTest::newRow("too tall, top") << 1080 << 0 << 60 << 18 << 64 - 18 << 1080 - 64 - 1 + 18;
        QTest::newRow("too tall, centred") << 1080 << 1 << 60 << 18 << 64 - 18 << 1080 - 64 - 1 + 18;
        QTest::newRow("too tall, bottom") << 1080 << 2 << 60 << 18 << 64 - 18 << 1080 - 64 - 1 + 18;
    }
    void boxAndPosition()
    {
        QFETCH(int, h);
        QFETCH(int, position);
        QFETCH(int, sentences);
        QFETCH(int, p);
        QFETCH(int, top);
        QFETCH(int, bottom);
        CaptionStyle style = plainStyle();
        style.box = Qt::blue;
        style.position = CaptionStyle::Position(position);
        const CaptionPage page(QStringList(sentences, u("Amén.")));
        const int w = h * 16 / 9;
        const QImage image = render(page, w, h, style);
        const QRect box = extent(image, [](QRgb c) { return c == qRgb(0, 0, 255); });
        const int x0 = w * 6 / 100;
        QCOMPARE(box.left(), x0 - p);
        QCOMPARE(box.right(), w - x0 + p - 1);
        if (top >= 0)
            QCOMPARE(box.top(), top);
        if (bottom >= 0)
            QCOMPARE(box.bottom(), bottom);
    }

    void transparentBoxPaintsNothing()
    {
        CaptionPage page;
        page = CaptionPage(QStringList{u("Amén.")});
        CaptionStyle style = plainStyle();
        style.box = QColor(255, 255, 255, 0);
        QCOMPARE(render(page, 1920, 1080, style).pixel(115 - 18, 64 - 18), qRgb(0, 0, 0));
        style.box = QColor(255, 255, 255, 1);
        QCOMPARE(render(page, 1920, 1080, style).pixel(115 - 18, 64 - 18), qRgb(1, 1, 1));
    }

    // Text that overflows the area is cut e pixels below its last row (full blocks cover every row).
    void clipBelowTheBlock_data()
    {
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("e");
        QTest::newRow("449: 4") << 449 << 4;
        QTest::newRow("450: 5") << 450 << 5;
        QTest::newRow("1080: 12") << 1080 << 12;
    }
    void clipBelowTheBlock()
    {
        QFETCH(int, h);
        QFETCH(int, e);
        const CaptionPage page(QStringList(40, QString(8, QChar(0x2588))));
        const QImage image = render(page, h * 16 / 9, h, plainStyle());
        const int g = h * 6 / 100;
        QCOMPARE(extent(image, notBlack).bottom(), h - g - 1 + e);
    }

    void shadowOffset_data()
    {
        QTest::addColumn<int>("h");
        QTest::addColumn<int>("d");
        QTest::newRow("1079: 2") << 1079 << 2;
        QTest::newRow("1080: 3") << 1080 << 3;
        QTest::newRow("2160: 6") << 2160 << 6;
    }
    void shadowOffset()
    {
        QFETCH(int, h);
        QFETCH(int, d);
        CaptionPage page;
        page = CaptionPage(QStringList{u("Luz y vida")}); // the earlier part's shadow follows the alpha of older
        CaptionStyle style;
        style.background = Qt::white;
        style.older = style.text = Qt::black;
        style.shadow = false;
        const QRect text = extent(render(page, h * 16 / 9, h, style), notWhite);
        style.older = style.text = Qt::transparent;
        style.shadow = true;
        const QRect shadow = extent(render(page, h * 16 / 9, h, style), notWhite);
        QCOMPARE(shadow, text.translated(d, d));
    }

    // Equal pictures prove equal layouts: the font floor, the margin clamp, unknown codes.
    void sameLayout_data()
    {
        QTest::addColumn<int>("h");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("sameAs");
        QTest::addColumn<int>("differentFrom");
        QTest::newRow("size 20 at 300 high is 6 px") << 300 << "size" << 20 << 25 << 27;
        QTest::newRow("margin 45 is 30") << 540 << "margin" << 45 << 30 << 29;
        QTest::newRow("margin -3 is 0") << 540 << "margin" << -3 << 0 << 1;
        QTest::newRow("position 7 is top") << 540 << "position" << 7 << 0 << 2;
        QTest::newRow("align 5 is left") << 540 << "align" << 5 << 0 << 1;
    }
    void sameLayout()
    {
        QFETCH(int, h);
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(int, sameAs);
        QFETCH(int, differentFrom);
        CaptionPage page;
        page = CaptionPage(QStringList{u("Bienvenidos a la casa de Dios."), u("Oremos.")});
        const auto picture = [&](int v) {
            CaptionStyle style;
            if (field == QLatin1String("size"))
                style.size = v;
            else if (field == QLatin1String("margin"))
                style.margin = v;
            else if (field == QLatin1String("align"))
                style.align = CaptionStyle::Alignment(v);
            else
                style.position = CaptionStyle::Position(v);
            return render(page, h * 16 / 9, h, style);
        };
        QCOMPARE(picture(value), picture(sameAs));
        QVERIFY(picture(value) != picture(differentFrom));
    }

    void missingPictureIsRetried()
    {
        const QString path = dir.filePath(QStringLiteral("later.png"));
        CaptionStyle style = plainStyle();
        style.image = path;
        QCOMPARE(render(CaptionPage(), 160, 90, style).pixel(80, 45), qRgb(0, 0, 0));
        QImage picture(16, 9, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        QVERIFY(picture.save(path, "PNG"));
        QCOMPARE(render(CaptionPage(), 160, 90, style).pixel(80, 45), qRgb(255, 255, 0));
    }

    // A valid picture far larger than any hall (a camera's or a designer's) is shown, not silently dropped.
    void hugePictureIsShown()
    {
        const QString path = dir.filePath(QStringLiteral("huge.png"));
        {
            QImage picture(7900, 7900, QImage::Format_RGB888);
            picture.fill(Qt::yellow);
            QVERIFY(picture.save(path, "PNG", 9));
        }
        CaptionStyle style = plainStyle();
        style.image = path;
        QCOMPARE(render(CaptionPage(), 160, 90, style).pixel(80, 45), qRgb(255, 255, 0));
        QVERIFY(CaptionPage::readPicture(path).width() <= 3840);
        QString problem;
        QVERIFY(CaptionPage::readPicture(dir.filePath(QStringLiteral("none.png")), &problem).isNull());
        QVERIFY(!problem.isEmpty());
    }

    // The render tool reads its own --style option (Qt has one of the same name).
    void renderToolTakesItsStyle()
    {
        const QString ini = dir.filePath(QStringLiteral("tool.ini"));
        {
            QSettings settings(ini, QSettings::IniFormat);
            settings.setValue(QStringLiteral("caption/background"), QStringLiteral("#ff00ff00"));
        }
        const QString out = dir.filePath(QStringLiteral("tool.png"));
        QProcess tool;
        tool.start(QStringLiteral(LUMORA_RENDER_PAGE),
                   {QStringLiteral("64"), QStringLiteral("36"), out, QStringLiteral("--style"), ini, u("Amén.")});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.exitCode(), 0);
        QCOMPARE(QImage(out).pixel(63, 35), qRgb(0, 255, 0));
    }

    // A 2:1 picture on a square area is scaled to cover it and its middle is shown.
    void pictureCoversAndFades()
    {
        const QString path = dir.filePath(QStringLiteral("halves.jpg.png")); // the content decides the format
        QImage picture(200, 100, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        QPainter(&picture).fillRect(0, 0, 100, 100, Qt::red);
        QVERIFY(picture.save(path, "PNG"));
        CaptionStyle style = plainStyle();
        style.image = path;
        QImage image = render(CaptionPage(), 400, 400, style);
        QCOMPARE(image.pixel(10, 10), qRgb(255, 0, 0));
        QCOMPARE(image.pixel(390, 390), qRgb(0, 0, 255));
        style.image_opacity = 50;
        image = render(CaptionPage(), 400, 400, style);
        QVERIFY(qAbs(qRed(image.pixel(10, 10)) - 128) <= 2);
        style.image_opacity = 250; // clamped when painting too
        QCOMPARE(render(CaptionPage(), 400, 400, style).pixel(10, 10), qRgb(255, 0, 0));
    }

    void letterbox_data()
    {
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QRect>("area");
        QTest::newRow("square") << QSize(1000, 1000) << QRect(0, 219, 1000, 562);
        QTest::newRow("wide") << QSize(2560, 1080) << QRect(320, 0, 1920, 1080);
        QTest::newRow("exact") << QSize(1920, 1080) << QRect(0, 0, 1920, 1080);
    }
    void letterbox()
    {
        QFETCH(QSize, widget);
        QFETCH(QRect, area);
        CaptionPage page;
        CaptionStyle style;
        style.background = Qt::red;
        CaptionView view(&page, &style);
        view.resize(widget);
        const QImage image = view.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(extent(image, reddish), area);
        QCOMPARE(image.pixel(0, 0) == qRgb(0, 0, 0), area.topLeft() != QPoint(0, 0));
    }

    // A 4K hall draws its text too large for Qt's glyph cache: the page is painted on a worker thread,
    // shown when ready, and its pixels are those of painting the page directly.
    // Two languages: each in its half (the second above when asked), each keeping and dropping its own
    // sentences; with no second language the same lines paint exactly the one-language page.
    void twoLanguagesEachInItsHalf()
    {
        CaptionStyle style = plainStyle();
        style.second = u("Portuguese");
        style.second_text = Qt::blue;
        style.older = Qt::red; // only the newest of each language shows in its own colour here
        CaptionPage page;
        page.add(u("Dios es fiel."), style);
        for (int i = 0; i < 30; ++i)
            page.addSecond(u("Deus é fiel e a sua misericórdia dura para sempre, frase %1.").arg(i), style);
        QCOMPARE(page.lines(), QStringList{u("Dios es fiel.")});
        QVERIFY(page.secondLanguageLines().size() < 30);
        QVERIFY(page.secondLanguageLines().last().endsWith(u("frase 29.")));
        const auto blueish = [](QRgb c) { return qBlue(c) > 150 && qRed(c) < 80 && qGreen(c) < 80; };
        for (const bool above : {false, true}) {
            style.second_above = above;
            const QImage image = render(page, 1920, 1080, style);
            const QRect first = extent(image, reddish);
            const QRect second = extent(image, blueish);
            QVERIFY(!first.isEmpty() && !second.isEmpty());
            QVERIFY2(above ? second.bottom() < 540 && first.top() >= 540 : first.bottom() < 540 && second.top() >= 540,
                     qPrintable(u("first %1..%2, second %3..%4")
                                    .arg(first.top())
                                    .arg(first.bottom())
                                    .arg(second.top())
                                    .arg(second.bottom())));
        }
        // The second language's lines leave room in its half: the first language's page is no taller.
        CaptionStyle one = plainStyle();
        CaptionPage alone;
        alone.add(u("Dios es fiel."), one);
        QCOMPARE(render(CaptionPage(page.lines(), page.secondLanguageLines()), 1920, 1080, one),
                 render(alone, 1920, 1080, one));
    }

    // A 4K hall shows a new page at once (no worker, no stale picture) and shows what the page paints.
    void largeHallPaintsAtOnce()
    {
        CaptionPage page;
        CaptionStyle style;
        for (int i = 0; i < 8; ++i)
            page.add(u("Porque de tal manera amó Dios al mundo, que ha dado a su Hijo %1.").arg(i), style);
        CaptionView hall(&page, &style);
        hall.resize(3840, 2160);
        const auto painted = [&] {
            QImage direct(3840, 2160, QImage::Format_RGB32);
            QPainter painter(&direct);
            page.paint(painter, 3840, 2160, style, QString());
            return direct;
        };
        QVERIFY(hall.grab().toImage().convertToFormat(QImage::Format_RGB32) == painted());
        page.add(u("Amén."), style);
        QVERIFY(hall.grab().toImage().convertToFormat(QImage::Format_RGB32) == painted());
    }

    // Through the glyph cache the page looks as Qt paints it: only antialiasing may differ, by rounding. A
    // table of styles at 1080p and 4K; a failure names the worst pixels.
    void glyphCacheIsFaithful_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("variant");
        for (const int height : {1080, 2160})
            for (const QString& variant : variants())
                QTest::addRow("%s %d", qPrintable(variant), height) << height << variant;
    }
    void glyphCacheIsFaithful()
    {
        QFETCH(int, height);
        QFETCH(QString, variant);
        const Variant v = variantOf(variant);
        CaptionStyle style = v.style;
        const QStringList& sentences = v.sentences;
        CaptionPage page;
        for (const QString& sentence : sentences)
            page.add(sentence, style);
        if (!v.second.isEmpty()) {
            style.second = u("Portuguese");
            for (const QString& sentence : v.second)
                page.addSecond(sentence, style);
        }
        const int width = height * 16 / 9;
        const auto painted = [&](CaptionPage::TextDrawing drawing) {
            QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
            QPainter painter(&image);
            page.paint(painter, width, height, style, QString(), drawing);
            return image;
        };
        // The page, then the next one, where the earlier sentences come from what the cache kept of them
        // (at the bottom they move up).
        QImage direct;
        for (const char* next : {"", "Amén, así sea."}) {
            page.add(QString::fromUtf8(next), style);
            direct = painted(CaptionPage::TextDrawing::Direct);
            const QImage cached = painted(CaptionPage::TextDrawing::Cached);
            QVERIFY(cached == painted(CaptionPage::TextDrawing::Cached)); // what the cache holds gives the same page

            qint64 sum = 0;
            int worst = 0;
            QStringList worstPixels;
            for (int y = 0; y < height; ++y) {
                const auto* a = reinterpret_cast<const QRgb*>(direct.constScanLine(y));
                const auto* b = reinterpret_cast<const QRgb*>(cached.constScanLine(y));
                for (int x = 0; x < width; ++x) {
                    const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                            std::abs(qBlue(a[x]) - qBlue(b[x]))});
                    sum += std::abs(qRed(a[x]) - qRed(b[x])) + std::abs(qGreen(a[x]) - qGreen(b[x])) +
                           std::abs(qBlue(a[x]) - qBlue(b[x]));
                    if (d > 48 && worstPixels.size() < 8)
                        worstPixels << u("(%1,%2) %3 vs %4").arg(x).arg(y).arg(a[x], 8, 16).arg(b[x], 8, 16);
                    worst = std::max(worst, d);
                }
            }
            const double mean = double(sum) / (double(width) * height * 3);
            QVERIFY2(mean <= 1.0 && worst <= 48, qPrintable(u("page %1: mean %2, worst %3: %4")
                                                                .arg(page.lines().size())
                                                                .arg(mean)
                                                                .arg(worst)
                                                                .arg(worstPixels.join(u("; ")))));
        }
        QImage background(width, height, QImage::Format_ARGB32_Premultiplied);
        QPainter painter(&background);
        CaptionPage().paint(painter, width, height, style, QString());
        painter.end();
        QVERIFY(direct != background); // the text is there
    }

    // A hall paints again only where a caption, a correction or blanking changed its page, and sends only
    // that to the screen: after each step what it shows is exactly a whole repaint of the page. A table of
    // styles at 1080p and 4K.
    void hallPaintsOnlyWhatChanged_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("variant");
        for (const int height : {1080, 2160})
            for (const QString& variant : variants())
                QTest::addRow("%s %d", qPrintable(variant), height) << height << variant;
    }
    void hallPaintsOnlyWhatChanged()
    {
        QFETCH(int, height);
        QFETCH(QString, variant);
        const Variant v = variantOf(variant);
        CaptionStyle style = v.style;
        if (!v.second.isEmpty())
            style.second = u("Portuguese");
        CaptionPage page;
        page.add(v.sentences.first(), style);
        CaptionView hall(&page, &style);
        hall.setAttribute(Qt::WA_OpaquePaintEvent);           // as the hall screens' window
        hall.setGeometry(0, 0, height * 16 / 9 + 40, height); // with bars beside the page
        if (height == 2160) // as over the operator's own screen, where the copy takes the hint along
            hall.setExitHint(u("Esc: salir"));
        hall.show();
        QVERIFY(QTest::qWaitForWindowExposed(&hall));

        struct Painted : QObject {
            QRegion region;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    region += static_cast<QPaintEvent*>(event)->region();
                return false;
            }
        } painted;
        hall.installEventFilter(&painted);
        // What the window's backing store holds: what went to the screen.
        const auto onScreen = [&] { return hall.screen()->grabWindow(hall.winId()).toImage(); };
        const qint64 whole = qint64(hall.width()) * hall.height();
        const auto areaOf = [](const QRegion& region) {
            qint64 pixels = 0;
            for (const QRect& r : region)
                pixels += qint64(r.width()) * r.height();
            return pixels;
        };

        int sentence = 0;
        const QList<std::pair<const char*, std::function<void()>>> steps = {
            {"a second sentence", [&] { page.add(v.sentences.value(1, u("Amén.")), style, ++sentence); }},
            {"a third", [&] { page.add(v.sentences.value(2, u("Así sea.")), style, ++sentence); }},
            {"a full page moving up",
             [&] {
                 for (int i = 0; i < 8; ++i)
                     page.add(v.sentences.at(i % v.sentences.size()) + u(" %1").arg(i), style, ++sentence);
             }},
            {"one more on a full page", [&] { page.add(v.sentences.at(0), style, ++sentence); }},
            {"and another", [&] { page.add(v.sentences.at(1 % v.sentences.size()), style, ++sentence); }},
            {"a new style", [&] { style.older = QColor(180, 190, 255, 200); }},
            {"moving up in it", [&] { page.add(v.sentences.at(2 % v.sentences.size()), style, ++sentence); }},
            {"a correction", [&] { page.replace(sentence - 1, u("Corregido: el Señor es mi pastor."), style); }},
            {"a retraction", [&] { page.remove(sentence - 1); }},
            {"the second language", [&] { page.addSecond(v.second.value(0, u("Nada.")), style); }},
            {"blanked", [&] { hall.setBlanked(true); }},
            {"shown again", [&] { hall.setBlanked(false); }},
            {"nothing new", [] {}},
            {"cleared", [&] { page.clear(); }},
            {"a first sentence again", [&] { page.add(v.sentences.at(0), style, ++sentence); }},
        };
        // Lines that only moved up are copied over a plain background: what is painted is the newest line,
        // the one turned older and the pixels the copy left.
        const bool copies = style.image.isEmpty() && style.box.alpha() == 0;
        const QStringList moving{u("one more on a full page"), u("and another"), u("moving up in it")};
        for (const auto& [what, step] : steps) {
            step();
            painted.region = QRegion();
            hall.refresh();
            QCoreApplication::sendPostedEvents(&hall, QEvent::UpdateRequest);
            const QImage partly = onScreen();
            const QRegion region = painted.region;
            hall.repaint();
            QVERIFY2(partly == onScreen(), what);
            if (qstrcmp(what, "a second sentence") == 0) // the first stays where it was
                QVERIFY2(areaOf(region) < whole / 2, qPrintable(u("%1 of %2 pixels").arg(areaOf(region)).arg(whole)));
            if (copies && moving.contains(QString::fromUtf8(what)))
                QVERIFY2(
                    areaOf(region) < whole / 5,
                    qPrintable(u("%1: %2 of %3 pixels").arg(QString::fromUtf8(what)).arg(areaOf(region)).arg(whole)));
            if (qstrcmp(what, "nothing new") == 0)
                QVERIFY(region.isEmpty());
        }
    }

    // A cache too small for a page lets its oldest masks go as it makes new ones, and still gives each glyph
    // its own: the same pieces as a cache that keeps them all.
    void glyphCacheOverBudgetGivesEachGlyphItsMask()
    {
        QFont font(CaptionStyle().font);
        font.setPixelSize(40);
        QTextLayout layout(
            u("Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito: ¡QWXYZ 0123456789!"), font);
        layout.beginLayout();
        layout.createLine().setLineWidth(100000);
        layout.endLayout();
        const QList<QGlyphRun> runs = layout.glyphRuns();
        QVERIFY(!runs.isEmpty());
        QImage device(16, 16, QImage::Format_ARGB32_Premultiplied);
        const QPainter painter(&device);
        GlyphCache roomy;
        GlyphCache tight(64 * 1024);
        // Each fraction of a pixel is a mask of its own, so every origin makes new ones.
        for (int step = 0; step < 40; ++step) {
            const QPointF origin(10 + step / 40.0, 50 + step / 17.0);
            const GlyphCache::Coverage kept = roomy.cover(painter, origin, runs);
            const GlyphCache::Coverage made = tight.cover(painter, origin, runs);
            QCOMPARE(made.pieces.size(), kept.pieces.size());
            for (size_t i = 0; i < kept.pieces.size(); ++i) {
                QCOMPARE(made.pieces[i].where, kept.pieces[i].where);
                QVERIFY(made.pieces[i].coverage == kept.pieces[i].coverage);
            }
        }
        QVERIFY(tight.figures().glyphs < roomy.figures().glyphs); // the tight one did let masks go
    }

    void viewWithoutPageIsBlack()
    {
        CaptionStyle style;
        style.background = Qt::red;
        CaptionView view(nullptr, &style);
        view.resize(320, 180);
        QCOMPARE(extent(view.grab().toImage().convertToFormat(QImage::Format_ARGB32), notBlack), QRect());
    }

    void previewShowsPlaceholderHallDoesNot()
    {
        CaptionPage page;
        CaptionStyle style = plainStyle();
        CaptionView preview(&page, &style, u("Aquí aparecerá la traducción"));
        preview.resize(640, 360);
        CaptionView hall(&page, &style);
        hall.resize(640, 360);
        QVERIFY(!extent(preview.grab().toImage().convertToFormat(QImage::Format_ARGB32), greenish).isEmpty());
        QCOMPARE(extent(hall.grab().toImage().convertToFormat(QImage::Format_ARGB32), notBlack), QRect());
    }

    void keysAndClicks()
    {
        int hidden = 0;
        CaptionView preview(nullptr, nullptr, QString());
        preview.onHidden = [&] { ++hidden; };
        CaptionView hall;
        hall.onHidden = [&] { ++hidden; };
        preview.show();
        hall.show();

        QTest::keyClick(&preview, Qt::Key_Escape);
        QVERIFY(preview.isVisible());
        QCOMPARE(hidden, 0);

        QTest::mouseDClick(&hall, Qt::LeftButton);
        QVERIFY(hall.isVisible()); // not full screen

        QTest::keyClick(&hall, Qt::Key_X);
        QVERIFY(hall.isVisible());
        QTest::keyClick(&hall, Qt::Key_Escape);
        QVERIFY(!hall.isVisible());
        QCOMPARE(hidden, 1);

        hall.showFullScreen();
        QTRY_VERIFY(hall.isFullScreen());
        QTest::mouseDClick(&hall, Qt::LeftButton);
        QVERIFY(!hall.isVisible());
        QCOMPARE(hidden, 2);

        hall.show();
        QTest::keyClick(&hall, Qt::Key_F);
        QVERIFY(!hall.isVisible());
        QCOMPARE(hidden, 3);
    }

    void closingTheHallOnlyHidesIt()
    {
        int hidden = 0;
        auto* hall = new CaptionView;
        QPointer<CaptionView> alive(hall);
        hall->setAttribute(Qt::WA_DeleteOnClose);
        hall->onHidden = [&] { ++hidden; };
        hall->show();
        QVERIFY(!hall->close());
        QVERIFY(alive);
        QVERIFY(!hall->isVisible());
        QCOMPARE(hidden, 1);
        hall->show();
        QVERIFY(hall->isVisible());
        delete hall;

        CaptionView preview(nullptr, nullptr, QString());
        preview.show();
        QVERIFY(preview.close());
    }
};

QTEST_MAIN(TestCaptions)
#include "TestCaptions.moc"
