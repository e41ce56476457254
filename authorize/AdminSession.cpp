#include "authorize/AdminSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <exception>
#include <limits>
#include <unistd.h>

#include "authorize/AppAuthorize.h"
#include "core/LibraryModule.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "platform/Terminal.h"

using LibraryModule::CR;
using LibraryModule::LF;
using LibraryModule::ShellQuote;

namespace {

// Seconds su may take, in all, to let us in (or to refuse), and sudo to check the
// password, when the command has no time-out of its own; the password check's window.
constexpr qint64 kSuSilence = 30;
// Seconds an abandoned root command is waited for: the guard notices su's end at once and
// ends by force what ignores the polite signal three seconds later.
constexpr qint64 kEndGrace = 10;
const QString kPrompt = QStringLiteral("Password:");

// The root side of a command, run by sudo as sh -c SCRIPT zolvar COMMAND SU TOKEN PERL GUARD
// SH, every program by its full path. It prints the start marker before anything of the
// command runs (nothing is typed after it), has the guard below run the command with no input
// and no terminal to read, and reports the command's exit status. Nothing else is started:
// each process costs about as much as the command itself on a loaded machine.
const QString kRootScript = QStringLiteral(
    "printf 'zolvar-start-%s\n' \"$3\"\n"
    "\"$4\" -e \"$5\" -- \"$1\" \"$2\" \"$3\" \"$6\" </dev/null\n"
    "s=$?\n"
    "printf 'zolvar-end-%s %s\n' \"$3\" \"$s\"\n"
    "exit \"$s\"\n");

// The guard, run by perl as root with the command, su's process id, the token and sh. It
// leaves the root side's process group, which sudo may end as it ends, and ignores the
// signals that end the root side. It starts the command's shell in a session and process
// group of its own, with the default handling of the signals a caller may have ignored and
// nothing blocked, so that the command's own traps take; that shell first says which group
// it is. The guard looks at su only once that shell runs (it waits on a pipe whose ends close
// as the child starts the shell: perl marks every descriptor above 2 so, and 0 to 2 are always
// open here): su may have gone already (the program ended while sudo checked the password), and
// a signal sent before would find no group yet, or a child that still ignores it. Once su is
// gone (the terminal was hung up or the program ended) while the command runs, the guard ends
// that group, politely and three seconds later by force: a command that ignores the hang-up
// does not outlive its session. The command's first process is the guard's child and is
// reaped only once the guard is done with its group, so that the group's id cannot pass to
// another process meanwhile: no signal ever reaches a group that is not the command's, and
// none is sent once nothing of it is left. The guard's exit status is the command's, as sh
// gives it. su is watched through a process descriptor where the kernel has them (434 is
// pidfd_open, see the watch below), and otherwise by its process id, which taken by another
// process only delays the guard's end; the command's first process through one too, readable
// once it has ended but not reaped, or else its state in /proc.
const char* const kGuard =
    "use strict; use POSIX ();"
    "my ($cmd, $su, $tok, $sh) = @ARGV; $su += 0;"
    "$SIG{$_} = 'IGNORE' for qw(HUP INT QUIT TERM PIPE);"
    "POSIX::setsid();"
    "pipe(my $rd, my $wr) or exit 126;"
    "my $c = fork; defined $c or exit 126;"
    "if (!$c) { POSIX::setsid(); $SIG{$_} = 'DEFAULT' for qw(HUP INT QUIT TERM PIPE);"
    " POSIX::sigprocmask(POSIX::SIG_SETMASK(), POSIX::SigSet->new);"
    " syswrite(STDOUT, \"zolvar-group-$tok $$\\n\"); exec { $sh } $sh, '-c', $cmd; POSIX::_exit(127) }"
    "close $wr; sysread($rd, my $x, 1); close $rd;"
    "my $cf = syscall(434, $c, 0); my $sf = syscall(434, $su, 0);"
    // A process's state letter and process group, from /proc; nothing once it has gone.
    "sub st { open(my $f, '<', \"/proc/$_[0]/stat\") or return; my $l = <$f> // '';"
    " $l =~ /\\) (\\S) -?\\d+ (-?\\d+) / ? ($1, $2) : () }"
    "sub readable { my $r = ''; vec($r, $_[0], 1) = 1; select($r, undef, undef, 0) > 0 }"
    "sub ended { $cf >= 0 ? readable($cf) : (st($c))[0] eq 'Z' }"
    "sub sugone { $sf >= 0 ? readable($sf) : !kill(0, $su) }"
    // Whether a process of the command's group still runs.
    "sub members { opendir(my $d, '/proc') or return 1;"
    " for (readdir $d) { next unless /^\\d+$/; my ($s, $g) = st($_); return 1 if defined $g && $g == $c && $s !~ /[ZX]/ }"
    " 0 }"
    "until (ended() || sugone()) { my $r = ''; vec($r, $_, 1) = 1 for grep { $_ >= 0 } $cf, $sf;"
    " select($r, undef, undef, $cf >= 0 ? 1 : 0.05) }"
    "if (sugone() && members()) { kill -15, $c;"
    " for (1 .. 30) { members() or last; select(undef, undef, undef, 0.1) }"
    " kill -9, $c if members() }"
    "waitpid($c, 0); exit($? & 127 ? 128 + ($? & 127) : $? >> 8);";

// The watch on the terminal su and sudo run on, run by perl as the administrator with the
// process id of su's shell, which then becomes sudo; it starts with the hang-up and the
// polite signals ignored, so that a hang-up as it starts does not end it. Once the terminal
// is hung up (the program ended, or closed it) while sudo is still there, sudo is told to
// end, and two seconds later made to: until the root side starts and its own guard with it,
// nothing else ends them. su ignores the hang-up while it waits for sudo, and sudo may already hold the
// password; it passes the signal on to the root side when that has started. The watch
// signals sudo through a process descriptor, opened while sudo is known to be its parent,
// so that no process that takes sudo's id later is ever signalled; it ends with sudo. Where
// su's shell has no terminal to begin with, there is none to watch: the shell looks before it
// starts the watch, so that a hang-up before the watch has started is not taken for that.
// (434 and 424 are pidfd_open and pidfd_send_signal, numbered alike on every architecture
// Debian builds but alpha; without them, a kernel before 5.3, sudo is signalled only while
// it is still the watch's parent.)
const char* const kSudoWatch =
    "use strict; use Fcntl;"
    "my $p = 0 + $ARGV[0];"
    "my $fd = syscall(434, $p, 0);"
    "getppid() == $p or exit 0;"
    "sub tty { sysopen(my $t, '/dev/tty', O_RDONLY | O_NOCTTY | O_NONBLOCK) }"
    "sub gone { if ($fd < 0) { select(undef, undef, undef, $_[0]); return getppid() != $p }"
    " my $r = ''; vec($r, $fd, 1) = 1; select($r, undef, undef, $_[0]) > 0 }"
    "sub signal { $fd < 0 ? getppid() == $p && kill($_[0], $p) : syscall(424, $fd, $_[0], 0, 0) }"
    "until (gone(1)) { next if tty(); signal(15); gone(2) or signal(9); last }";

qint64 seconds() { return platform::ticks() / 60; }

// A fresh token per root command: no command can guess the sudo prompt or the markers.
QString randomToken() {
    QString t;
    for (int i = 0; i < 4; ++i)
        t += QString::number(QRandomGenerator::system()->generate(), 16).rightJustified(8, u'0');
    return t;
}

// Where prompt stands when the output after from ends with it, on a line of its own
// (blanks after it aside); -1 when it does not. "OTP Password:" is not "Password:", and
// a prompt with anything after it has been answered by someone else or was never one.
qsizetype promptAt(const QString& text, qsizetype from, const QString& prompt) {
    from = std::min(from, text.size());
    qsizetype end = text.size();
    while (end > from && text.at(end - 1).isSpace()) --end;
    const qsizetype start = end - prompt.size();
    if (start < from || QStringView(text).mid(start, prompt.size()) != prompt) return -1;
    if (start > 0 && text.at(start - 1) != QLatin1Char('\n')) return -1;
    return start;
}

// What su or sudo asks instead of prompt: the last line of the output after from, when it
// can no longer become the prompt (it is not the start of it) and it is a question (the
// terminal's echo is off: a secret is being read; or, echo on, nothing more came for a
// while). Empty when it may still be the prompt or asks nothing.
QString questionAt(const QString& text, qsizetype from, const QString& prompt, bool asking) {
    if (!asking) return QString();
    from = std::min(from, text.size());
    const QStringView said = QStringView(text).mid(from);
    const qsizetype lineStart = said.lastIndexOf(QLatin1Char('\n')) + 1;
    const QStringView line = said.mid(lineStart).trimmed();
    if (line.isEmpty() || prompt.startsWith(line)) return QString();
    // A prompt that is ours after all, with blanks after it, is left to promptAt.
    if (line == prompt) return QString();
    return line.toString();
}

// What the user is told when su or sudo asked something else than the password.
QString askedInstead(const QString& asker, const QString& question) {
    return QStringLiteral("%1 asked \"%2\" instead of the password. Zolvar answers only the password prompt.")
        .arg(asker, question);
}

bool toolMissing(const QString& path) { return !QFileInfo(path).isExecutable(); }

// Whether some line of text begins with start.
bool hasLineStarting(const QString& text, const QString& start) {
    qsizetype from = 0;
    for (;;) {
        if (text.mid(from, start.size()) == start) return true;
        from = text.indexOf(QLatin1Char('\n'), from);
        if (from < 0) return false;
        ++from;
    }
}

// Run as root, su asks no password; su is then started as an unprivileged account so
// that it does.
QString suRunsAs() { return geteuid() == 0 ? platform::profile().unprivilegedAccount : QString(); }

// su's arguments to run line for user through sh, whatever the user's login shell: the
// line is written for sh and means something else to fish or tcsh. option is -c or
// --session-command.
QStringList suArgs(const QString& user, const QString& option, const QString& line) {
    return {QStringLiteral("-s"), platform::profile().tools.sh, user, option, line};
}

// su takes -s only for a user whose login shell is listed in /etc/shells; for any other
// it warns with this, once the password has passed, and runs that login shell instead.
const QString kRestrictedShell = QStringLiteral("su: using restricted shell");
const QString kShellNotListed = QStringLiteral("This administrator's login shell is not listed in /etc/shells.");

// What su and sudo said in a conversation that went wrong, in their words: without our
// own lines and prompts (answered prompts are already out of text).
QString saidBySuOrSudo(QString text, const QStringList& ours) {
    for (const QString& s : ours) text.remove(s);
    text = text.trimmed();
    return text.isEmpty() ? text : text + LF();
}

// Whether su will run sh for user: the user's login shell (sh when none is given) is
// listed in /etc/shells, by su's own rule. An account unknown here is left to su, which
// refuses it.
bool loginShellListed(const QString& user) {
    const auto r = platform::runShell(platform::profile().tools.getent, {QStringLiteral("passwd"), user});
    const QStringList f = QString::fromUtf8(r.output).section(QLatin1Char('\n'), 0, 0).split(QLatin1Char(':'));
    if (r.exitCode != 0 || f.size() < 7 || f[0] != user) return true;
    const QByteArray shell = f[6].isEmpty() ? QByteArrayLiteral("/bin/sh") : f[6].toLocal8Bit();
    bool listed = false;
    setusershell();
    while (const char* s = getusershell())
        if (shell == s) listed = true;
    endusershell();
    return listed;
}

QStringList lines(const QByteArray& output) {
    return QString::fromUtf8(output).split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
}

// The account database (getent passwd): name and real name (first field of the GECOS).
struct Account {
    QString name, realName;
};
QList<Account> accounts(const QStringList& keys = {}) {
    QList<Account> list;
    const auto r = platform::runShell(platform::profile().tools.getent, QStringList{QStringLiteral("passwd")} + keys);
    for (const QString& line : lines(r.output)) {
        const QStringList f = line.split(QLatin1Char(':'));
        if (f.size() < 5 || f[0].isEmpty()) continue;
        list.append({f[0], f[4].section(QLatin1Char(','), 0, 0)});
    }
    return list;
}

bool inAdminGroup(const QStringList& idArgs) {
    const auto r = platform::runShell(platform::profile().tools.id, idArgs);
    if (r.exitCode != 0) return false;
    return QString::fromUtf8(r.output)
        .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
        .contains(platform::profile().adminGroup);
}

}  // namespace

