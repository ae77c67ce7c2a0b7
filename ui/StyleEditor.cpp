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
    onClick(
        b, this, [this](const QString& message) { notify(message); }, std::move(f));
}

void StyleEditor::stored()
{
    style.save(settings);
    changed();
}

QPushButton* StyleEditor::colourButton(QColor CaptionStyle::*member, bool alpha)
{
    QPushButton* b = newButton(QString());
    applyLook(b, style.*member);
    click(b, [this, b, member, alpha] {
        const QColor chosen = askForColour(style.*member, alpha);
        if (!chosen.isValid())
            return;
        style.*member = chosen;
        applyLook(b, chosen);
        stored();
    });
    return b;
}

StyleEditor::StyleEditor(CaptionStyle& shownStyle, QSettings& store, QWidget* parent)
    : QGroupBox(Texts::tr("Estilo del texto en las pantallas"), parent), style(shownStyle), settings(store)
{
    askForColour = [this](const QColor& current, bool alpha) {
        return QColorDialog::getColor(current, this, Texts::tr("Color"),
                                      alpha ? QColorDialog::ShowAlphaChannel : QColorDialog::ColorDialogOptions());
    };
    askForPicture = [this] {
        return QFileDialog::getOpenFileName(this, Texts::tr("Imagen de fondo"), QString(),
                                            Texts::tr("Imágenes (*.png *.jpg *.jpeg *.bmp *.webp)"));
    };

    // Three columns of settings: wide and low, the window it is in leaves the preview below it in sight.
    constexpr int columns = 3;
    auto* grid = new QGridLayout(this);
    grid->setVerticalSpacing(6);
    int placed = 0;
    const auto add = [&](const char* label, QWidget* field) {
        grid->addWidget(new QLabel(Texts::tr(label)), placed / columns, placed % columns * 2);
        grid->addWidget(field, placed / columns, placed % columns * 2 + 1);
        ++placed;
    };

    // Every initial value is set before anything is connected, so building the panel saves nothing.
    auto* font = new QFontComboBox;
    font->setCurrentFont(QFont(style.font));
    auto* size = numberBox(CaptionStyle::minSize, CaptionStyle::maxSize, QStringLiteral(" px"), style.size);
    auto* bold = new QCheckBox(Texts::tr("Negrita"));
    bold->setChecked(style.bold);
    auto* shadow = new QCheckBox(Texts::tr("Sombra"));
    shadow->setChecked(style.shadow);
    auto* align =
        list({QT_TRANSLATE_NOOP("Lumora", "Izquierda"), QT_TRANSLATE_NOOP("Lumora", "Centrado")}, int(style.align));
    auto* position = list({"Arriba", QT_TRANSLATE_NOOP("Lumora", "Centro"), QT_TRANSLATE_NOOP("Lumora", "Abajo")},
                          int(style.position));
    auto* margin = numberBox(0, CaptionStyle::maxMargin, QStringLiteral(" %"), style.margin);
    auto* separator = list({QT_TRANSLATE_NOOP("Lumora", "Seguido"), QT_TRANSLATE_NOOP("Lumora", "Un renglón por frase"),
                            QT_TRANSLATE_NOOP("Lumora", "Renglón en blanco entre frases")},
                           style.separator);
    auto* clear = numberBox(CaptionStyle::minClear, CaptionStyle::maxClear, QStringLiteral(" s"), style.clear);
    QPushButton* picture =
        newButton(style.image.isEmpty() ? Texts::tr("Elegir imagen de fondo...") : QFileInfo(style.image).fileName());
    QPushButton* noPicture = newButton(Texts::tr("Quitar imagen"));
    auto* opacity = new QSlider(Qt::Horizontal);
    opacity->setRange(0, CaptionStyle::maxOpacity);
    opacity->setValue(style.image_opacity);
    auto* opacityLabel = new QLabel(QString::number(style.image_opacity) + QStringLiteral(" %"));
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
    QPushButton* samples = newButton(Texts::tr("Probar con frases de muestra"));
    QPushButton* clearScreens = newButton(Texts::tr("Limpiar pantallas"));

    // Names for finding the controls in tests and style sheets.
    size->setObjectName(QStringLiteral("size"));
    clear->setObjectName(QStringLiteral("clear"));
    picture->setObjectName(QStringLiteral("picture"));
    noPicture->setObjectName(QStringLiteral("noPicture"));
    opacity->setObjectName(QStringLiteral("opacity"));
    samples->setObjectName(QStringLiteral("samples"));
    clearScreens->setObjectName(QStringLiteral("clearScreens"));
    QPushButton* textColour = colourButton(&CaptionStyle::text, false);
    textColour->setObjectName(QStringLiteral("textColour"));
    QPushButton* olderColour = colourButton(&CaptionStyle::older, true);
    olderColour->setObjectName(QStringLiteral("olderColour"));
    QPushButton* boxColour = colourButton(&CaptionStyle::box, true);
    boxColour->setObjectName(QStringLiteral("boxColour"));
    QPushButton* backgroundColour = colourButton(&CaptionStyle::background, false);
    backgroundColour->setObjectName(QStringLiteral("backgroundColour"));

    add(QT_TRANSLATE_NOOP("Lumora", "Tipografía"), font);
    add("Tamaño", size);
    add(QT_TRANSLATE_NOOP("Lumora", "Letra"), pair(bold, shadow, true));
    add(QT_TRANSLATE_NOOP("Lumora", "Alineación"), align);
    add(QT_TRANSLATE_NOOP("Lumora", "Color del texto"), textColour);
    add(QT_TRANSLATE_NOOP("Lumora", "Frases anteriores"), olderColour);
    add(QT_TRANSLATE_NOOP("Lumora", "Caja detrás del texto"), boxColour);
    add(QT_TRANSLATE_NOOP("Lumora", "Fondo de pantalla"), backgroundColour);
    add(QT_TRANSLATE_NOOP("Lumora", "Posición"), position);
    add(QT_TRANSLATE_NOOP("Lumora", "Margen"), margin);
    add(QT_TRANSLATE_NOOP("Lumora", "Frases"), separator);
    add(QT_TRANSLATE_NOOP("Lumora", "Limpiar tras silencio"), clear);
    add("Imagen de fondo", pair(picture, noPicture));
    add(QT_TRANSLATE_NOOP("Lumora", "Opacidad de la imagen"), pair(opacity, opacityLabel));
    add(QT_TRANSLATE_NOOP("Lumora", "Segundo idioma"), second);
    add(QT_TRANSLATE_NOOP("Lumora", "Su color"), pair(secondColour, secondAbove, true));
    add(QT_TRANSLATE_NOOP("Lumora", "Prueba"), pair(samples, clearScreens));

    QObject::connect(font, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        style.font = f.family();
        stored();
    });
    const auto number = [this](QSpinBox* box, int CaptionStyle::*field) {
        QObject::connect(box, &QSpinBox::valueChanged, this, [this, field](int v) {
            style.*field = v;
            stored();
        });
    };
    number(size, &CaptionStyle::size);
    number(margin, &CaptionStyle::margin);
    QObject::connect(clear, &QSpinBox::valueChanged, this, [this](int v) {
        // The silence clock reads it at its next tick; nothing on screen changes.
        style.clear = v;
        style.save(settings);
    });
    const auto check = [this](QCheckBox* box, bool CaptionStyle::*field) {
        QObject::connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            style.*field = on;
            stored();
        });
    };
    check(bold, &CaptionStyle::bold);
    check(shadow, &CaptionStyle::shadow);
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
    // The list's index is the field's number.
    const auto choice = [this](QComboBox* box, auto CaptionStyle::*field) {
        QObject::connect(box, &QComboBox::currentIndexChanged, this, [this, field](int i) {
            style.*field = std::remove_reference_t<decltype(style.*field)>(i);
            stored();
        });
    };
    choice(align, &CaptionStyle::align);
    choice(position, &CaptionStyle::position);
    choice(separator, &CaptionStyle::separator);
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
    click(samples, [this] { sampleWanted(); });
    click(clearScreens, [this] { clearWanted(); });
}

void StyleEditor::setHallLanguage(const QString& language)
{
    auto* second = findChild<QComboBox*>(QStringLiteral("secondLanguage"));
    auto* rows = second ? qobject_cast<QListView*>(second->view()) : nullptr;
    if (!rows)
        return;
    for (int i = 0; i < second->count(); ++i)
        rows->setRowHidden(i, !language.isEmpty() &&
                                  second->itemData(i).toString().compare(language, Qt::CaseInsensitive) == 0);
}

} // namespace lumora
