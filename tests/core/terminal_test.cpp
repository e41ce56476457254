// The shell facilities against small scripts: a real pseudo-terminal (prompts with echo
// off, typed lines, output after the end, closing) and the synchronous runner.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QDir>
#include <QMap>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <thread>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ChildProcess.h"
#include "platform/Failure.h"
#include "platform/Shell.h"
#include "platform/Terminal.h"

namespace {

const QString sh = QStringLiteral("/bin/sh");

// The signals a launcher may leave ignored, which children start with the default handling of.
constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGCHLD};

QStringList script(const char* body) { return {QStringLiteral("-c"), QString::fromUtf8(body)}; }

// Reads until the output satisfies done (or the terminal's child ended and nothing is left).
QByteArray readUntil(platform::Terminal& t, const std::function<bool(const QByteArray&)>& done, QByteArray out = {}) {
    const QDeadlineTimer limit(60000);  // ends at once when done
    while (!done(out) && !limit.hasExpired()) {
        const bool alive = t.running();
        t.waitForOutput(100);
        out += t.read();
        if (!alive && !done(out)) out += t.read();
        if (!alive) break;
    }
    return out;
}

TEST(Terminal, PromptWithEchoOffTakesTheTypedLineAsItIs) {
    auto t = platform::newPtyTerminal();
    t->start(sh, script("stty -echo; printf 'Password:'; IFS= read -r pw; stty echo; printf '\\n[%s]\\n' \"$pw\""));
    const QByteArray prompt =
        readUntil(*t, [&](const QByteArray& o) { return o.endsWith("Password:") && t->echoOff(); });
    ASSERT_TRUE(prompt.endsWith("Password:"));
    EXPECT_TRUE(t->echoOff());
    // Blanks, quotes, backslashes, non-ASCII, and keys a terminal would act on (erase
    // the line, interrupt, stop output).
    const QByteArray typed = "a b'\"\\$x \xc3\xa9 \x15 \x03 \x13 \t end";
    t->writeLine(typed);
    const QByteArray out = readUntil(*t, [](const QByteArray& o) { return o.contains("]\n"); });
    EXPECT_EQ(out, "\n[" + typed + "]\n");  // nothing echoed, nothing lost
    EXPECT_FALSE(t->echoOff());
}

TEST(Terminal, OutputAfterTheEndAndExitCode) {
    auto t = platform::newPtyTerminal();
    t->start(sh, script("printf 'one\\n'; echo two >&2; exit 3"));
    const QByteArray out = readUntil(*t, [](const QByteArray&) { return false; });
    EXPECT_EQ(out, "one\ntwo\n");  // both streams, line ends as written
    EXPECT_FALSE(t->running());
    EXPECT_EQ(t->exitCode(), 3);
}

