// The administrator session's protocol with su and sudo, against a scripted su on a fake
// tick clock: the password check's codes, root commands, time-outs, cancelling, and the
// quoting of everything that reaches a shell.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <unistd.h>

#include "authorize/AdminSession.h"
#include "authorize/AppAuthorize.h"
#include "authorize_fakes.h"
#include "platform/Failure.h"
#include "core/LibraryModule.h"
#include "platform/Shell.h"
#include "support/TestFiles.h"

namespace {

class TestSession : public AdminSession {
public:
    int logins = 0;
    std::function<void()> onLogin;
    QStringList messages;
    int hides = 0;
    bool cancel = false;

    // Logs in without the window, as a passing OK would.
    void loginAs(const QString& name, const QString& password) {
        LoginName = name;
        Password = password;
        Ready = true;
    }

protected:
    void GetLogin() override {
        ++logins;
        if (onLogin) onLogin();
    }
    void ShowMessage(const QString& text) override { messages << text; }
    void HideLogin() override { ++hides; }
    bool CommandPeriodDown() override { return cancel; }
};

class Session : public ::testing::Test {
protected:
    SessionProfile env;
    TestSession session;
    ScriptedSu::Script& script = env.script;
};

// ---- the password check ----

TEST_F(Session, CheckAcceptsAnAdministratorAndTypesThePasswordOnlyAtThePrompt) {
    script.echoOnCycles = 5;  // the prompt shows before su has switched echo off
    EXPECT_EQ(session.ValidatePassword(QStringLiteral("alice"), QStringLiteral("pw")), 0);
    ASSERT_EQ(env.shells.size(), 1);
    const auto& su = *env.shells[0];
    EXPECT_EQ(su.program, env.profile().tools.su);
    // sh runs su's line, whatever the administrator's login shell.
    EXPECT_EQ(su.args, (QStringList{QStringLiteral("-s"), env.profile().tools.sh, QStringLiteral("alice"),
                                    QStringLiteral("-c"), QStringLiteral("exit")}));
    EXPECT_EQ(su.lines, QList<QByteArray>{"pw"});
    EXPECT_FALSE(su.typedWhileEchoOn);
    EXPECT_TRUE(su.closed);
}

TEST_F(Session, CheckCodes) {
    struct Case {
        const char* what;
        QString user, password;
        std::function<void(ScriptedSu::Script&)> setUp;
        qint64 code;
        int shells;
    };
    const QList<Case> cases = {
        {"wrong password", "alice", "nope", nullptr, 3, 1},
        {"su refuses late", "alice", "nope", [](auto& s) { s.refusalCycles = 40; }, 3, 1},
        {"right password, group name only contains sudo", "bob", "pw", nullptr, 4, 1},
        {"su lets in without asking", "alice", "pw", [](auto& s) { s.prompts = false; }, 3, 1},
        {"su asks twice", "alice", "pw", [](auto& s) { s.promptTwice = true; }, 0, 1},
        // Only su's own prompt, at the very end of what it said, gets the password.
        // Anything else it asks ends the check at once (code 7), on the first try.
        {"su asks for a one-time password", "alice", "pw", [](auto& s) { s.suPrompt = "OTP Password: "; }, 7, 1},
        {"a prompt with more after it", "alice", "pw", [](auto& s) { s.suPrompt = "Password: \nToken: "; }, 7, 1},
        // A right password never gets "Login incorrect.": su let rita in but would not
        // run sh for her, or (from what the account database says) it would not.
        {"su runs the login shell instead of sh", "alice", "pw", [](auto& s) { s.restrictedShell = true; }, 6, 1},
        {"login shell not listed in /etc/shells", "rita", "pw", nullptr, 6, 0},
        {"su never says anything", "alice", "pw", [](auto& s) { s.silent = true; }, 2, 2},
        {"su trickles output and never asks", "alice", "pw", [](auto& s) { s.loginTrickle = 2; }, 2, 2},
        {"empty name", "", "pw", nullptr, 3, 0},
        {"name with a blank", "alice x", "pw", nullptr, 3, 0},
        {"name with quotes and $", "a'li\"ce$(id)", "pw", nullptr, 3, 0},
        {"name with a backslash", "ali\\ce", "pw", nullptr, 3, 0},
        {"name with non-ASCII letters", QString::fromUtf8("zoë"), "pw", nullptr, 3, 0},
        {"name that looks like an option", "-alice", "pw", nullptr, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = {};
        if (c.setUp) c.setUp(script);
        env.shells.clear();
        EXPECT_EQ(session.ValidatePassword(c.user, c.password), c.code);
        EXPECT_EQ(env.shells.size(), c.shells);
    }
}

TEST_F(Session, AQuestionThatIsNotThePasswordEndsTheCheckAtOnceNamingIt) {
    struct Case {
        const char* what;
        QByteArray prompt;
        int echoOnCycles;
        const char* asked;
        qint64 maxSeconds;
    };
    const Case cases[] = {
        {"a one-time password", "OTP Password: ", 0, "OTP Password:", 1},
        {"a password prompt in another language", "Passwort: ", 0, "Passwort:", 1},
        // Asked with echo on, it is a question once nothing more comes for a few seconds.
        {"a token, echo on", "Token: ", 1000, "Token:", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = {};
        script.suPrompt = c.prompt;
        script.echoOnCycles = c.echoOnCycles;
        env.shells.clear();
        session.messages.clear();
        const qint64 start = env.seconds();
        const qint64 code = session.ValidatePassword(QStringLiteral("alice"), QStringLiteral("pw"));
        EXPECT_EQ(code, 7);
        EXPECT_LE(env.seconds() - start, c.maxSeconds);
        ASSERT_EQ(env.shells.size(), 1);
        EXPECT_TRUE(env.shells[0]->lines.isEmpty());
        session.DoBadPass(code);
        ASSERT_EQ(session.messages.size(), 1);
        EXPECT_TRUE(session.messages[0].contains(QStringLiteral("su asked \"%1\"").arg(QLatin1String(c.asked))))
            << session.messages[0].toStdString();
    }
}

TEST_F(Session, SilentSuIsGivenUpAfterTwoWindowsOfThirtySeconds) {
    script.silent = true;
    const qint64 start = env.seconds();
    EXPECT_EQ(session.ValidatePassword(QStringLiteral("alice"), QStringLiteral("pw")), 2);
    EXPECT_GE(env.seconds() - start, 58);
    EXPECT_LE(env.seconds() - start, 62);
}

TEST_F(Session, PasswordsWithShellAndTerminalCharactersAreTypedAsTheyAre) {
    for (const QString& pw :
         {QStringLiteral("a b'c\"d\\e$f`g"), QString::fromUtf8("pässwörd"), QStringLiteral("tab\there")}) {
        script.password = pw;
        env.shells.clear();
        EXPECT_EQ(session.ValidatePassword(QStringLiteral("alice"), pw), 0);
        ASSERT_EQ(env.shells.size(), 1);
        EXPECT_EQ(env.shells[0]->lines, QList<QByteArray>{pw.toUtf8()});
        EXPECT_FALSE(env.shells[0]->args.join(QLatin1Char(' ')).contains(pw));
    }
}

TEST_F(Session, MissingSuOrIdIsCodeFiveAndLogsOut) {
    for (const QString& tool : {QStringLiteral("su"), QStringLiteral("id")}) {
        SessionProfile local;
        local.removeTool(tool);
        TestSession s;
        s.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
        EXPECT_EQ(s.ValidatePassword(QStringLiteral("alice"), QStringLiteral("pw")), 5);
        s.DoBadPass(5);
        EXPECT_EQ(s.messages,
                  QStringList{QStringLiteral(
                      "Some Unix commands could not be found.  The BSD subsystem is not properly installed.")});
        EXPECT_FALSE(s.Ready);
        EXPECT_EQ(s.LoginName, QStringLiteral("*"));
        EXPECT_EQ(s.hides, 1);
        EXPECT_EQ(s.SudoResult, QStringLiteral("Error:  Authentication Failed."));
    }
}

TEST_F(Session, BadPassMessagesAndTheDialogStaysForCodesOtherThanFive) {
    const QStringList expected = {QStringLiteral("Authentication Failed:  Could not open pipe."),
                                  QStringLiteral("Authentication Failed:  Login timed out."),
                                  QStringLiteral("Login incorrect."), QStringLiteral("Authentication incorrect."),
                                  QStringLiteral("Authentication Failed:  This administrator's login shell is not "
                                                 "listed in /etc/shells.")};
    for (const qint64 code : {1, 2, 3, 4, 6}) session.DoBadPass(code);
    session.DoBadPass(9);
    EXPECT_EQ(session.messages, expected);
    EXPECT_EQ(session.hides, 0);
    EXPECT_EQ(session.SudoResult, QStringLiteral("Error:  Authentication Failed."));
}

// ---- log-in, log-out and the automatic log-out ----

TEST_F(Session, LoginKeepsTheCheckedPairAndLogoutDropsSudoCredentials) {
    EXPECT_TRUE(session.DoLogin(QStringLiteral("alice"), QStringLiteral("pw"), true));
    EXPECT_EQ(session.logins, 0);
    EXPECT_EQ(session.DetailsCommand, env.profile().tools.sh);
    EXPECT_EQ(session.LoginName, QStringLiteral("alice"));

    env.shells.clear();
    session.DeAuthorize();
    ASSERT_EQ(env.shells.size(), 1);
    EXPECT_EQ(env.shells[0]->args.mid(0, 4), (QStringList{QStringLiteral("-s"), env.profile().tools.sh,
                                                          QStringLiteral("alice"), QStringLiteral("-c")}));
    // The shell's command line is sudo with -k, quoted as a word.
    const auto r = platform::runShell(QStringLiteral("/bin/sh"),
                                      {QStringLiteral("-c"), env.shells[0]->commandLine().replace(
                                                                 QStringLiteral(" -k"), QStringLiteral(" echo -k"))});
    EXPECT_EQ(r.output, "-k\n");
    EXPECT_EQ(env.shells[0]->lines, QList<QByteArray>{"pw"});
    EXPECT_FALSE(session.Ready);
    EXPECT_EQ(session.LoginName, QStringLiteral("*"));
    EXPECT_EQ(session.Password, QStringLiteral("*"));

    // Nobody logged in: nothing to drop, no su.
    env.shells.clear();
    session.DeAuthorize();
    EXPECT_TRUE(env.shells.isEmpty());
}

TEST_F(Session, LogoutEndsTheSessionEvenWhenSuCannotRun) {
    struct Broken : ScriptedSu {
        using ScriptedSu::ScriptedSu;
        void start(const QString&, const QStringList&, const QString&) override {
            throw Failure(QStringLiteral("Could not open a terminal."));
        }
    };
    env.profile().terminal = [this] { return std::make_unique<Broken>(env.script, env.ticks, nullptr); };
    env.apply();
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    EXPECT_THROW(session.DeAuthorize(), Failure);
    EXPECT_FALSE(session.Ready);
    EXPECT_EQ(session.Password, QStringLiteral("*"));
}

TEST_F(Session, FailedLoginShowsTheWindowOnlyWhenAsked) {
    EXPECT_FALSE(session.DoLogin(QStringLiteral("alice"), QStringLiteral("nope"), false));
    EXPECT_EQ(session.logins, 0);
    EXPECT_FALSE(session.Ready);
    EXPECT_EQ(session.Password, QStringLiteral("*"));

    env.shells.clear();
    session.onLogin = [this] { session.loginAs(QStringLiteral("alice"), QStringLiteral("pw")); };
    EXPECT_TRUE(session.DoLogin(QString(), QString(), true));
    EXPECT_EQ(session.logins, 1);
    EXPECT_TRUE(env.shells.isEmpty());  // an empty name never reaches su
}

TEST_F(Session, AutomaticLogoutTimer) {
    ASSERT_TRUE(session.DoLogin(QStringLiteral("alice"), QStringLiteral("pw"), false));
    EXPECT_TRUE(session.ResetTimer.isActive());  // five minutes by default
    EXPECT_EQ(session.ResetTimer.interval(), 300000);
    for (const qint64 off : {0, -3}) {
        session.SetTimeOut(off);
        EXPECT_FALSE(session.ResetTimer.isActive());
    }
    session.SetTimeOut(1);
    EXPECT_TRUE(session.ResetTimer.isActive());
    QTRY_VERIFY_WITH_TIMEOUT(!session.Ready, 30000);  // one second, however late
    EXPECT_EQ(session.LoginName, QStringLiteral("*"));
}

TEST_F(Session, SetSudoAsksOnlyWithoutASessionAndNamesTheCommand) {
    EXPECT_FALSE(session.SetSudo(QStringLiteral("/bin/cp")));
    EXPECT_EQ(session.logins, 1);
    EXPECT_EQ(session.DetailsCommand, QStringLiteral("/bin/cp"));
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    EXPECT_TRUE(session.SetSudo(QStringLiteral("/bin/chmod")));
    EXPECT_EQ(session.logins, 1);
    EXPECT_EQ(session.DetailsCommand, QStringLiteral("/bin/chmod"));
}

// ---- root commands ----

TEST_F(Session, RootCommandRunsThroughSuAndSudoAndReturnsItsOutput) {
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    session.Debugmode = true;
    script.sudoLecture = "\nWe trust you have received the usual lecture.\n    #1) Respect the privacy of others.\n\n";
    script.output = {{0.1, "copied\n"}};
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/bin/cp a b"), 20));
    EXPECT_EQ(session.SudoResult, QStringLiteral("copied\n"));  // the command's output only
    EXPECT_EQ(session.SudoStatus, 0);
    EXPECT_FALSE(session.SudoResult.contains(QStringLiteral("Password:")));
    ASSERT_EQ(env.shells.size(), 1);
    const auto& su = *env.shells[0];
    EXPECT_EQ(su.args.mid(0, 4), (QStringList{QStringLiteral("-s"), env.profile().tools.sh, QStringLiteral("alice"),
                                              QStringLiteral("--session-command")}));
    EXPECT_EQ(su.lines, (QList<QByteArray>{"pw", "pw"}));  // su, then sudo
    EXPECT_FALSE(su.typedWhileEchoOn);
    EXPECT_TRUE(su.closed);
    EXPECT_TRUE(session.MyPID.isEmpty());
    EXPECT_TRUE(session.ResetTimer.isActive());
    EXPECT_FALSE(session.RawData.contains(QStringLiteral("pw")));
    EXPECT_TRUE(session.RawData.contains(QStringLiteral("Trying Command:  /bin/cp a b")));
}

TEST_F(Session, CommandReachesShExactlyAsTheCallerQuotedIt) {
    // su's line is run here by a real sh, with "sudo" passing its arguments on.
    const QString nasty = QStringLiteral("it's a $(touch /tmp/x) `id` \\ \"q\" ; rm -rf ~ \n") + QString::fromUtf8("é");
    const QString command = QStringLiteral("printf '%s' ") + LibraryModule::ShellQuote(nasty);
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    ASSERT_TRUE(session.DoSudo(command, 0));
    const auto r = platform::runShell(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), env.shells[0]->commandLine()});
    // The root side's own lines: start, process group, and the closing report.
    QString out = QString::fromUtf8(r.output);
    out.remove(QRegularExpression(QStringLiteral("zolvar-group-[0-9a-f]{32} [0-9]+\n")));
    const qsizetype start = out.indexOf(QLatin1Char('\n'), out.indexOf(QStringLiteral("zolvar-start-"))) + 1;
    const qsizetype end = out.indexOf(QStringLiteral("zolvar-end-"));
    ASSERT_GT(start, 0);
    ASSERT_GT(end, 0);
    EXPECT_EQ(out.mid(start, end - start), nasty);
    EXPECT_TRUE(out.mid(end).endsWith(QStringLiteral(" 0\n")));
    EXPECT_EQ(r.exitCode, 0);
}

// The root side's closing report and its exit status are the command's, as sh gives them: a
// command whose first process a signal ends failed, with 128 and the signal's number.
TEST_F(Session, TheRootSideReportsTheCommandsStatusAsShGivesIt) {
    const struct {
        const char* what;
        const char* command;
        int status;
    } cases[] = {
        {"a command that ends well", "true", 0},
        {"a command that fails", "exit 3", 3},
        {"a command that the polite signal ends", "kill -TERM $$", 128 + SIGTERM},
        {"a command ended by force", "kill -KILL $$", 128 + SIGKILL},
    };
    const QRegularExpression report(QStringLiteral("zolvar-end-[0-9a-f]{32} (-?[0-9]+)\n"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
        ASSERT_TRUE(session.DoSudo(QLatin1String(c.command), 0));
        // su's line, run here by a real sh with "sudo" passing its arguments on.
        const auto r =
            platform::runShell(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), env.shells.last()->commandLine()});
        const auto m = report.match(QString::fromUtf8(r.output));
        ASSERT_TRUE(m.hasMatch()) << r.output.toStdString();
        EXPECT_EQ(m.captured(1).toInt(), c.status)
            << "the status the root side reports: a command a signal ended is not a success";
        EXPECT_EQ(r.exitCode, c.status) << "the root side's exit status: a command a signal ended is not a success";
    }
}

