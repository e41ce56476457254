#include "platform/Shell.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"

namespace platform {

namespace {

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
    const TextVector argv(QStringList{program} + args);
    const TextVector envp(env.toStringList());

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
    ChildStart how;
    how.argv = argv.pointers.data();
    how.envp = envp.pointers.data();
    how.stdio[STDIN_FILENO] = in[0];
    how.stdio[STDOUT_FILENO] = out[1];
    how.stdio[STDERR_FILENO] = out[1];
    sigemptyset(&how.defaults);
    sigaddset(&how.defaults, SIGPIPE);
    // A child left to start with SIGCHLD ignored could not wait for its own children.
    sigaddset(&how.defaults, SIGCHLD);
    // Held from its start through its process descriptor: its end wakes the wait as its output
    // does, and the kill at the deadline reaches the child or nothing, even where the kernel
    // reaps children itself (a launcher left SIGCHLD ignored) and its id is free at its end.
    StartedChild started = startChild(how);
    ChildProcess& child = started.child;
    closeFd(in[0]);
    closeFd(out[1]);
    if (child.pid() < 0 || started.setupError != 0 || started.runError != 0) {
        // One that could not run the program has ended already, or is about to.
        child.waitFor(60000);
        closeFd(in[1]);
        closeFd(out[0]);
        return r;
    }
    r.started = true;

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
