#pragma once

#include "i18n/Texts.h"

#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <exception>

// The operator's only screen: owns the settings, the audio source, the engine and the captions.
class CaptionWindow : public QMainWindow {
public:
    CaptionWindow();
    ~CaptionWindow() override;

    // A new push button with a pointing-hand cursor; the layout it is added to adopts it.
    static QPushButton* button(const QString& text);

    // Shows an already translated text in the status line and keeps it in the technical log.
    void notify(const QString& text);

    // Runs f on every click of b; a standard exception becomes a status message and the click ends normally.
    template <class F>
    void action(QPushButton* b, F f)
    {
        QObject::connect(b, &QPushButton::clicked, this, [this, f] {
            try {
                f();
            } catch (const std::exception& e) {
                notify(norva_i18n::translate(QString::fromUtf8(e.what())));
            }
        });
    }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QSettings settings{QStringLiteral("VeloraArvel"), QStringLiteral("NorvaSuite")};
    QLabel* statusLabel = nullptr;
};
