#include "ui/LanguageChips.h"

#include "i18n/Texts.h"
#include "pipeline/Languages.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace lumora {

LanguageChips::LanguageChips(QWidget* parent) : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // Many chips scroll sideways rather than widen the window.
    auto* scroller = new QScrollArea;
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* strip = new QWidget;
    chips = new QHBoxLayout(strip);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->addStretch(1);
    scroller->setWidget(strip);
    scroller->setMinimumHeight(strip->sizeHint().height() + 6);
    row->addWidget(scroller, 1);

    list = new QComboBox;
    list->setObjectName(QStringLiteral("addLanguage"));
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setMinimumContentsLength(12);
    list->addItem(T("Original (sin traducir)"), originalLanguage());
    for (const KnownLanguage& known : knownLanguages())
        list->addItem(T(known.shown), QString::fromUtf8(known.name));
    list->setCurrentIndex(-1);
    list->lineEdit()->setPlaceholderText(T("Añadir idioma"));
    list->setToolTip(T("Añade otro idioma: cada frase se traduce también a él, con su propio orden y contexto."));
    row->addWidget(list);
    QObject::connect(list, &QComboBox::activated, this, [this](int index) {
        if (add(list->itemText(index)))
            changed();
        list->setCurrentIndex(-1);
        list->clearEditText();
    });
    QObject::connect(list->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        const QString typed = list->currentText().trimmed();
        if (!typed.isEmpty() && list->findText(typed, Qt::MatchFixedString) < 0 && add(typed))
            changed();
        list->setCurrentIndex(-1);
        list->clearEditText();
    });
}

QString LanguageChips::shownName(const QString& language)
{
    if (isOriginal(language))
        return T("Original");
    for (const KnownLanguage& known : knownLanguages())
        if (language.compare(QString::fromUtf8(known.name), Qt::CaseInsensitive) == 0)
            return T(known.shown);
    return language;
}

void LanguageChips::setLanguages(const QStringList& languages)
{
    chosen.clear();
    for (const QString& stored : languages)
        if (const QString language = cleanedLanguage(stored);
            !language.isEmpty() && !chosen.contains(language, Qt::CaseInsensitive) && chosen.size() < most)
            chosen.append(language);
    rebuild();
}

bool LanguageChips::add(const QString& typedOrShown)
{
    const QString typed = cleanedLanguage(typedOrShown);
    if (typed.isEmpty())
        return false;
    // A name from the list is the translator's name for it; anything else goes as typed.
    const int index = list->findText(typed, Qt::MatchFixedString);
    const QString language = index >= 0 ? list->itemData(index).toString() : typed;
    if (chosen.contains(language, Qt::CaseInsensitive))
        return false;
    if (chosen.size() >= most) {
        notify(T("Ya hay diez idiomas: quita uno para añadir otro."));
        return false;
    }
    chosen.append(language);
    rebuild();
    return true;
}

void LanguageChips::remove(const QString& language)
{
    if (chosen.removeAll(language) == 0)
        return;
    rebuild();
    changed();
}

void LanguageChips::rebuild()
{
    while (chips->count() > 1) {
        QLayoutItem* item = chips->takeAt(0);
        item->widget()->hide();
        item->widget()->deleteLater(); // it may be the chip being clicked
        delete item;
    }
    for (const QString& language : std::as_const(chosen)) {
        auto* chip = new QPushButton(shownName(language) + QString::fromUtf8("  ✕"));
        chip->setObjectName(QStringLiteral("languageChip"));
        chip->setToolTip(T("Quitar ") + shownName(language));
        chip->setAccessibleName(chip->toolTip());
        QObject::connect(chip, &QPushButton::clicked, this, [this, language] { remove(language); });
        chips->insertWidget(chips->count() - 1, chip);
    }
}

} // namespace lumora
