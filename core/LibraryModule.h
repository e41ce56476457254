#pragma once
// Small helpers shared across the program: the system version number, one-character
// line ends and shell escaping.

#include <QString>

namespace LibraryModule {

// One integer per system version: major*1000+minor*100+bugfix while the minor number
// is below 10, major*10000+minor*100+bugfix from 10 on; before 10.3.9 the packed
// answer's hexadecimal digits read as decimal; -1 when the lookup fails. A value worked
// out from the three parts is cached for the run.
qint64 GetSystemVersion();
// Forgets the cached value (tests that change the system's answers).
void ResetSystemVersionCache();

QString CR();
QString LF();

// Backslash-escapes the shell's special characters of s, one table row after another.
QString EscapeUnixMetaCharacter(const QString& s);

// Quotes s as one word for a POSIX shell: 'a'\''b'. Nothing inside can expand.
QString ShellQuote(const QString& s);

}  // namespace LibraryModule