AdminSession::AdminSession() {
    ResetTimer.setSingleShot(true);
    ResetTimer.setInterval(1000);
    QObject::connect(&ResetTimer, &QTimer::timeout, &ResetTimer, [this] {
        try {
            DeAuthorize();
        } catch (const std::exception&) {
            // The session has ended all the same; nobody is waiting for an answer.
        }
    });
}

AdminSession::~AdminSession() { wipePassword(); }

void AdminSession::wipePassword() {
    Password.fill(QLatin1Char('\0'));
    Password.clear();
}

// ---- session state ----

bool AdminSession::DoLogin(const QString& user, const QString& password, bool showLogin) {
    DeAuthorize();
    RawData.clear();
    DetailsCommand = platform::profile().tools.sh;
    if (ValidatePassword(user, password) == 0) {
        Ready = true;
        wipePassword();
        Password = password;
        LoginName = user;
        SetResetTimer();
    } else {
        Ready = false;
        if (showLogin) GetLogin();
    }
    return Ready;
}

void AdminSession::SetTimeOut(qint64 secs) {
    ResetTimer.stop();
    PasswordTimeout = secs * 1000;
    SetResetTimer();
}

void AdminSession::SetResetTimer() {
    MyPID.clear();
    if (PasswordTimeout <= 0) {
        ResetTimer.stop();
        return;
    }
    ResetTimer.setSingleShot(true);
    ResetTimer.start(static_cast<int>(qMin<qint64>(PasswordTimeout, std::numeric_limits<int>::max())));
}

