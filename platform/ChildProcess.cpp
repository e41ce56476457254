#include "platform/ChildProcess.h"

#include <QFile>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Through the system calls themselves: the C library's header for them declares them for C only.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSendSignal(int fd, int sig) { return static_cast<int>(::syscall(SYS_pidfd_send_signal, fd, sig, nullptr, 0)); }

std::atomic<void (*)(pid_t)> afterChildStarts{nullptr};

// What the child reads and, when it fails, writes back: it shares this process's memory until
// the program runs, and this thread waits until then.
struct Plan {
    const ChildStart* how = nullptr;
    sigset_t startersMask{};
    int openLimit = 0;
    int error = 0;
    bool atRun = false;
};

// The size of the signal set the kernel takes.
constexpr long kKernelSigsetSize = _NSIG / 8;

// The child, from its start to the program's. It runs in this process's memory on a stack of
// its own, so it is not instrumented (the sanitizer would mark that stack in memory this process
// goes on using) and no handler of this process's may run in it. It changes its state through
// the system calls themselves: the C library's wrappers for some (the ids) act on every thread
// of what they take for their process, which is this one.
__attribute__((no_sanitize_address)) int childFailed(Plan& plan, bool atRun) {
    plan.error = errno;
    plan.atRun = atRun;
    const char* message = plan.how->cannotRun;
    if (atRun && message) (void)!::syscall(SYS_write, STDERR_FILENO, message, std::strlen(message));
    ::syscall(SYS_exit_group, atRun ? 127 : 126);
    return 126;
}

__attribute__((no_sanitize_address)) int childMain(void* argument) {
    Plan& plan = *static_cast<Plan*>(argument);
    const ChildStart& how = *plan.how;
    // Every handler this process set is dropped: it would run here, on this process's memory.
    // What this process ignores stays ignored, but for the signals asked to start at their default.
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    for (int sig = 1; sig < _NSIG; ++sig) {
        struct sigaction current {};
        if (sig == SIGKILL || sig == SIGSTOP || ::sigaction(sig, nullptr, &current) != 0) continue;
        const bool caught = current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN;
        if (caught || sigismember(&how.defaults, sig) == 1) ::sigaction(sig, &byDefault, nullptr);
    }
    if (how.terminal) {
        if (::syscall(SYS_setsid) < 0) return childFailed(plan, false);
        // Opened first by the new session's leader, the terminal becomes its controlling one.
        const long fd = ::syscall(SYS_openat, AT_FDCWD, how.terminal, O_RDWR);
        if (fd < 0) return childFailed(plan, false);
        for (long to = STDIN_FILENO; to <= STDERR_FILENO; ++to)
            if (fd != to && ::syscall(SYS_dup3, fd, to, 0) < 0) return childFailed(plan, false);
        if (fd > STDERR_FILENO) ::syscall(SYS_close, fd);
    }
    for (long to = STDIN_FILENO; to <= STDERR_FILENO; ++to) {
        const long from = how.stdio[to];
        if (from < 0) continue;
        // In place already, it must still outlive the program's start.
        const long r = from == to ? ::syscall(SYS_fcntl, from, F_SETFD, 0) : ::syscall(SYS_dup3, from, to, 0);
        if (r < 0) return childFailed(plan, false);
    }
    if (how.closeOthers && ::syscall(SYS_close_range, STDERR_FILENO + 1, ~0U, 0) != 0)
        for (long fd = STDERR_FILENO + 1; fd < plan.openLimit; ++fd) ::syscall(SYS_close, fd);
    if (how.folder && ::syscall(SYS_chdir, how.folder) != 0) return childFailed(plan, false);
    if (how.asAccount &&
        (::syscall(SYS_setgroups, 0, nullptr) != 0 || ::syscall(SYS_setresgid, how.gid, how.gid, how.gid) != 0 ||
         ::syscall(SYS_setresuid, how.uid, how.uid, how.uid) != 0))
        return childFailed(plan, false);
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, how.mask ? how.mask : &plan.startersMask, nullptr, kKernelSigsetSize);
    ::syscall(SYS_execve, how.argv[0], how.argv, how.envp);
    return childFailed(plan, true);
}

}  // namespace

