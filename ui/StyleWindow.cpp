#include "ui/StyleWindow.h"

#include "i18n/Texts.h"
#include "pipeline/Languages.h"
#include "ui/StyleEditor.h"

#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

namespace lumora {

StyleWindow::StyleWindow(RunController& controller, CaptionStyle& hallStyle, QSettings& settings, QWidget* parent)
    : QDialog(parent), run(controller), style(hallStyle), styleEditor(new StyleEditor(hallStyle, settings))
{
    setWindowTitle(Texts::tr("Estilo del texto en las pantallas"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(styleEditor);
    styleEditor->changed = [this] {
        repaint();
        run.styleChanged();
    };
    styleEditor->sampleWanted = [this] { showSample(); };
    styleEditor->clearWanted = [this] {
        run.clearHall();
        repaint();
    };
    styleEditor->notify = [this](const QString& message) { notify(message); };
    styleEditor->secondLanguageChanged = [this] {
        run.clearSecondHalf(); // what it shows belongs to the language before
        repaint();
        if (run.isRunning() && style.twoLanguages() &&
            !languagesOf(run.options()).contains(cleanedLanguage(style.second), Qt::CaseInsensitive))
            notify(Texts::tr("Los idiomas nuevos se traducen desde el próximo inicio."));
    };
}

void StyleWindow::setHallLanguage(const QString& language)
{
    hallLanguage = language;
    styleEditor->setHallLanguage(language);
}

void StyleWindow::showOver(QWidget* window)
{
    adjustSize();
    const QRect room = window->screen() ? window->screen()->availableGeometry() : window->geometry();
    const QPoint top = window->mapToGlobal(QPoint(0, 0));
    move(qBound(room.left(), top.x() + (window->width() - width()) / 2, qMax(room.left(), room.right() - width())),
         qMax(room.top(), top.y()));
    show();
    raise();
}

void StyleWindow::changeSize(int step)
{
    if (auto* size = styleEditor->findChild<QSpinBox*>(QStringLiteral("size")))
        size->setValue(size->value() + step);
}

void StyleWindow::showSample()
{
    static const QStringList en = {QStringLiteral("To seek God means to draw near to Him continually."),
                                   QStringLiteral("Not just when we are in trouble, brothers and sisters."),
                                   QStringLiteral("We must seek the Lord at all times.")};
    static const QStringList es = {QString::fromUtf8("Buscar a Dios significa acercarse a Él continuamente."),
                                   QString::fromUtf8("No solo cuando estamos en problemas, hermanos."),
                                   QString::fromUtf8("Debemos buscar al Señor en todo tiempo.")};
    const bool spanish = hallLanguage.startsWith(QLatin1String("Span"), Qt::CaseInsensitive);
    const qsizetype next = run.page().lines().size() % 3;
    // A hall in two languages tries both halves: the second in the other sample language.
    run.showSample((spanish ? es : en).at(next), (spanish ? en : es).at(next));
    repaint();
    sampled();
}

} // namespace lumora
