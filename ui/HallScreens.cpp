// Choosing the monitor of the hall screens and turning them on and off.
#include "ui/HallScreens.h"

#include "i18n/Texts.h"
#include "ui/Guarded.h"

#include <QComboBox>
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

HallScreens::HallScreens(CaptionPage& page, CaptionStyle& style, QSettings& store)
    : settings(store), hall(std::make_unique<CaptionView>(&page, &style)), monitors(new QComboBox),
      toggle(newButton(T("Encender pantallas de sala")))
{
    hall->setAttribute(Qt::WA_OpaquePaintEvent);
    hall->setWindowTitle(T("Velora Lumora · Pantallas de sala"));
    hall->setWindowFlag(Qt::Window);
    hall->setCursor(Qt::BlankCursor);
    hall->onHidden = [this] { toggle->setText(T("Encender pantallas de sala")); };
}

void HallScreens::refresh()
{
    monitors->clear();
    for (const QScreen* screen : QGuiApplication::screens())
        monitors->addItem(entryFor(screen));
    const int stored = monitors->findText(settings.value(QStringLiteral("display")).toString(),
                                          Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (stored >= 0)
        monitors->setCurrentIndex(stored);
    else if (monitors->count() > 1)
        monitors->setCurrentIndex(1);
}

void HallScreens::turnOnOrOff()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    const int index = monitors->currentIndex();
    if (index < 0 || index >= screens.size())
        throw std::runtime_error("Elige el monitor de las pantallas de sala");
    if (hall->isVisible()) {
        hall->hide();
        return;
    }
    QScreen* screen = screens.at(index);
    settings.setValue(QStringLiteral("display"), monitors->currentText());
    hall->setScreen(screen);
    hall->setGeometry(screen->geometry());
    hall->showFullScreen();
    hall->raise();
    toggle->setText(T("Apagar pantallas de sala"));
    notify(T("Pantallas de sala encendidas en ") + screen->name() + T(". Esc o doble clic en esa ventana las apaga."));
}

void HallScreens::update()
{
    if (hall->isVisible())
        hall->update();
}

} // namespace lumora
