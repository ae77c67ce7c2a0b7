#include "ui/CorrectionsPanel.h"

#include "i18n/Texts.h"
#include "pipeline/Glossary.h"
#include "pipeline/Languages.h"
#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/CaptionWindow.h"
#include "ui/Elided.h"
#include "ui/LanguageChips.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace lumora {

namespace {

// Where a row keeps its sentence's number.
constexpr int sentenceRole = Qt::UserRole;

// The list, which says whether a caption is being edited.
class CaptionTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    bool editing() const { return state() == EditingState; }
};

bool editing(const QTableWidget* table)
{
    return static_cast<const CaptionTable*>(table)->editing();
}

} // namespace

CorrectionsPanel::CorrectionsPanel(RunController& controller, QSettings& store, QWidget* parent)
    : QWidget(parent), run(controller), settings(store), note(CaptionWindow::plainLabel()),
      list(new CaptionTable(0, 2)), typed(new QLineEdit), toGlossary(new ElidedButton(Texts::tr("Añadir al glosario"))),
      hint(new QLabel), offerRow(new QWidget), statusRow(new QWidget), feedback(CaptionWindow::plainLabel()),
      undoButton(new QPushButton(Texts::tr("Deshacer"))), undoTimer(new QTimer(this))
{
    auto* layout = new QVBoxLayout(this);
    note->setObjectName(QStringLiteral("runNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("background:#e0b63a;color:#111418;border-radius:6px;padding:6px 10px;"
                                       "font-weight:700;"));
    note->setText(Texts::tr("No hay ninguna traducción en curso: las correcciones ya no se envían"));
    layout->addWidget(note);
    auto* help =
        new QLabel(Texts::tr("Doble clic en un subtítulo para corregirlo (Intro lo envía a todas partes); Supr lo "
                             "retira de la sala, los teléfonos e internet. Corregir el original lo traduce otra vez."));
    help->setWordWrap(true);
    layout->addWidget(help);

    buildList(layout);
    buildStatusRows(layout);
    buildTyping(layout);

    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    undoKey->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(undoKey, &QShortcut::activated, this, [this] { undo(); });
    undoTimer->setSingleShot(true);
    undoTimer->setInterval(undoMs);
    QObject::connect(undoTimer, &QTimer::timeout, this, [this] { say({}); });

    run.sentenceChanged.subscribe([this](int) { refresh(); });
    run.captionShown.subscribe([this](const Caption& caption, bool onHall, bool) {
        if (onHall || caption.language == originalLanguage())
            refresh();
    });
    run.stateChanged.subscribe([this](ServiceState) { followRun(); });
    followRun();
    refresh();
}

void CorrectionsPanel::buildList(QVBoxLayout* layout)
{
    list->setObjectName(QStringLiteral("corrections"));
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list->verticalHeader()->setVisible(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list->setWordWrap(true);
    list->installEventFilter(this);
    layout->addWidget(list, 1);
    QObject::connect(list, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling)
            correct(item->row(), item->column(), item->text());
    });
    // What changed while the operator was editing shows once the edit is over.
    QObject::connect(list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        if (stale)
            QMetaObject::invokeMethod(
                this, [this] { refresh(); }, Qt::QueuedConnection);
    });
}

void CorrectionsPanel::buildStatusRows(QVBoxLayout* layout)
{
    // Right under the list, where the operator's eyes are after a Delete: what was done, beside its undo.
    statusRow->setObjectName(QStringLiteral("statusRow"));
    statusRow->setAttribute(Qt::WA_StyledBackground);
    auto* statusLayout = new QHBoxLayout(statusRow);
    statusLayout->setContentsMargins(10, 2, 4, 2);
    feedback->setObjectName(QStringLiteral("feedback"));
    feedback->setWordWrap(true);
    feedback->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    feedback->setStyleSheet(QStringLiteral("background:transparent;font-weight:700;"));
    statusLayout->addWidget(feedback, 1);
    undoButton->setObjectName(QStringLiteral("undo"));
    undoButton->setAutoDefault(false);
    undoButton->setToolTip(QKeySequence(QKeySequence::Undo).toString(QKeySequence::NativeText));
    undoButton->hide();
    QObject::connect(undoButton, &QPushButton::clicked, this, [this] { undo(); });
    statusLayout->addWidget(undoButton);
    layout->addWidget(statusRow);

    // No button here is a dialog's default: Enter in the field or the list must press none of them.
    // Shown only while a line is offered, and then the button names it.
    auto* glossaryRow = new QHBoxLayout(offerRow);
    glossaryRow->setContentsMargins(0, 0, 0, 0);
    hint->setWordWrap(true);
    glossaryRow->addWidget(hint);
    toGlossary->setObjectName(QStringLiteral("addToGlossary"));
    toGlossary->setAutoDefault(false);
    toGlossary->setEnabled(false);
    QObject::connect(toGlossary, &QPushButton::clicked, this, [this] { addToGlossary(); });
    glossaryRow->addWidget(toGlossary, 1);
    offerRow->hide();
    layout->addWidget(offerRow);
}

