// The caption style editor: every control changes one field, stores the style and reports the change at once.
#include "ui/StyleEditor.h"

#include "captions/CaptionPage.h"

#include "i18n/Texts.h"
#include "pipeline/Languages.h"
#include "ui/Guarded.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QSlider>
#include <QSpinBox>

namespace lumora {

namespace {

void applyLook(QPushButton* button, const QColor& colour)
{
    const QString name = colour.name(QColor::HexRgb);
    button->setStyleSheet(QStringLiteral("background:%1;color:%2;min-width:70px;")
                              .arg(name, colour.lightness() > 128 ? QStringLiteral("#000") : QStringLiteral("#fff")));
    button->setText(colour.alpha() != 0 ? name : Texts::tr("Sin color"));
}

QSpinBox* numberBox(int low, int high, const QString& suffix, int value)
{
    auto* box = new QSpinBox;
    // The range comes before the value because a spin box clamps what it is given, and its default
    // range ends at 99: a value of 120 set first would become 99. A stored value outside the range
    // is shown clamped, while the style keeps its own until the box is changed.
    box->setRange(low, high);
    box->setSuffix(suffix);
    box->setValue(value);
    return box;
}

QComboBox* list(std::initializer_list<const char*> items, int current)
{
    auto* box = new QComboBox;
    for (const char* item : items)
        box->addItem(Texts::tr(item));
    box->setCurrentIndex(current);
    return box;
}

// Puts two widgets into one grid field. The row becomes the parent of both through its layout;
// without margins they line up with the single fields, and the stretch keeps them together at the
// left.
QWidget* pair(QWidget* first, QWidget* second, bool stretch = false)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(first);
    layout->addWidget(second);
    if (stretch)
        layout->addStretch();
    return row;
}

} // namespace

template <class F> void StyleEditor::click(QPushButton* b, F f)
{
    // notify is looked up when a message comes, not copied here. The owner assigns it after the
    // constructor has already connected the buttons, and a copy would keep the empty default.
    onClick(
        b, this, [this](const QString& message) { notify(message); }, std::move(f));
}

void StyleEditor::stored()
{
    // Saved before it is reported, so whoever handles changed() finds the settings up to date.
    // Callers set their field first.
    style.save(settings);
    changed();
}

// The pointer to member lets one function serve all five colours. The click is connected here, so
// the constructor needs no further connection for these buttons.
QPushButton* StyleEditor::colourButton(QColor CaptionStyle::*member, bool alpha)
{
    QPushButton* b = newButton(QString());
    applyLook(b, style.*member);
    click(b, [this, b, member, alpha] {
        // The field is read at the click, so the dialog opens on the present colour and not on the
        // one the button was built with.
        const QColor chosen = askForColour(style.*member, alpha);
        // A cancelled question leaves before the field is touched: nothing is saved and nothing is
        // painted again.
        if (!chosen.isValid())
            return;
        style.*member = chosen;
        applyLook(b, chosen);
        stored();
    });
    return b;
}

StyleEditor::StyleEditor(CaptionStyle& shownStyle, QSettings& store, QWidget* parent)
    : QGroupBox(Texts::tr("Estilo del texto en las pantallas"), parent), style(shownStyle), settings(store),
      grid(new QGridLayout(this))
{
    askForColour = [this](const QColor& current, bool alpha) {
        return QColorDialog::getColor(current, this, Texts::tr("Color"),
                                      alpha ? QColorDialog::ShowAlphaChannel : QColorDialog::ColorDialogOptions());
    };
    askForPicture = [this] {
        return QFileDialog::getOpenFileName(this, Texts::tr("Imagen de fondo"), QString(),
                                            Texts::tr("Imágenes (*.png *.jpg *.jpeg *.bmp *.webp)"));
    };
    grid->setVerticalSpacing(6);
    // Each field's initial value is set before it is connected, so building the panel saves nothing.
    addLetterFields();
    addPageFields();
    addPictureFields();
    addSecondLanguageFields();
    QPushButton* samples = newButton(Texts::tr("Probar con frases de muestra"));
    samples->setObjectName(QStringLiteral("samples"));
    QPushButton* clearScreens = newButton(Texts::tr("Limpiar pantallas"));
    clearScreens->setObjectName(QStringLiteral("clearScreens"));
    add(QT_TRANSLATE_NOOP("Lumora", "Prueba"), pair(samples, clearScreens));
    click(samples, [this] { sampleWanted(); });
    click(clearScreens, [this] { clearWanted(); });
}

void StyleEditor::add(const char* label, QWidget* field)
{
    // Three columns of settings: wide and low, the window it is in leaves the preview below it in sight.
    constexpr int columns = 3;
    grid->addWidget(new QLabel(Texts::tr(label)), placed / columns, placed % columns * 2);
    grid->addWidget(field, placed / columns, placed % columns * 2 + 1);
    ++placed;
}

