#pragma once

#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>

namespace lumora {

// Runs a function once, right after a top-level widget's first frame is on screen: its window's first
// expose has been painted and flushed. Header-only, so that the start-up bench's hello-world uses the very
// same end point as the program.
class FirstFrame : public QObject {
public:
    // Deletes itself after running then; widget must be a top-level widget about to be shown.
    static void after(QWidget* widget, std::function<void()> then)
    {
        widget->winId(); // the native window exists now, so its events can be watched
        widget->windowHandle()->installEventFilter(new FirstFrame(widget, std::move(then)));
    }

    // The steady clock in nanoseconds: CLOCK_MONOTONIC on Linux, which the bench reads before it starts the
    // program.
    static long long monotonicNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // One line "<what> <ns>" on stderr, flushed, for the start-up bench.
    static void stamp(const char* what)
    {
        std::fprintf(stderr, "%s %lld\n", what, monotonicNs());
        std::fflush(stderr);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose || !static_cast<QWindow*>(watched)->isExposed())
            return false;
        watched->removeEventFilter(this);
        // The window paints and flushes its frame while it handles the expose: the function runs after that.
        watched->event(event);
        std::function<void()> run = std::move(then);
        deleteLater();
        run();
        return true;
    }

private:
    FirstFrame(QObject* parent, std::function<void()> f) : QObject(parent), then(std::move(f)) {}
    std::function<void()> then;
};

} // namespace lumora
