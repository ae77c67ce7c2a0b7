#include "ui/LanguageChips.h"

#include "i18n/Texts.h"
#include "pipeline/Glossary.h"
#include "pipeline/Languages.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>
#include <vector>

namespace lumora {

namespace {

// Lays its items out left to right in rows, starting another row where the next item would not fit.
class Flow : public QLayout {
public:
    ~Flow() override
    {
        while (QLayoutItem* item = Flow::takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { items.append(item); }
    int count() const override { return int(items.size()); }
    QLayoutItem* itemAt(int index) const override { return items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < items.size() ? items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    // No height for width: a window whose layout has one is given its preferred height, not its least, by
    // the scroll area around it, and would scroll on a laptop. The rows it needs become its least height.
    bool hasHeightForWidth() const override { return false; }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        const int needed = arrange(rect, true);
        if (needed != rowsHeight) {
            rowsHeight = needed;
            invalidate(); // the layouts above learn the new least height
        }
    }
    QSize minimumSize() const override
    {
        QSize size;
        for (const QLayoutItem* item : items)
            if (!item->isEmpty())
                size = size.expandedTo(item->minimumSize());
        return size.grownBy(contentsMargins()).expandedTo(QSize(0, rowsHeight));
    }
    QSize sizeHint() const override
    {
        int width = 0;
        int height = 0;
        for (const QLayoutItem* item : items)
            if (!item->isEmpty()) {
                width += (width > 0 ? gap() : 0) + item->sizeHint().width();
                height = std::max(height, item->sizeHint().height());
            }
        return QSize(width, height).grownBy(contentsMargins());
    }

private:
    int gap() const { return std::max(0, spacing()); }
    int rowsHeight = 0; // what the rows took at the last width they were given

    // The height the items take in the rectangle's width, placing them there when asked.
    int arrange(const QRect& rect, bool place) const
    {
        const QRect area = rect.marginsRemoved(contentsMargins());
        int x = area.x();
        int y = area.y();
        int rowHeight = 0;
        for (QLayoutItem* item : items) {
            if (item->isEmpty())
                continue;
            const QSize hint = item->sizeHint();
            const int width = std::min(hint.width(), std::max(area.width(), 1));
            if (x > area.x() && x + width > area.x() + area.width()) {
                x = area.x();
                y += rowHeight + gap();
                rowHeight = 0;
            }
            if (place)
                item->setGeometry(QRect(x, y, width, hint.height()));
            x += width + gap();
            rowHeight = std::max(rowHeight, hint.height());
        }
        return y + rowHeight - rect.y() + contentsMargins().bottom();
    }

    QList<QLayoutItem*> items;
};

// Edits between two names, a swap of neighbours counting as one.
int distance(const QString& a, const QString& b)
{
    const qsizetype n = a.size();
    const qsizetype m = b.size();
    std::vector<std::vector<int>> d(size_t(n + 1), std::vector<int>(size_t(m + 1)));
    for (qsizetype i = 0; i <= n; ++i)
        d[size_t(i)][0] = int(i);
    for (qsizetype j = 0; j <= m; ++j)
        d[0][size_t(j)] = int(j);
    for (qsizetype i = 1; i <= n; ++i)
        for (qsizetype j = 1; j <= m; ++j) {
            const size_t r = size_t(i);
            const size_t c = size_t(j);
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[r][c] = std::min({d[r - 1][c] + 1, d[r][c - 1] + 1, d[r - 1][c - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[r][c] = std::min(d[r][c], d[r - 2][c - 2] + 1);
        }
    return d[size_t(n)][size_t(m)];
}

// Each listed language by every name the operator may type for it, in comparison form. Made once for each
// interface language: filling the list compares every language with the chosen ones.
const std::vector<std::pair<QString, QStringList>>& namesOfListed()
{
    static QString madeFor;
    static std::vector<std::pair<QString, QStringList>> named;
    if (!named.empty() && madeFor == lumora::i18n::language())
        return named;
    madeFor = lumora::i18n::language();
    named.clear();
    named.emplace_back(originalLanguage(), QStringList{normalized(originalLanguage()),
                                                       normalized(QStringLiteral("Original (sin traducir)")),
                                                       normalized(Texts::tr("Original (sin traducir)"))});
    for (const KnownLanguage& known : knownLanguages())
        named.emplace_back(QString::fromUtf8(known.name),
                           QStringList{normalized(QString::fromUtf8(known.shown)), normalized(Texts::tr(known.shown)),
                                       normalized(QString::fromUtf8(known.name))});
    return named;
}

// A listed name, or the name itself as cleaned.
QString canonical(const QString& name)
{
    const QString listed = LanguageChips::listedLanguage(name);
    return listed.isEmpty() ? cleanedLanguage(name) : listed;
}

bool sameLanguage(const QString& a, const QString& b)
{
    return normalized(canonical(a)) == normalized(canonical(b));
}

} // namespace

LanguageChips::LanguageChips(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    // Many chips take further rows rather than widen the window or hide behind a scroll bar.
    chips = new Flow;
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(std::max(4, row->spacing()));
    row->addLayout(chips, 1);

    // Made in the panel: a combo box given its parent later builds its list's popup then.
    list = new QComboBox(this);
    list->setObjectName(QStringLiteral("addLanguage"));
    list->setEditable(true);
    list->setInsertPolicy(QComboBox::NoInsert);
    list->setMinimumContentsLength(12);
    list->lineEdit()->setPlaceholderText(Texts::tr("Añadir idioma"));
    list->setToolTip(
        Texts::tr("Añade otro idioma: cada frase se traduce también a él, con su propio orden y contexto."));
    row->addWidget(list, 0, Qt::AlignTop);
    QObject::connect(list, &QComboBox::activated, this, [this](int index) {
        const QString language = list->itemData(index).toString();
        if (language.isEmpty())
            return;
        if (take(language)) {
            list->clearEditText();
            changed();
        }
        list->setCurrentIndex(-1);
    });
    // Only Enter or a choice adds: the box would otherwise choose a matching entry itself when typing ends.
    QObject::disconnect(list->lineEdit(), &QLineEdit::editingFinished, list, nullptr);
    QObject::connect(list->lineEdit(), &QLineEdit::returnPressed, this, [this] { enter(); });
    // What was said is about the name before this edit.
    QObject::connect(list->lineEdit(), &QLineEdit::textEdited, this, [this] { quiet(); });

    noteRow = new QWidget;
    auto* noteLayout = new QHBoxLayout(noteRow);
    noteLayout->setContentsMargins(0, 0, 0, 0);
    note = new QLabel;
    note->setObjectName(QStringLiteral("languageNote"));
    // One line, cut at the right: a wrapped label would make the scroll area around the window use its
    // preferred height.
    note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    noteLayout->addWidget(note, 1);
    useButton = new QPushButton;
    useButton->setObjectName(QStringLiteral("useSuggestion"));
    keepButton = new QPushButton;
    keepButton->setObjectName(QStringLiteral("keepTyped"));
    for (QPushButton* button : {useButton, keepButton}) {
        button->setAutoDefault(false);
        noteLayout->addWidget(button);
    }
    // Given a copy of the member it names: quiet() clears that member.
    const auto answer = [this](const QString& name) {
        if (const auto other = std::exchange(answered, nullptr)) {
            quiet();
            other(name);
        } else if (take(name)) {
            list->clearEditText();
            changed();
        }
    };
    QObject::connect(useButton, &QPushButton::clicked, this, [this, answer] { answer(QString(suggestedName)); });
    QObject::connect(keepButton, &QPushButton::clicked, this, [this, answer] { answer(QString(typedName)); });
    // Its line is kept while hidden: a reason or a question coming never moves the rows below.
    for (QWidget* kept : std::initializer_list<QWidget*>{noteRow, useButton, keepButton}) {
        QSizePolicy policy = kept->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        kept->setSizePolicy(policy);
    }
    noteRow->hide();
    column->addWidget(noteRow);
    refill();
}

QString LanguageChips::shownName(const QString& language)
{
    if (isOriginal(language))
        return Texts::tr("Original");
    for (const KnownLanguage& known : knownLanguages())
        if (language.compare(QString::fromUtf8(known.name), Qt::CaseInsensitive) == 0)
            return Texts::tr(known.shown);
    return language;
}

QString LanguageChips::listedLanguage(const QString& typed)
{
    const QString key = normalized(cleanedLanguage(typed));
    if (key.isEmpty())
        return {};
    for (const auto& [language, names] : namesOfListed())
        if (names.contains(key))
            return language;
    return {};
}

QString LanguageChips::closeLanguage(const QString& typed)
{
    const QString key = normalized(cleanedLanguage(typed));
    if (key.size() < 3 || !listedLanguage(typed).isEmpty())
        return {};
    // Short names allow fewer slips, so that a language of its own is not taken for a listed one.
    const int allowed = key.size() < 4 ? 0 : key.size() < 7 ? 1 : 2;
    QString best;
    int bestScore = allowed + 2;
    for (const auto& [language, names] : namesOfListed())
        for (const QString& name : names) {
            const int edits = distance(key, name);
            const int score = edits <= allowed ? edits : name.startsWith(key) ? allowed + 1 : allowed + 2;
            if (score < bestScore) {
                bestScore = score;
                best = language;
            }
        }
    return best;
}

void LanguageChips::setLanguages(const QStringList& languages)
{
    chosen.clear();
    for (const QString& stored : languages)
        if (const QString language = cleanedLanguage(stored);
            !language.isEmpty() && !isChosen(language) && chosen.size() < most)
            chosen.append(language);
    quiet();
    rebuild();
}

void LanguageChips::setHallLanguage(const QString& language)
{
    hall = cleanedLanguage(language);
    refill();
}

bool LanguageChips::add(const QString& typedOrShown)
{
    const QString typed = cleanedLanguage(typedOrShown);
    if (typed.isEmpty())
        return false;
    if (const QString listed = listedLanguage(typed); !listed.isEmpty())
        return take(listed);
    // A name already chosen is a repeat however close it is to a listed one.
    if (isChosen(typed))
        return take(typed);
    if (const QString close = closeLanguage(typed); !close.isEmpty()) {
        ask(typed, close);
        return false;
    }
    return take(typed);
}

void LanguageChips::remove(const QString& language)
{
    if (chosen.removeAll(language) == 0)
        return;
    if (typedName.isEmpty())
        quiet(); // the limit may no longer hold
    rebuild();
    changed();
}

QString LanguageChips::message() const
{
    return noteRow->isHidden() ? QString() : note->text();
}

bool LanguageChips::take(const QString& language)
{
    if (language.isEmpty())
        return false;
    if (isHall(language)) {
        say(Texts::tr("«%1» es el idioma de la sala.").arg(shownName(canonical(language))));
        return false;
    }
    if (const auto was = std::find_if(chosen.cbegin(), chosen.cend(),
                                      [&](const QString& one) { return sameLanguage(one, language); });
        was != chosen.cend()) {
        say(Texts::tr("Ya se traduce a «%1».").arg(shownName(*was)));
        return false;
    }
    if (chosen.size() >= most) {
        say(Texts::tr("Ya hay diez idiomas: quita uno para añadir otro."));
        return false;
    }
    chosen.append(language);
    quiet();
    rebuild();
    return true;
}

void LanguageChips::say(const QString& text)
{
    answered = nullptr;
    typedName.clear();
    suggestedName.clear();
    note->setText(text);
    useButton->hide();
    keepButton->hide();
    noteRow->show();
}

void LanguageChips::askAbout(const QString& typed, const QString& suggested, std::function<void(const QString&)> answer)
{
    ask(typed, suggested);
    note->setText(Texts::tr("«%1» para la sala: ¿quisiste decir «%2»?").arg(typed, shownName(suggested)));
    answered = std::move(answer);
}

void LanguageChips::ask(const QString& typed, const QString& suggested)
{
    answered = nullptr;
    typedName = typed;
    suggestedName = suggested;
    note->setText(Texts::tr("¿Quisiste decir «%1»?").arg(shownName(suggested)));
    useButton->setText(Texts::tr("Usar «%1»").arg(shownName(suggested)));
    keepButton->setText(Texts::tr("Mantener «%1»").arg(typed));
    useButton->show();
    keepButton->show();
    noteRow->show();
}

void LanguageChips::quiet()
{
    answered = nullptr;
    typedName.clear();
    suggestedName.clear();
    noteRow->hide();
}

bool LanguageChips::isHall(const QString& language) const
{
    return !hall.isEmpty() && !isOriginal(language) && sameLanguage(hall, language);
}

bool LanguageChips::isChosen(const QString& language) const
{
    return std::any_of(chosen.cbegin(), chosen.cend(), [&](const QString& one) { return sameLanguage(one, language); });
}

void LanguageChips::enter()
{
    const QString typed = list->currentText();
    if (cleanedLanguage(typed).isEmpty())
        return;
    if (add(typed)) {
        list->setCurrentIndex(-1);
        list->clearEditText();
        changed();
    }
}

void LanguageChips::rebuild()
{
    while (QLayoutItem* item = chips->takeAt(0)) {
        item->widget()->hide();
        item->widget()->deleteLater(); // it may be the chip being clicked
        delete item;
    }
    for (const QString& language : std::as_const(chosen)) {
        auto* chip = new QPushButton(shownName(language) + QString::fromUtf8("  ✕"));
        chip->setObjectName(QStringLiteral("languageChip"));
        chip->setToolTip(Texts::tr("Quitar ") + shownName(language));
        chip->setAccessibleName(chip->toolTip());
        chip->setAutoDefault(false);
        QObject::connect(chip, &QPushButton::clicked, this, [this, language] { remove(language); });
        chips->addWidget(chip);
    }
    refill();
}

void LanguageChips::refill()
{
    // Emptying the list empties the box too; what is being typed stays.
    const QString typed = list->currentText();
    list->clear();
    if (!isChosen(originalLanguage()))
        list->addItem(Texts::tr("Original (sin traducir)"), originalLanguage());
    for (const KnownLanguage& known : knownLanguages())
        if (const QString language = QString::fromUtf8(known.name); !isChosen(language) && !isHall(language))
            list->addItem(Texts::tr(known.shown), language);
    list->setCurrentIndex(-1);
    list->setEditText(typed);
}

} // namespace lumora