void AdminSession::DeAuthorize() {
    // A log-out never fails open: the session ends even when su cannot be run, and the
    // failure is passed on afterwards.
    std::exception_ptr failure;
    try {
        dropSudoCredentials();
    } catch (...) {
        failure = std::current_exception();
    }
    wipePassword();
    LoginName = QStringLiteral("*");
    Password = QStringLiteral("*");
    Ready = false;
    ClearLoginFields();
    SudoResult.clear();
    doneResult_ = false;
    ResetTimer.stop();
    MyPID.clear();
    if (failure) std::rethrow_exception(failure);
}

void AdminSession::dropSudoCredentials() {
    // sudo keeps the administrator's credentials for a while; drop them. Only a session
    // that passed the check has any, and only a plain name goes to su.
    const auto& tools = platform::profile().tools;
    if (!Ready || !IsPlainAccountName(LoginName) || toolMissing(tools.su) || !shellChecked(LoginName)) return;
    auto term = platform::newTerminal();
    QStringDecoder decode(QStringDecoder::Utf8);
    term->start(tools.su, suArgs(LoginName, QStringLiteral("-c"), ShellQuote(tools.sudo) + QStringLiteral(" -k")),
                suRunsAs());
    QString text;
    converse(*term, decode, text, 0, {kPrompt, -1, QString(), kSuSilence}, Password);
    term->close();
}

