// A caption every second on a 4K hall: how long from the caption's release until the hall has painted it,
// and the longest gap between 20 ms audio polls meanwhile. Runs the operator window with a 3840x2160 hall,
// once under the offscreen platform and once on the X display in DISPLAY (an Xvfb will do), each in a
// process of its own, and reports both; each with the same sentence numbered (as the figures before) and with
// sentences that differ, as a sermon's do.
//
// The end point is the frame on the screen, not the paint: the hall's pending update request is delivered
// as the event loop would deliver it (the paint, then QBackingStore::flush, which sends the image to the X
// server), and then a round trip to the server (GetInputFocus) returns only once the server has carried
// out every request before it, the put image included. Offscreen there is no server and no round trip.
#include "tests/support/Support.h"
#include "tests/support/WindowProbe.h"
#include "ui/CaptionWindow.h"

using lumora::test::WindowProbe;

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QProcess>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <iterator>
#ifdef LUMORA_XCB
#include <qguiapplication_platform.h>
#include <xcb/xcb.h>
#endif

using namespace lumora;
using lumora::test::residentKb;

namespace {

constexpr int defaultCaptions = 30;

double median(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2) / 1e6;
}

double p99(QList<qint64> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(qsizetype(values.size() * 0.99)) / 1e6;
}

// Notes when the hall's paint event starts: the time before it is the caption's way through the program.
class PaintStart : public QObject {
public:
    PaintStart(const QElapsedTimer& clockOf) : clock(clockOf) {}
    qint64 at = 0;
    qint64 pixels = 0; // painted, and so sent to the screen

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        at = clock.nsecsElapsed();
        pixels = 0;
        for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
            pixels += qint64(r.width()) * r.height();
        return false;
    }

private:
    const QElapsedTimer& clock;
};

// Sentences that differ, as a sermon's do: when the page moves up, no line stays as it was. The same sentence
// numbered leaves all but the numbers in place.
const char* const differing[] = {
    "Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito, para que todo aquel que en él cree.",
    "En el principio era el Verbo, y el Verbo era con Dios, y el Verbo era Dios; este era en el principio con Dios.",
    "Venid a mí todos los que estáis trabajados y cargados, y yo os haré descansar; llevad mi yugo sobre vosotros.",
    "El Señor es mi pastor; nada me faltará. En lugares de delicados pastos me hará descansar; junto a aguas de "
    "reposo.",
    "Bienaventurados los pobres en espíritu, porque de ellos es el reino de los cielos; bienaventurados los que "
    "lloran.",
    "Todo lo puedo en Cristo que me fortalece. Mi Dios, pues, suplirá todo lo que os falta conforme a sus riquezas.",
    "Y sabemos que a los que aman a Dios, todas las cosas les ayudan a bien, a los que conforme a su propósito son.",
    "Yo soy el camino, y la verdad, y la vida; nadie viene al Padre, sino por mí. Si me conocieseis, también a mi "
    "Padre.",
    "No temas, porque yo estoy contigo; no desmayes, porque yo soy tu Dios que te esfuerzo; siempre te ayudaré.",
};