// Runs driver as the first process of a process-id space of its own (where an id can be
// handed out again on purpose), on a terminal of its own, with $1 the folder dir and $2 su's
// line. Once the output holds each of marks, the terminal is hung up, as the program's end
// does; returns what the driver then notes, whole, with its shell function note. Its shell
// function alive tells whether a process runs (not ended, whoever reaps it); handon ID CMD...
// starts CMD in the background with the id ID, once that id is free (a process that gets
// another id, for the id can stay taken a moment after its process has gone, is ended and the
// start tried again), and fails where that id could not be had within a minute.
std::string hangUpAndLook(const QString& dir, const QString& driver, const QString& line,
                          const QList<QByteArray>& marks) {
    const QString result = QDir(dir).filePath(QStringLiteral("result"));
    QFile::remove(result);
    auto t = platform::newPtyTerminal();
    t->start(QStringLiteral("/usr/bin/unshare"),
             {QStringLiteral("--pid"), QStringLiteral("--fork"), QStringLiteral("--mount-proc"),
              QStringLiteral("/bin/sh"), QStringLiteral("-c"),
              QStringLiteral("trap '' HUP; d=$1; alive() { st=$(/usr/bin/cut -d' ' -f3 /proc/$1/stat 2>/dev/null) && "
                             "[ -n \"$st\" ] && [ \"$st\" != Z ]; }; "
                             "note() { echo \"$1\" >\"$d/note\" && /bin/mv \"$d/note\" \"$d/result\"; }; "
                             "handon() { h=$1; shift; e=$(($(/bin/date +%s) + 60)); "
                             "while :; do echo $((h - 1)) >/proc/sys/kernel/ns_last_pid; \"$@\" & "
                             "[ \"$!\" = \"$h\" ] && return; kill -KILL \"$!\"; "
                             "[ \"$(/bin/date +%s)\" -lt \"$e\" ] || return 1; /bin/sleep 0.01; done; }; ") +
                  driver,
              QStringLiteral("zolvar"), dir, line});
    QByteArray out;
    const auto seen = [&] {
        return std::all_of(marks.begin(), marks.end(), [&](const QByteArray& m) { return out.contains(m); });
    };
    QDeadlineTimer limit(60000);
    while (!seen() && !QFile::exists(result) && !limit.hasExpired()) {
        t->waitForOutput(100);
        out += t->read();
    }
    EXPECT_TRUE(seen()) << out.toStdString() << readFile(result).toStdString();
    t->close();
    QDeadlineTimer noted(60000);
    while (!QFile::exists(result) && !noted.hasExpired()) QThread::msleep(50);
    return readFile(result).trimmed().toStdString();
}