bool AdminSession::SetSudo() { return SetSudo(DetailsCommand); }

bool AdminSession::SetSudo(const QString& command) {
    DetailsCommand = command;
    if (!Ready) GetLogin();
    return Ready;
}

bool AdminSession::CanLogin(const QString& user, const QString& password) {
    return ValidatePassword(user, password) == 0;
}

QString AdminSession::GetSudoResult() const {
    if (doneResult_ && SudoResult.isEmpty()) return QStringLiteral("Done");
    QString r = SudoResult;
    r.replace(CR(), LF());
    const QString sep = QStringLiteral("exit") + LF();
    const QStringList fields = r.split(sep);
    if (fields.size() <= 1) return r;
    const QString& field = fields.at(fields.size() - 2);
    if (field == CR() || field == LF()) return QStringLiteral("Done");
    return field;
}

void AdminSession::EndRootCommandShell() {
    if (inProgress_) inProgress_->terminate();
}

bool AdminSession::Busy() const {
    if (busy_) return true;
    if (!lingering_) return false;
    if (lingering_->groupAlive(lingeringGroup_)) return true;
    lingering_.reset();
    return false;
}

void AdminSession::AppendRawData(const QString& text) {
    if (!Debugmode) return;
    QString t = text;
    // The transcript never holds a password.
    for (const QString& secret : {Password, secretInUse_})
        if (secret.size() > 1) t.replace(secret, QStringLiteral("*****"));
    RawData += t;
}

// ---- the shell conversation ----

QString AdminSession::nextChunk(platform::Terminal& t, QStringDecoder& decode, bool promptWaiting) {
    QCoreApplication::processEvents();
    QByteArray chunk = t.read();
    if (chunk.isEmpty()) {
        // A prompt whose echo is not yet off is re-checked at once; otherwise wait for
        // output, the child's end, or the next look at the event loop.
        t.waitForOutput(promptWaiting ? 1 : 20);
        chunk = t.read();
    }
    return decode(chunk);  // a letter split between two reads comes out whole
}

