#pragma once

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <initializer_list>

class QTableWidget;
class Service;

namespace lumora {
class CaptionWindow;
}

// What every test of the operator window shares: its settings, its log, its clock and a run on screen.
namespace lumora::test {

// The settings the window reads and writes (QSettings objects of one process share their data).
QSettings appSettings();
// Every setting cleared, the service at apiHost with the test CA: never the real service.
void settingsFor(const QString& apiHost);
// The local service, refusing every French translation, and the settings pointing at it.
bool frenchAlwaysFails(Service& service);
// The technical log's lines, each without its time.
QStringList logLines();

// A caption of the hall's language, as the engine releases it.
void hallCaption(CaptionWindow& w, const QString& text, double delay);
// The window on screen, a run started with its button against the local service, these sentences heard and
// each caption on the hall.
void runOnScreen(CaptionWindow& w, std::initializer_list<const char*> said);
void clickCell(QTableWidget& list, int row, int column);

// Counts the paints of a widget.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// The base of each window test class, under the offscreen platform with two monitors ("Operador" and
// "Proyector"): the program's names, look and clock once, and a clean start before each test.
class WindowRig : public QObject {
    Q_OBJECT

protected:
    // The clock the window reads: the real one unless a test sets manualClock and moves nowMs itself.
    qint64 nowMs = 0;
    bool manualClock = false;

private Q_SLOTS:
    void initTestCase();
    void init();
};

} // namespace lumora::test
