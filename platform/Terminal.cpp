#include "platform/Terminal.h"

#include <QFile>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"
#include "platform/Failure.h"
#include "platform/Profile.h"
#include "platform/Shell.h"

namespace platform {
namespace {

// Children that would not end when their terminal was closed; reaped when possible so
// that they do not stay zombies.
std::vector<ChildProcess>& stragglers() {
    static std::vector<ChildProcess> list;
    return list;
}

// The signals a child starts with the default handling of. The program ignores PIPE, and a
// launcher may have it ignore HUP, INT or QUIT: a shell cannot catch a signal that was
// ignored when it started, so a root command's own clean-up would not run for them. A
// launcher may leave CHLD ignored too: su, sudo and the shells could not wait for their own
// children then.
constexpr int kDefaultSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD};

sigset_t defaultSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int s : kDefaultSignals) sigaddset(&set, s);
    return set;
}

// Starts the program as the first process of a new session whose controlling terminal is a
// new pseudo-terminal, output line ends plain line feeds, without copying this process: a copy
// of a large process takes long, and every page the process writes to afterwards traps once.
// Returns the child and, through master, the terminal's master side; -1 where that cannot be
// done, with nothing left open.
pid_t spawnOnTerminal(int& master, char* const argv[], char* const envp[]) {
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return -1;
    char name[256];
    termios t;
    pid_t pid = -1;
    if (ptsname_r(master, name, sizeof name) == 0 && tcgetattr(slave, &t) == 0) {
        t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        tcsetattr(slave, TCSANOW, &t);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        posix_spawn_file_actions_t actions;
        posix_spawnattr_t attr;
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
        const sigset_t defaults = defaultSignals();
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attr, &defaults);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        // Opened first by the new session's leader, the terminal becomes its controlling one.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, name, O_RDWR, 0);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, STDIN_FILENO, STDERR_FILENO);
        // Nothing of where or how the program was started: the root folder, and no descriptor
        // a launcher left open.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        posix_spawn_file_actions_addchdir_np(&actions, "/");
        if (posix_spawn(&pid, argv[0], &actions, &attr, argv, envp) != 0) pid = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
    }
    ::close(slave);
    if (pid < 0) {
        ::close(master);
        master = -1;
    }
    return pid;
}

// Closes every descriptor from first on, in a child between fork and exec (only calls that are
// safe there): at once where the kernel can, else one by one up to limit.
void closeFrom(int first, int limit) {
    if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
    for (int fd = first; fd < limit; ++fd) ::close(fd);
}

void reapStragglers() {
    auto& list = stragglers();
    std::erase_if(list, [](ChildProcess& c) { return !c.running(); });
}

class PtyTerminal final : public Terminal {
public:
    ~PtyTerminal() override { close(); }