AdminSession::Heard AdminSession::converse(platform::Terminal& t, QStringDecoder& decode, QString& text, qsizetype from,
                                           const Talk& talk, const QString& secret) {
    Heard heard;
    qsizetype answeredUpTo = from;
    // The whole stretch is bounded: output trickling in does not keep it going.
    const qint64 deadline = seconds() + talk.limit;
    const auto arrived = [&] {
        if (!talk.until.isEmpty()) heard.reached = text.indexOf(talk.until, from);
        return heard.reached >= 0;
    };
    // A question asked with echo on is only taken as one once nothing more has come for
    // this long: output on its way may still end its line.
    constexpr qint64 kQuietForQuestion = 3;
    qint64 lastOutput = seconds();
    while (t.running() && !arrived()) {
        if (seconds() > deadline) {
            heard.timedOut = true;
            break;
        }
        const bool prompted = promptAt(text, answeredUpTo, talk.prompt) >= 0;
        const QString chunk = nextChunk(t, decode, prompted);
        text += chunk;
        AppendRawData(chunk);
        if (!chunk.isEmpty()) lastOutput = seconds();
        // What comes after `until` belongs to the next stretch.
        if (arrived()) break;
        // A question that is not the prompt (a one-time password, a token, a prompt in
        // another language) is never answered; waiting on would only run out the time.
        if (chunk.isEmpty() || t.echoOff()) {
            heard.question =
                questionAt(text, answeredUpTo, talk.prompt, t.echoOff() || seconds() - lastOutput >= kQuietForQuestion);
            if (!heard.question.isEmpty()) break;
        }
        // The password is typed only at the prompt, with the terminal's echo off, and
        // only as often as this stretch allows.
        const qsizetype prompt = promptAt(text, answeredUpTo, talk.prompt);
        if (prompt < 0 || !t.echoOff()) continue;
        if (talk.answers >= 0 && heard.answered >= talk.answers) {
            heard.askedAgain = true;
            break;
        }
        QByteArray typed = secret.toUtf8();
        t.writeLine(typed);
        typed.fill('\0');
        ++heard.answered;
        // An answered prompt is our side of the talk, not something su or sudo said.
        text.truncate(prompt);
        answeredUpTo = text.size();
    }
    if (heard.reached < 0 && !heard.askedAgain && heard.question.isEmpty()) {
        // What su said as it ended, however late it came.
        const QString last = decode(t.read());
        text += last;
        AppendRawData(last);
        arrived();
    }
    if (heard.reached >= 0) heard.timedOut = false;
    return heard;
}

bool AdminSession::DoSudo(const QString& command, qint64 timeoutSeconds) {
    return runRoot(command, timeoutSeconds, 3000);
}

bool AdminSession::DoFastSudo(const QString& command, qint64 timeoutSeconds, qint64 speed) {
    speed = std::clamp<qint64>(speed, -20, 20);
    return runRoot(command, timeoutSeconds, 20000 + 1000 * speed);
}

