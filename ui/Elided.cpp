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
