#include "captions/CaptionStyle.h"

namespace lumora {

namespace {

QString colourName(const QColor& colour)
{
    return colour.name(QColor::HexArgb);
}

void readColour(QSettings& settings, const QString& key, QColor& colour)
{
    colour = QColor(settings.value(key, colourName(colour)).toString());
}

} // namespace

void CaptionStyle::load(QSettings& settings)
{
    settings.beginGroup(QStringLiteral("caption"));
    font = settings.value(QStringLiteral("font"), font).toString();
    size = settings.value(QStringLiteral("size"), size).toInt();
    bold = settings.value(QStringLiteral("bold"), bold).toBool();
    readColour(settings, QStringLiteral("text"), text);
    readColour(settings, QStringLiteral("older"), older);
    readColour(settings, QStringLiteral("box"), box);
    readColour(settings, QStringLiteral("background"), background);
    image = settings.value(QStringLiteral("image")).toString();
    image_opacity = settings.value(QStringLiteral("image_opacity"), image_opacity).toInt();
    shadow = settings.value(QStringLiteral("shadow"), shadow).toBool();
    const int storedPosition = settings.value(QStringLiteral("position"), int(position)).toInt();
    margin = settings.value(QStringLiteral("margin"), margin).toInt();
    separator = settings.value(QStringLiteral("separator"), separator).toInt();
    const int storedAlign = settings.value(QStringLiteral("align"), int(align)).toInt();
    clear = settings.value(QStringLiteral("clear"), clear).toInt();
    second = settings.value(QStringLiteral("second"), second).toString();
    readColour(settings, QStringLiteral("second_text"), second_text);
    second_above = settings.value(QStringLiteral("second_above"), second_above).toBool();
    settings.endGroup();
    position = storedPosition >= 0 && storedPosition <= 2 ? Position(storedPosition) : Position::Top;
    align = storedAlign == 1 ? Alignment::Centre : Alignment::Left;
    clamp();
}

void CaptionStyle::save(QSettings& settings) const
{
    settings.beginGroup(QStringLiteral("caption"));
    settings.setValue(QStringLiteral("font"), font);
    settings.setValue(QStringLiteral("size"), size);
    settings.setValue(QStringLiteral("bold"), bold);
    settings.setValue(QStringLiteral("text"), colourName(text));
    settings.setValue(QStringLiteral("older"), colourName(older));
    settings.setValue(QStringLiteral("box"), colourName(box));
    settings.setValue(QStringLiteral("background"), colourName(background));
    settings.setValue(QStringLiteral("image"), image);
    settings.setValue(QStringLiteral("image_opacity"), image_opacity);
    settings.setValue(QStringLiteral("shadow"), shadow);
    settings.setValue(QStringLiteral("position"), int(position));
    settings.setValue(QStringLiteral("margin"), margin);
    settings.setValue(QStringLiteral("separator"), separator);
    settings.setValue(QStringLiteral("align"), int(align));
    settings.setValue(QStringLiteral("clear"), clear);
    settings.setValue(QStringLiteral("second"), second);
    settings.setValue(QStringLiteral("second_text"), colourName(second_text));
    settings.setValue(QStringLiteral("second_above"), second_above);
    settings.endGroup();
}

void CaptionStyle::clamp()
{
    // The editor's ranges; a choice outside its list means what the paint has always made of it.
    size = qBound(minSize, size, maxSize);
    image_opacity = qBound(0, image_opacity, 100);
    margin = qBound(0, margin, 30);
    clear = qBound(5, clear, 600);
    if (separator < 0 || separator > 2)
        separator = 0;
}

} // namespace lumora