// Whatever the program's environment, signal handling, folder and open descriptors, a child
// starts with the fixed environment (no search path, library or option of the user's reaches
// the administrator's shells), the default handling of the signals a shell could not catch
// otherwise, no signal blocked, in the root folder and with nothing open but its terminal; on
// both ways a child is started. Each is read by a program that changes none of them, run
// directly on the terminal.
TEST(Terminal, ChildrenStartWithAFixedEnvironmentAndDefaultSignals) {
    QTemporaryDir usersFolder;
    ASSERT_TRUE(usersFolder.isValid());
    struct UsersState {
        explicit UsersState(const QString& folder) {
            path = qgetenv("PATH");
            qputenv("PATH", "/tmp/users-own-bin:" + path);
            qputenv("ZOLVAR_USERS_OWN", "1");
            for (const int s : kSignals) old.push_back(signal(s, SIG_IGN));
            sigset_t block;
            sigemptyset(&block);
            sigaddset(&block, SIGUSR1);
            sigaddset(&block, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &block, &mask);
            // A launcher's descriptors, left open across exec: the first free one, where
            // launchers most often leave theirs, and a high one; and a folder of the user's.
            const int null = ::open("/dev/null", O_RDONLY);
            threeFlags = fcntl(3, F_GETFD);
            if (threeFlags >= 0) three = fcntl(3, F_DUPFD_CLOEXEC, 300);
            launchers = ::dup2(null, 251);
            launchersFirst = ::dup2(null, 3);
            ::close(null);
            cwd = QDir::currentPath();
            QDir::setCurrent(folder);
        }
        ~UsersState() {
            qputenv("PATH", path);
            qunsetenv("ZOLVAR_USERS_OWN");
            int i = 0;
            for (const int s : kSignals) signal(s, old[i++]);
            pthread_sigmask(SIG_SETMASK, &mask, nullptr);
            ::close(launchers);
            ::close(launchersFirst);
            if (three >= 0) {
                ::dup2(three, 3);
                fcntl(3, F_SETFD, threeFlags);
                ::close(three);
            }
            QDir::setCurrent(cwd);
        }
        QByteArray path;
        std::vector<sighandler_t> old;
        sigset_t mask;
        int launchers = -1, launchersFirst = -1;
        int three = -1, threeFlags = -1;  // what the test program itself held at 3
        QString cwd;
    } users(usersFolder.path());
    ASSERT_EQ(users.launchers, 251);
    ASSERT_EQ(users.launchersFirst, 3);
    QStringList accounts{QString()};
    if (geteuid() == 0 && getpwnam("nobody")) accounts << QStringLiteral("nobody");
    // The handling of the six by its bit in the process's masks (signal n is bit n - 1).
    quint64 six = 0;
    for (const int s : kSignals) six |= quint64{1} << (s - 1);
    for (const QString& account : accounts) {
        SCOPED_TRACE(account.toStdString());
        const auto run = [&account](const char* program, const QStringList& args = {}) {
            auto t = platform::newPtyTerminal();
            t->start(QLatin1String(program), args, account);
            return readUntil(*t, [](const QByteArray&) { return false; });
        };
        QList<QByteArray> environment = run("/usr/bin/env").split('\n');
        std::sort(environment.begin(), environment.end());
        EXPECT_EQ(environment.join('\n').toStdString(),
                  "\nLC_ALL=C\nPATH=/usr/sbin:/usr/bin:/sbin:/bin\nSUDO_PROMPT=Password:\nTERM=dumb");
        EXPECT_TRUE(run("/usr/bin/tty").startsWith("/dev/pts/"));
        QMap<QByteArray, quint64> masks;
        for (const QByteArray& line : run("/bin/cat", {QStringLiteral("/proc/self/status")}).split('\n')) {
            const QList<QByteArray> kv = line.split('\t');
            if (kv.size() == 2) masks[kv[0]] = kv[1].toULongLong(nullptr, 16);
        }
        ASSERT_TRUE(masks.contains("SigBlk:") && masks.contains("SigIgn:"));
        EXPECT_EQ(masks["SigBlk:"], 0u) << "blocked";
        EXPECT_EQ(masks["SigIgn:"] & six, 0u) << "ignored";
        EXPECT_EQ(run("/usr/bin/readlink", {QStringLiteral("/proc/self/cwd")}), "/\n");
        // ls's own look at the folder is the fourth; a fifth is a launcher's.
        EXPECT_EQ(run("/bin/ls", {QStringLiteral("-1"), QStringLiteral("/proc/self/fd")}), "0\n1\n2\n3\n")
            << "a descriptor the launcher left open reached the child";
    }
}

// A process as it says itself: its id and its start time in the kernel's ticks, which together
// name it even once the id has passed on. A shell says it with kSaysWhoItIs.
struct Process {
    pid_t pid = -1;
    QByteArray started;  // empty: the id alone
};
const char kSaysWhoItIs[] = "echo $$ $(cut -d' ' -f22 /proc/$$/stat)";
Process said(const QByteArray& output) {
    const QList<QByteArray> words = output.trimmed().split(' ');
    return words.size() == 2 ? Process{static_cast<pid_t>(words[0].toInt()), words[1]} : Process{};
}

