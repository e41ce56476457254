// The shell facilities against small scripts: a real pseudo-terminal (prompts with echo
// off, typed lines, output after the end, closing) and the synchronous runner.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QMap>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include "platform/Failure.h"
#include "platform/Shell.h"
#include "platform/Terminal.h"

namespace {

const QString sh = QStringLiteral("/bin/sh");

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
            for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) old.push_back(signal(s, SIG_IGN));
            sigset_t block;
            sigemptyset(&block);
            sigaddset(&block, SIGUSR1);
            sigaddset(&block, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &block, &mask);
            // A launcher's descriptor, left open across exec, and a folder of the user's.
            const int null = ::open("/dev/null", O_RDONLY);
            launchers = ::dup2(null, 251);
            ::close(null);
            cwd = QDir::currentPath();
            QDir::setCurrent(folder);
        }
        ~UsersState() {
            qputenv("PATH", path);
            qunsetenv("ZOLVAR_USERS_OWN");
            int i = 0;
            for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) signal(s, old[i++]);
            pthread_sigmask(SIG_SETMASK, &mask, nullptr);
            ::close(launchers);
            QDir::setCurrent(cwd);
        }
        QByteArray path;
        std::vector<sighandler_t> old;
        sigset_t mask;
        int launchers = -1;
        QString cwd;
    } users(usersFolder.path());
    ASSERT_EQ(users.launchers, 251);
    QStringList accounts{QString()};
    if (geteuid() == 0 && getpwnam("nobody")) accounts << QStringLiteral("nobody");
    // The handling of the five by its bit in the process's masks (signal n is bit n - 1).
    quint64 five = 0;
    for (const int s : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM}) five |= quint64{1} << (s - 1);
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
        EXPECT_EQ(masks["SigIgn:"] & five, 0u) << "ignored";
        EXPECT_EQ(run("/usr/bin/readlink", {QStringLiteral("/proc/self/cwd")}), "/\n");
        // ls's own look at the folder is the fourth.
        EXPECT_EQ(run("/bin/ls", {QStringLiteral("-1"), QStringLiteral("/proc/self/fd")}), "0\n1\n2\n3\n");
    }
}

TEST(Terminal, CloseEndsARunningChild) {
    auto t = platform::newPtyTerminal();
    t->start(sh, script("echo up; while :; do sleep 1; done"));
    readUntil(*t, [](const QByteArray& o) { return o.contains("up"); });
    const pid_t pid = static_cast<pid_t>(t->pid());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(t->running());
    t->close();
    EXPECT_FALSE(t->running());
    EXPECT_NE(::kill(pid, 0), 0);  // ended and reaped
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

TEST(Shell, RunsAProgramWithItsOutputAndExitCode) {
    const auto r = platform::runShell(sh, script("echo out; echo err >&2; cat; echo \"$LC_ALL\"; exit 4"), "in\n");
    EXPECT_TRUE(r.started);
    EXPECT_EQ(r.output, "out\nerr\nin\nC\n");
    EXPECT_EQ(r.exitCode, 4);

    const auto missing = platform::runShell(QStringLiteral("/nonexistent/id"), {});
    EXPECT_FALSE(missing.started);

    // Long enough for the shell to start and print on a heavily loaded machine.
    const auto hung = platform::runShell(sh, script("echo start; exec sleep 30"), {}, 3000);
    EXPECT_EQ(hung.output, "start\n");
    EXPECT_EQ(hung.exitCode, -1);
}

}  // namespace
