#include "ui/CorrectionsPanel.h"

#include "i18n/Texts.h"
#include "pipeline/Glossary.h"
#include "pipeline/Languages.h"
#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/CaptionWindow.h"
#include "ui/Elided.h"
#include "ui/LanguageChips.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

namespace lumora {

namespace {

// Where a row keeps its sentence's number.
constexpr int sentenceRole = Qt::UserRole;
constexpr int originalColumn = 0;
constexpr int hallColumn = 1;
constexpr int preferredRows = 6; // the lines of text the list asks room for; it takes what the panel has

// The list, which says whether a caption is being edited. A double click or the edit key opens the hall's
// language, wherever the last edit left the current cell: the original is a deliberate step of its own.
class CaptionTable : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    bool editing() const { return state() == EditingState; }
    // The window's panels are laid out at their preferred heights (its wrapped labels ask for heights by
    // width): a few rows are asked for, and the list takes the rest of the panel's room.
    QSize sizeHint() const override
    {
        return {QTableWidget::sizeHint().width(), preferredRows * fontMetrics().lineSpacing()};
    }

protected:
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override
    {
        if (trigger != DoubleClicked && trigger != EditKeyPressed)
            return QTableWidget::edit(index, trigger, event);
        const QModelIndex hall = index.siblingAtColumn(hallColumn);
        if (!editing() && hall.isValid() && hall != currentIndex())
            setCurrentIndex(hall);
        return QTableWidget::edit(hall, trigger, event);
    }
};

bool editing(const QTableWidget* table)
{
    return static_cast<const CaptionTable*>(table)->editing();
}

// The cell's editor: a line with a thin frame, as high as its text; each row makes room for it.
class CaptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = new QLineEdit(parent);
        editor->setObjectName(QStringLiteral("captionEditor"));
        // The window's fields have a form's padding, which in a row would cut the letters' tops and bottoms.
        editor->setStyleSheet(QStringLiteral("QLineEdit{padding:0 3px;border:1px solid #5aa0e0;border-radius:0;}"));
        return editor;
    }
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize text = QStyledItemDelegate::sizeHint(option, index);
        return {text.width(), qMax(text.height(), editorHeight(option))};
    }

private:
    // Measured once for each font on an editor made as the list makes them, under the same style sheets.
    int editorHeight(const QStyleOptionViewItem& option) const
    {
        const QString font = option.font.key();
        if (const auto known = heights.constFind(font); known != heights.cend())
            return *known;
        const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
        if (!view)
            return 0;
        const std::unique_ptr<QWidget> probe(createEditor(view->viewport(), option, {}));
        probe->ensurePolished();
        return heights[font] = probe->sizeHint().height();
    }

    mutable QHash<QString, int> heights;
};

} // namespace

CorrectionsPanel::CorrectionsPanel(RunController& controller, QSettings& store, QWidget* parent)
    : QWidget(parent), run(controller), settings(store), note(CaptionWindow::plainLabel()),
      list(new CaptionTable(0, 2)), typed(new QLineEdit), toGlossary(new ElidedButton(Texts::tr("Añadir al glosario"))),
      hint(new QLabel), offerRow(new QWidget), statusRow(new QWidget), feedback(CaptionWindow::plainLabel()),
      undoButton(new QPushButton(Texts::tr("Deshacer"))), undoTimer(new QTimer(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(CaptionWindow::panelSpacing);
    buildTitle(layout);
    note->setObjectName(QStringLiteral("runNote"));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("background:#e0b63a;color:#111418;border-radius:6px;padding:6px 10px;"
                                       "font-weight:700;"));
    note->setText(Texts::tr("No hay ninguna traducción en curso: las correcciones ya no se envían"));
    layout->addWidget(note);
    help = new QLabel(Texts::tr("Doble clic, F2 o Intro: corregir la traducción (Intro la envía a todas partes). "
                                "Mayús+F2: corregir el original, que se traduce otra vez. Supr: retirarlo de "
                                "la sala, los teléfonos e internet."));
    help->setWordWrap(true);
    layout->addWidget(help); // during a run; between runs the note says why nothing can be edited

    buildList(layout);
    buildStatusRows(layout);
    buildTyping(layout);

    auto* undoKey = new QShortcut(QKeySequence::Undo, this);
    undoKey->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(undoKey, &QShortcut::activated, this, [this] { undo(); });
    undoTimer->setSingleShot(true);
    undoTimer->setInterval(undoMs);
    QObject::connect(undoTimer, &QTimer::timeout, this, [this] { say({}); });

    // The run outlives the panel (the window deletes it first, then stops the run): once gone, it hears nothing.
    const QPointer<CorrectionsPanel> alive(this);
    run.sentenceChanged.subscribe([alive](int) {
        if (alive)
            alive->refresh();
    });
    run.captionShown.subscribe([alive](const Caption& caption, bool onHall, bool) {
        if (alive && (onHall || caption.language == originalLanguage()))
            alive->refresh();
    });
    run.stateChanged.subscribe([alive](ServiceState) {
        if (alive)
            alive->followRun();
    });
    followRun();
    refresh();
}

