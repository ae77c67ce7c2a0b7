// A Qt Widgets hello-world of the operator window's size: what the start-up bench holds the program against.
#include "ui/FirstFrame.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Hola, mundo")));
    window.resize(1280, 860);
    if (qEnvironmentVariableIsSet("LUMORA_STARTUP_STAMP"))
        lumora::FirstFrame::after(&window, [] {
            lumora::FirstFrame::stamp("shown");
            lumora::FirstFrame::stamp("ready"); // nothing is left for later
        });
    window.show();
    return QApplication::exec();
}
