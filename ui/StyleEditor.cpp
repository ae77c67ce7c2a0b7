// The caption style editor: every control changes one field, saves the style and repaints at once.
#include "ui/CaptionWindow.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSlider>
#include <QSpinBox>

namespace {

void applyLook(QPushButton* button, const QColor& colour)
{
    const QString name = colour.name(QColor::HexRgb);
    button->setStyleSheet(QStringLiteral("background:%1;color:%2;min-width:70px;")
                              .arg(name, colour.lightness() > 128 ? QStringLiteral("#000") : QStringLiteral("#fff")));
    button->setText(colour.alpha() != 0 ? name : T("Sin color"));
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
        box->addItem(T(item));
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

void CaptionWindow::styleChanged()
{
    style.save(settings);
    repaintCaptions();
}

QPushButton* CaptionWindow::colorButton(QColor CaptionStyle::*member, bool alpha)
{
    QPushButton* b = button(QString());
    applyLook(b, style.*member);
    action(b, [this, b, member, alpha] {
        const QColor chosen = askForColour(style.*member, alpha);
        if (!chosen.isValid())
            return;
        style.*member = chosen;
        style.save(settings);
        applyLook(b, chosen);
        repaintCaptions();
    });
    return b;
}

QWidget* CaptionWindow::buildStyleEditor()
{
    if (!askForColour)
        askForColour = [this](const QColor& current, bool alpha) {
            return QColorDialog::getColor(current, this, T("Color"),
                                          alpha ? QColorDialog::ShowAlphaChannel : QColorDialog::ColorDialogOptions());
        };
    if (!askForPicture)
        askForPicture = [this] {
            return QFileDialog::getOpenFileName(this, T("Imagen de fondo"), QString(),
                                                T("Imágenes (*.png *.jpg *.jpeg *.bmp *.webp)"));
        };

    auto* panel = new QGroupBox(T("Estilo del texto en las pantallas"));
    auto* grid = new QGridLayout(panel);
    int row = 0;
    const auto add = [&](const char* leftLabel, QWidget* left, const char* rightLabel, QWidget* right) {
        grid->addWidget(new QLabel(T(leftLabel)), row, 0);
        grid->addWidget(left, row, 1);
        if (right) {
            grid->addWidget(new QLabel(T(rightLabel)), row, 2);
            grid->addWidget(right, row, 3);
        }
        ++row;
    };

    // Every initial value is set before anything is connected, so building the panel saves nothing.
    auto* font = new QFontComboBox;
    font->setCurrentFont(QFont(style.font));
    auto* size = numberBox(CaptionStyle::minSize, CaptionStyle::maxSize, QStringLiteral(" px"), style.size);
    auto* bold = new QCheckBox(T("Negrita"));
    bold->setChecked(style.bold);
    auto* shadow = new QCheckBox(T("Sombra"));
    shadow->setChecked(style.shadow);
    auto* align = list({"Izquierda", "Centrado"}, style.align);
    auto* position = list({"Arriba", "Centro", "Abajo"}, style.position);
    auto* margin = numberBox(0, 30, QStringLiteral(" %"), style.margin);
    auto* separator = list({"Seguido", "Un renglón por frase", "Renglón en blanco entre frases"}, style.separator);
    auto* clear = numberBox(5, 600, QStringLiteral(" s"), style.clear);
    QPushButton* picture =
        button(style.image.isEmpty() ? T("Elegir imagen de fondo...") : QFileInfo(style.image).fileName());
    QPushButton* noPicture = button(T("Quitar imagen"));
    auto* opacity = new QSlider(Qt::Horizontal);
    opacity->setRange(0, 100);
    opacity->setValue(style.image_opacity);
    auto* opacityLabel = new QLabel(QString::number(style.image_opacity) + QStringLiteral(" %"));
    QPushButton* samples = button(T("Probar con frases de muestra"));
    QPushButton* clearScreens = button(T("Limpiar pantallas"));

    // Names for finding the controls in tests and style sheets.
    size->setObjectName(QStringLiteral("size"));
    clear->setObjectName(QStringLiteral("clear"));
    picture->setObjectName(QStringLiteral("picture"));
    noPicture->setObjectName(QStringLiteral("noPicture"));
    opacity->setObjectName(QStringLiteral("opacity"));
    samples->setObjectName(QStringLiteral("samples"));
    clearScreens->setObjectName(QStringLiteral("clearScreens"));
    QPushButton* textColour = colorButton(&CaptionStyle::text, false);
    textColour->setObjectName(QStringLiteral("textColour"));
    QPushButton* olderColour = colorButton(&CaptionStyle::older, true);
    olderColour->setObjectName(QStringLiteral("olderColour"));
    QPushButton* boxColour = colorButton(&CaptionStyle::box, true);
    boxColour->setObjectName(QStringLiteral("boxColour"));
    QPushButton* backgroundColour = colorButton(&CaptionStyle::background, false);
    backgroundColour->setObjectName(QStringLiteral("backgroundColour"));

    add("Tipografía", font, "Tamaño", size);
    add("Letra", pair(bold, shadow, true), "Alineación", align);
    add("Color del texto", textColour, "Frases anteriores", olderColour);
    add("Caja detrás del texto", boxColour, "Fondo de pantalla", backgroundColour);
    add("Posición", position, "Margen", margin);
    add("Frases", separator, "Limpiar tras silencio", clear);
    add("Imagen de fondo", pair(picture, noPicture), "Opacidad de la imagen", pair(opacity, opacityLabel));
    add("Prueba", pair(samples, clearScreens), nullptr, nullptr);

    QObject::connect(font, &QFontComboBox::currentFontChanged, this, [this](const QFont& f) {
        style.font = f.family();
        styleChanged();
    });
    const auto number = [this](QSpinBox* box, int CaptionStyle::*field) {
        QObject::connect(box, &QSpinBox::valueChanged, this, [this, field](int v) {
            style.*field = v;
            styleChanged();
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
            styleChanged();
        });
    };
    check(bold, &CaptionStyle::bold);
    check(shadow, &CaptionStyle::shadow);
    const auto choice = [this](QComboBox* box, int CaptionStyle::*field) {
        QObject::connect(box, &QComboBox::currentIndexChanged, this, [this, field](int i) {
            style.*field = i;
            styleChanged();
        });
    };
    choice(align, &CaptionStyle::align);
    choice(position, &CaptionStyle::position);
    choice(separator, &CaptionStyle::separator);
    QObject::connect(opacity, &QSlider::valueChanged, this, [this, opacityLabel](int v) {
        opacityLabel->setText(QString::number(v) + QStringLiteral(" %"));
        style.image_opacity = v;
        styleChanged();
    });
    action(picture, [this, picture] {
        const QString path = askForPicture();
        if (path.isEmpty())
            return;
        // Kept even when it cannot be read now (a folder not yet mounted is tried again), but never silently.
        QString problem;
        if (CaptionPage::readPicture(path, &problem).isNull())
            notify(T("No se pudo abrir la imagen de fondo: ") + QFileInfo(path).fileName() + QStringLiteral(" (") +
                   problem + QLatin1Char(')'));
        style.image = path;
        style.save(settings);
        picture->setText(QFileInfo(path).fileName());
        repaintCaptions();
    });
    action(noPicture, [this, picture] {
        style.image.clear();
        style.save(settings);
        picture->setText(T("Elegir imagen de fondo..."));
        repaintCaptions();
    });
    action(samples, [this] {
        static const QStringList en = {QStringLiteral("To seek God means to draw near to Him continually."),
                                       QStringLiteral("Not just when we are in trouble, brothers and sisters."),
                                       QStringLiteral("We must seek the Lord at all times.")};
        static const QStringList es = {QString::fromUtf8("Buscar a Dios significa acercarse a Él continuamente."),
                                       QString::fromUtf8("No solo cuando estamos en problemas, hermanos."),
                                       QString::fromUtf8("Debemos buscar al Señor en todo tiempo.")};
        const QStringList& sentences =
            targetBox->currentText().startsWith(QLatin1String("Span"), Qt::CaseInsensitive) ? es : en;
        page.add(sentences.at(page.lines.size() % 3), style);
        repaintCaptions();
    });
    action(clearScreens, [this] {
        page.clear();
        repaintCaptions();
    });
    return panel;
}