// The watch on su's terminal, as su's line starts it, with "sudo" a stand-in that says when
// it runs: once the terminal is hung up, it ends the sudo it watches, and it never signals a
// process that took that sudo's id after sudo had ended, before the hang-up or on the watch's
// polite signal.
TEST_F(Session, TheWatchOnTheTerminalSignalsOnlyTheSudoItWatches) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a process-id space of its own";
    if (!QFileInfo(QStringLiteral("/usr/bin/unshare")).isExecutable()) GTEST_SKIP() << "no unshare";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Once sudo has ended and been reaped, its id goes to a process that ignores the polite
    // signal and the hang-up.
    const char* const handOn =
        "wait \"$s\"; handon \"$s\" /bin/sh -c 'trap \"\" HUP TERM; exec /bin/sleep 30' || "
        "{ note 'id not handed out again'; exit; }; x=$s; ";
    struct Case {
        const char* what;
        const char* sudo;    // the stand-in for sudo: it ignores the hang-up, as su does for it
        const char* before;  // what the test's shell does once that sudo has started
        const char* after;   // and once the terminal has been hung up
        const char* expected;
    };
    const Case cases[] = {
        // No new process takes the id: the watched sudo itself is looked at.
        {"sudo still there at the hang-up is ended", "trap '' HUP; exec /bin/sleep 30", "x=$s; ", "", "x ended"},
        {"a process that took the id of a sudo that ended is left alone", "exec /bin/sleep 0.2", handOn, "", "x alive"},
        {"a process that took the id of a sudo the polite signal ended is left alone",
         "trap '' HUP; exec /bin/sleep 30", "", handOn, "x alive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        env.setTool(QStringLiteral("sudo"), QStringLiteral("echo 'sudo up'; ") + QLatin1String(c.sudo));
        session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
        session.DoSudo(QStringLiteral("true"), 0);
        // The driver runs su's line, outlives the hang-up, and notes after the watch's time (a
        // second to notice, two to insist) whether the process it looks at is still there.
        EXPECT_EQ(hangUpAndLook(dir.path(),
                                QStringLiteral("/bin/sh -c \"$2\" & s=$!; ") + QLatin1String(c.before) +
                                    QStringLiteral("echo ready; ") + QLatin1String(c.after) +
                                    QStringLiteral("/bin/sleep 6; if alive \"$x\"; then note 'x alive'; "
                                                   "else note 'x ended'; fi; kill -KILL \"$x\""),
                                env.shells.last()->commandLine(), {"sudo up\n", "ready\n"}),
                  c.expected);
    }
}

