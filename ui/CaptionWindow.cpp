#include "ui/CaptionWindow.h"

#include "app/Log.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QVBoxLayout>

CaptionWindow::CaptionWindow()
{
    setWindowTitle(T("Lumora · Traducción en vivo · Velora Arvel"));
    resize(1280, 860);
    setWindowIcon(QIcon(QStringLiteral(":/appicon.png")));

    auto* central = new QWidget;
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(20, 14, 20, 14);
    root->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* logo = new QLabel;
    logo->setPixmap(
        QPixmap(QStringLiteral(":/logo.png")).scaled(58, 58, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    header->addWidget(logo);
    header->addWidget(new QLabel(QStringLiteral("<span style='font-size:24px;font-weight:700'>Velora Lumora</span><br>"
                                                "<span style='color:#95abc5'>") +
                                 T("Traducción en vivo para las pantallas de sala") + QStringLiteral("</span>")));
    header->addStretch();
    root->addLayout(header);
    root->addStretch();

    statusLabel = new QLabel(T("Listo. Elige el micrófono, el idioma y pulsa Iniciar traducción."));
    statusLabel->setWordWrap(true);
    root->addWidget(statusLabel);
    setCentralWidget(central);
}

CaptionWindow::~CaptionWindow() = default;

QPushButton* CaptionWindow::button(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

void CaptionWindow::notify(const QString& text)
{
    statusLabel->setText(text);
    logLine(QStringLiteral("UI: ") + text);
}

void CaptionWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
}
