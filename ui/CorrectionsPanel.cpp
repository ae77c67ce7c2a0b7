#include "ui/CorrectionsPanel.h"

#include "i18n/Texts.h"
#include "pipeline/Glossary.h"
#include "pipeline/Languages.h"
#include "platform/Clock.h"
#include "platform/Names.h"
#include "platform/Settings.h"
#include "ui/LanguageChips.h"

#include <QAbstractItemDelegate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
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

CorrectionsPanel::CorrectionsPanel(RunHub& runHub, LiveEngine& liveEngine, QSettings& store, QWidget* parent)
    : QWidget(parent), hub(runHub), engine(liveEngine), settings(store), list(new CaptionTable(0, 2)),
      typed(new QLineEdit), toGlossary(new QPushButton(Texts::tr("Añadir al glosario"))), hint(new QLabel)
{
    auto* layout = new QVBoxLayout(this);
    auto* help =
        new QLabel(Texts::tr("Doble clic en un subtítulo para corregirlo (Intro lo envía a todas partes); Supr lo "
                             "retira de la sala, los teléfonos e internet. Corregir el original lo traduce otra vez."));
    help->setWordWrap(true);
    layout->addWidget(help);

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

    auto* glossaryRow = new QHBoxLayout;
    hint->setWordWrap(true);
    glossaryRow->addWidget(hint, 1);
    toGlossary->setObjectName(QStringLiteral("addToGlossary"));
    toGlossary->setEnabled(false);
    QObject::connect(toGlossary, &QPushButton::clicked, this, [this] { addToGlossary(); });
    glossaryRow->addWidget(toGlossary);
    layout->addLayout(glossaryRow);

    layout->addWidget(
        new QLabel(Texts::tr("Escribir una frase en el idioma del predicador (un aviso, una corrección):")));
    auto* typeRow = new QHBoxLayout;
    typed->setObjectName(QStringLiteral("typedSentence"));
    typed->setMaxLength(int(LiveEngine::maxTypedChars));
    typed->setPlaceholderText(QStringLiteral("El estacionamiento B está cerrado.")); // an example, in Spanish
    typeRow->addWidget(typed, 1);
    auto* send = new QPushButton(Texts::tr("Traducir y mostrar"));
    send->setObjectName(QStringLiteral("sendTyped"));
    typeRow->addWidget(send);
    layout->addLayout(typeRow);
    const auto sendTyped = [this] {
        if (type(typed->text()))
            typed->clear();
    };
    QObject::connect(typed, &QLineEdit::returnPressed, this, sendTyped);
    QObject::connect(send, &QPushButton::clicked, this, sendTyped);

    hub.sentenceChanged.subscribe([this](int) { refresh(); });
    hub.captionReleased.subscribe([this](const Caption& caption, bool onHall, bool) {
        if (onHall || caption.language == originalLanguage())
            refresh();
    });
    refresh();
}

void CorrectionsPanel::refresh()
{
    if (editing(list)) {
        stale = true;
        return;
    }
    stale = false;
    const QString hall = hub.languages().translated.value(0);
    list->setHorizontalHeaderLabels({Texts::tr("Original"), LanguageChips::shownName(hall)});
    const std::vector<ToldSentence> recent = hub.recent(listed);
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
    const QString language = column == 0 ? originalLanguage() : hub.languages().translated.value(0);
    const ToldSentence* told = hub.told(sentence);
    const QString before = told ? told->texts.value(language).text : QString();
    if (!hub.correct(sentence, language, text, Clock::nowMs())) {
        refresh();
        return false;
    }
    if (column == 0 && !engine.translateAgain(sentence, text))
        notify(Texts::tr("La traducción no está en marcha: el original se corrigió, pero no se tradujo otra vez."));
    else
        notify(column == 0 ? Texts::tr("Original corregido; se traduce otra vez a cada idioma.")
                           : Texts::tr("Subtítulo corregido en la sala, los teléfonos, internet y el registro."));
    offer(Glossary::lineFor(before, text, column == 1));
    return true;
}

bool CorrectionsPanel::retract(int row)
{
    const QTableWidgetItem* item = list->item(row, 0);
    if (!item || !hub.retract(item->data(sentenceRole).toInt(), Clock::nowMs()))
        return false;
    notify(Texts::tr("Subtítulo retirado de la sala, los teléfonos e internet; el registro lo guarda como retirado."));
    return true;
}

bool CorrectionsPanel::type(const QString& sentence)
{
    if (sentence.trimmed().isEmpty())
        return false;
    if (!engine.type(sentence)) {
        notify(Texts::tr("La traducción no está en marcha: inicia la traducción para enviar una frase."));
        return false;
    }
    notify(Texts::tr("Frase escrita enviada a traducir."));
    return true;
}

void CorrectionsPanel::offer(const QString& line)
{
    glossaryLine = line;
    toGlossary->setEnabled(!line.isEmpty());
    hint->setText(line.isEmpty()
                      ? QString()
                      : Texts::tr("Para la próxima vez: ") + QStringLiteral("«") + line + QStringLiteral("»"));
}

void CorrectionsPanel::addToGlossary()
{
    if (glossaryLine.isEmpty())
        return;
    QString glossary = readSetting(settings, Setting::Glossary).toString();
    if (!glossary.isEmpty() && !glossary.endsWith(QLatin1Char('\n')))
        glossary += QLatin1Char('\n');
    settings.setValue(keys::glossary, QString(glossary + glossaryLine));
    settings.sync();
    notify(Texts::tr("Añadido al glosario; se aplica desde el próximo inicio: ") + glossaryLine);
    offer({});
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