void CorrectionsPanel::buildTitle(QVBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    layout->addLayout(row);
    row->addWidget(new QLabel(Texts::tr("CORREGIR · los últimos subtítulos")), 1);
    auto* original = new QPushButton(Texts::tr("Corregir el original"));
    original->setObjectName(QStringLiteral("editOriginal"));
    original->setAutoDefault(false);
    original->setToolTip(Texts::tr("Lo que se oyó, del subtítulo elegido; se traduce otra vez") +
                         QStringLiteral(" · ") +
                         QKeySequence(Qt::SHIFT | Qt::Key_F2).toString(QKeySequence::NativeText));
    QObject::connect(original, &QPushButton::clicked, this, [this] { editCurrent(true); });
    row->addWidget(original);
    auto* close = new QPushButton(Texts::tr("Cerrar"));
    close->setObjectName(QStringLiteral("closeCorrections"));
    close->setAutoDefault(false);
    close->setToolTip(Texts::tr("Vuelven la salud y los teléfonos") + QStringLiteral(" · ") +
                      QKeySequence(Qt::CTRL | Qt::Key_E).toString(QKeySequence::NativeText));
    QObject::connect(close, &QPushButton::clicked, this, [this] { closeWanted(); });
    row->addWidget(close);
}

void CorrectionsPanel::buildList(QVBoxLayout* layout)
{
    list->setObjectName(QStringLiteral("corrections"));
    list->setItemDelegate(new CaptionDelegate(list));
    list->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    list->verticalHeader()->setVisible(false);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    list->setWordWrap(true);
    list->installEventFilter(this);
    list->viewport()->installEventFilter(this);
    list->viewport()->setMouseTracking(true); // where the operator points, for the rows that stay
    // Scrolled by items, the list at its end shows its last row at the bottom, and a row appended would move
    // every row up by the part of the top row that was hidden.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(list, 1);
    QObject::connect(list, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (!filling)
            correct(item->row(), item->column(), item->text());
    });
    // What waited for the edit shows once it is over, or the text of a refused one goes back.
    QObject::connect(list->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
    });
}

void CorrectionsPanel::buildStatusRows(QVBoxLayout* layout)
{
    // Right under the list, where the operator's eyes are after a Delete: what was done, beside its undo.
    statusRow->setObjectName(QStringLiteral("statusRow"));
    statusRow->setAttribute(Qt::WA_StyledBackground);
    statusRow->hide(); // until there is something to say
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
    layout->addWidget(new QLabel(Texts::tr("Escribir una frase (un aviso) en el idioma del predicador:")));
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
    help->setVisible(going);
    list->setEditTriggers(going ? QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                                : QAbstractItemView::NoEditTriggers);
    // A sentence of a run that is over cannot be put back.
    if (undoing == Undo::Retraction)
        say({});
    refresh();
}

void CorrectionsPanel::refresh()
{
    const int held = heldRow();
    const int current = sentenceAt(list->currentRow());
    const bool onNewest = list->rowCount() > 0 && list->currentRow() == list->rowCount() - 1;
    stale = false;
    filling = true;
    list->setHorizontalHeaderLabels(
        {Texts::tr("Original"), LanguageChips::shownName(run.languages().translated.value(0))});
    dropGone();
    addMissing(run.recent(listed));
    updateRows(held);
    if (held < 0)
        trimOldest();
    placeSelection(current, held < 0 && onNewest);
    filling = false;
    if (held < 0 && (onNewest || list->currentRow() < 0))
        list->scrollToBottom();
}

void CorrectionsPanel::placeSelection(int current, bool followNewest)
{
    const ToldSentence* told = run.told(current);
    // A caption taken back leaves nothing chosen, so that a second Delete takes nothing more.
    if (followNewest && !(told && told->retracted) && list->rowCount() > 0) {
        list->setCurrentCell(list->rowCount() - 1, hallColumn);
    } else if (current >= 0 && rowOf(current) < 0) {
        list->setCurrentItem(nullptr);
        list->clearSelection();
    }
}

void CorrectionsPanel::selectNewest()
{
    if (list->rowCount() > 0 && !editing(list)) {
        list->setCurrentCell(list->rowCount() - 1, hallColumn);
        list->scrollToBottom();
    }
    list->setFocus();
}

bool CorrectionsPanel::editCurrent(bool original)
{
    const int row = list->currentRow();
    QTableWidgetItem* item = list->item(row, original ? originalColumn : hallColumn);
    if (!item || editing(list))
        return false;
    if (!runGoing()) {
        refused();
        return false;
    }
    list->setFocus();
    list->setCurrentItem(item);
    list->editItem(item);
    return editing(list);
}

int CorrectionsPanel::heldRow() const
{
    int held = editing(list) ? list->currentRow() : -1;
    if (pressed || hovering) {
        const QModelIndex at = list->indexAt(pointedAt);
        held = qMax(held, at.isValid() ? at.row() : list->rowCount() - 1);
    }
    return held;
}

int CorrectionsPanel::sentenceAt(int row) const
{
    const QTableWidgetItem* item = list->item(row, originalColumn);
    return item ? item->data(sentenceRole).toInt() : -1;
}