// The guard of a root command, as su's line starts it with sudo a stand-in that runs the root
// side as it is: once su has gone (the program ended), it ends every process of the command's
// group, politely first, so that the command's own TERM traps run, and by force where they
// ignore it; and once that group has ended, its id handed to a group of another account's is
// never signalled.
TEST_F(Session, TheGuardOfARootCommandSignalsOnlyTheCommandsOwnGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a process-id space of its own";
    for (const char* tool : {"/usr/bin/unshare", "/usr/bin/setpriv", "/usr/bin/setsid", "/usr/bin/sort"})
        if (!QFileInfo(QLatin1String(tool)).isExecutable()) GTEST_SKIP() << "no " << tool;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Each command runs in the folder, and writes its first process's id to "group" once all of
    // it runs; a process that catches the polite signal says so in "caught".
    const struct {
        const char* what;
        const char* command;
        const char* caught;  // who caught the polite signal, in alphabetical order
    } cases[] = {
        // Two shells of the group, each waiting on a sleep of its own, with a TERM trap.
        {"a command that the polite signal ends",
         "/bin/sh -c 'trap \"echo second >>caught; exit\" TERM; : >second; /bin/sleep 300 & wait' & "
         "until [ -e second ]; do /bin/sleep 0.05; done; "
         "trap 'echo first >>caught; exit' TERM; echo $$ >group; /bin/sleep 300 & wait",
         "first second"},
        // Its clean-up takes a second, well inside the guard's time before the forced end.
        {"a command whose TERM trap takes a second",
         "trap '/bin/sleep 1; echo first >>caught; exit' TERM; echo $$ >group; /bin/sleep 300 & wait", "first"},
        {"a command that ignores it", "trap '' TERM; echo $$ >group; exec /bin/sleep 300", ""},
        // A second process of the group that outlives the first, and ignores it too.
        {"a command whose second process ignores it",
         "trap '' TERM; /bin/sleep 300 & echo $$ >group; exec /bin/sleep 300", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* file : {"group", "caught", "second"}) QFile::remove(dir.filePath(QLatin1String(file)));
        session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
        session.DoSudo(QStringLiteral("cd ") + LibraryModule::ShellQuote(dir.path()) + QStringLiteral(" || exit; ") +
                           QLatin1String(c.command),
                       0);
        // The driver runs su's line under a stand-in for su, which it ends once the command
        // runs. Once the guard (the command's first process's parent) has ended, and what it
        // killed has gone, it notes what is left of the group and who caught the polite signal;
        // then it waits for the group's id to be free, hands it to a new group of nobody's, and
        // notes after the guard's time (three seconds to insist) whether that group is still
        // there. Its function members lists the processes of a group that have not ended.
        const QString seen = QString::fromStdString(hangUpAndLook(
            dir.path(),
            QStringLiteral(
                "members() { for f in /proc/[0-9]*/stat; do read -r p _ s _ g _ 2>/dev/null <\"$f\" && "
                "[ \"$g\" = \"$1\" ] && [ \"$s\" != Z ] && echo \"$p\"; done; }; "
                "/bin/sh -c '/bin/sh -c \"$1\"; :' zolvar \"$2\" & u=$!; i=0; "
                "while [ ! -s \"$d/group\" ] && [ $i -lt 600 ]; do /bin/sleep 0.1; i=$((i + 1)); done; "
                "read -r c <\"$d/group\" || { note 'the command never ran'; exit; }; "
                "read -r _ _ _ guard _ <\"/proc/$c/stat\" || { note 'the command ended by itself'; exit; }; "
                "echo ready; kill -KILL \"$u\"; i=0; "
                "while alive \"$guard\"; do [ $i -lt 1200 ] || { note 'the guard did not end'; exit; }; "
                "/bin/sleep 0.05; i=$((i + 1)); done; i=0; "
                "while [ -n \"$(members \"$c\")\" ] && [ $i -lt 100 ]; do /bin/sleep 0.05; i=$((i + 1)); done; "
                "left=$(members \"$c\"); names=; for p in $left; do read -r _ n _ <\"/proc/$p/stat\" && "
                "names=\"$names $n\"; done; [ -z \"$left\" ] || kill -KILL $left; "
                "caught=$(echo $(/usr/bin/sort \"$d/caught\" 2>/dev/null)); i=0; "
                "while kill -0 -\"$c\" 2>/dev/null; do [ $i -lt 600 ] || { note 'the group stayed'; exit; }; "
                "/bin/sleep 0.05; i=$((i + 1)); done; "
                "handon \"$c\" /usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups /usr/bin/setsid "
                "/bin/sleep 30 || { note 'id not handed out again'; exit; }; x=$c; "
                "/bin/sleep 5; if alive \"$x\"; then x=alive; else x=ended; fi; "
                "note \"left:$names\ncaught:$caught\nhanded on:$x\"; kill -KILL \"$x\""),
            env.shells.last()->commandLine(), {"ready\n"}));
        const QStringList noted = seen.split(QLatin1Char('\n'));
        ASSERT_EQ(noted.size(), 3) << seen.toStdString();
        const QString nothingLeft = QStringLiteral("left:"),
                      caught = QStringLiteral("caught:") + QLatin1String(c.caught),
                      handedOn = QStringLiteral("handed on:alive");
        EXPECT_EQ(noted[0], nothingLeft)
            << "processes of the command's group outlived the guard: it did not signal the whole group";
        EXPECT_EQ(noted[1], caught) << "the command's TERM traps did not all run to their end: the guard did not "
                                       "signal the whole group politely, or forced its end before their clean-up "
                                       "had its time";
        EXPECT_EQ(noted[2], handedOn) << "a group that took the command's group id was signalled";
    }
}