TextVector::TextVector(const QStringList& texts) {
    for (const QString& t : texts) store.push_back(QFile::encodeName(t).toStdString());
    for (std::string& s : store) pointers.push_back(s.data());
    pointers.push_back(nullptr);
}

StartedChild startChild(const ChildStart& how) {
    StartedChild started;
    // Far more than the child uses; the lowest page is left unmapped, so that an overflow faults.
    constexpr size_t kStack = 256 * 1024;
    const long page = sysconf(_SC_PAGESIZE);
    char* stack = static_cast<char*>(
        mmap(nullptr, kStack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
    if (stack == MAP_FAILED) {
        started.setupError = errno;
        return started;
    }
    mprotect(stack, static_cast<size_t>(page), PROT_NONE);
    Plan plan;
    plan.how = &how;
    plan.openLimit = static_cast<int>(std::min<long>(sysconf(_SC_OPEN_MAX), 1 << 20));
    // No signal reaches this thread until the child has run the program or failed: a handler
    // here could run while the child still uses this memory. The C library's own signals too.
    sigset_t all;
    std::memset(&all, 0xff, sizeof all);
    const int savedErrno = errno;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &all, &plan.startersMask, kKernelSigsetSize);
    // The parent's thread waits (CLONE_VFORK) while the child shares its memory (CLONE_VM),
    // as the C library's own spawn does; CLONE_PIDFD makes the descriptor with the child.
    constexpr int kFlags = CLONE_VM | CLONE_VFORK | SIGCHLD;
    int descriptor = -1;
    pid_t pid = clone(childMain, stack + kStack, kFlags | CLONE_PIDFD, &plan, &descriptor);
    if (pid < 0 && errno == EINVAL) {
        descriptor = -1;
        pid = clone(childMain, stack + kStack, kFlags, &plan);
    }
    const int cloneError = errno;
    ::syscall(SYS_rt_sigprocmask, SIG_SETMASK, &plan.startersMask, nullptr, kKernelSigsetSize);
    munmap(stack, kStack);
    errno = savedErrno;
    if (pid < 0) {
        started.setupError = cloneError;
        return started;
    }
    if (const auto hook = afterChildStarts.load()) hook(pid);
    // A kernel that knows no CLONE_PIDFD may take it for nothing and make no descriptor.
    started.child = descriptor >= 0 ? ChildProcess(pid, descriptor) : ChildProcess(pid);
    if (plan.error != 0) (plan.atRun ? started.runError : started.setupError) = plan.error;
    return started;
}

void setAfterChildStarts(void (*hook)(pid_t)) { afterChildStarts.store(hook); }

ChildProcess::ChildProcess(pid_t pid, int descriptor) : pid_(pid), fd_(descriptor), done_(false) {
    if (fd_ >= 0) firstLook();
}

ChildProcess::ChildProcess(pid_t pid) : pid_(pid), done_(false) {
    if (childrenReapedByKernel()) return;
    // Unreaped, the child keeps its id, so the descriptor is the child's.
    fd_ = pidfdOpen(pid);
    if (fd_ >= 0) firstLook();
}

void ChildProcess::firstLook() {
    // Whether the kernel waits on process descriptors, and whether the child is still there
    // to be waited for: an ended child is left to be reaped, its status kept.
    siginfo_t info{};
    int r;
    do r = waitid(P_PIDFD, static_cast<id_t>(fd_), &info, WEXITED | WNOHANG | WNOWAIT);
    while (r != 0 && errno == EINTR);
    // Reaped by the kernel as it ended: how it ended is not known.
    if (r != 0 && errno == ECHILD) return ended(-1);
    // EINVAL: a kernel that makes process descriptors but cannot wait on them (before 5.4);
    // the child is waited for by its id, and signalled through its descriptor still.
    byDescriptor_ = r == 0;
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
