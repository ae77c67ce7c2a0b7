#pragma once

#include "ui/CaptionWindow.h"

namespace lumora::test {

// The operator window's controls, for tests and benches that act as the operator would: the window keeps
// them to itself, and only this reaches them.
class WindowProbe {
public:
    static const auto& controls(const CaptionWindow& window) { return window.ui; }
};

} // namespace lumora::test
