#pragma once

#include <QLabel>
#include <QPushButton>

namespace lumora {

// A push button whose text never widens the window: a text longer than the button is drawn cut with "…",
// and the whole text is its tooltip. text() stays the whole text.
class ElidedButton : public QPushButton {
public:
    explicit ElidedButton(const QString& text, QWidget* parent = nullptr);
    // At most this wide by its text; the layout may still give it more.
    static constexpr int widestHint = 260;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The rehearsal file's button, as wide whatever it says so that the column it stands in never moves: its
// action on one line, or while a file is the source the file's name (cut in the middle) over the way back
// to the microphone, which is never cut. text() is the whole text, and the tooltip while a file is chosen.
class SourceButton : public QPushButton {
public:
    SourceButton(const QString& idle, QString back, QWidget* parent = nullptr);
    // The file is the source: "lead" and its name, then the way back; whole is what text() says then.
    void showFile(const QString& lead, const QString& name, const QString& whole);
    void showIdle();
    bool showsFile() const { return !fileName.isEmpty(); }
    // The two lines as painted in the room there is now.
    QStringList shownLines() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont smallFont() const;
    QString idleText, backText, leadText, fileName;
};

// A one-line label of plain text that never widens the window: a longer text is drawn cut with "…" and the
// whole text is its tooltip. text() stays the whole text.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);
    static constexpr int widestHint = 360;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace lumora
