#pragma once
// The synchronous shell facility: run a program (no shell in between), wait for it and
// take its whole output, error output included, and its exit code. Children get LC_ALL=C.
// The program is named by its path: no search path is looked through.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace platform {

struct ShellResult {
    bool started = false;  // false when the program could not be run at all
    int exitCode = -1;     // -1 when it did not end normally, or its status was lost (SIGCHLD ignored)
    QByteArray output;     // standard and error output, merged
};

// Runs program with args, writes input to its standard input, and waits at most
// timeoutMs for it to end (it is killed after that).
ShellResult runShell(const QString& program, const QStringList& args, const QByteArray& input = QByteArray(),
                     int timeoutMs = 30000);

// Moves what the non-blocking descriptor fd holds now into out; false once it has ended or
// failed, true while more may come.
bool readAvailable(int fd, QByteArray& out);

}  // namespace platform