// Whether process p is there and has not ended.
bool alive(const Process& p) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(p.pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    const qsizetype at = line.lastIndexOf(") ");
    if (at < 0 || line.size() <= at + 2 || line.at(at + 2) == 'Z' || line.at(at + 2) == 'X') return false;
    // The fields after the name, from the state (the third) on; the start time is the 22nd.
    const QList<QByteArray> fields = line.mid(at + 2).split(' ');
    return p.started.isEmpty() || (fields.size() > 19 && fields[19] == p.started);
}

// Whether process p ends within ms milliseconds. A minute is far beyond what a signalled
// process takes on a loaded machine, and far short of the five the test children below would
// run on.
bool endsWithin(const Process& p, int ms) {
    const QDeadlineTimer limit(ms);
    while (alive(p) && !limit.hasExpired()) QThread::msleep(10);
    return !alive(p);
}
bool endsWithin(pid_t pid, int ms) { return endsWithin(Process{pid, {}}, ms); }

// Whether this process has no unreaped child pid: the id is then that of no child of ours,
// whether it is free or has passed on.
bool reaped(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) < 0 && errno == ECHILD;
}

// A running child, whether it ends on the hang-up or ignores it, has ended once the terminal is
// closed.
TEST(Terminal, CloseEndsARunningChild) {
    const struct {
        const char* what;
        const char* body;
    } cases[] = {
        {"ended by the hang-up", "echo up; while :; do sleep 1; done"},
        {"ignoring the hang-up", "trap '' HUP; echo up; while :; do sleep 1; done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto t = platform::newPtyTerminal();
        t->start(sh, script(c.body));
        readUntil(*t, [](const QByteArray& o) { return o.contains("up"); });
        const pid_t pid = static_cast<pid_t>(t->pid());
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(t->running());
        t->close();
        EXPECT_FALSE(t->running());
        const bool ended = endsWithin(pid, 60000);
        EXPECT_TRUE(ended) << "the child outlived the close";
        if (!ended) ::kill(pid, SIGKILL);  // unreaped: still the test's child
        EXPECT_TRUE(reaped(pid)) << "the close left its child unreaped";
    }
}

TEST(Terminal, TerminateAsksTheRunningChildToEnd) {
    auto t = platform::newPtyTerminal();
    t->start(sh, script("trap 'echo asked; exit 5' TERM; echo up; while :; do sleep 0.1; done"));
    readUntil(*t, [](const QByteArray& o) { return o.contains("up"); });
    t->terminate();
    EXPECT_EQ(readUntil(*t, [](const QByteArray&) { return false; }), "asked\n");
    EXPECT_EQ(t->exitCode(), 5);
    t->terminate();  // ended: nothing to ask
    t->close();
}

TEST(Terminal, ProcessGroupOutlivingTheChild) {
    // The child starts a process group of its own that ignores the hang-up, says which
    // it is, and ends.
    auto t = platform::newPtyTerminal();
    t->start(sh, script("setsid sh -c 'trap \"\" HUP; echo $$; exec sleep 30' </dev/null & wait"));
    const QByteArray out = readUntil(*t, [](const QByteArray& o) { return o.endsWith("\n"); });
    const qint64 group = out.trimmed().toLongLong();
    ASSERT_GT(group, 1);
    t->close();
    EXPECT_TRUE(t->groupAlive(group));
    EXPECT_TRUE(t->waitForGroupEnd(group, 100));  // still there after the wait
    ASSERT_EQ(::kill(-static_cast<pid_t>(group), SIGKILL), 0);
    EXPECT_FALSE(t->waitForGroupEnd(group, 60000));
    EXPECT_FALSE(t->groupAlive(group));
    EXPECT_FALSE(t->groupAlive(-1));
}

TEST(Terminal, AMissingProgramEndsAtOnce) {
    auto t = platform::newPtyTerminal();
    t->start(QStringLiteral("/nonexistent/su"), {});
    const QByteArray out = readUntil(*t, [](const QByteArray&) { return false; });
    EXPECT_TRUE(out.contains("cannot run"));
    EXPECT_EQ(t->exitCode(), 127);
}

TEST(Terminal, RunsAsAnotherAccountWhenAsked) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no account nobody";
    auto t = platform::newPtyTerminal();
    t->start(QStringLiteral("/usr/bin/id"), {QStringLiteral("-u")}, QStringLiteral("nobody"));
    EXPECT_EQ(readUntil(*t, [](const QByteArray&) { return false; }).trimmed(), QByteArray::number(nobody->pw_uid));
    EXPECT_THROW(platform::newPtyTerminal()->start(sh, {}, QStringLiteral("no-such-account-zv")), Failure);
}

