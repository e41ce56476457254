#pragma once
// Moves a file into a folder: parameters[0] names the file, parameters[1] the folder.
// Returns once the file is in the folder; throws Failure when it cannot be moved, and
// never replaces a file of the same name already in the folder.

#include <QStringList>

void FinderMove(const QStringList& parameters);