void CorrectionsPanel::buildTyping(QVBoxLayout* layout)
{
    layout->addWidget(
        new QLabel(Texts::tr("Escribir una frase en el idioma del predicador (un aviso, una corrección):")));
    auto* typeRow = new QHBoxLayout;
    typed->setObjectName(QStringLiteral("typedSentence"));
    typed->setMaxLength(int(maxTypedChars));
    typed->setPlaceholderText(Texts::tr("El estacionamiento B está cerrado.")); // an example
    typeRow->addWidget(typed, 1);
    auto* send = new QPushButton(Texts::tr("Traducir y mostrar"));
    send->setObjectName(QStringLiteral("sendTyped"));
    send->setAutoDefault(false);
    typeRow->addWidget(send);
    layout->addLayout(typeRow);
    const auto sendTyped = [this] {
        if (type(typed->text()))
            typed->clear();
    };
    QObject::connect(typed, &QLineEdit::returnPressed, this, sendTyped);
    QObject::connect(send, &QPushButton::clicked, this, sendTyped);
}

bool CorrectionsPanel::runGoing() const
{
    return run.state() != ServiceState::Waiting && run.state() != ServiceState::Ended;
}

void CorrectionsPanel::followRun()
{
    const bool going = runGoing();
    note->setVisible(!going);
    list->setEditTriggers(going ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                : QAbstractItemView::NoEditTriggers);
    // A sentence of a run that is over cannot be put back.
    if (undoing == Undo::Retraction)
        say({});
    refresh();
}

void CorrectionsPanel::refresh()
{
    if (editing(list)) {
        stale = true;
        return;
    }
    stale = false;
    // The selection stays with its sentence, never on another one that took its row.
    const QTableWidgetItem* was = list->currentItem();
    const int keptSentence = was ? was->data(sentenceRole).toInt() : -1;
    const int keptColumn = was ? was->column() : 0;
    const QString hall = run.languages().translated.value(0);
    list->setHorizontalHeaderLabels({Texts::tr("Original"), LanguageChips::shownName(hall)});
    const std::vector<ToldSentence> recent = run.recent(listed);
    filling = true;
    list->setRowCount(int(recent.size()));
    for (int row = 0; row < int(recent.size()); ++row) {
        const ToldSentence& sentence = recent[size_t(row)];
        for (const auto& [column, language] : {std::pair{0, originalLanguage()}, std::pair{1, hall}}) {
            auto* item = new QTableWidgetItem(sentence.texts.value(language).text);
            item->setData(sentenceRole, sentence.sentence);
            // Only what was shown can be corrected: a language that passed over it has nothing to edit.
            if (!sentence.texts.contains(language))
                item->setFlags(item->flags() & ~Qt::ItemIsEditable);
            if (sentence.typed && column == 0)
                item->setToolTip(Texts::tr("Escrita por el operador"));
            list->setItem(row, column, item);
        }
    }
    list->resizeRowsToContents();
    int keptRow = -1;
    for (int row = 0; row < list->rowCount() && was; ++row)
        if (list->item(row, 0)->data(sentenceRole).toInt() == keptSentence)
            keptRow = row;
    if (keptRow >= 0) {
        list->setCurrentCell(keptRow, keptColumn);
    } else {
        list->setCurrentItem(nullptr);
        list->clearSelection();
    }
    filling = false;
    if (!recent.empty() && list->currentRow() < 0)
        list->scrollToBottom();
}

bool CorrectionsPanel::correct(int row, int column, const QString& text)
{
    const QTableWidgetItem* item = list->item(row, column);
    if (!item)
        return false;
    const int sentence = item->data(sentenceRole).toInt();
    const QString language = column == 0 ? originalLanguage() : run.languages().translated.value(0);
    const ToldSentence* told = run.told(sentence);
    const QString before = told ? told->texts.value(language).text : QString();
    if (!runGoing()) {
        refused();
        refresh();
        return false;
    }
    if (!run.correct(sentence, language, text)) {
        refresh();
        return false;
    }
    if (column == 0 && !run.translateAgain(sentence, text))
        report(Texts::tr("La traducción no está en marcha: el original se corrigió, pero no se tradujo otra vez."));
    else
        report(column == 0 ? Texts::tr("Original corregido; se traduce otra vez a cada idioma.")
                           : Texts::tr("Subtítulo corregido en la sala, los teléfonos, internet y el registro."));
    offer(Glossary::lineFor(before, text, column == 1));
    return true;
}

