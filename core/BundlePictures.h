#pragma once
// The pictures of the bundle's Resources folder, each loaded once and kept for the run.
// A picture that cannot be loaded comes back null, and the next call tries again.

#include <QPixmap>

QPixmap zolvariconpict();
QPixmap vqzlogo();
