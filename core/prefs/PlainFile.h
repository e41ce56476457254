#pragma once
// Reading a file the user keeps in the Preferences folder ("Zolvar.dat", "Hostsold"),
// whatever stands there under its name. Only a regular file is read; a named pipe, a
// device, a folder or a link to nothing is refused with a message that names it, and
// nothing is ever opened in a way that could wait (a pipe with no writer would).

#include <QByteArray>
#include <QString>

namespace PlainFile {

// Reads the regular file at path whole. what names it for the user in lower case ("the
// preference file"). Throws Failure naming what and the path when it is no regular file,
// a link to nothing, or cannot be read.
QByteArray read(const QString& path, const QString& what);

// Opens the regular file at path for reading with read's checks, for a caller that reads it
// in pieces; it closes the descriptor. Throws as read does.
int open(const QString& path, const QString& what);

// The same checks read makes before it opens the file, without reading it: throws as read
// would when what stands at path is no regular file, a link to nothing, or cannot be read.
void check(const QString& path, const QString& what);

// Whether anything at all stands at path, a link to nothing included.
bool present(const QString& path);

}  // namespace PlainFile