// The guard of a root command whose su had gone before the root side started (the program
// ended while sudo checked the password): the command's group is ended by the polite signal
// once the command's shell runs, never left to the forced end or to its own.
TEST_F(Session, TheGuardPolitelyEndsACommandWhoseSuHadGoneBeforeItStarted) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a process-id space of its own";
    if (!QFileInfo(QStringLiteral("/usr/bin/unshare")).isExecutable()) GTEST_SKIP() << "no unshare";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString rootSide = dir.filePath(QStringLiteral("root-side"));
    // "sudo" ends su, waits until it has gone, and runs the root side with its output in a file.
    env.setTool(QStringLiteral("sudo"),
                QStringLiteral("kill -KILL \"$PPID\"; while kill -0 \"$PPID\" 2>/dev/null; do /bin/sleep 0.01; done; "
                               "[ \"$1\" = -k ] && shift; [ \"$1\" = -p ] && shift 2; [ \"$1\" = -- ] && shift; "
                               "exec \"$@\" >>") +
                    LibraryModule::ShellQuote(rootSide));
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    session.DoSudo(QStringLiteral("exec /bin/sleep 300"), 0);
    // The driver runs su's line under a stand-in for su, ten times, each once the root side
    // before has reported its end; then notes each status the root side reported.
    const int runs = 10;
    const std::string statuses = hangUpAndLook(
        dir.path(),
        QStringLiteral("for n in $(/usr/bin/seq %1); do /bin/sh -c '/bin/sh -c \"$1\"; :' zolvar \"$2\" & i=0; "
                       "while [ \"$(/bin/grep -c zolvar-end \"$d/root-side\" 2>/dev/null)\" != \"$n\" ]; do "
                       "[ $i -lt 600 ] || { echo ready; note \"run $n did not end\"; exit; }; "
                       "/bin/sleep 0.05; i=$((i + 1)); done; done; echo ready; "
                       "note \"$(/bin/sed -n 's/^zolvar-end-[0-9a-f]* //p' \"$d/root-side\")\"")
            .arg(runs),
        env.shells.last()->commandLine(), {"ready\n"});
    const std::string polite = QStringList(runs, QString::number(128 + SIGTERM)).join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(statuses, polite)
        << "the guard ended a command whose su had gone before it started by force (137) or never, not by the "
           "polite signal (143): the statuses the root side reported, one a run";
}

