#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

namespace lumora {

// Checks the media elements, audio devices, TLS and the main window; prints a report and returns 0 or 3.
// smoke is the value of LUMORA_SMOKE: "1" only prints, anything else also names a report file.
int runSelfTest(const QString& smoke, const std::function<std::unique_ptr<QWidget>()>& makeWindow);

} // namespace lumora
