#include "authorize/AdminSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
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

// Seconds the password check (and the su login of a root command without a time-out)
// waits for su to say something.
constexpr qint64 kSuSilence = 30;
const QString kPrompt = QStringLiteral("Password:");
// Printed by the administrator's shell once su has accepted the password: what follows
// is the root command's own output.
const QString kAcceptedMarker = QStringLiteral("zolvar-su-accepted-7f3c");

qint64 seconds() { return platform::ticks() / 60; }

// Whether the output after answeredUpTo ends with a password prompt.
bool promptShown(const QString& text, qsizetype answeredUpTo) {
    const QStringView fresh = QStringView(text).mid(std::min(answeredUpTo, text.size()));
    qsizetype end = fresh.size();
    while (end > 0 && fresh.at(end - 1).isSpace()) --end;
    return fresh.left(end).endsWith(kPrompt);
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
    return QString::fromUtf8(r.output).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)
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
    ResetTimer.stop();
    MyPID.clear();
    if (failure) std::rethrow_exception(failure);
}

void AdminSession::dropSudoCredentials() {
    // sudo keeps the administrator's credentials for a while; drop them. Only a session
    // that passed the check has any, and only a plain name goes to su.
    const auto& tools = platform::profile().tools;
    if (!Ready || !IsPlainAccountName(LoginName) || toolMissing(tools.su)) return;
    auto term = platform::newTerminal();
    QStringDecoder decode(QStringDecoder::Utf8);
    term->start(tools.su, {QStringLiteral("-f"), LoginName, QStringLiteral("-c"), ShellQuote(tools.sudo) + QStringLiteral(" -k")},
                suRunsAs());
    QString text;
    qsizetype answered = 0;
    qint64 deadline = seconds() + kSuSilence;
    while (term->running() && seconds() <= deadline) {
        const QString chunk = nextChunk(*term, decode, promptShown(text, answered));
        if (!chunk.isEmpty()) {
            text += chunk;
            deadline = seconds() + kSuSilence;
        }
        if (answerPrompt(*term, text, answered, Password)) answered = text.size();
    }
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
    QString r = SudoResult;
    r.replace(CR(), LF());
    const QString sep = QStringLiteral("exit") + LF();
    const QStringList fields = r.split(sep);
    if (fields.size() <= 1) return r;
    const QString field = fields.at(fields.size() - 2);
    if (field == CR() || field == LF()) return QStringLiteral("Done");
    return field;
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

bool AdminSession::answerPrompt(platform::Terminal& t, const QString& text, qsizetype answeredUpTo,
                                const QString& secret) {
    if (!promptShown(text, answeredUpTo) || !t.echoOff()) return false;
    QByteArray typed = secret.toUtf8();
    t.writeLine(typed);
    typed.fill('\0');
    return true;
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
    // second root command meanwhile; it is refused.
    if (busy_) {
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
    const auto& tools = platform::profile().tools;
    if (!IsPlainAccountName(LoginName) || toolMissing(tools.su)) {
        SudoResult = QStringLiteral("Error:  Authentication Failed.");
        SetResetTimer();
        return false;
    }

    auto term = platform::newTerminal();
    QStringDecoder decode(QStringDecoder::Utf8);
    AppendRawData(QStringLiteral("Trying User:  ") + LoginName + CR());
    AppendRawData(QStringLiteral("Trying Command:  ") + command + CR());

    // su runs one line in the administrator's shell: a marker that tells su has let us
    // in, then sudo and sh with the command. Every word is quoted for that shell, and
    // the command reaches sh exactly as the caller wrote it. Nothing of it is typed, so
    // no line editor or terminal key can change it.
    const QString line = QStringLiteral("printf '%s\\n' ") + kAcceptedMarker + QStringLiteral(" && exec ") +
                         ShellQuote(tools.sudo) + QLatin1Char(' ') + ShellQuote(tools.sh) + QStringLiteral(" -c ") +
                         ShellQuote(command);

    // Phase 1: the su login, bounded even when the command itself may take for ever.
    const qint64 loginLimit = timeout > 0 ? timeout : kSuSilence;
    // --session-command rather than -c: -c would start the shell in a session of its own,
    // without our terminal, and sudo could not ask for the password.
    term->start(tools.su, {QStringLiteral("-f"), LoginName, QStringLiteral("--session-command"), line}, suRunsAs());
    QString text;
    qsizetype answered = 0;
    qint64 deadline = seconds() + loginLimit;
    qint64 now = seconds();
    qsizetype marker = -1;
    while (term->running() && now <= deadline) {
        const QString chunk = nextChunk(*term, decode, promptShown(text, answered));
        if (!chunk.isEmpty()) {
            text += chunk;
            AppendRawData(chunk);
            deadline = seconds() + loginLimit;
        }
        now = seconds();
        if ((marker = text.indexOf(kAcceptedMarker + LF())) >= 0) break;
        if (answerPrompt(*term, text, answered, Password)) answered = text.size();
    }
    if (marker < 0) {
        const QString last = decode(term->read());
        text += last;
        AppendRawData(last);
        marker = text.indexOf(kAcceptedMarker + LF());
    }
    if (marker < 0) {
        // su refused (its message is in the output, however late it came), ended, or
        // stayed silent.
        SudoResult = now > deadline && !hasLineStarting(text, QStringLiteral("su:"))
                         ? QStringLiteral("Error:  Shell timed out.")
                         : text;
        term->close();
        SetResetTimer();
        return false;
    }

    // Phase 2: the command.
    MyPID = QString::number(term->pid());
    QString out = text.mid(marker + kAcceptedMarker.size() + 1);
    out.replace(CR(), LF());
    answered = 0;
    deadline = seconds() + timeout;
    now = seconds();
    bool cancelled = false;
    while (term->running() && !(timeout > 0 && now > deadline) && !cancelled &&
           !hasLineStarting(out, QStringLiteral("sh:")) && !AbortFlag) {
        ++AppEventTimer;
        QString chunk = nextChunk(*term, decode, promptShown(out, answered));
        chunk.replace(CR(), LF());
        out += chunk;
        AppendRawData(chunk);
        if (!chunk.isEmpty() && chunk != LF()) TalkToMe = chunk;
        if (!chunk.isEmpty()) deadline = seconds() + timeout;
        now = seconds();
        if (answerPrompt(*term, out, answered, Password)) {
            out.remove(kPrompt);
            answered = out.size();
        }
        if (CommandPeriodDown()) cancelled = true;
        if (AppEventTimer > refreshEvery) {
            AuthorizeRefresh();
            AppEventTimer = 0;
        }
    }
    const QString last = decode(term->read());
    out += last;
    AppendRawData(last);

    bool ok = false;
    if (AbortFlag) {
        TalkToMe.clear();
        SudoResult = QStringLiteral("Error:  Process aborted.");
        AbortFlag = false;
    } else if (cancelled || (timeout > 0 && now > deadline)) {
        TalkToMe.clear();
        SudoResult = QStringLiteral("Error:  Shell timed out.");
    } else {
        lWritetoConsole(QStringLiteral("sudo ") + command);
        SudoResult = out;
        ok = true;
    }
    term->close();
    SetResetTimer();
    return ok;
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
    term->start(tools.su, {QStringLiteral("-f"), user, QStringLiteral("-c"), QStringLiteral("exit")}, suRunsAs());
    QString text;
    qsizetype answered = 0;
    int prompts = 0;
    qint64 deadline = seconds() + kSuSilence;
    qint64 now = seconds();
    while (term->running() && now < deadline) {
        const QString chunk = nextChunk(*term, decode, promptShown(text, answered));
        if (!chunk.isEmpty()) {
            text += chunk;
            AppendRawData(chunk);
            deadline = seconds() + kSuSilence;
        }
        now = seconds();
        if (answerPrompt(*term, text, answered, password)) {
            answered = text.size();
            ++prompts;
        }
    }
    const QString last = decode(term->read());
    text += last;
    AppendRawData(last);
    if (deadline <= now) {
        term->close();
        return lastTry ? 2 : ValidatePasswordAgain(user, password);
    }
    const int status = term->exitCode();
    term->close();
    // Accepted means: su asked, got the password, and ended well. An su that never asked
    // has checked nothing.
    if (hasLineStarting(text, QStringLiteral("su:")) || status != 0 || prompts == 0) return 3;

    return inAdminGroup({QStringLiteral("-nG"), QStringLiteral("--"), user}) ? 0 : 4;
}

QString AdminSession::BadPassMessage(qint64 code) {
    switch (code) {
    case 1: return QStringLiteral("Authentication Failed:  Could not open pipe.");
    case 2: return QStringLiteral("Authentication Failed:  Login timed out.");
    case 3: return QStringLiteral("Login incorrect.");
    case 4: return QStringLiteral("Authentication incorrect.");
    case 5: return QStringLiteral("Some Unix commands could not be found.  The BSD subsystem is not properly installed.");
    default: return QString();
    }
}

void AdminSession::DoBadPass(qint64 code) {
    lWritetoConsole(QStringLiteral("Authentication Failed (") + QString::number(code) + QLatin1Char(')'));
    const QString message = BadPassMessage(code);
    if (!message.isEmpty()) ShowMessage(message);
    if (code == 5) {
        DeAuthorize();
        HideLogin();
    }
    SudoResult = QStringLiteral("Error:  Authentication Failed.");
}

// ---- names ----

bool AdminSession::IsPlainAccountName(const QString& name) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]{0,30}\\$?$"));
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