// Its output and exit code, whether it ends at once or runs a while inside its deadline; one
// that outlives its deadline is killed then.
TEST(Shell, RunsAProgramWithItsOutputAndExitCode) {
    const struct {
        const char* what;
        const char* body;
        QByteArray input;
        int deadline;
        QByteArray output;
        int exitCode;
    } cases[] = {
        {"a child that ends at once", "echo out; echo err >&2; cat; echo \"$LC_ALL\"; exit 4", "in\n", 30000,
         "out\nerr\nin\nC\n", 4},
        // Past a tenth of its deadline, which even a loaded machine leaves it.
        {"a child that runs a while inside its deadline, not cut off",
         "sleep 3; echo late; exit 5",
         {},
         20000,
         "late\n",
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = platform::runShell(sh, script(c.body), c.input, c.deadline);
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.exitCode, c.exitCode);
    }

    const auto missing = platform::runShell(QStringLiteral("/nonexistent/id"), {});
    EXPECT_FALSE(missing.started);

    // Long enough for the shell to start and print on a heavily loaded machine.
    const auto hung = platform::runShell(sh, script("echo $$; exec sleep 300"), {}, 3000);
    const pid_t pid = hung.output.trimmed().toInt();
    ASSERT_GT(pid, 0) << hung.output.toStdString();
    EXPECT_EQ(hung.exitCode, -1);
    const bool ended = endsWithin(pid, 60000);
    EXPECT_TRUE(ended) << "the runner left its child running past the deadline";
    if (!ended) ::kill(pid, SIGKILL);  // unreaped: still the test's child
}

// The program's SIGCHLD left ignored, as a launcher may leave it: the kernel reaps every child
// as it ends, so its status is lost and its id free at once.
struct ChildSignalIgnored {
    ChildSignalIgnored() { old = signal(SIGCHLD, SIG_IGN); }
    ~ChildSignalIgnored() { signal(SIGCHLD, old); }
    sighandler_t old;
};

// Holds the thread that starts a child up right after each start, for as long as hook takes.
struct HeldUpAfterStart {
    explicit HeldUpAfterStart(void (*hook)(pid_t)) { platform::setAfterChildStarts(hook); }
    ~HeldUpAfterStart() { platform::setAfterChildStarts(nullptr); }
};

// Until child has gone, for at most a minute.
void untilGone(pid_t child) {
    const QDeadlineTimer limit(60000);
    while (QFileInfo::exists(QStringLiteral("/proc/%1").arg(child)) && !limit.hasExpired()) QThread::msleep(5);
}