bool AdminSession::runRoot(const QString& command, qint64 timeout, qint64 refreshEvery) {
    // Waits yield to the event loop, so a timer or a menu command could try to start a
    // second root command meanwhile, or while an abandoned one is still ending; it is
    // refused.
    if (Busy()) {
        SudoResult = QStringLiteral("Error:  A root command is already running.");
        return false;
    }
    busy_ = true;
    struct Unbusy {
        bool& b;
        ~Unbusy() { b = false; }
    } unbusy{busy_};

    ResetTimer.stop();
    AppEventTimer = 0;
    AbortFlag = false;
    DetailsCommand = command;
    if (!Ready) {
        GetLogin();
        if (!Ready) return false;
    }
    ResetTimer.stop();
    SudoStatus = -1;
    doneResult_ = false;
    const auto& tools = platform::profile().tools;
    if (!IsPlainAccountName(LoginName) || toolMissing(tools.su)) {
        SudoResult = QStringLiteral("Error:  Authentication Failed.");
        SetResetTimer();
        return false;
    }
    if (!shellChecked(LoginName)) {
        SudoResult = QStringLiteral("Error:  ") + kShellNotListed;
        SetResetTimer();
        return false;
    }
    if (timeout < 0) {
        // A time-out already past: nothing is started.
        SudoResult = QStringLiteral("Error:  Shell timed out.");
        SetResetTimer();
        return false;
    }

    auto term = platform::newTerminal();
    QStringDecoder decode(QStringDecoder::Utf8);
    AppendRawData(QStringLiteral("Trying User:  ") + LoginName + CR());
    AppendRawData(QStringLiteral("Trying Command:  ") + command + CR());

    // su runs one line in the administrator's shell: the watch above, a marker that tells
    // su has let us in, then sudo, with a prompt of this run's own, running the root side with the
    // command and su's process id. Every program is named by its full path: nothing there is
    // looked up in a search path. Every word is quoted for that shell, and the command
    // reaches sh exactly as the caller wrote it. Nothing of it is typed, so no line
    // editor or terminal key can change it.
    const QString token = randomToken();
    const QString suMarker = QStringLiteral("zolvar-su-") + token + LF();
    const QString sudoPrompt = QStringLiteral("[zolvar ") + token + QStringLiteral("] Password:");
    const QString startMarker = QStringLiteral("zolvar-start-") + token + LF();
    // sudo asks for the password each time (-k) and keeps no credential for the terminal's
    // session: nothing else started there as the administrator can use sudo without it.
    const QString line = QStringLiteral("if true </dev/tty; then (trap '' HUP INT TERM; exec ") +
                         ShellQuote(tools.perl) + QStringLiteral(" -e ") + ShellQuote(QLatin1String(kSudoWatch)) +
                         QStringLiteral(" \"$$\") </dev/null >/dev/null 2>&1 & fi 2>/dev/null; printf '%s\\n' ") +
                         ShellQuote(suMarker.chopped(1)) + QStringLiteral(" && exec ") + ShellQuote(tools.sudo) +
                         QStringLiteral(" -k -p ") + ShellQuote(sudoPrompt) + QStringLiteral(" -- ") +
                         ShellQuote(tools.sh) + QStringLiteral(" -c ") + ShellQuote(kRootScript) +
                         QStringLiteral(" zolvar ") + ShellQuote(command) + QStringLiteral(" \"$PPID\" ") + token +
                         QLatin1Char(' ') + ShellQuote(tools.perl) + QLatin1Char(' ') +
                         ShellQuote(QLatin1String(kGuard)) + QLatin1Char(' ') + ShellQuote(tools.sh);

    // The su login, then sudo's password check: each bounded as a whole, even when the
    // command itself may take for ever. su's password goes to su's prompt; sudo's to
    // sudo's own prompt, once; once the root side has started, nothing more is typed.
    const qint64 loginLimit = timeout > 0 ? timeout : kSuSilence;
    // --session-command rather than -c: -c would start the shell in a session of its own,
    // without our terminal, and sudo could not ask for the password.
    term->start(tools.su, suArgs(LoginName, QStringLiteral("--session-command"), line), suRunsAs());
    QString text;
    Heard heard = converse(*term, decode, text, 0, {kPrompt, -1, suMarker, loginLimit}, Password);
    // su ran the login shell after all (it changed since the check): whatever that made
    // of the line, it goes no further.
    if (text.contains(kRestrictedShell)) {
        heard.reached = -1;
        shellListedFor_.clear();
    }
    const char* asker = "su";
    if (heard.reached >= 0) {
        const qsizetype in = heard.reached + suMarker.size();
        heard = converse(*term, decode, text, in, {sudoPrompt, 1, startMarker, loginLimit}, Password);
        asker = "sudo";
    }
    if (!heard.question.isEmpty()) {
        SudoResult = QStringLiteral("Error:  ") + askedInstead(QLatin1String(asker), heard.question);
        term->close();
        SetResetTimer();
        return false;
    }
    if (heard.reached < 0) {
        // su or sudo refused (their message is in the output), ended, stayed silent, or
        // showed a prompt that is not ours.
        const bool refused =
            heard.askedAgain || text.contains(QStringLiteral("su:")) || text.contains(QStringLiteral("sudo:"));
        SudoResult = heard.timedOut && !refused ? QStringLiteral("Error:  Shell timed out.")
                                                : saidBySuOrSudo(text, {suMarker, sudoPrompt});
        term->close();
        SetResetTimer();
        return false;
    }

    // The command.
    MyPID = QString::number(term->pid());
    inProgress_ = term.get();
    QString out = text.mid(heard.reached + startMarker.size());
    out.replace(CR(), LF());
    const QRegularExpression groupLine(QStringLiteral("zolvar-group-") + token + QStringLiteral(" ([0-9]+)\n"));
    const QRegularExpression ownLines(QStringLiteral("zolvar-(group|end)-") + token + QStringLiteral(" [0-9]+\n"));
    qint64 group = -1;
    const auto takeGroup = [&] {
        if (group >= 0) return;
        const auto m = groupLine.match(out);
        if (!m.hasMatch()) return;
        group = m.captured(1).toLongLong();
        out.remove(m.capturedStart(), m.capturedLength());
    };
    takeGroup();
    qint64 deadline = seconds() + timeout;
    qint64 now = seconds();
    bool cancelled = false;
    // It ends when the root side has ended, and only then; or when abandoned.
    while (term->running() && !(timeout > 0 && now > deadline) && !cancelled && !AbortFlag) {
        ++AppEventTimer;
        QString chunk = nextChunk(*term, decode, false);
        chunk.replace(CR(), LF());
        out += chunk;
        AppendRawData(chunk);
        takeGroup();
        chunk.remove(ownLines);
        if (!chunk.isEmpty() && chunk != LF()) TalkToMe = chunk;
        if (!chunk.isEmpty()) deadline = seconds() + timeout;
        now = seconds();
        if (CommandPeriodDown()) cancelled = true;
        if (AppEventTimer > refreshEvery) {
            AuthorizeRefresh();
            AppEventTimer = 0;
        }
    }
    const bool abandoned = term->running();
    const QString last = decode(term->read());
    out += last;
    AppendRawData(last);
    takeGroup();

    const QString endMarker = QStringLiteral("zolvar-end-") + token + QLatin1Char(' ');
    const qsizetype end = out.lastIndexOf(endMarker);
    if (!abandoned && end >= 0) {
        SudoStatus = out.mid(end + endMarker.size()).section(LF(), 0, 0).toInt();
        out.truncate(end);
    }
    inProgress_ = nullptr;
    endRootCommand(std::move(term), group);

    bool ok = false;
    if (AbortFlag) {
        TalkToMe.clear();
        SudoResult = QStringLiteral("Error:  Process aborted.");
        AbortFlag = false;
    } else if (abandoned) {
        TalkToMe.clear();
        SudoResult = QStringLiteral("Error:  Shell timed out.");
    } else {
        // The root side ended; without its closing report the command did not run to
        // its end (the shells were ended from outside).
        SudoResult = out;
        ok = end >= 0;
        if (ok) lWritetoConsole(QStringLiteral("sudo ") + command);
        doneResult_ = ok && out.isEmpty();
    }
    SetResetTimer();
    return ok;
}

