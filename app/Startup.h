#pragma once

#include <QLocale>
#include <QString>
#include <QVariant>

namespace lumora {

// The whole program: start-up, then the self-test or the operator window; returns the exit code.
int run(int argc, char** argv);

// "es" or "en": the stored value when it is exactly one of them, else from the system locale.
QString chooseLanguage(const QVariant& stored, const QLocale& system);

// Points GStreamer at the copy in appDir + "/gstreamer" when it has plug-ins; always puts appDir first on PATH.
void prepareMediaEnvironment(const QString& appDir);

// Loads Qt's own translations for "es" (standard buttons and dialogs) from appDir + "/translations", else
// from Qt's installation; true when they were found. English needs none.
bool installQtTranslations(const QString& language, const QString& appDir);

// The application style sheet.
QString styleSheet();
// The program's look on the application: its font and its style sheet.
void applyLook();

} // namespace lumora
