// The run hub with the operator's corrections panel, for scripts that open the listeners' pages in a real
// browser: the phones' server on 127.0.0.1, the record in a folder, and the cluster when one is named. Prints
// {"port": N} on a line, then takes one command a line on its standard input, each answered "ok" or "failed":
//   start                          a run in English (the hall's) and Portuguese, the original offered too
//   accept N TEXT                  sentence N heard
//   show N LANGUAGE TEXT           its caption released in that language
//   edit ROW COLUMN TEXT           the operator edits a cell of the panel's list (column 0 the original)
//   delete ROW                     the operator presses Delete on a row of the list
//   undo                           the operator clicks the status row's undo (of the last retraction)
//   pause on|off, hide on|off      the operator's pause and the hall's captions hidden
//   end                            the run ends
// Usage: lumora_hub_rig RECORDS [NATS_URL CA_FILE PASSWORD]; LUMORA_RIG_PORT names the phones' port (else any).
#include "engine/LiveEngine.h"
#include "hub/RunController.h"
#include "platform/Clock.h"
#include "tests/support/Support.h"
#include "ui/CorrectionsPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

using namespace lumora;
using namespace lumora::test;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString records = QString::fromLocal8Bit(argv[1]);
    std::optional<NatsTarget> cluster;
    if (argc >= 5)
        cluster = NatsTarget{{QString::fromLocal8Bit(argv[2])},
                             QString::fromLocal8Bit(argv[3]),
                             u("publisher"),
                             QString::fromLocal8Bit(argv[4])};
    CaptionStyle style;
    RunController controller({}, style);
    RunHub& hub = controller.hub();
    hub.styleChanged(); // the overlay gets the hall's look, as the window gives it at its start
    // A rig started again on the port of the one before stands for the program reopened.
    if (!hub.phones().start(QHostAddress::LocalHost, quint16(qEnvironmentVariableIntValue("LUMORA_RIG_PORT"))))
        return 1;
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, u("lumora-rig"), u("rig"));
    CorrectionsPanel panel(controller, settings);
    std::printf("{\"port\": %d}\n", hub.phones().port());
    std::fflush(stdout);

    const auto run = [&](const QString& line) {
        const QStringList words = line.split(u' ');
        const QString command = words.value(0);
        const auto rest = [&](qsizetype from) { return words.mid(from).join(u' '); };
        const qint64 now = Clock::nowMs();
        if (command == u("start")) {
            LiveEngine::Options options;
            options.language = u("es");
            options.target = u("English");
            options.alsoTranslate = {u("Portuguese")};
            hub.startRun(options, records, {}, cluster, now);
        } else if (command == u("accept") && words.size() > 2) {
            hub.accepted({words[1].toInt(), rest(2), rest(2), now}, now);
        } else if (command == u("show") && words.size() > 3) {
            hub.released({words[2], words[1].toInt(), rest(3), 1.0}, now);
        } else if (command == u("edit") && words.size() > 3) {
            QTableWidgetItem* cell = panel.table()->item(words[1].toInt(), words[2].toInt());
            if (!cell)
                return false;
            cell->setText(rest(3)); // as the list's editor commits it on Enter
        } else if (command == u("delete") && words.size() == 2) {
            panel.table()->setCurrentCell(words[1].toInt(), 0);
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
            QApplication::sendEvent(panel.table(), &press);
        } else if (command == u("undo")) {
            auto* undo = panel.findChild<QPushButton*>(u("undo"));
            if (!undo || undo->isHidden())
                return false;
            undo->click();
        } else if (command == u("pause") && words.size() == 2) {
            hub.setPaused(words[1] == u("on"), now);
        } else if (command == u("hide") && words.size() == 2) {
            hub.setHidden(words[1] == u("on"), now);
        } else if (command == u("end")) {
            hub.endRun(now);
        } else {
            return false;
        }
        return true;
    };
    // The commands are read on a thread of their own and carried out on this one, in order.
    std::thread([&app, run] {
        for (std::string line; std::getline(std::cin, line);)
            QMetaObject::invokeMethod(&app, [run, text = QString::fromStdString(line)] {
                std::printf(run(text) ? "ok\n" : "failed\n");
                std::fflush(stdout);
            });
        QMetaObject::invokeMethod(&app, [] { QApplication::quit(); });
    }).detach();
    return app.exec();
}