void StyleEditor::number(QSpinBox* box, int CaptionStyle::*field)
{
    QObject::connect(box, &QSpinBox::valueChanged, this, [this, field](int v) {
        style.*field = v;
        stored();
    });
}

void StyleEditor::check(QCheckBox* box, bool CaptionStyle::*field)
{
    QObject::connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
        style.*field = on;
        stored();
    });
}

// The list's index is the field's number.
template <class Field> void StyleEditor::choice(QComboBox* box, Field CaptionStyle::*field)
{
    QObject::connect(box, &QComboBox::currentIndexChanged, this, [this, field](int i) {
        style.*field = Field(i);
        stored();
    });
}

void StyleEditor::addLetterFields()
{
    auto* font = new QFontComboBox;
    font->setCurrentFont(QFont(style.font));
    auto* size = numberBox(CaptionStyle::minSize, CaptionStyle::maxSize, QStringLiteral(" px"), style.size);
    size->setObjectName(QStringLiteral("size"));
    auto* bold = new QCheckBox(Texts::tr("Negrita"));
    bold->setChecked(style.bold);
    auto* shadow = new QCheckBox(Texts::tr("Sombra"));
    shadow->setChecked(style.shadow);
    auto* align =
        list({QT_TRANSLATE_NOOP("Lumora", "Izquierda"), QT_TRANSLATE_NOOP("Lumora", "Centrado")}, int(style.align));
    add(QT_TRANSLATE_NOOP("Lumora", "Tipografía"), font);
    add("Tamaño", size);
    add(QT_TRANSLATE_NOOP("Lumora", "Letra"), pair(bold, shadow, true));
    add(QT_TRANSLATE_NOOP("Lumora", "Alineación"), align);
    const std::pair<const char*, const char*> colours[] = {
        {"textColour", QT_TRANSLATE_NOOP("Lumora", "Color del texto")},
        {"olderColour", QT_TRANSLATE_NOOP("Lumora", "Frases anteriores")},
        {"boxColour", QT_TRANSLATE_NOOP("Lumora", "Caja detrás del texto")},
        {"backgroundColour", QT_TRANSLATE_NOOP("Lumora", "Fondo de pantalla")}};
    QColor CaptionStyle::*const fields[] = {&CaptionStyle::text, &CaptionStyle::older, &CaptionStyle::box,
                                            &CaptionStyle::background};
    for (size_t i = 0; i < std::size(colours); ++i) {
        // The older sentences' colour and the box may be see-through; the text and the background not.
        QPushButton* button = colourButton(fields[i], i == 1 || i == 2);
        button->setObjectName(QLatin1String(colours[i].first));
        add(colours[i].second, button);
    }
    QObject::connect(font, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        style.font = f.family();
        stored();
    });
    number(size, &CaptionStyle::size);
    check(bold, &CaptionStyle::bold);
    check(shadow, &CaptionStyle::shadow);
    choice(align, &CaptionStyle::align);
}

void StyleEditor::addPageFields()
{
    auto* position = list({"Arriba", QT_TRANSLATE_NOOP("Lumora", "Centro"), QT_TRANSLATE_NOOP("Lumora", "Abajo")},
                          int(style.position));
    auto* margin = numberBox(0, CaptionStyle::maxMargin, QStringLiteral(" %"), style.margin);
    auto* separator = list({QT_TRANSLATE_NOOP("Lumora", "Seguido"), QT_TRANSLATE_NOOP("Lumora", "Un renglón por frase"),
                            QT_TRANSLATE_NOOP("Lumora", "Renglón en blanco entre frases")},
                           style.separator);
    auto* clear = numberBox(CaptionStyle::minClear, CaptionStyle::maxClear, QStringLiteral(" s"), style.clear);
    clear->setObjectName(QStringLiteral("clear"));
    add(QT_TRANSLATE_NOOP("Lumora", "Posición"), position);
    add(QT_TRANSLATE_NOOP("Lumora", "Margen"), margin);
    add(QT_TRANSLATE_NOOP("Lumora", "Frases"), separator);
    add(QT_TRANSLATE_NOOP("Lumora", "Limpiar tras silencio"), clear);
    number(margin, &CaptionStyle::margin);
    QObject::connect(clear, &QSpinBox::valueChanged, this, [this](int v) {
        // The silence clock reads it at its next tick; nothing on screen changes.
        style.clear = v;
        style.save(settings);
    });
    choice(position, &CaptionStyle::position);
    choice(separator, &CaptionStyle::separator);
}

