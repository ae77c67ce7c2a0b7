#include "ui/Elided.h"

#include <QPainter>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace lumora {

ElidedButton::ElidedButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ElidedButton::sizeHint() const
{
    QSize hint = QPushButton::sizeHint();
    hint.setWidth(qMin(hint.width(), widestHint));
    return hint;
}

QSize ElidedButton::minimumSizeHint() const
{
    QSize hint = QPushButton::minimumSizeHint();
    hint.setWidth(qMin(hint.width(), fontMetrics().averageCharWidth() * 12));
    return hint;
}

void ElidedButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect room = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    // Style sheets pad the contents further; a few characters' room keeps the text off the border.
    const int width = room.width() - fontMetrics().averageCharWidth() * 2;
    option.text = fontMetrics().elidedText(text(), Qt::ElideRight, qMax(0, width));
    // Only a real change: setting a tool tip sends an event even when it is the same.
    if (const QString tip = option.text != text() ? text() : QString(); tip != toolTip())
        setToolTip(tip);
    painter.drawControl(QStyle::CE_PushButton, option);
}

namespace {

// As tall as the start button beside it, so that the row keeps its height with either text.
constexpr int sourceButtonHeight = 44;
// Room the style sheet's padding and border take on each side.
constexpr int sourceButtonPadding = 15;

} // namespace

SourceButton::SourceButton(const QString& idle, QString back, QWidget* parent)
    : QPushButton(idle, parent), idleText(idle), backText(std::move(back))
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SourceButton::showFile(const QString& lead, const QString& name, const QString& whole)
{
    leadText = lead;
    fileName = name;
    setText(whole);
    setToolTip(text());
    update();
}

void SourceButton::showIdle()
{
    leadText.clear();
    fileName.clear();
    setText(idleText);
    setToolTip(QString());
    update();
}

QFont SourceButton::smallFont() const
{
    QFont small = font();
    small.setPixelSize(qMax(9, QFontInfo(font()).pixelSize() - 2));
    small.setBold(false);
    return small;
}

QSize SourceButton::sizeHint() const
{
    const int widest =
        qMax(fontMetrics().horizontalAdvance(idleText), QFontMetrics(smallFont()).horizontalAdvance(backText));
    return {widest + 2 * sourceButtonPadding + 6, sourceButtonHeight}; // a few pixels for rounding
}

QSize SourceButton::minimumSizeHint() const
{
    return sizeHint();
}

QStringList SourceButton::shownLines() const
{
    const int room = qMax(0, width() - 2 * sourceButtonPadding);
    if (fileName.isEmpty())
        return {fontMetrics().elidedText(idleText, Qt::ElideRight, room)};
    // The lead goes in whole where there is room; the name's two ends are what tell files apart.
    const bool leadFits = fontMetrics().horizontalAdvance(leadText + fileName.left(8)) < room;
    const QString lead = leadFits ? leadText : QString();
    const int nameRoom = qMax(0, room - fontMetrics().horizontalAdvance(lead));
    return {lead + fontMetrics().elidedText(fileName, Qt::ElideMiddle, nameRoom),
            QFontMetrics(smallFont()).elidedText(backText, Qt::ElideRight, room)};
}

void SourceButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QStringList lines = shownLines();
    const QRect room = rect().adjusted(sourceButtonPadding, 3, -sourceButtonPadding, -3);
    if (lines.size() == 1) {
        painter.drawItemText(room, Qt::AlignCenter, palette(), isEnabled(), lines.front(), QPalette::ButtonText);
        return;
    }
    const int top = fontMetrics().height();
    const int gap = qMax(0, (room.height() - top - QFontMetrics(smallFont()).height()) / 2);
    painter.drawItemText(room.adjusted(0, gap, 0, 0), Qt::AlignHCenter | Qt::AlignTop, palette(), isEnabled(),
                         lines.at(0), QPalette::ButtonText);
    painter.setFont(smallFont());
    painter.drawItemText(room.adjusted(0, gap + top, 0, 0), Qt::AlignHCenter | Qt::AlignTop, palette(), isEnabled(),
                         lines.at(1), QPalette::ButtonText);
}

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

QSize ElidedLabel::sizeHint() const
{
    QSize hint = QLabel::sizeHint();
    hint.setWidth(qMin(hint.width(), widestHint));
    return hint;
}

QSize ElidedLabel::minimumSizeHint() const
{
    QSize hint = QLabel::minimumSizeHint();
    hint.setWidth(text().isEmpty() ? 0 : qMin(hint.width(), fontMetrics().averageCharWidth() * 8));
    return hint;
}

void ElidedLabel::paintEvent(QPaintEvent* event)
{
    // The frame and the style sheet's background first, then the text, cut to the room there is; QLabel's
    // own paintEvent would draw the whole text.
    QFrame::paintEvent(event); // NOLINT(bugprone-parent-virtual-call)
    QPainter painter(this);
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    if (const QString tip = shown != text() ? text() : QString(); tip != toolTip())
        setToolTip(tip);
    style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
}

} // namespace lumora
