#pragma once
// A child process this program started, held so that it is waited for and signalled only
// while it is surely that child, whatever the launcher left SIGCHLD at. A process id alone
// does not say that: once the child has been reaped, by us or by the kernel (SIGCHLD
// ignored), the id is free and may name another process of the user's. So a child is started
// with its process descriptor, made by the kernel together with the child: it names that
// child and no other process, however soon the child ends and however long the starting
// thread is held up after the start. A kernel that makes no descriptor with the child (before
// 5.2) leaves only the id: the child is then held by it while it is unreaped and the kernel
// does not reap children itself, and never signalled otherwise.

#include <QStringList>
#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace platform {

class ChildProcess {
public:
    ChildProcess() = default;
    // Takes on pid, a child of this process, with descriptor, its process descriptor made with
    // it (this takes it over).
    ChildProcess(pid_t pid, int descriptor);
    // Takes on pid, a child of this process that was started without a descriptor. One is
    // opened now unless the kernel reaps children itself: only then can the id have passed on
    // already, and a descriptor opened now would name whichever process took it.
    explicit ChildProcess(pid_t pid);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Readable once the child has ended; -1 where it is held by its id alone, and once it has
    // ended and been reaped.
    int descriptor() const { return fd_; }
    // Whether it still runs; once it has ended, it is reaped and its status kept.
    bool running();
    // Waits at most ms for it to end; whether it has.
    bool waitFor(int ms);
    // Sends sig while the child is surely the one started; whether it was sent.
    bool signal(int sig);
    // Its exit code once it has ended normally and its status could be had; -1 while it
    // runs, when a signal ended it, or when the kernel reaped it first (SIGCHLD ignored):
    // an end whose status is unknown is never taken for a success.
    int exitCode() const { return exitCode_; }

private:
    void firstLook();
    void ended(int exitCode);
    void release();

    pid_t pid_ = -1;
    int fd_ = -1;
    bool done_ = true;
    int exitCode_ = -1;
    bool byDescriptor_ = false;  // waited for through its descriptor (kernels from 5.4)
};

// Texts kept alive as a vector of C strings ended by a null, as a program's arguments or
// environment are handed on.
struct TextVector {
    explicit TextVector(const QStringList& texts);
    std::vector<std::string> store;
    std::vector<char*> pointers;
};

// How a child starts. All is prepared beforehand: until the program runs, the child shares
// this process's memory and makes nothing but system calls.
struct ChildStart {
    // The program is argv[0], run as it is: no search path is looked through.
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    // What goes on standard input, output and error; -1 leaves that one as it is.
    int stdio[3] = {-1, -1, -1};
    // A terminal the child opens on 0, 1 and 2 as the controlling one of a new session of its
    // own; null for none.
    const char* terminal = nullptr;
    bool closeOthers = false;        // nothing open beyond 0, 1 and 2
    const char* folder = nullptr;    // where it starts; null: where this program is
    sigset_t defaults{};             // the signals it starts with the default handling of
    const sigset_t* mask = nullptr;  // the signals it starts with blocked; null: the starting thread's
    bool asAccount = false;          // runs as uid and gid with no other group (we are root)
    uid_t uid = 0;
    gid_t gid = 0;
    // Written to the child's standard error when the program cannot be run.
    const char* cannotRun = nullptr;
};

struct StartedChild {
    ChildProcess child;  // no child (pid -1) when none could be made
    // Why the child could not be made as asked (an errno): it then ends at once with 126, or
    // there is no child.
    int setupError = 0;
    // Why the program could not be run (an errno): the child then ends at once with 127.
    int runError = 0;
};

// Starts a child as how says, without a copy of this process (a copy of a large process takes
// long, and every page the process writes to afterwards traps once), held from the moment it
// exists. Returns once the program runs or the child has failed.
StartedChild startChild(const ChildStart& how);

// For tests: run on the starting thread right after each child starts, before anything else
// is done with it, as if that thread were held up there. Null for none.
void setAfterChildStarts(void (*hook)(pid_t));

// Whether the kernel reaps this process's children as they end (SIGCHLD ignored, or
// SA_NOCLDWAIT): their status is then lost and their ids free at once.
bool childrenReapedByKernel();

// Puts SIGCHLD back to its default handling, so that this program's children can be waited
// for: a launcher may leave it ignored, and an ignored signal stays so across exec.
void takeChildSignalByDefault();

}  // namespace platform
