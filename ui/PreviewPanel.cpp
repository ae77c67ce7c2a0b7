#include "ui/PreviewPanel.h"

#include "i18n/Texts.h"
#include "platform/Clock.h"
#include "ui/CaptionWindow.h"
#include "ui/Guarded.h"
#include "ui/HallScreens.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>
#include <stdexcept>

namespace lumora {

namespace {

// What the empty preview says before a run: how the captions will come.
QString firstStartText()
{
    return Texts::tr("Aquí aparecerá la traducción en vivo: se escribe de izquierda a derecha y hacia abajo, "
                     "sin moverse; al llenarse salen las frases de arriba y la nueva queda resaltada.");
}

} // namespace

PreviewPanel::PreviewPanel(RunController& controller, CaptionStyle& hallStyle, QSettings& settings, QWidget* parent)
    : QWidget(parent), run(controller), style(hallStyle)
{
    column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(CaptionWindow::panelSpacing);
    column->addWidget(new QLabel(Texts::tr("PANTALLAS DE SALA · lo que ve la congregación")));
    preview = new CaptionView(&run.page(), &style, firstStartText());
    preview->setAttribute(Qt::WA_OpaquePaintEvent);
    preview->setMinimumSize(320, 150);
    previewMark = CaptionWindow::plainLabel();
    previewMark->setParent(preview);
    previewMark->setObjectName(QStringLiteral("previewMark"));
    previewMark->setStyleSheet(QStringLiteral("background:#e0b63a;color:#111418;border-radius:6px;padding:4px 10px;"
                                              "font-weight:800;"));
    previewMark->move(markMargin, markMargin);
    previewMark->hide();
    preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(preview, 1);
    buildOperateRow(column);
    // Made here, its list of monitors in this panel: the keyboard reaches the list after the row above.
    hall = std::make_unique<HallScreens>(run.page(), hallStyle, settings, this);
    buildMonitorRow(column);
    hall->notify = [this](const QString& message) { notify(message); };

    // What the hall shows changed: a caption came, a sentence was corrected or taken back, a run began.
    run.captionShown.subscribe([this](const Caption&, bool onHall, bool second) {
        if (onHall || second)
            repaint();
    });
    run.sentenceChanged.subscribe([this](int) { repaint(); });
    // During a run an empty page is a cleared one, not a first start: it stays empty.
    run.runStarted.subscribe([this](const RunOptions&) {
        preview->setPlaceholder(QString());
        repaint();
    });
    run.runEnded.subscribe([this] {
        preview->setPlaceholder(firstStartText());
        pauseBtn->setText(Texts::tr("Pausar traducción"));
        markPreview();
    });
}

PreviewPanel::~PreviewPanel() = default;

void PreviewPanel::placeBanner(QWidget* shown)
{
    banner = shown;
    banner->setParent(this);
    banner->installEventFilter(this);
    installEventFilter(this);
}

bool PreviewPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A new text asks its parent for a new layout; a new width wraps it again. ShowToParent and
    // HideToParent come while the window itself is not on screen too.
    switch (event->type()) {
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::LayoutRequest:
        if (banner) {
            banner->setGeometry(0, 0, width(), banner->heightForWidth(width()));
            banner->raise();
            keepPageClear();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewPanel::buildOperateRow(QBoxLayout* panel)
{
    // For songs and prayer: the hall goes dark, or the audio stops going to the service; each with a key.
    auto* row = new QHBoxLayout;
    panel->addLayout(row);
    const auto withKey = [this, row](const char* name, const QString& text, const QKeySequence& keys, auto act) {
        QPushButton* button = newButton(text);
        button->setObjectName(QLatin1String(name));
        button->setToolTip(button->toolTip().isEmpty()
                               ? keys.toString(QKeySequence::NativeText)
                               : button->toolTip() + QStringLiteral(" · ") + keys.toString(QKeySequence::NativeText));
        onClick(
            button, this, [this](const QString& message) { notify(message); }, act);
        auto* shortcut = new QShortcut(keys, this);
        // Also while the hall screen has the focus.
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, this, [this, act] { guarded(notify, act); });
        row->addWidget(button);
        return button;
    };
    blankBtn = withKey("blank", Texts::tr("Ocultar subtítulos"), QKeySequence(Qt::CTRL | Qt::Key_B),
                       [this] { toggleBlank(); });
    pauseBtn =
        withKey("pause", Texts::tr("Pausar traducción"), QKeySequence(Qt::CTRL | Qt::Key_P), [this] { togglePause(); });
    correctionsBtn = withKey("corrections", Texts::tr("Corregir…"), QKeySequence(Qt::CTRL | Qt::Key_E),
                             [this] { correctionsWanted(); });
    correctionsBtn->setToolTip(Texts::tr("Corregir o retirar un subtítulo ya mostrado, o escribir una frase") +
                               QStringLiteral(" · ") + correctionsBtn->toolTip());
    correctionsBtn->setCheckable(true);
    withKey("clearHall", Texts::tr("Borrar pantalla"), QKeySequence(Qt::CTRL | Qt::Key_L), [this] { clearHall(); });
    row->addStretch();
    row->addWidget(new QLabel(Texts::tr("Tamaño")));
    QPushButton* smaller =
        withKey("smaller", QStringLiteral("A−"), QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { sizeWanted(-4); });
    smaller->setToolTip(Texts::tr("Letra más pequeña") + QStringLiteral(" · ") + smaller->toolTip());
    QPushButton* larger =
        withKey("larger", QStringLiteral("A+"), QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { sizeWanted(4); });
    larger->setToolTip(Texts::tr("Letra más grande") + QStringLiteral(" · ") + larger->toolTip());
}

void PreviewPanel::correctionsShown(bool open)
{
    correctionsBtn->setChecked(open);
}

void PreviewPanel::buildMonitorRow(QBoxLayout* panel)
{
    auto* row = new QHBoxLayout;
    panel->addLayout(row);
    row->addWidget(new QLabel(Texts::tr("Monitor")));
    monitor = hall->monitorList();
    row->addWidget(monitor, 1);
    QPushButton* findMonitors = newButton(Texts::tr("Buscar monitores"));
    onClick(
        findMonitors, this, [this](const QString& message) { notify(message); }, [this] { refreshDisplays(); });
    row->addWidget(findMonitors);
    screensBtn = hall->toggleButton();
    onClick(
        screensBtn, this, [this](const QString& message) { notify(message); }, [this] { showScreens(); });
    row->addWidget(screensBtn);
    QPushButton* styleButton = newButton(Texts::tr("Estilo..."));
    styleButton->setObjectName(QStringLiteral("styleButton"));
    onClick(
        styleButton, this, [this](const QString& message) { notify(message); }, [this] { styleWanted(); });
    row->addWidget(styleButton);
}

QList<QWidget*> PreviewPanel::monitorRow() const
{
    return {monitor, screensBtn};
}

bool PreviewPanel::setSlide(const std::function<QImage(const QSize&)>& slide)
{
    preview->setSlide(slide);
    hall->view().setSlide(slide);
    return hall->view().isVisible();
}

void PreviewPanel::repaint()
{
    preview->update();
    hall->update();
}

void PreviewPanel::toggleBlank()
{
    CaptionView& screen = hall->view();
    const bool blank = !screen.isBlanked();
    screen.setBlanked(blank);
    run.setHidden(blank);
    markPreview();
    blankBtn->setText(blank ? Texts::tr("Mostrar subtítulos") : Texts::tr("Ocultar subtítulos"));
    notify(blank ? Texts::tr("Subtítulos ocultos en las pantallas de sala; la vista previa sigue.")
                 : Texts::tr("Subtítulos visibles otra vez en las pantallas de sala."));
}

void PreviewPanel::togglePause()
{
    if (!run.isRunning())
        throw std::runtime_error(QT_TRANSLATE_NOOP("Lumora", "La traducción no está en marcha"));
    const bool pause = !run.isPaused();
    run.setPaused(pause);
    markPreview();
    pauseBtn->setText(pause ? Texts::tr("Reanudar") : Texts::tr("Pausar traducción"));
    notify(pause ? Texts::tr("Traducción en pausa: no se envía audio al servicio.")
                 : Texts::tr("Traducción reanudada."));
}

void PreviewPanel::clearHall()
{
    run.clearHall();
    repaint();
}

void PreviewPanel::markPreview()
{
    QStringList marks;
    if (hall->view().isBlanked())
        marks << Texts::tr("OCULTO EN LA SALA: la congregación no ve los subtítulos");
    if (run.isPaused())
        marks << Texts::tr("EN PAUSA: no se envía audio al servicio");
    previewMark->setText(marks.join(QLatin1Char('\n')));
    previewMark->ensurePolished(); // its style's padding is part of its size
    previewMark->adjustSize();
    previewMark->setVisible(!marks.isEmpty());
    previewMark->raise();
    keepPageClear();
}

void PreviewPanel::keepPageClear()
{
    // How far the banner lying over the panel's top reaches into the preview.
    const int covered = banner && !banner->isHidden() ? qMax(0, banner->geometry().bottom() + 1 - preview->y()) : 0;
    previewMark->move(markMargin, covered + markMargin);
    // The page moves down below the banner and the mark, so that neither covers a caption.
    const int below = previewMark->isHidden() ? covered : previewMark->y() + previewMark->height();
    preview->setReservedTop(below == 0 ? 0 : below + markMargin);
}

void PreviewPanel::refreshDisplays()
{
    hall->refresh();
}

void PreviewPanel::showScreens()
{
    hall->turnOnOrOff();
    hallTurned(hall->view().isVisible());
}

void PreviewPanel::clearIfSilent()
{
    const CaptionPage& page = run.page();
    if (!page.lines().isEmpty() && page.lastMs() != 0 && Clock::nowMs() - page.lastMs() > qint64(style.clear) * 1000) {
        run.clearHall();
        repaint();
    }
}

} // namespace lumora