void StyleEditor::addPictureFields()
{
    QPushButton* picture =
        newButton(style.image.isEmpty() ? Texts::tr("Elegir imagen de fondo...") : QFileInfo(style.image).fileName());
    picture->setObjectName(QStringLiteral("picture"));
    QPushButton* noPicture = newButton(Texts::tr("Quitar imagen"));
    noPicture->setObjectName(QStringLiteral("noPicture"));
    auto* opacity = new QSlider(Qt::Horizontal);
    opacity->setObjectName(QStringLiteral("opacity"));
    opacity->setRange(0, CaptionStyle::maxOpacity);
    opacity->setValue(style.image_opacity);
    auto* opacityLabel = new QLabel(QString::number(style.image_opacity) + QStringLiteral(" %"));
    add("Imagen de fondo", pair(picture, noPicture));
    add(QT_TRANSLATE_NOOP("Lumora", "Opacidad de la imagen"), pair(opacity, opacityLabel));
    QObject::connect(opacity, &QSlider::valueChanged, this, [this, opacityLabel](int v) {
        opacityLabel->setText(QString::number(v) + QStringLiteral(" %"));
        style.image_opacity = v;
        stored();
    });
    click(picture, [this, picture] {
        const QString path = askForPicture();
        if (path.isEmpty())
            return;
        // Kept even when it cannot be read now (a folder not yet mounted is tried again), but never silently.
        QString problem;
        if (CaptionPage::readPicture(path, &problem).isNull())
            notify(Texts::tr("No se pudo abrir la imagen de fondo: ") + QFileInfo(path).fileName() +
                   QStringLiteral(" (") + problem + QLatin1Char(')'));
        style.image = path;
        picture->setText(QFileInfo(path).fileName());
        stored();
    });
    click(noPicture, [this, picture] {
        style.image.clear();
        picture->setText(Texts::tr("Elegir imagen de fondo..."));
        stored();
    });
}

void StyleEditor::addSecondLanguageFields()
{
    // A second language on the hall, from the same names as the target lists, or typed.
    auto* second = new QComboBox;
    second->setObjectName(QStringLiteral("secondLanguage"));
    second->setEditable(true);
    second->setInsertPolicy(QComboBox::NoInsert);
    second->setMinimumContentsLength(12);
    second->addItem(Texts::tr("Ninguno"), QString());
    second->addItem(Texts::tr("Original (sin traducir)"), originalLanguage());
    for (const KnownLanguage& known : knownLanguages())
        second->addItem(Texts::tr(known.shown), QString::fromUtf8(known.name));
    if (const int index = second->findData(style.second, Qt::UserRole, Qt::MatchFixedString); index >= 0)
        second->setCurrentIndex(index);
    else
        second->setCurrentText(style.second);
    second->setToolTip(
        Texts::tr("Muestra un segundo idioma en la otra mitad de la pantalla de sala (se traduce también)."));
    QPushButton* secondColour = colourButton(&CaptionStyle::second_text, false);
    secondColour->setObjectName(QStringLiteral("secondColour"));
    auto* secondAbove = new QCheckBox(Texts::tr("Arriba"));
    secondAbove->setObjectName(QStringLiteral("secondAbove"));
    secondAbove->setChecked(style.second_above);
    add(QT_TRANSLATE_NOOP("Lumora", "Segundo idioma"), second);
    add(QT_TRANSLATE_NOOP("Lumora", "Su color"), pair(secondColour, secondAbove, true));
    check(secondAbove, &CaptionStyle::second_above);
    const auto chooseSecond = [this, second] {
        // A name from the list is the translator's; anything typed goes as typed.
        const QString typed = second->currentText().trimmed();
        const int index = second->findText(typed, Qt::MatchFixedString);
        const QString language = index >= 0 ? second->itemData(index).toString() : typed;
        if (language == style.second)
            return;
        style.second = language;
        stored();
        secondLanguageChanged();
    };
    QObject::connect(second, &QComboBox::activated, this, chooseSecond);
    QObject::connect(second->lineEdit(), &QLineEdit::editingFinished, this, chooseSecond);
}

// Every row is set on each call, so the row hidden for the former hall language comes back. An
// empty language hides none. Only the list changes: a second language already stored stays, and
// the hidden name can still be typed.
void StyleEditor::setHallLanguage(const QString& language)
{
    auto* second = findChild<QComboBox*>(QStringLiteral("secondLanguage"));
    // Hiding rows is a feature of QListView, so the combo box's popup view has to be one; with
    // another kind of view nothing is hidden.
    auto* rows = second ? qobject_cast<QListView*>(second->view()) : nullptr;
    if (!rows)
        return;
    for (int i = 0; i < second->count(); ++i)
        rows->setRowHidden(i, !language.isEmpty() &&
                                  second->itemData(i).toString().compare(language, Qt::CaseInsensitive) == 0);
}

} // namespace lumora