int runOn(const QString& platform, int captionCount, bool differ, int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", platform.toUtf8());
    QApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    CaptionWindow window;
    window.show();
    QCoreApplication::processEvents();
    const long before = residentKb();
    CaptionView* hall = lumora::test::WindowProbe::controls(window).hall;
    hall->setGeometry(0, 0, 3840, 2160);
    hall->show();
#ifdef LUMORA_XCB
    xcb_connection_t* x = nullptr;
    if (auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>())
        x = x11->connection();
    // A round trip: the server answers only after it has done everything asked before.
    const auto serverDone = [x] {
        if (x)
            free(xcb_get_input_focus_reply(x, xcb_get_input_focus(x), nullptr));
    };
#else
    const auto serverDone = [] {};
#endif
    // Painted frames go to the screen only once the window is mapped.
    QElapsedTimer waiting;
    waiting.start();
    while (!(hall->windowHandle() && hall->windowHandle()->isExposed()) && waiting.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QCoreApplication::processEvents();
    serverDone();

    // A probe on the same GUI thread as the audio poll: it sees every stall the poll would see.
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QList<qint64> gaps;
    QTimer probe;
    probe.setInterval(20);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last != 0) {
            gaps.append(now - last);
            longest = std::max(longest, now - last);
        }
        last = now;
    });
    probe.start();
    PaintStart paintStart(clock);
    hall->installEventFilter(&paintStart);
    int captions = 0;
    int unpainted = 0;
    QList<qint64> shown;   // release to the frame on the screen
    QList<qint64> handled; // release to the hall's paint event
    QList<qint64> painted; // the paint event and the flush
    QList<qint64> server;  // the server's part after the flush
    QList<qint64> sent;    // pixels painted and sent
    QTimer feeder;
    feeder.setInterval(1000);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        paintStart.at = 0;
        const qint64 released = clock.nsecsElapsed();
        ++captions;
        const QString text =
            differ ? QString::fromUtf8(differing[captions % std::size(differing)])
                   : QStringLiteral("Porque de tal manera amó Dios al mundo, que ha dado a su Hijo unigénito, para que "
                                    "todo aquel que en él cree no se pierda %1.")
                         .arg(captions);
        WindowProbe::engine(window)->caption({QStringLiteral("English"), captions, text, 1.5});
        // What the next frame does: the update request the caption posted to the hall, painted and flushed.
        QCoreApplication::sendPostedEvents(hall, QEvent::UpdateRequest);
        const qint64 flushed = clock.nsecsElapsed();
        serverDone();
        const qint64 done = clock.nsecsElapsed();
        if (paintStart.at == 0) {
            ++unpainted;
            return;
        }
        shown.append(done - released);
        handled.append(paintStart.at - released);
        painted.append(flushed - paintStart.at);
        server.append(done - flushed);
        sent.append(paintStart.pixels);
    });
    feeder.start();
    // exit, not quit: quit asks every window to close first, and the hall only hides, which cancels it.
    QTimer::singleShot(captionCount * 1000 + 500, &app, [] { QCoreApplication::exit(0); });
    app.exec();
    std::sort(gaps.begin(), gaps.end());
    std::sort(sent.begin(), sent.end());
    const double sentShare = sent.isEmpty() ? 0 : 100.0 * sent.at(sent.size() / 2) / (3840.0 * 2160);
    const QString name = platform + (differ ? QStringLiteral(", sentences that differ") : QStringLiteral(", numbered"));
    std::printf("%s: resident memory %ld MB with the window, %ld MB with the 4K hall open and %d captions shown\n",
                qPrintable(name), before / 1024, residentKb() / 1024, captions);
    std::printf("%s: %lld captions on a 3840x2160 hall (%d not painted): release to frame shown median %.2f ms, "
                "p99 %.2f ms (to the paint %.2f, paint and flush %.2f, the server after the flush %.2f; "
                "%.0f%% of the window painted); poll gaps median %.1f ms, p99 %.1f ms, longest %.1f ms\n",
                qPrintable(name), qlonglong(shown.size()), unpainted, median(shown), p99(shown), median(handled),
                median(painted), median(server), sentShare, median(gaps), p99(gaps), longest / 1e6);
    std::fflush(stdout);
    return unpainted == 0 ? 0 : 1;
}

} // namespace

// bench_hall_gap [CAPTIONS]: both platforms, each with both kinds of sentences;
// bench_hall_gap --on PLATFORM CAPTIONS numbered|differ: one.
int main(int argc, char** argv)
{
    if (argc >= 5 && qstrcmp(argv[1], "--on") == 0)
        return runOn(QString::fromLocal8Bit(argv[2]), atoi(argv[3]), qstrcmp(argv[4], "differ") == 0, 1, argv);
    const QString count = QString::number(argc > 1 ? atoi(argv[1]) : defaultCaptions);
    QStringList platforms{QStringLiteral("offscreen")};
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        platforms.append(QStringLiteral("xcb"));
    else
        std::printf("DISPLAY is not set: offscreen only\n");
    int failed = 0;
    for (const char* sentences : {"numbered", "differ"})
        for (const QString& platform : platforms) {
            std::fflush(stdout);
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(QString::fromLocal8Bit(argv[0]),
                        {QStringLiteral("--on"), platform, count, QString::fromLatin1(sentences)});
            child.waitForFinished(-1);
            failed += child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0;
        }
    return failed == 0 ? 0 : 1;
}