    void start(const QString& program, const QStringList& args, const QString& asUser) override {
        if (child_.pid() > 0) throw Failure(QStringLiteral("The terminal is already in use."));
        reapStragglers();

        // Everything the child needs is prepared here: between fork and exec only
        // async-signal-safe calls are allowed.
        bool dropRights = !asUser.isEmpty();
        uid_t uid = 0;
        gid_t gid = 0;
        if (dropRights) {
            const passwd* pw = getpwnam(asUser.toLocal8Bit().constData());
            if (!pw) throw Failure(QStringLiteral("No account ") + asUser + QStringLiteral(" to run the shell as."));
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
        std::vector<std::string> argStore;
        argStore.push_back(program.toStdString());
        for (const QString& a : args) argStore.push_back(a.toStdString());
        std::vector<char*> argv;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);

        // Nothing of the user's environment: su keeps what it is given, and its shell, sudo and
        // the watch on the terminal run as the administrator. A program found through the
        // user's PATH, or a library or option a variable names, would run there.
        std::vector<std::string> envStore{
            "PATH=" + QFile::encodeName(profile().shellPath).toStdString(),
            "LC_ALL=C",
            "SUDO_PROMPT=Password:",
            "TERM=dumb",
        };
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigset_t none;
        sigemptyset(&none);
        const int openLimit = static_cast<int>(std::min<long>(sysconf(_SC_OPEN_MAX), 1 << 20));
        int master = -1;
        pid_t pid = dropRights ? -1 : spawnOnTerminal(master, argv.data(), envp.data());
        // Changing the account, or a program that cannot be started, takes the copy of this
        // process, which says itself why it could not go on.
        if (pid < 0) pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid < 0) throw Failure(QStringLiteral("Could not open a terminal."));
        if (pid == 0) {
            for (const int sig : kDefaultSignals) sigaction(sig, &byDefault, nullptr);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            // Output line ends stay plain line feeds.
            termios t;
            if (tcgetattr(STDIN_FILENO, &t) == 0) {
                t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
                tcsetattr(STDIN_FILENO, TCSANOW, &t);
            }
            if (dropRights && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
            if (chdir("/") != 0) _exit(126);
            closeFrom(STDERR_FILENO + 1, openLimit);
            execve(argv[0], argv.data(), envp.data());
            static const char msg[] = "zolvar: cannot run the program\n";
            (void)!write(STDERR_FILENO, msg, sizeof msg - 1);
            _exit(127);
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        master_ = master;
        child_ = ChildProcess(pid);
    }

    bool running() override { return child_.running(); }

    QByteArray read() override {
        QByteArray out;
        // Up to EAGAIN: nothing more now; EIO or the end: the child side is gone.
        if (master_ >= 0) readAvailable(master_, out);
        return out;
    }

    void waitForOutput(int ms) override {
        if (master_ < 0 || !running()) return;
        pollfd p{master_, POLLIN, 0};
        ::poll(&p, 1, ms);
    }

    bool echoOff() override {
        termios t;
        if (master_ < 0 || tcgetattr(master_, &t) != 0) return false;
        return !(t.c_lflag & ECHO);
    }

    void writeLine(const QByteArray& line) override {
        if (master_ < 0) return;
        // A control character would act as an editing or signal key (erase the line,
        // interrupt, stop output); the literal-next key makes the terminal take it as it is.
        termios t;
        cc_t lnext = _POSIX_VDISABLE;
        if (tcgetattr(master_, &t) == 0 && (t.c_lflag & IEXTEN)) lnext = t.c_cc[VLNEXT];
        QByteArray typed;
        typed.reserve(line.size() * 2 + 1);
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            if ((u < 0x20 || u == 0x7f) && lnext != _POSIX_VDISABLE) typed.append(static_cast<char>(lnext));
            typed.append(c);
        }
        typed.append('\n');
        writeAll(typed);
        typed.fill('\0');
    }

    qint64 pid() const override { return child_.pid(); }

    int exitCode() override { return running() ? -1 : child_.exitCode(); }

    void terminate() override { child_.signal(SIGTERM); }

    void close() override {
        if (master_ >= 0) {
            ::close(master_);  // hangs up the terminal: its programs get SIGHUP
            master_ = -1;
        }
        if (!child_.running()) return;
        child_.signal(SIGHUP);
        if (!child_.waitFor(500)) {
            child_.signal(SIGKILL);  // refused for a set-user-id su, which the hang-up ends
            if (!child_.waitFor(500)) stragglers().push_back(std::move(child_));
        }
    }

private:
    void writeAll(const QByteArray& data) {
        qsizetype done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(master_, data.constData() + done, data.size() - done);
            if (n > 0) {
                done += n;
            } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                pollfd p{master_, POLLOUT, 0};
                if (::poll(&p, 1, 1000) <= 0) return;
            } else {
                return;
            }
        }
    }

    int master_ = -1;
    // The child, held so that no signal of ours reaches a process that took its id.
    ChildProcess child_;
};

}  // namespace

bool Terminal::groupAlive(qint64 pgid) const {
    if (pgid <= 1) return false;
    // Signal 0 only asks: refused (EPERM) means a member exists that we may not signal.
    return ::kill(-static_cast<pid_t>(pgid), 0) == 0 || errno == EPERM;
}

bool Terminal::waitForGroupEnd(qint64 pgid, int ms) {
    for (int waited = 0; groupAlive(pgid); waited += 20) {
        if (waited >= ms) return true;
        ::poll(nullptr, 0, 20);
    }
    return false;
}

std::unique_ptr<Terminal> newPtyTerminal() { return std::make_unique<PtyTerminal>(); }

}  // namespace platform