int CorrectionsPanel::rowOf(int sentence) const
{
    for (int row = 0; row < list->rowCount(); ++row)
        if (sentenceAt(row) == sentence)
            return row;
    return -1;
}

void CorrectionsPanel::dropGone()
{
    const int edited = editing(list) ? list->currentRow() : -1;
    for (int row = list->rowCount() - 1; row >= 0; --row) {
        const ToldSentence* told = run.told(sentenceAt(row));
        if ((!told || told->retracted) && row != edited)
            list->removeRow(row);
    }
}

void CorrectionsPanel::addMissing(const std::vector<ToldSentence>& recent)
{
    int row = 0;
    for (const ToldSentence& sentence : recent) {
        while (row < list->rowCount() && sentenceAt(row) < sentence.sentence)
            ++row;
        if (sentenceAt(row) == sentence.sentence)
            continue;
        list->insertRow(row);
        for (const int column : {originalColumn, hallColumn}) {
            auto* item = new QTableWidgetItem;
            item->setData(sentenceRole, sentence.sentence);
            list->setItem(row, column, item);
            fillCell(row, column, sentence);
        }
        list->resizeRowToContents(row);
    }
}

void CorrectionsPanel::updateRows(int held)
{
    const QModelIndex edited = editing(list) ? list->currentIndex() : QModelIndex();
    for (int row = 0; row < list->rowCount(); ++row) {
        const ToldSentence* told = run.told(sentenceAt(row));
        if (!told)
            continue;
        const int height = list->rowHeight(row);
        for (const int column : {originalColumn, hallColumn}) {
            if (edited.row() == row && edited.column() == column)
                stale = true; // its text once the edit is over: the operator's or, refused, the run's
            else
                fillCell(row, column, *told);
        }
        if (row > held)
            list->resizeRowToContents(row);
        else if (static_cast<const QAbstractItemView*>(list)->sizeHintForRow(row) != height)
            stale = true;
    }
}

void CorrectionsPanel::fillCell(int row, int column, const ToldSentence& sentence)
{
    const QString language = column == originalColumn ? originalLanguage() : run.languages().translated.value(0);
    QTableWidgetItem* item = list->item(row, column);
    const QString text = sentence.texts.value(language).text;
    if (item->text() != text)
        item->setText(text);
    // Only what was shown can be corrected: a language that passed over it has nothing to edit.
    const Qt::ItemFlags flags =
        sentence.texts.contains(language) ? item->flags() | Qt::ItemIsEditable : item->flags() & ~Qt::ItemIsEditable;
    if (flags != item->flags())
        item->setFlags(flags);
    if (sentence.typed && column == originalColumn && item->toolTip().isEmpty())
        item->setToolTip(Texts::tr("Escrita por el operador"));
}

void CorrectionsPanel::trimOldest()
{
    while (list->rowCount() > listed)
        list->removeRow(0);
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
        // Said, never lost without a word: an empty text, or a caption the run holds no more.
        if (text.trimmed().isEmpty())
            report(Texts::tr("Un subtítulo vacío no se envía: para quitarlo, Supr lo retira."));
        else if (!told || told->retracted)
            report(Texts::tr("Ese subtítulo ya no está en la traducción en curso: la corrección no se envió."));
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
    statusRow->setVisible(!text.isEmpty());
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
    if (watched == list && event->type() == QEvent::KeyPress && !editing(list) &&
        listKey(*static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == list && event->type() == QEvent::FontChange)
        list->resizeRowsToContents();
    if (watched == list->viewport())
        pointerEvent(*event);
    return QWidget::eventFilter(watched, event);
}

bool CorrectionsPanel::listKey(const QKeyEvent& key)
{
    switch (key.key()) {
    case Qt::Key_Delete: {
        const int row = list->currentRow();
        if (row >= 0)
            retract(row);
        return row >= 0;
    }
    case Qt::Key_F2:
        editCurrent(key.modifiers() & Qt::ShiftModifier);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        editCurrent();
        return true;
    case Qt::Key_Escape:
        closeWanted();
        return true;
    default:
        return false;
    }
}

void CorrectionsPanel::pointerEvent(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::Enter:
        hovering = true;
        pointedAt = static_cast<const QEnterEvent&>(event).position().toPoint();
        return;
    case QEvent::MouseMove:
        hovering = true;
        pointedAt = static_cast<const QMouseEvent&>(event).position().toPoint();
        return;
    case QEvent::MouseButtonPress:
        pressed = true;
        pointedAt = static_cast<const QMouseEvent&>(event).position().toPoint();
        return;
    case QEvent::MouseButtonRelease:
        pressed = false;
        break;
    case QEvent::Leave:
        hovering = false;
        break;
    default:
        return;
    }
    // Once the operator lets go, what waited for it takes its place.
    if (stale || list->rowCount() > listed)
        QMetaObject::invokeMethod(
            this, [this] { refresh(); }, Qt::QueuedConnection);
}

void CorrectionsPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    selectNewest();
}

} // namespace lumora