TEST_F(Session, RefusalsAndTimeOutsOfTheSuLogin) {
    struct Case {
        const char* what;
        std::function<void(ScriptedSu::Script&)> setUp;
        qint64 timeout;
        QString result;  // what su or sudo said, in their words, or our error
        qint64 minSeconds, maxSeconds;
        int typed;  // passwords typed
    };
    const QString timedOut = QStringLiteral("Error:  Shell timed out.");
    const auto asked = [](const char* asker, const char* question) {
        return QStringLiteral(
                   "Error:  %1 asked \"%2\" instead of the password. Zolvar answers only the password prompt.")
            .arg(QLatin1String(asker), QLatin1String(question));
    };
    const QList<Case> cases = {
        {"su refuses at once", [](auto& s) { s.password = QStringLiteral("other"); }, 0, "su: Sorry\n", 0, 1, 1},
        {"su refuses late",
         [](auto& s) {
             s.password = QStringLiteral("other");
             s.refusalCycles = 50;
         },
         0, "su: Sorry\n", 4, 6, 1},
        {"su silent, no time-out given", [](auto& s) { s.silent = true; }, 0, timedOut, 30, 32, 0},
        {"su silent, time-out 5", [](auto& s) { s.silent = true; }, 5, timedOut, 5, 7, 0},
        // Output trickling in does not keep the login going.
        {"su trickles, no time-out given", [](auto& s) { s.loginTrickle = 2; }, 0, timedOut, 30, 32, 0},
        {"su trickles, time-out 5", [](auto& s) { s.loginTrickle = 2; }, 5, timedOut, 5, 7, 0},
        // A prompt that is not ours never gets the password, and ends the login at once,
        // naming what was asked.
        {"sudo asks with a prompt of its own", [](auto& s) { s.foreignPrompt = "[sudo] password for alice: "; }, 0,
         asked("sudo", "[sudo] password for alice:"), 0, 1, 1},
        {"sudo asks for a one-time password", [](auto& s) { s.foreignPrompt = "OTP Password: "; }, 0,
         asked("sudo", "OTP Password:"), 0, 1, 1},
        {"sudo asks with a plain prompt", [](auto& s) { s.foreignPrompt = "Password: "; }, 5,
         asked("sudo", "Password:"), 0, 1, 1},
        {"su asks for a one-time password", [](auto& s) { s.suPrompt = "OTP Password: "; }, 0,
         asked("su", "OTP Password:"), 0, 1, 0},
        {"su says more after its prompt", [](auto& s) { s.suPrompt = "Password: \nToken: "; }, 5, asked("su", "Token:"),
         0, 1, 0},
        {"su asks for a token with echo on",
         [](auto& s) {
             s.suPrompt = "Token: ";
             s.echoOnCycles = 1000;
         },
         0, asked("su", "Token:"), 3, 5, 0},
        // Asked again after its one answer: sudo took it as wrong.
        {"sudo refuses", [](auto& s) { s.sudoRefuses = true; }, 0, "Sorry, try again.\n", 0, 1, 2},
        {"su runs the login shell instead of sh", [](auto& s) { s.restrictedShell = true; }, 0,
         "su: using restricted shell /usr/bin/fish\n", 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = {};
        c.setUp(script);
        session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
        const qint64 start = env.seconds();
        EXPECT_FALSE(session.DoSudo(QStringLiteral("/bin/true"), c.timeout));
        EXPECT_EQ(session.SudoResult, c.result);
        EXPECT_GE(env.seconds() - start, c.minSeconds);
        EXPECT_LE(env.seconds() - start, c.maxSeconds);
        EXPECT_TRUE(session.ResetTimer.isActive());
        EXPECT_EQ(env.shells.last()->lines.size(), c.typed);
        EXPECT_TRUE(env.shells.last()->closed);
    }

    // An administrator whose login shell su would not replace by sh: nothing is started.
    const auto shells = env.shells.size();
    session.loginAs(QStringLiteral("rita"), QStringLiteral("pw"));
    EXPECT_FALSE(session.DoSudo(QStringLiteral("/bin/true"), 0));
    EXPECT_EQ(session.SudoResult,
              QStringLiteral("Error:  This administrator's login shell is not listed in /etc/shells."));
    EXPECT_EQ(env.shells.size(), shells);
}

TEST_F(Session, SilenceInTheCommandPhase) {
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    // Output every 4 seconds keeps a 5-second limit from running out.
    script.output = {{4, "a\n"}, {4, "b\n"}, {4, "c\n"}, {4, "d\n"}};
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/bin/x"), 5));
    EXPECT_EQ(session.SudoResult, QStringLiteral("a\nb\nc\nd\n"));
    EXPECT_EQ(session.TalkToMe, QStringLiteral("d\n"));

    // Then silence: given up after more than 5 and at most 6 seconds.
    script.endsAfterOutput = false;
    const qint64 start = env.seconds();
    EXPECT_FALSE(session.DoSudo(QStringLiteral("/bin/x"), 5));
    EXPECT_EQ(session.SudoResult, QStringLiteral("Error:  Shell timed out."));
    EXPECT_TRUE(session.TalkToMe.isEmpty());
    const qint64 silent = env.seconds() - start - 16;
    EXPECT_GE(silent, 5);
    EXPECT_LE(silent, 7);

    // Without a limit a long silence is waited out.
    script = {};
    script.output = {{600, "late\n"}};
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/bin/x"), 0));
    EXPECT_TRUE(session.SudoResult.endsWith(QStringLiteral("late\n")));
}

TEST_F(Session, CommandEndsOnlyOnItsRealEnd) {
    struct Case {
        const char* what;
        std::function<void(ScriptedSu::Script&)> setUp;
        qint64 timeout;
        bool result;
        int status;
        QString text;
    };
    const QList<Case> cases = {
        // A shell's error lines are output like any other; the command goes on.
        {"sh: lines, then more output",
         [](auto& s) {
             s.output = {{0.1, "sh: 1: nosuch: not found\n"}, {2, "after\n"}};
             s.exitCode = 127;
         },
         0, true, 127, "sh: 1: nosuch: not found\nafter\n"},
        {"sh: line, then silence",
         [](auto& s) {
             s.output = {{0.1, "sh: x\n"}};
             s.endsAfterOutput = false;
         },
         3, false, -1, "Error:  Shell timed out."},
        // The shells ended from outside before the root side could report.
        {"no closing report",
         [](auto& s) {
             s.output = {{0.1, "half\n"}};
             s.reportsEnd = false;
         },
         0, false, -1, "half\n"},
        {"a failing command ran to its end",
         [](auto& s) {
             s.output = {{0.1, "cp: denied\n"}};
             s.exitCode = 1;
         },
         0, true, 1, "cp: denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script = {};
        c.setUp(script);
        session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
        EXPECT_EQ(session.DoSudo(QStringLiteral("/bin/x"), c.timeout), c.result);
        EXPECT_EQ(session.SudoStatus, c.status);
        EXPECT_EQ(session.SudoResult, c.text);
        EXPECT_TRUE(env.shells.last()->closed);
    }
}

TEST_F(Session, APromptDuringTheCommandNeverGetsThePassword) {
    // With sudo's use_pty the terminal's echo is off for the whole command, so a prompt
    // the command prints looks just like sudo's; even one with this run's own prompt text.
    for (const bool ours : {false, true}) {
        SCOPED_TRACE(ours ? "the run's own prompt" : "Password:");
        script = {};
        script.output = {{1, "one\n"}, {2, "two\n"}};
        script.onCommandWait = [ours](ScriptedSu& su, int cycle) {
            if (cycle == 15) su.promptInOutput(ours ? su.sudoPrompt() : QByteArray("Password:"));
        };
        session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
        EXPECT_TRUE(session.DoSudo(QStringLiteral("/bin/x"), 0));
        EXPECT_EQ(env.shells.last()->lines, (QList<QByteArray>{"pw", "pw"}));  // su's prompt, sudo's prompt
        EXPECT_FALSE(env.shells.last()->typedAfterStart);
        EXPECT_TRUE(session.SudoResult.contains(QStringLiteral("Password:")));
        EXPECT_TRUE(session.SudoResult.endsWith(QStringLiteral("two\n")));
    }
}

TEST_F(Session, SudoPromptIsFreshForEachCommandAndAnsweredOnce) {
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    ASSERT_TRUE(session.DoSudo(QStringLiteral("/bin/x"), 0));
    ASSERT_TRUE(session.DoSudo(QStringLiteral("/bin/x"), 0));
    const QRegularExpression prompt(QStringLiteral(" -p '(\\[zolvar [0-9a-f]{32}\\] Password:)' -- "));
    const auto first = prompt.match(env.shells[0]->commandLine());
    const auto second = prompt.match(env.shells[1]->commandLine());
    ASSERT_TRUE(first.hasMatch());
    ASSERT_TRUE(second.hasMatch());
    EXPECT_NE(first.captured(1), second.captured(1));
}

TEST_F(Session, AbandonedCommandIsEndedBeforeTheNextOneStarts) {
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    ScriptedSu* running = nullptr;
    script.output = {{0.1, "up\n"}};
    script.endsAfterOutput = false;
    script.onCommandWait = [&](ScriptedSu& su, int) { running = &su; };

    // It ignores the hang-up for three seconds: the time-out waits for its real end.
    script.lingerWaits = 30;
    qint64 start = env.seconds();
    EXPECT_FALSE(session.DoSudo(QStringLiteral("/bin/x"), 2));
    EXPECT_EQ(session.SudoResult, QStringLiteral("Error:  Shell timed out."));
    EXPECT_GE(env.seconds() - start, 5);
    EXPECT_FALSE(session.Busy());

    // It outlives the wait: the session stays busy, and the next command is refused
    // without starting anything, until it has ended.
    script.lingerWaits = -1;
    start = env.seconds();
    EXPECT_FALSE(session.DoSudo(QStringLiteral("/bin/x"), 2));
    EXPECT_LE(env.seconds() - start, 15);
    EXPECT_TRUE(session.Busy());
    const auto shells = env.shells.size();
    EXPECT_FALSE(session.DoSudo(QStringLiteral("/bin/y"), 0));
    EXPECT_EQ(session.SudoResult, QStringLiteral("Error:  A root command is already running."));
    EXPECT_EQ(env.shells.size(), shells);
    ASSERT_NE(running, nullptr);
    running->endGroup();
    EXPECT_FALSE(session.Busy());
    script = {};
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/bin/y"), 0));
}

TEST_F(Session, NegativeTimeOutEndsAtOnceWithoutRunningAnything) {
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    EXPECT_FALSE(session.DoSudo(QStringLiteral("/bin/x"), -1));
    EXPECT_EQ(session.SudoResult, QStringLiteral("Error:  Shell timed out."));
    EXPECT_TRUE(env.shells.isEmpty());
    EXPECT_TRUE(session.ResetTimer.isActive());
}

TEST_F(Session, CancelAndAbortEndTheCommand) {
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    script.endsAfterOutput = false;
    script.onCommandWait = [this](ScriptedSu&, int cycle) {
        if (cycle == 20) session.cancel = true;
    };
    EXPECT_FALSE(session.DoSudo(QStringLiteral("/bin/x"), 0));
    EXPECT_EQ(session.SudoResult, QStringLiteral("Error:  Shell timed out."));
    EXPECT_TRUE(env.shells.last()->closed);

    session.cancel = false;
    script.onCommandWait = [this](ScriptedSu&, int cycle) {
        if (cycle == 20) session.AbortFlag = true;
    };
    EXPECT_FALSE(session.DoSudo(QStringLiteral("/bin/x"), 0));
    EXPECT_EQ(session.SudoResult, QStringLiteral("Error:  Process aborted."));
    EXPECT_FALSE(session.AbortFlag);
}

TEST_F(Session, NoSecondRootCommandWhileOneRuns) {
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    bool second = true;
    QString secondResult;
    script.output = {{1, "first\n"}};
    script.onCommandWait = [&](ScriptedSu&, int cycle) {
        if (cycle != 3) return;
        second = session.DoSudo(QStringLiteral("/bin/y"), 0);
        secondResult = session.SudoResult;
    };
    EXPECT_TRUE(session.DoSudo(QStringLiteral("/bin/x"), 0));
    EXPECT_FALSE(second);
    EXPECT_EQ(secondResult, QStringLiteral("Error:  A root command is already running."));
    EXPECT_EQ(env.shells.size(), 1);
    EXPECT_TRUE(session.SudoResult.contains(QStringLiteral("first")));
}

TEST_F(Session, NoSessionAndTheLoginCancelledRunsNothing) {
    EXPECT_FALSE(session.DoSudo(QStringLiteral("/bin/x"), 0));
    EXPECT_EQ(session.logins, 1);
    EXPECT_TRUE(env.shells.isEmpty());
    EXPECT_TRUE(session.SudoResult.isEmpty());
    EXPECT_EQ(session.DetailsCommand, QStringLiteral("/bin/x"));
    EXPECT_FALSE(session.ResetTimer.isActive());
}

TEST_F(Session, GetSudoResult) {
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("a\nexit\nb"), QStringLiteral("a\n")},
        {QStringLiteral("\nexit\n"), QStringLiteral("Done")},
        {QStringLiteral("x\r\ny\r"), QStringLiteral("x\n\ny\n")},
        {QStringLiteral("p\rexit\rq\nexit\nr"), QStringLiteral("q\n")},
    };
    for (const auto& [stored, shown] : cases) {
        session.SudoResult = stored;
        EXPECT_EQ(session.GetSudoResult(), shown);
    }

    // A command that ran to its end without output is "Done"; one with output, or an
    // error, shows as it is.
    session.loginAs(QStringLiteral("alice"), QStringLiteral("pw"));
    ASSERT_TRUE(session.DoSudo(QStringLiteral("/bin/true"), 0));
    EXPECT_EQ(session.GetSudoResult(), QStringLiteral("Done"));
    script.output = {{0.1, "x\n"}};
    ASSERT_TRUE(session.DoSudo(QStringLiteral("/bin/x"), 0));
    EXPECT_EQ(session.GetSudoResult(), QStringLiteral("x\n"));
    script = {};
    script.reportsEnd = false;
    EXPECT_FALSE(session.DoSudo(QStringLiteral("/bin/x"), 0));
    EXPECT_TRUE(session.GetSudoResult().isEmpty());
}

