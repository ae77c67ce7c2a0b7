#pragma once

#include <QString>

namespace lumora {

// Whether a segment is what the speech service makes of silence, music or applause rather than speech.
bool isNoise(const QString& segment);

} // namespace lumora
