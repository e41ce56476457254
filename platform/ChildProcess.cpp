#include "platform/ChildProcess.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <utility>

namespace platform {

namespace {

// Through the system calls themselves: the C library's header for them declares them for C only.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSendSignal(int fd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

}  // namespace

ChildProcess::ChildProcess(pid_t pid) : pid_(pid), done_(false) {
    fd_ = pidfdOpen(pid);
    if (fd_ >= 0) {
        // The descriptor names whichever process holds the id now: the child, unless the
        // kernel reaped it already and the id passed on. Only a child of ours can be waited
        // for, so the look tells which (and leaves an ended child to be reaped below).
        siginfo_t info{};
        int r;
        do r = waitid(P_PIDFD, static_cast<id_t>(fd_), &info, WEXITED | WNOHANG | WNOWAIT);
        while (r != 0 && errno == EINTR);
        if (r != 0 && errno == ECHILD) ended(-1);
        // EINVAL: a kernel that opens process descriptors but cannot wait on them (5.3);
        // the descriptor is still the child's, opened while its id could not pass on
        // unless the kernel reaps children itself.
        byDescriptor_ = r == 0;
    } else if (errno == ESRCH) {
        // Gone and reaped already: only the kernel does that before we look.
        ended(-1);
    }
}

ChildProcess::~ChildProcess() { release(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        release();
        pid_ = std::exchange(other.pid_, -1);
        fd_ = std::exchange(other.fd_, -1);
        done_ = std::exchange(other.done_, true);
        exitCode_ = std::exchange(other.exitCode_, -1);
        byDescriptor_ = std::exchange(other.byDescriptor_, false);
    }
    return *this;
}

void ChildProcess::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void ChildProcess::ended(int exitCode) {
    done_ = true;
    exitCode_ = exitCode;
    release();
}

bool ChildProcess::running() {
    if (done_) return false;
    for (;;) {
        if (byDescriptor_) {
            siginfo_t info{};
            if (waitid(P_PIDFD, static_cast<id_t>(fd_), &info, WEXITED | WNOHANG) == 0) {
                if (info.si_pid == 0) return true;
                ended(info.si_code == CLD_EXITED ? info.si_status : -1);
                return false;
            }
        } else {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == 0) return true;
            if (r == pid_) {
                ended(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
                return false;
            }
        }
        if (errno == EINTR) continue;
        // ECHILD: reaped by the kernel as it ended; how it ended is not known.
        ended(-1);
        return false;
    }
}

bool ChildProcess::waitFor(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + std::chrono::milliseconds(ms);
    while (running()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return false;
        if (fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(left));
        } else {
            // No process descriptor: look again every few milliseconds.
            ::poll(nullptr, 0, static_cast<int>(std::min<long long>(left, 5)));
        }
    }
    return true;
}

bool ChildProcess::signal(int sig) {
    if (!running()) return false;
    if (fd_ >= 0) return pidfdSendSignal(fd_, sig) == 0;
    // By its id only while it is unreaped, ended or not: then the id is still its own. Where
    // the kernel reaps children itself, it could pass on between the look and the signal.
    if (childrenReapedByKernel()) return false;
    return ::kill(pid_, sig) == 0;
}

bool childrenReapedByKernel() {
    struct sigaction current {};
    if (sigaction(SIGCHLD, nullptr, &current) != 0) return false;
    return current.sa_handler == SIG_IGN || (current.sa_flags & SA_NOCLDWAIT);
}

void takeChildSignalByDefault() {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(SIGCHLD, &byDefault, nullptr);
}

}  // namespace platform
