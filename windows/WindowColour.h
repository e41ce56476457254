#pragma once
// The window colour palette of the main window, applied to any window: 0 switches the
// window's own background colour off, 1 to 10 give the palette's colour, any other index
// changes nothing.

#include <QWidget>

#include "console/Console.h"
#include "core/Appearance.h"

inline void applyPaletteColour(QWidget* window, qint64 color) {
    if (color == 0)
        Appearance::clearOwnBackground(window);
    else if (const qint64 rgb = Console::paletteColour(color); rgb >= 0)
        Appearance::setOwnBackground(window, static_cast<unsigned>(rgb));
}
