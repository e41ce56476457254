#include "platform/Shell.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"

namespace platform {

namespace {

// Texts kept alive for an argument or environment vector, ended by a null.
struct Vector {
    explicit Vector(const QStringList& texts) {
        for (const QString& t : texts) store.push_back(QFile::encodeName(t).toStdString());
        for (std::string& s : store) pointers.push_back(s.data());
        pointers.push_back(nullptr);
    }
    std::vector<std::string> store;
    std::vector<char*> pointers;
};

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

bool readAvailable(int fd, QByteArray& out) {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

ShellResult runShell(const QString& program, const QStringList& args, const QByteArray& input, int timeoutMs) {
    ShellResult r;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    const Vector argv(QStringList{program} + args);
    const Vector envp(env.toStringList());

    // A program that stops reading its input early must not end this one: a write to it then
    // fails instead, as it does for every child Qt starts. Its own children get the default.
    static const bool pipeSignalIgnored = [] {
        struct sigaction old {};
        sigaction(SIGPIPE, nullptr, &old);
        if (old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)pipeSignalIgnored;

    int in[2] = {-1, -1}, out[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0) return r;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        closeFd(in[0]);
        closeFd(in[1]);
        return r;
    }
    // Started without a copy of this process: a copy of a large process takes long, and every
    // page the process writes to afterwards traps once.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    // A child left to start with SIGCHLD ignored could not wait for its own children.
    sigaddset(&defaults, SIGCHLD);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int error = posix_spawnp(&pid, argv.pointers[0], &actions, &attr, argv.pointers.data(), envp.pointers.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    closeFd(in[0]);
    closeFd(out[1]);
    if (error != 0) {
        closeFd(in[1]);
        closeFd(out[0]);
        return r;
    }
    r.started = true;

    // Held from here on through its process descriptor: its end wakes the wait as its output
    // does, and the kill at the deadline can reach no other process, even where the kernel
    // reaps children itself (a launcher left SIGCHLD ignored) and the id is free at its end.
    ChildProcess child(pid);
    fcntl(out[0], F_SETFL, fcntl(out[0], F_GETFL) | O_NONBLOCK);
    fcntl(in[1], F_SETFL, fcntl(in[1], F_GETFL) | O_NONBLOCK);
    qsizetype written = 0;
    if (input.isEmpty()) closeFd(in[1]);
    // Until it ends or the time is up: its input written, its output read as it comes.
    QDeadlineTimer deadline(timeoutMs);
    bool killed = false;
    while (child.running()) {
        if (deadline.hasExpired()) {
            if (killed) break;
            child.signal(SIGKILL);
            killed = true;
            deadline.setRemainingTime(1000);
        }
        // Without a process descriptor, a look every few milliseconds.
        const int ends = child.descriptor();
        pollfd fds[3] = {{out[0], POLLIN, 0}, {ends, POLLIN, 0}, {in[1], POLLOUT, 0}};
        const qint64 left = deadline.isForever() ? 1000 : deadline.remainingTime();
        const int slice = static_cast<int>(std::clamp<qint64>(left, 0, ends >= 0 ? 1000 : 20));
        ::poll(fds, 3, slice);
        if (out[0] >= 0 && !readAvailable(out[0], r.output)) closeFd(out[0]);
        if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t n = ::write(in[1], input.constData() + written, static_cast<size_t>(input.size() - written));
            if (n > 0) written += n;
            if (written == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) closeFd(in[1]);
        }
    }
    closeFd(in[1]);
    if (out[0] >= 0) {
        readAvailable(out[0], r.output);
        closeFd(out[0]);
    }
    // One that outlived even the kill (a process the kernel cannot end at once) is left
    // rather than waited for with no end; its status counts as unknown.
    r.exitCode = child.exitCode();
    return r;
}

}  // namespace platform