TEST_F(Session, AppPasswordCheckGivesSudoThePasswordOnStandardInput) {
    // sudo -K, then sudo -S -k -p Password: -- id -u, reading the password from stdin.
    const QString log = env.profile().preferencesFolder + QStringLiteral("/sudo.log");
    QDir().mkpath(env.profile().preferencesFolder);
    env.setTool(QStringLiteral("sudo"),
                QStringLiteral("echo \"args: $*\" >> '%1'; [ \"$1\" = -K ] && exit 0; IFS= read -r pw; "
                               "[ \"$pw\" = \"right 'pw' \\\\ \\$x\" ] || exit 1; exec \"$6\" \"$7\"")
                    .arg(log));
    env.apply();
    const QString right = QStringLiteral("right 'pw' \\ $x");
    if (geteuid() == 0) {
        // Root's sudo would check nothing: no answer is trusted, nothing is run.
        EXPECT_FALSE(AppAuthorize::ValidatePassword(right));
        EXPECT_FALSE(QFile::exists(log));
        return;
    }
    EXPECT_TRUE(AppAuthorize::ValidatePassword(right));
    EXPECT_FALSE(AppAuthorize::ValidatePassword(QStringLiteral("wrong")));
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString calls = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(calls.startsWith(QStringLiteral("args: -K\nargs: -S -k -p Password: -- ")));
    EXPECT_FALSE(calls.contains(QStringLiteral("right")));
}

