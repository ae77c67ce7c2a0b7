#pragma once

#include <QHash>
#include <QString>

// Every visible text is written in Spanish and looked up in one fixed table when the UI is English.
namespace lumora::i18n {

// The current UI language code, "es" until start-up chooses; only start-up writes it.
QString& language();

// Spanish source text to English text; built once, on the first lookup in English.
const QHash<QString, QString>& english();

// The text as the operator should see it in the current UI language: its row's, whole, or else the text itself.
// A text with a detail has its row with a place marker: T("... %1 ...").arg(detail).
QString translate(const QString& text);

} // namespace lumora::i18n

namespace lumora {

// Translates a UTF-8 literal; a null pointer counts as the empty text.
QString T(const char* text);

} // namespace lumora
