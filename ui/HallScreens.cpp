// Choosing the monitor of the hall screens and turning them on and off.
#include "ui/HallScreens.h"

#include "captions/GlyphCache.h"
#include "i18n/Texts.h"
#include "log/Log.h"
#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/Guarded.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <stdexcept>

namespace lumora {

namespace {

// How earlier versions named a monitor in the list and in the settings: its name and size, then its number,
// name, size and place.
QString oldestEntryFor(const QScreen* screen)
{
    return screen->name() + QStringLiteral(" · %1×%2").arg(screen->geometry().width()).arg(screen->geometry().height());
}

// Where a monitor is beside the main one, in the interface language.
QString placeOf(const QScreen* screen)
{
    const QRect place = screen->geometry();
    const QRect main = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    return screen == QGuiApplication::primaryScreen() ? Texts::tr("principal")
           : place.left() >= main.right()             ? Texts::tr("a la derecha")
           : place.right() <= main.left()             ? Texts::tr("a la izquierda")
           : place.top() >= main.bottom()             ? Texts::tr("abajo")
           : place.bottom() <= main.top()             ? Texts::tr("arriba")
                                                      : Texts::tr("superpuesto");
}

QString olderEntryFor(const QScreen* screen, int number)
{
    return QString::number(number) + QStringLiteral(" · ") + oldestEntryFor(screen) + QStringLiteral(" · ") +
           placeOf(screen);
}

// "2 · 1280×720 · a la derecha": its number, size and place, so that two monitors of the same size still
// differ; the system's name for its connector ("screen", "HDMI-1") says nothing to a volunteer.
QString entryFor(const QScreen* screen, int number)
{
    return QString::number(number) +
           QStringLiteral(" · %1×%2 · ").arg(screen->geometry().width()).arg(screen->geometry().height()) +
           placeOf(screen);
}

} // namespace

HallScreens::HallScreens(const CaptionPage& page, CaptionStyle& style, QSettings& store, QWidget* place)
    : settings(store), hall(std::make_unique<CaptionView>(&page, &style)), monitors(new QComboBox(place)),
      toggle(newButton(Texts::tr("Encender pantallas de sala")))
{
    hall->setAttribute(Qt::WA_OpaquePaintEvent);
    hall->setWindowTitle(Texts::tr("Velora Lumora · Pantallas de sala"));
    hall->setWindowFlag(Qt::Window);
    hall->setCursor(Qt::BlankCursor);
    hall->onHidden = [this] {
        toggle->setText(Texts::tr("Encender pantallas de sala"));
        if (!std::exchange(on, false))
            return;
        notify(Texts::tr("Pantallas de sala apagadas."));
        // What the captions' glyph cache holds after the hall's time on, for the technical log.
        const GlyphCache::Figures held = GlyphCache::shared().figures();
        logLine(QStringLiteral("Caché de letras: %1 máscaras (%2 KiB), %3 renglones (%4 KiB), %5 renglones "
                               "pintados (%6 KiB); %7 dibujadas, %8 reutilizadas")
                    .arg(held.glyphs)
                    .arg(held.bytes / 1024)
                    .arg(held.runs)
                    .arg(held.runBytes / 1024)
                    .arg(held.painted)
                    .arg(held.paintedBytes / 1024)
                    .arg(held.filled)
                    .arg(held.reused));
    };
}

void HallScreens::refresh()
{
    monitors->clear();
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QString storedName = readSetting(settings, Setting::Display).toString();
    int stored = -1;
    for (int i = 0; i < screens.size(); ++i) {
        const QString entry = entryFor(screens.at(i), i + 1);
        // The one under the operator's window says so: the hall there covers the window.
        monitors->addItem(
            screens.at(i) == monitors->screen() ? entry + QStringLiteral(" ") + Texts::tr("(esta pantalla)") : entry,
            entry);
        // The choice is stored as the entry; an older version's entry still finds its monitor.
        if (stored < 0 && (entry == storedName || olderEntryFor(screens.at(i), i + 1) == storedName ||
                           oldestEntryFor(screens.at(i)) == storedName))
            stored = i;
    }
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
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "Elige el monitor de las pantallas de sala"));
    if (hall->isVisible()) {
        hall->hide();
        return;
    }
    QScreen* screen = screens.at(index);
    settings.setValue(keys::display, monitors->currentData().toString());
    // Over the operator's own screen the black hall hides the window and its status line: the hall itself
    // says how to leave. A second screen in the hall never shows it.
    const bool overOperator = screen == monitors->screen();
    hall->setExitHint(overOperator ? Texts::tr("Esc, F o doble clic: apagar la pantalla de sala y volver a Lumora")
                                   : QString());
    hall->setScreen(screen);
    hall->setGeometry(screen->geometry());
    hall->showFullScreen();
    hall->raise();
    toggle->setText(Texts::tr("Apagar pantallas de sala"));
    on = true;
    notify(overOperator
               ? Texts::tr("Pantallas de sala encendidas en esta pantalla: Esc, F o doble clic las apaga.")
               : Texts::tr("Pantallas de sala encendidas en el monitor ") + monitors->currentData().toString() +
                     Texts::tr(". Esc o doble clic en esa ventana las apaga."));
}

void HallScreens::update()
{
    if (hall->isVisible())
        hall->refresh();
}

} // namespace lumora