// How a child ended is known however it was taken on: started and held from its start, or taken
// on by its id once it had ended. Its end is waited for, not looked at once. A child that ended
// before it was taken on is looked at without being reaped, and reaped only once asked; an end
// whose status the kernel took (SIGCHLD ignored) is unknown, never a success.
TEST(ChildProcess, KnowsHowItsChildEnded) {
    enum How { Started, StartedAndReapedBeforeTheFirstLook, TakenOnEnded };
    const struct {
        const char* what;
        How how;
        bool reapedByKernel;
        const char* body;
        int exitCode;
    } cases[] = {
        {"started, ends a second later", Started, false, "sleep 1; exit 4", 4},
        {"started, killed", Started, false, "kill -KILL $$", -1},
        {"started, ends at once where the kernel reaps it", Started, true, "exit 3", -1},
        {"started, reaped by the kernel before the first look", StartedAndReapedBeforeTheFirstLook, true, "exit 3", -1},
        {"taken on ended", TakenOnEnded, false, "exit 3", 3},
        {"taken on killed", TakenOnEnded, false, "kill -KILL $$", -1},
        {"taken on once the kernel reaped it", TakenOnEnded, true, "exit 3", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<ChildSignalIgnored> ignored;
        if (c.reapedByKernel) ignored.emplace();
        const platform::TextVector argv({sh, QStringLiteral("-c"), QString::fromUtf8(c.body)});
        platform::ChildProcess child;
        if (c.how == TakenOnEnded) {
            pid_t pid = -1;
            ASSERT_EQ(posix_spawn(&pid, argv.pointers[0], nullptr, nullptr, argv.pointers.data(), environ), 0);
            ASSERT_TRUE(endsWithin(pid, 60000));  // ended: a zombie, or gone where the kernel reaps
            if (c.reapedByKernel) untilGone(pid);
            child = platform::ChildProcess(pid);
        } else {
            platform::ChildStart how;
            how.argv = argv.pointers.data();
            how.envp = environ;
            std::optional<HeldUpAfterStart> held;
            if (c.how == StartedAndReapedBeforeTheFirstLook) held.emplace(&untilGone);
            platform::StartedChild started = platform::startChild(how);
            ASSERT_GT(started.child.pid(), 0);
            EXPECT_EQ(started.setupError, 0);
            EXPECT_EQ(started.runError, 0);
            child = std::move(started.child);
        }
        EXPECT_TRUE(child.waitFor(60000)) << "the wait ended before the child did";
        EXPECT_FALSE(child.running());
        EXPECT_EQ(child.exitCode(), c.exitCode) << "how the child ended was lost or made up";
        EXPECT_TRUE(reaped(child.pid()));
    }
}

// Children of a program that ignores SIGCHLD end as soon as they end, each with its true status
// or an unknown one (-1), never a success it did not give; the shell runner neither spins nor
// waits out its deadline.
TEST(ChildrenUnderAnIgnoredSIGCHLD, EndAtOnceWithTheirTrueOrAnUnknownStatus) {
    const ChildSignalIgnored ignored;
    constexpr int kDeadline = 60000;
    for (const int code : {3, 0}) {
        SCOPED_TRACE(code);
        QElapsedTimer took;
        took.start();
        const auto r = platform::runShell(
            sh, {QStringLiteral("-c"), QStringLiteral("echo out; exit \"$1\""), sh, QString::number(code)}, {},
            kDeadline);
        // Far beyond the milliseconds it takes on any machine, far short of the deadline.
        EXPECT_LT(took.elapsed(), kDeadline / 2) << "the runner waited for the deadline";
        EXPECT_TRUE(r.started);
        EXPECT_EQ(r.output, "out\n");
        EXPECT_TRUE(r.exitCode == code || r.exitCode == -1) << r.exitCode;
    }
    // Not a success: its status is lost.
    EXPECT_NE(platform::runShell(sh, script("exit 3")).exitCode, 0);
    // What the runner starts can wait for its own children: CHLD starts at its default.
    const QByteArray status =
        platform::runShell(QStringLiteral("/bin/cat"), {QStringLiteral("/proc/self/status")}).output;
    const qsizetype at = status.indexOf("SigIgn:\t");
    ASSERT_GE(at, 0) << status.toStdString();
    const quint64 ignoredMask = status.mid(at + 8, 16).toULongLong(nullptr, 16);
    EXPECT_EQ(ignoredMask & (quint64{1} << (SIGCHLD - 1)), 0u) << "the runner's child starts with SIGCHLD ignored";
    // A hung child is killed at its deadline all the same; it is known by its start time too,
    // since its id is free once the kernel has reaped it.
    const auto hung =
        platform::runShell(sh, script((std::string(kSaysWhoItIs) + "; exec sleep 300").c_str()), {}, 3000);
    const Process hungChild = said(hung.output);
    ASSERT_GT(hungChild.pid, 0) << hung.output.toStdString();
    EXPECT_EQ(hung.exitCode, -1);
    const bool hungEnded = endsWithin(hungChild, 60000);
    EXPECT_TRUE(hungEnded) << "the runner left its child running past the deadline";
    if (!hungEnded && alive(hungChild)) ::kill(hungChild.pid, SIGKILL);

    auto t = platform::newPtyTerminal();
    t->start(sh, script("echo out; exit 3"));
    EXPECT_EQ(readUntil(*t, [](const QByteArray&) { return false; }), "out\n");
    EXPECT_FALSE(t->running());
    EXPECT_TRUE(t->exitCode() == 3 || t->exitCode() == -1) << t->exitCode();
    t->close();

    auto running = platform::newPtyTerminal();
    running->start(sh, script("echo up; while :; do sleep 1; done"));
    readUntil(*running, [](const QByteArray& o) { return o.contains("up"); });
    ASSERT_TRUE(running->running());
    running->close();
    EXPECT_FALSE(running->running());
    EXPECT_EQ(running->exitCode(), -1);
}

// Once child has gone, hands its id to a new process that ignores nothing and runs until it is
// ended; that process, or -1 where the id could not be had within a minute. The id can stay
// taken a moment after the child's /proc entry has gone, so a process that got another id is
// ended and the hand-on tried again.
pid_t handOn(pid_t child) {
    const QDeadlineTimer limit(60000);
    while (QFileInfo::exists(QStringLiteral("/proc/%1").arg(child)) && !limit.hasExpired()) QThread::msleep(5);
    char sleepPath[] = "/bin/sleep", seconds[] = "600";
    char* argv[] = {sleepPath, seconds, nullptr};
    while (!limit.hasExpired()) {
        QFile last(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
        if (!last.open(QIODevice::WriteOnly) || last.write(QByteArray::number(child - 1)) < 0) return -1;
        last.close();
        pid_t x = -1;
        if (posix_spawn(&x, sleepPath, nullptr, nullptr, argv, environ) != 0) return -1;
        if (x == child) return x;
        ::kill(x, SIGKILL);  // it runs until ended: still the process started
        QThread::msleep(5);
    }
    return -1;
}

// A signal takes effect only once its process runs again: one sent before has ended it within
// two seconds, even on a loaded machine.
constexpr int kSignalTakesEffect = 2000;

// In a process-id space of its own, where ids are handed out in turn, so that the id of a child
// that the kernel reaped passes at once to another process: no signal of the shell runner's or
// the terminal's reaches that process. Run only by NoSignalReachesAProcessThatTookAnEndedChildsId,
// which starts it in that space; CTest does not list suites named Inner*.
// The process that took the id of the child started last, handed on while the starting thread
// was held up right after the start.
pid_t tookTheStartedChildsId = -1;
void handOnTheStartedChildsId(pid_t child) { tookTheStartedChildsId = handOn(child); }

TEST(InnerChildrenUnderAnIgnoredSIGCHLD, InAProcessIdSpaceOfItsOwn) {
    if (qgetenv("ZOLVAR_OWN_ID_SPACE") != "1") GTEST_SKIP() << "run by NoSignalReachesAProcessThatTookAnEndedChildsId";
    const ChildSignalIgnored ignored;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString saidFile = dir.filePath(QStringLiteral("pid"));
    // The child as it said its id, the process that took that id, and how the child ended.
    struct Outcome {
        pid_t child = -1;
        pid_t tookTheId = -1;
        int exitCode = 0;
    };
    const auto terminalRun = [](bool heldUp) {
        Outcome o;
        auto t = platform::newPtyTerminal();
        {
            std::optional<HeldUpAfterStart> held;
            if (heldUp) held.emplace(&handOnTheStartedChildsId);
            tookTheStartedChildsId = -1;
            t->start(sh, script("echo $$; exit 3"));
        }
        o.child = readUntil(*t, [](const QByteArray& out) { return out.endsWith("\n"); }).trimmed().toInt();
        EXPECT_EQ(o.child, t->pid());
        o.tookTheId = heldUp ? tookTheStartedChildsId : handOn(o.child);
        t->close();
        o.exitCode = t->exitCode();
        return o;
    };
    const struct {
        const char* what;
        std::function<Outcome()> run;
        const char* signalled;
    } cases[] = {
        {"the shell runner, the id passed on while it waits",
         [&] {
             // The child says its id in a file, which another thread watches.
             Outcome o;
             std::thread other([&] {
                 const QDeadlineTimer limit(60000);
                 while (QFileInfo(saidFile).size() == 0 && !limit.hasExpired()) QThread::msleep(5);
                 QFile f(saidFile);
                 if (f.open(QIODevice::ReadOnly)) o.child = static_cast<pid_t>(f.readAll().trimmed().toInt());
                 if (o.child > 0) o.tookTheId = handOn(o.child);
             });
             o.exitCode = platform::runShell(sh,
                                             {QStringLiteral("-c"), QStringLiteral("echo $$ >\"$1\"; exit 3"),
                                              QStringLiteral("sh"), saidFile},
                                             {}, 3000)
                              .exitCode;
             other.join();
             return o;
         },
         "the runner signalled the process that took its child's id"},
        {"the shell runner, its starting thread held up right after the start until the id passed on",
         [] {
             Outcome o;
             const HeldUpAfterStart held(&handOnTheStartedChildsId);
             tookTheStartedChildsId = -1;
             const auto r = platform::runShell(sh, script("echo $$; exit 3"), {}, 3000);
             o.child = r.output.trimmed().toInt();
             o.tookTheId = tookTheStartedChildsId;
             o.exitCode = r.exitCode;
             return o;
         },
         "the runner signalled the process that took its child's id"},
        {"the terminal, the id passed on while it runs", [&] { return terminalRun(false); },
         "closing the terminal signalled the process that took its child's id"},
        {"the terminal, its starting thread held up right after the start until the id passed on",
         [&] { return terminalRun(true); }, "closing the terminal signalled the process that took its child's id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(saidFile);
        const Outcome o = c.run();
        ASSERT_GT(o.child, 0) << "the child did not say its id";
        ASSERT_EQ(o.tookTheId, o.child) << "the id was not handed out again";
        EXPECT_NE(o.exitCode, 0);
        EXPECT_FALSE(endsWithin(o.tookTheId, kSignalTakesEffect)) << c.signalled;
        ::kill(o.tookTheId, SIGKILL);
    }
}

TEST(ChildrenUnderAnIgnoredSIGCHLD, NoSignalReachesAProcessThatTookAnEndedChildsId) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a process-id space of its own";
    if (!QFileInfo(QStringLiteral("/usr/bin/unshare")).isExecutable()) GTEST_SKIP() << "no unshare";
    if (qgetenv("ZOLVAR_OWN_ID_SPACE") == "1") GTEST_SKIP() << "inside already";
    qputenv("ZOLVAR_OWN_ID_SPACE", "1");
    const auto r = platform::runShell(
        QStringLiteral("/usr/bin/unshare"),
        {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
         QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=InnerChildrenUnderAnIgnoredSIGCHLD.InAProcessIdSpaceOfItsOwn")},
        {}, 240000);
    qunsetenv("ZOLVAR_OWN_ID_SPACE");
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
    EXPECT_TRUE(r.output.contains("[  PASSED  ] 1 test")) << r.output.toStdString();
}

}  // namespace
