#pragma once
// A child process this program started, held so that it is waited for and signalled only
// while it is surely that child, whatever the launcher left SIGCHLD at. A process id alone
// does not say that: once the child has been reaped, by us or by the kernel (SIGCHLD
// ignored), the id is free and may name another process of the user's. So the child is
// held through a process descriptor opened right after it starts and checked to be this
// program's child; without process descriptors (kernels before 5.3), by its id only while
// it is unreaped and the kernel does not reap children itself.

#include <sys/types.h>

namespace platform {

class ChildProcess {
public:
    ChildProcess() = default;
    // Takes on pid, just started by this process.
    explicit ChildProcess(pid_t pid);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Readable once the child has ended; -1 where the kernel has no process descriptors or
    // the child had already ended when it was taken on.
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
    void ended(int exitCode);
    void release();

    pid_t pid_ = -1;
    int fd_ = -1;
    bool done_ = true;
    int exitCode_ = -1;
    bool byDescriptor_ = false;  // waited for through its descriptor (kernels from 5.4)
};

// Whether the kernel reaps this process's children as they end (SIGCHLD ignored, or
// SA_NOCLDWAIT): their status is then lost and their ids free at once.
bool childrenReapedByKernel();

// Puts SIGCHLD back to its default handling, so that this program's children can be waited
// for: a launcher may leave it ignored, and an ignored signal stays so across exec.
void takeChildSignalByDefault();

}  // namespace platform
