// A caption every second on a 4K hall: how long from the caption's release until the hall has painted it,
// and the longest gap between 20 ms audio polls meanwhile. Runs the operator window under the offscreen
// platform with a 3840x2160 hall and reports the figures.
#include "tests/support/Support.h"
#include "tests/support/WindowProbe.h"
#include "ui/CaptionWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScreen>
#include <cstdio>

using namespace lumora;
using lumora::test::residentKb;

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    gst_init(nullptr, nullptr);
    CaptionWindow window;
    window.show();
    QCoreApplication::processEvents();
    const long before = residentKb();
    lumora::test::WindowProbe::controls(window).hall->setGeometry(0, 0, 3840, 2160);
    lumora::test::WindowProbe::controls(window).hall->show();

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
    int captions = 0;
    QList<qint64> painted;
    QTimer feeder;
    feeder.setInterval(1000);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const qint64 released = clock.nsecsElapsed();
        ++captions;
        window.engine()->caption({QStringLiteral("English"), captions,
                                  QStringLiteral("Porque de tal manera amó Dios al mundo, que ha dado a su Hijo "
                                                 "unigénito, para que todo aquel que en él cree no se pierda %1.")
                                      .arg(captions),
                                  1.5});
        // What the next frame does: the hall paints the new page.
        lumora::test::WindowProbe::controls(window).hall->repaint();
        painted.append(clock.nsecsElapsed() - released);
    });
    feeder.start();
    // exit, not quit: quit asks every window to close first, and the hall only hides, which cancels it.
    QTimer::singleShot(30'000, &app, [] { QCoreApplication::exit(0); });
    app.exec();
    std::sort(gaps.begin(), gaps.end());
    std::sort(painted.begin(), painted.end());
    std::printf("resident memory: %ld MB with the window, %ld MB with the 4K hall open and %d captions shown\n",
                before / 1024, residentKb() / 1024, captions);
    std::printf("%d captions on a 3840x2160 hall: release to hall painted median %.1f ms, p99 %.1f ms; "
                "poll gaps median %.1f ms, p99 %.1f ms, longest %.1f ms\n",
                captions, painted.at(painted.size() / 2) / 1e6, painted.at(qsizetype(painted.size() * 0.99)) / 1e6,
                gaps.at(gaps.size() / 2) / 1e6, gaps.at(qsizetype(gaps.size() * 0.99)) / 1e6, longest / 1e6);
    return 0;
}
