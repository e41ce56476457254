#pragma once
// The interactive shell facility: a child process on a pseudo-terminal, so that programs
// that insist on a terminal (su, sudo) print their prompts where we can read them and
// take typed lines as keyboard input. Standard and error output arrive merged.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

namespace platform {

class Terminal {
public:
    virtual ~Terminal() = default;
    // Starts program with args (no shell in between). When asUser is not empty the child
    // runs as that account (used when we are root, for whom su would ask nothing).
    // Throws Failure when the terminal or the process cannot be made.
    virtual void start(const QString& program, const QStringList& args, const QString& asUser = QString()) = 0;
    // Whether the child is still alive.
    virtual bool running() = 0;
    // Everything that arrived since the previous read; never blocks.
    virtual QByteArray read() = 0;
    // Blocks for at most ms milliseconds until there is output to read or the child ended.
    virtual void waitForOutput(int ms) = 0;
    // Whether the terminal's echo is off, as it is while a program reads a password.
    virtual bool echoOff() = 0;
    // Types one line. Control characters in it are typed literally, not as editing keys.
    virtual void writeLine(const QByteArray& line) = 0;
    virtual qint64 pid() const = 0;
    // The child's exit status once it has ended; -1 while it runs, when a signal ended it, or
    // when its status was lost (the kernel reaps children itself where SIGCHLD is ignored).
    virtual int exitCode() = 0;
    // Asks the child to end (SIGTERM), while it runs; nothing once it has ended.
    virtual void terminate() {}
    // Ends the child (if still running) and releases the terminal.
    virtual void close() = 0;
    // Whether process group pgid still has a member, whoever owns it (a root command
    // started through the child keeps running in a group of its own).
    virtual bool groupAlive(qint64 pgid) const;
    // Waits at most ms for process group pgid to end; returns whether it still lives.
    virtual bool waitForGroupEnd(qint64 pgid, int ms);
};

// A terminal on a real pseudo-terminal. Children start with a small fixed environment, never
// the program's: PATH the profile's shellPath, LC_ALL=C and SUDO_PROMPT="Password:" (so
// prompts and messages are the ones we match) and TERM=dumb. They start with the default
// handling of HUP, INT, QUIT, PIPE, TERM and CHLD and no signal blocked, whatever the program
// ignores or blocks, so that what they start can catch those signals. They start in the root
// folder with nothing open but the terminal on 0, 1 and 2, wherever the program was started
// and whatever its launcher left open.
std::unique_ptr<Terminal> newPtyTerminal();

}  // namespace platform