void AdminSession::endRootCommand(std::unique_ptr<platform::Terminal> t, qint64 group) {
    t->close();
    const qint64 until = seconds() + kEndGrace;
    while (t->groupAlive(group) && seconds() <= until) {
        QCoreApplication::processEvents();
        t->waitForGroupEnd(group, 100);
    }
    if (t->groupAlive(group)) {
        lingering_ = std::move(t);
        lingeringGroup_ = group;
    }
}

bool AdminSession::shellChecked(const QString& user) {
    // Looked up once per administrator: a root command starts no extra process for it.
    // Should the login shell change later, su says so, and the command goes no further.
    if (user == shellListedFor_) return true;
    if (!loginShellListed(user)) return false;
    shellListedFor_ = user;
    return true;
}

void AdminSession::AuthorizeRefresh() { AppAuthorize::AuthorizeRefresh(); }

// ---- the password check ----

qint64 AdminSession::ValidatePassword(const QString& user, const QString& password) {
    return checkPassword(user, password, false);
}

qint64 AdminSession::ValidatePasswordAgain(const QString& user, const QString& password) {
    return checkPassword(user, password, true);
}

qint64 AdminSession::checkPassword(const QString& user, const QString& password, bool lastTry) {
    const auto& tools = platform::profile().tools;
    if (toolMissing(tools.su) || toolMissing(tools.id)) return 5;
    // Only a plain account name reaches su or id; an empty name is no login at all.
    if (!IsPlainAccountName(user)) return 3;
    // su would run this account's own login shell, not sh: nothing of ours goes to it.
    if (!shellChecked(user)) return 6;

    AppendRawData(QStringLiteral("Trying User:  ") + user + CR());
    secretInUse_ = password;
    struct Forget {
        QString& s;
        ~Forget() {
            s.fill(QLatin1Char('\0'));
            s.clear();
        }
    } forget{secretInUse_};

    auto term = platform::newTerminal();
    QStringDecoder decode(QStringDecoder::Utf8);
    term->start(tools.su, suArgs(user, QStringLiteral("-c"), QStringLiteral("exit")), suRunsAs());
    QString text;
    const Heard heard = converse(*term, decode, text, 0, {kPrompt, -1, QString(), kSuSilence}, password);
    LastQuestion = heard.question;
    if (!heard.question.isEmpty()) {
        term->close();
        return 7;
    }
    if (heard.timedOut) {
        term->close();
        return lastTry ? 2 : ValidatePasswordAgain(user, password);
    }
    const int status = term->exitCode();
    term->close();
    // Accepted means: su asked, got the password, and ended well. An su that never asked
    // has checked nothing.
    if (text.contains(kRestrictedShell)) {
        shellListedFor_.clear();
        return 6;
    }
    if (hasLineStarting(text, QStringLiteral("su:")) || status != 0 || heard.answered == 0) return 3;

    return inAdminGroup({QStringLiteral("-nG"), QStringLiteral("--"), user}) ? 0 : 4;
}

