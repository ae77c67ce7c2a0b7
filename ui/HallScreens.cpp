// Choosing the monitor of the hall screens and turning them on and off.
#include "ui/CaptionWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <stdexcept>

namespace lumora {

namespace {

QString entryFor(const QScreen* screen)
{
    return screen->name() + QStringLiteral(" · %1×%2").arg(screen->geometry().width()).arg(screen->geometry().height());
}

} // namespace

void CaptionWindow::refreshDisplays()
{
    monitor->clear();
    for (const QScreen* screen : QGuiApplication::screens())
        monitor->addItem(entryFor(screen));
    const int stored = monitor->findText(settings.value(QStringLiteral("display")).toString(),
                                         Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (stored >= 0)
        monitor->setCurrentIndex(stored);
    else if (monitor->count() > 1)
        monitor->setCurrentIndex(1);
}

void CaptionWindow::showScreens()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int index = monitor->currentIndex();
    if (index < 0 || index >= screens.size())
        throw std::runtime_error("Elige el monitor de las pantallas de sala");
    if (hall->isVisible()) {
        hall->hide();
        return;
    }
    QScreen* screen = screens.at(index);
    settings.setValue(QStringLiteral("display"), monitor->currentText());
    hall->setScreen(screen);
    hall->setGeometry(screen->geometry());
    hall->showFullScreen();
    hall->raise();
    screensBtn->setText(T("Apagar pantallas de sala"));
    notify(T("Pantallas de sala encendidas en ") + screen->name() + T(". Esc o doble clic en esa ventana las apaga."));
}

} // namespace lumora
