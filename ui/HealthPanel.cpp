#include "ui/HealthPanel.h"

#include "i18n/Texts.h"
#include "log/Log.h"
#include "ui/CaptionWindow.h"
#include "ui/LanguageChips.h"
#include "ui/OwnBackground.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTime>
#include <QVBoxLayout>

namespace lumora {

HealthPanel::HealthPanel(RunController& controller, QWidget* parent)
    : QWidget(parent), run(controller), heardLog(new QPlainTextEdit), partialLabel(CaptionWindow::plainLabel()),
      delayLabel(CaptionWindow::plainLabel(Texts::tr("Retraso: —"))), healthLabel(CaptionWindow::plainLabel())
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(CaptionWindow::panelSpacing);
    column->addWidget(new QLabel(Texts::tr("LO QUE ESCUCHA LA IA · texto original")));
    heardLog->setReadOnly(true);
    heardLog->setMaximumBlockCount(200);
    // It gives up its height first: the health lines of a run with several languages need theirs.
    heardLog->setMinimumHeight(48);
    column->addWidget(heardLog, 1);
    // The newest line stays in sight as lines come and the log's height changes, until the operator scrolls
    // up to read; scrolling back to the end follows again.
    QScrollBar* bar = heardLog->verticalScrollBar();
    QObject::connect(bar, &QScrollBar::valueChanged, this,
                     [this, bar](int value) { followNewest = value >= bar->maximum(); });
    QObject::connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (followNewest)
            bar->setValue(maximum);
    });
    // One line each, cut at the right: a wrapped label asks for the height of many lines at a narrow width,
    // which a laptop's screen does not have during a run.
    partialLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    partialLabel->setStyleSheet(QStringLiteral("color:#95abc5;font-style:italic;"));
    column->addWidget(partialLabel);
    column->addWidget(delayLabel);
    healthLabel->setObjectName(QStringLiteral("health"));
    healthLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    keepThreeLines();
    column->addWidget(healthLabel);
    for (QWidget* changing : std::initializer_list<QWidget*>{heardLog->viewport(), heardLog->verticalScrollBar(),
                                                             partialLabel, delayLabel, healthLabel})
        OwnBackground::give(changing);

    run.heard.subscribe([this](const QString& text) {
        heardLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") +
                                  text);
        if (followNewest)
            heardLog->verticalScrollBar()->setValue(heardLog->verticalScrollBar()->maximum());
        logLine(QString::fromUtf8("Oído: ") + text);
    });
    run.preview.subscribe([this](const QString& text) {
        partialLabel->setText(text.isEmpty() ? QString() : Texts::tr("Escuchando: ") + text);
    });
    run.captionShown.subscribe([this](const Caption& released, bool onHall, bool) { onCaption(released, onHall); });
    // Each run starts clean: nothing of the last one stays on screen as if it were the present.
    run.runStarted.subscribe([this](const RunOptions&) {
        heardLog->clear();
        followNewest = true;
        partialLabel->clear();
        delayLabel->setText(Texts::tr("Retraso: —"));
        lastDelay = -1;
    });
}

void HealthPanel::onCaption(const Caption& released, bool onHall)
{
    const QString seconds = QString::number(released.delay, 'f', 1);
    if (!onHall) {
        logLine(QString::fromUtf8("Subtítulo (") + released.language + QStringLiteral(", ") + seconds +
                QStringLiteral(" s): ") + released.text);
        return;
    }
    lastDelay = released.delay;
    delayLabel->setText(Texts::tr("Retraso: ") + seconds + QStringLiteral(" s ") + Texts::tr("después de la frase"));
    logLine(QString::fromUtf8("Subtítulo (") + seconds + QStringLiteral(" s): ") + released.text);
}

void HealthPanel::refresh()
{
    if (!run.isRunning()) {
        healthLabel->clear();
        return;
    }
    const RunHealth health = run.health();
    QString text = health.sessionReady ? Texts::tr("Conectado") : Texts::tr("Reconectando…");
    if (health.paused)
        text += QStringLiteral(" · ") + Texts::tr("en pausa");
    if (lastDelay >= 0)
        text += QStringLiteral(" · ") + Texts::tr("último subtítulo: ") + QString::number(lastDelay, 'f', 1) +
                QStringLiteral(" s");
    text += QStringLiteral(" · ") + Texts::tr("frases esperando traducción: ") + QString::number(health.waiting);
    // With further languages, each one's last delay and what it passed over, in one more line.
    if (health.languages.size() > 1) {
        QStringList each;
        for (const RunHealth::Language& language : health.languages) {
            QString line =
                LanguageChips::shownName(language.name) + QLatin1Char(' ') +
                (language.lastDelay < 0 ? QString::fromUtf8("—")
                                        : QString::number(language.lastDelay, 'f', 1) + QStringLiteral(" s"));
            if (language.skipped > 0)
                line += QStringLiteral(" (") + QString::number(language.skipped) + Texts::tr(" omitidas") +
                        QLatin1Char(')');
            each << line;
        }
        text += QLatin1Char('\n') + each.join(QStringLiteral(" · "));
    }
    // Who follows beyond the hall: the phones here and the cluster, in one more line.
    QStringList lines = beyond();
    lines.removeAll(QString());
    if (!lines.isEmpty())
        text += QLatin1Char('\n') + lines.join(QStringLiteral(" · "));
    keepThreeLines();
    healthLabel->setText(text);
}

void HealthPanel::keepThreeLines()
{
    // The room of all three lines, run or not: a line coming never moves the phones below.
    healthLabel->setFixedHeight(healthLabel->fontMetrics().lineSpacing() * 3 + 4);
}

} // namespace lumora