QString AdminSession::BadPassMessage(qint64 code, const QString& question) {
    switch (code) {
    case 1: return QStringLiteral("Authentication Failed:  Could not open pipe.");
    case 2: return QStringLiteral("Authentication Failed:  Login timed out.");
    case 3: return QStringLiteral("Login incorrect.");
    case 4: return QStringLiteral("Authentication incorrect.");
    case 5:
        return QStringLiteral("Some Unix commands could not be found.  The BSD subsystem is not properly installed.");
    case 6: return QStringLiteral("Authentication Failed:  ") + kShellNotListed;
    case 7: return QStringLiteral("Authentication Failed:  ") + askedInstead(QStringLiteral("su"), question);
    default: return QString();
    }
}

void AdminSession::DoBadPass(qint64 code) {
    lWritetoConsole(QStringLiteral("Authentication Failed (") + QString::number(code) + QLatin1Char(')'));
    const QString message = BadPassMessage(code, LastQuestion);
    if (!message.isEmpty()) ShowMessage(message);
    doneResult_ = false;
    if (code == 5) {
        DeAuthorize();
        HideLogin();
    }
    SudoResult = QStringLiteral("Error:  Authentication Failed.");
}

// ---- names ----

bool AdminSession::IsPlainAccountName(const QString& name) {
    // Anchored to the whole text: "$" alone would let a final line feed through.
    static const QRegularExpression plain(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_][A-Za-z0-9_.-]{0,30}\\$?")));
    return plain.match(name).hasMatch();
}

QString AdminSession::lGetShortname(const QString& typed) {
    AppendRawData(QStringLiteral("NameField:  ") + typed + CR());
    // The account database: an account name, or the real name of an account.
    const QList<Account> all = accounts();
    for (const Account& a : all)
        if (a.name == typed) return a.name;
    for (const Account& a : all)
        if (!a.realName.isEmpty() && a.realName == typed) return a.name;
    // The folders beside the user's home folder.
    QDir homes(QDir::homePath());
    if (homes.cdUp()) {
        for (const QString& entry : homes.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            if (entry != QLatin1String("Shared") && entry == typed) return entry;
    }
    if (typed == QLatin1String("root")) return typed;
    return EscapeMetaCharacters(typed);
}

std::optional<QString> AdminSession::PrefillName() {
    const auto& tools = platform::profile().tools;
    if (!inAdminGroup({QStringLiteral("-nG")})) return std::nullopt;
    QString me = QString::fromUtf8(platform::runShell(tools.whoami, {}).output);
    me.remove(CR());
    me.remove(LF());
    QString name;
    if (IsPlainAccountName(me)) {
        const QList<Account> found = accounts({me});
        if (!found.isEmpty()) name = found.first().realName.trimmed();
    }
    name.remove(CR());
    name.remove(LF());
    // An account without a real name, or one with accented letters: the account name.
    if (name.isEmpty() || RemoveInternationalCharacters(name) != name) return me;
    return name;
}

QString AdminSession::lGetMyApplicationName() {
    QFile comm(QStringLiteral("/proc/self/comm"));
    if (comm.open(QIODevice::ReadOnly)) return QString::fromUtf8(comm.readAll()).trimmed();
    return QCoreApplication::instance() ? QCoreApplication::applicationName() : QString();
}

qint64 AdminSession::lGetMyApplicationPID() { return static_cast<qint64>(getpid()); }

QString AdminSession::EscapeMetaCharacters(const QString& text) {
    QString r = text;
    r.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    for (const char c : QByteArrayView("\"'$ <>(){}[];|?`#&"))
        r.replace(QLatin1Char(c), QStringLiteral("\\") + QLatin1Char(c));
    r.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    r.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    r.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    return r;
}
