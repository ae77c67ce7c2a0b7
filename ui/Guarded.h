#pragma once

#include "i18n/Texts.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QString>
#include <exception>
#include <functional>

namespace lumora {

// Runs an operator's action: a standard exception (whose text is a Spanish message of the table) becomes
// a message for report in the interface language, and the action ends normally.
template <class F> void guarded(const std::function<void(const QString&)>& report, F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        report(Texts::of(QString::fromUtf8(e.what())));
    }
}

// A new push button with a pointing-hand cursor; the layout it is added to adopts it.
inline QPushButton* newButton(const QString& text)
{
    auto* b = new QPushButton(text);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// "Guardar" and "Cancelar" for a dialog, accepting or rejecting it; the layout it is added to adopts it.
inline QDialogButtonBox* saveOrCancel(QDialog& dialog)
{
    auto* box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    QObject::connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return box;
}

// Runs f, guarded, on every click of b, for as long as context lives.
template <class F> void onClick(QPushButton* b, QObject* context, std::function<void(const QString&)> report, F f)
{
    QObject::connect(b, &QPushButton::clicked, context,
                     [report = std::move(report), f = std::move(f)] { guarded(report, f); });
}

} // namespace lumora