bool CorrectionsPanel::retract(int row)
{
    const QTableWidgetItem* item = list->item(row, 0);
    if (!item)
        return false;
    if (!runGoing()) {
        refused();
        return false;
    }
    const int sentence = item->data(sentenceRole).toInt();
    if (!run.retract(sentence))
        return false;
    notify(Texts::tr("Subtítulo retirado de la sala, los teléfonos e internet; el registro lo guarda como retirado."));
    retracted = sentence;
    say(Texts::tr("Retirado") + QStringLiteral(" ·"), Undo::Retraction);
    return true;
}

bool CorrectionsPanel::restore(int sentence)
{
    if (!run.restore(sentence)) {
        if (!runGoing())
            refused();
        return false;
    }
    report(Texts::tr("Subtítulo de vuelta en la sala, los teléfonos, internet y el registro."));
    return true;
}

bool CorrectionsPanel::type(const QString& sentence)
{
    if (sentence.trimmed().isEmpty())
        return false;
    if (!run.type(sentence)) {
        report(Texts::tr("La traducción no está en marcha: inicia la traducción para enviar una frase."));
        return false;
    }
    report(Texts::tr("Frase escrita enviada a traducir."));
    return true;
}

void CorrectionsPanel::offer(const QString& line)
{
    glossaryLine = line;
    toGlossary->setEnabled(!line.isEmpty());
    // The button names the very line it adds.
    toGlossary->setText(line.isEmpty() ? Texts::tr("Añadir al glosario")
                                       : Texts::tr("Añadir al glosario: «%1»").arg(line));
    hint->setText(Texts::tr("Para la próxima vez:"));
    offerRow->setVisible(!line.isEmpty());
}

void CorrectionsPanel::addToGlossary()
{
    if (glossaryLine.isEmpty())
        return;
    glossaryBefore = readSetting(settings, Setting::Glossary).toString();
    QString glossary = glossaryBefore;
    if (!glossary.isEmpty() && !glossary.endsWith(QLatin1Char('\n')))
        glossary += QLatin1Char('\n');
    glossaryAfter = glossary + glossaryLine;
    glossaryAdded = glossaryLine;
    settings.setValue(keys::glossary, glossaryAfter);
    settings.sync();
    const QString text = Texts::tr("Añadido al glosario; se aplica desde el próximo inicio: ") + glossaryLine;
    notify(text);
    say(text + QStringLiteral(" ·"), Undo::GlossaryLine);
    offer({});
}

void CorrectionsPanel::takeBackGlossaryLine()
{
    // As it was, unless the glossary changed since; then only that line leaves it.
    const QString now = readSetting(settings, Setting::Glossary).toString();
    QString without = glossaryBefore;
    if (now != glossaryAfter) {
        QStringList lines = now.split(QLatin1Char('\n'));
        const qsizetype at = lines.lastIndexOf(glossaryAdded);
        if (at < 0)
            return;
        lines.removeAt(at);
        without = lines.join(QLatin1Char('\n'));
    }
    settings.setValue(keys::glossary, without);
    settings.sync();
    report(Texts::tr("Quitado del glosario: ") + glossaryAdded);
    offer(glossaryAdded);
}

void CorrectionsPanel::say(const QString& text, Undo kind)
{
    undoing = kind;
    feedback->setText(text);
    undoButton->setVisible(kind != Undo::None);
    // A bar while it offers an undo, so that it is seen at a glance.
    statusRow->setStyleSheet(kind == Undo::None ? QString()
                                                : QStringLiteral("#statusRow{background:#24466b;border-radius:6px;}"));
    if (text.isEmpty())
        undoTimer->stop();
    else
        undoTimer->start();
}

void CorrectionsPanel::report(const QString& text)
{
    notify(text);
    say(text);
}

void CorrectionsPanel::refused()
{
    report(Texts::tr("No hay ninguna traducción en curso: las correcciones ya no se envían"));
}

void CorrectionsPanel::undo()
{
    const Undo kind = std::exchange(undoing, Undo::None);
    if (kind == Undo::Retraction)
        restore(retracted);
    else if (kind == Undo::GlossaryLine)
        takeBackGlossaryLine();
}

bool CorrectionsPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete && !editing(list) && list->currentRow() >= 0) {
        retract(list->currentRow());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace lumora
