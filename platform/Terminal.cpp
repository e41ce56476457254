#include "platform/Terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// A new pseudo-terminal whose output line ends stay plain line feeds: its two sides, neither
// handed on to a program, and through name the path of the other side; false where none can be
// had, with nothing left open.
bool openTerminal(int& master, int& slave, char (&name)[256]) {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return false;
    termios t;
    if (ptsname_r(master, name, sizeof name) == 0 && tcgetattr(slave, &t) == 0) {
        t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        tcsetattr(slave, TCSANOW, &t);
        fcntl(master, F_SETFD, FD_CLOEXEC);
        fcntl(slave, F_SETFD, FD_CLOEXEC);
        return true;
    }
    ::close(master);
    ::close(slave);
    return false;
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

        ChildStart how;
        if (!asUser.isEmpty()) {
            const passwd* pw = getpwnam(asUser.toLocal8Bit().constData());
            if (!pw) throw Failure(QStringLiteral("No account ") + asUser + QStringLiteral(" to run the shell as."));
            how.asAccount = true;
            how.uid = pw->pw_uid;
            how.gid = pw->pw_gid;
        }
        const TextVector argv(QStringList{program} + args);
        // Nothing of the user's environment: su keeps what it is given, and its shell, sudo and
        // the watch on the terminal run as the administrator. A program found through the
        // user's PATH, or a library or option a variable names, would run there.
        const TextVector envp({QStringLiteral("PATH=") + profile().shellPath, QStringLiteral("LC_ALL=C"),
                               QStringLiteral("SUDO_PROMPT=Password:"), QStringLiteral("TERM=dumb")});
        char name[256];
        int master = -1, slave = -1;
        if (!openTerminal(master, slave, name)) throw Failure(QStringLiteral("Could not open a terminal."));
        how.argv = argv.pointers.data();
        how.envp = envp.pointers.data();
        // The first process of a new session whose controlling terminal is the new one, in the
        // root folder with nothing open but the terminal: nothing of where or how the program was
        // started, and no descriptor a launcher left open.
        how.terminal = name;
        how.closeOthers = true;
        how.folder = "/";
        sigemptyset(&how.defaults);
        for (const int s : kDefaultSignals) sigaddset(&how.defaults, s);
        sigset_t none;
        sigemptyset(&none);
        how.mask = &none;
        how.cannotRun = "zolvar: cannot run the program\n";
        StartedChild started = startChild(how);
        ::close(slave);  // held open until the child had opened it
        if (started.child.pid() < 0 || started.setupError != 0) {
            ::close(master);
            // One that could not be set up has ended already, or is about to.
            started.child.waitFor(60000);
            throw Failure(QStringLiteral("Could not start a program on a terminal."));
        }
        // A program that could not be run has said so on the terminal, and ended with 127.
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        master_ = master;
        child_ = std::move(started.child);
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
