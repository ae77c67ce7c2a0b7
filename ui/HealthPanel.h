#pragma once

#include "hub/RunController.h"

#include <QWidget>
#include <functional>

class QLabel;
class QPlainTextEdit;

namespace lumora {

namespace test {
class WindowProbe;
}

// What the AI hears and how the run goes: the sentences heard, the text still being heard, the last
// caption's delay, and the health lines (connected or reconnecting, each language's delay, who follows
// beyond the hall), kept current on the window's 1 s clock.
class HealthPanel : public QWidget {
public:
    HealthPanel(RunController& run, QWidget* parent);

    // Further lines of those following beyond the hall (the phones, the cluster); empty ones are left out.
    std::function<QStringList()> beyond = [] { return QStringList(); };
    // The health lines as the run goes now; empty while stopped.
    void refresh();

private:
    friend class test::WindowProbe;
    void onCaption(const Caption& released, bool onHall);
    void keepThreeLines();

    RunController& run;
    QPlainTextEdit* heardLog;
    QLabel* partialLabel;
    QLabel* delayLabel;
    QLabel* healthLabel;
    bool followNewest = true; // the heard log shows its newest line: the operator has not scrolled up
    double lastDelay = -1;    // seconds from a sentence's end to its caption, of the run's last caption
};

} // namespace lumora