// ---- names ----

TEST_F(Session, ShortNameLookup) {
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("alice"), QStringLiteral("alice")},
        {QStringLiteral("Alice Admin"), QStringLiteral("alice")},
        {QStringLiteral("root"), QStringLiteral("root")},
        {QStringLiteral("Nobody Known"), QStringLiteral("Nobody\\ Known")},
        {QString(), QString()},
    };
    for (const auto& [typed, name] : cases) EXPECT_EQ(session.lGetShortname(typed), name) << typed.toStdString();
}

TEST_F(Session, PrefillProposesTheRealNameOfAnAdministrator) {
    struct Case {
        const char* who;
        const char* groups;
        std::optional<QString> name;
    };
    const QList<Case> cases = {
        {"alice", "alice users sudo", QStringLiteral("Alice Admin")},
        {"zoe", "zoe sudo", QStringLiteral("zoe")},  // an accented real name: the account name
        {"bob", "bob sudo", QStringLiteral("bob")},  // no real name: the account name
        {"alice", "alice sudoers users", std::nullopt},
    };
    for (const Case& c : cases) {
        qputenv("WHOAMI", c.who);
        qputenv("ID_GROUPS", c.groups);
        EXPECT_EQ(session.PrefillName(), c.name) << c.who << " " << c.groups;
    }
    qunsetenv("WHOAMI");
    qunsetenv("ID_GROUPS");
}

TEST(SessionText, InternationalCharacterFolding) {
    const QList<std::pair<const char*, const char*>> cases = {
        {"plain Name", "plain Name"},
        {"", ""},
        {"Crème brûlée", "Creme brulee"},
        {"Ærø", "AEro"},
        {"żółw", "zolw"},
        {"ŊA", "NJA"},
        {"ŋa", "na"},
        {"ßÞþÐðſ", "ßÞþÐðſ"},
        {"Ελλάδα Россия", "Ελλάδα Россия"},
        {"e\xcc\x81", "e\xcc\x81"},
        {"ÉéȘțƒĳ", "EeStfij"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(AdminSession::RemoveInternationalCharacters(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(SessionText, MetaCharacterEscaping) {
    const QList<std::pair<QString, QString>> cases = {
        {QStringLiteral("plain"), QStringLiteral("plain")},
        {QStringLiteral("a b"), QStringLiteral("a\\ b")},
        {QStringLiteral("\\\""), QStringLiteral("\\\\\\\"")},
        {QStringLiteral("a\nb\r\n\t"), QStringLiteral("a\\nb\\r\\n\\t")},
        {QStringLiteral("$'<>(){}[];|?`#&"), QStringLiteral("\\$\\'\\<\\>\\(\\)\\{\\}\\[\\]\\;\\|\\?\\`\\#\\&")},
        {QStringLiteral("*~!=%") + QChar(0x2019), QStringLiteral("*~!=%") + QChar(0x2019)},
        {QStringLiteral("a\\ b"), QStringLiteral("a\\\\\\ b")},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(AdminSession::EscapeMetaCharacters(in), out);
}

TEST(SessionText, PlainAccountNames) {
    for (const char* ok : {"alice", "zolvar-admin", "a.b_c", "_svc", "host$", "Bob2"})
        EXPECT_TRUE(AdminSession::IsPlainAccountName(QString::fromUtf8(ok))) << ok;
    for (const char* bad : {"", "-alice", "a b", "a'b", "a\"b", "a\\b", "a$b", "$", "zoë", "a/b", "a\nb", "alice\n",
                            "alice\r\n", "*", "abcdefghijklmnopqrstuvwxyz0123456789"})
        EXPECT_FALSE(AdminSession::IsPlainAccountName(QString::fromUtf8(bad))) << bad;
}

}  // namespace
