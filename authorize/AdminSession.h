#pragma once
// The administrator session without its window: the name and password of an
// administrator that passed the check, root commands run for them through su and sudo,
// the password check, and the small text helpers the login window needs. Everything here
// works without a widget; the "Authenticate" window (Authorize) adds the dialog.

#include <QString>
#include <QStringDecoder>
#include <QTimer>
#include <optional>

namespace platform {
class Terminal;
}

class AdminSession {
public:
    AdminSession();
    virtual ~AdminSession();
    AdminSession(const AdminSession&) = delete;
    AdminSession& operator=(const AdminSession&) = delete;

    // Session state. LoginName and Password are "*" after a log-out.
    QString LoginName;
    QString Password;
    qint64 PasswordTimeout = 300000;  // automatic log-out delay in ms; 0 or less: none
    bool Ready = false;               // an administrator is logged in
    QString SudoResult;               // output or error text of the last root command or failed check
    QString RawData;                  // diagnostic transcript, kept only while Debugmode is on
    bool Debugmode = false;
    QString MyPID;           // process id of the shell of the root command in progress
    QString DetailsCommand;  // the command the login window's details name
    qint64 AppEventTimer = 0;
    bool AbortFlag = false;  // set while a root command runs to end it as aborted
    QString TalkToMe;        // latest non-trivial output of the running root command
    QTimer ResetTimer;       // single-shot automatic log-out

    // Ends any session, checks user and password and, when that fails and showLogin is
    // true, asks in the login window. Returns whether an administrator is logged in.
    bool DoLogin(const QString& user, const QString& password, bool showLogin);
    // Automatic log-out after that many seconds from now and from each later root
    // command; 0 or less switches it off.
    void SetTimeOut(qint64 seconds);
    void SetResetTimer();
    // Ends the session: drops sudo's cached credentials, forgets name and password.
    void DeAuthorize();
    // Makes sure a session exists (asking in the login window when none does); the
    // details then name command. Returns whether a session exists.
    bool SetSudo();
    bool SetSudo(const QString& command);
    // Runs a shell command line as root. The caller quotes every word of it for sh.
    // timeoutSeconds is the silence after which it is abandoned (0: none). Returns true
    // when the wait ended without time-out or abort (the command may still have failed;
    // SudoResult holds its output or an error text).
    bool DoSudo(const QString& command, qint64 timeoutSeconds);
    // As DoSudo; speed (-20 to 20) only changes how often the refresh hook is called.
    bool DoFastSudo(const QString& command, qint64 timeoutSeconds, qint64 speed);
    // Whether a root command is running now (a second one is refused meanwhile).
    bool Busy() const { return busy_; }

    bool IsReady() const { return Ready; }
    bool CanLogin(const QString& user, const QString& password);
    QString GetUser() const { return LoginName; }
    QString GetPassword() const { return Password; }
    QString GetSudoPID() const { return MyPID; }
    // The last command's output without the shell's closing lines; "Done" when empty.
    QString GetSudoResult() const;
    void Usage_Notes() {}

    // Checks that password opens su for user and that user is an administrator.
    // 0 yes; 2 su stayed silent; 3 refused; 4 not an administrator; 5 su or id missing.
    qint64 ValidatePassword(const QString& user, const QString& password);
    qint64 ValidatePasswordAgain(const QString& user, const QString& password);
    // Tells the user why a check failed and leaves an error in SudoResult.
    void DoBadPass(qint64 code);
    static QString BadPassMessage(qint64 code);

    void AppendRawData(const QString& text);
    void lWritetoConsole(const QString&) {}

    // The account name for what was typed as a name: an account or real name found in
    // the account database or among the home folders, "root", else the text escaped.
    QString lGetShortname(const QString& typed);
    // The name the login window proposes: the real name of the user who runs the
    // program (their account name when it has accented letters), when that user is an
    // administrator; nothing otherwise.
    std::optional<QString> PrefillName();

    static QString RemoveInternationalCharacters(const QString& text);
    static QString EscapeMetaCharacters(const QString& text);
    // A name su and id can take as it is: letters, digits, ".", "_", "-" (not first),
    // an optional final "$"; at most 32 characters.
    static bool IsPlainAccountName(const QString& name);
    static QString lGetMyApplicationName();
    static qint64 lGetMyApplicationPID();

protected:
    // Shows the login window modally; returns when it is hidden again.
    virtual void GetLogin() {}
    virtual void ShowMessage(const QString&) {}
    virtual void HideLogin() {}
    // Empties the login window's fields and closes its details.
    virtual void ClearLoginFields() {}
    // Whether the user asked to cancel the running command (Command-period).
    virtual bool CommandPeriodDown() { return false; }
    // Called every so many wait cycles of a root command.
    virtual void AuthorizeRefresh();

private:
    bool runRoot(const QString& command, qint64 timeoutSeconds, qint64 refreshEvery);
    qint64 checkPassword(const QString& user, const QString& password, bool lastTry);
    void dropSudoCredentials();
    // Waits for the next output of t (or its end), keeping the program responsive.
    QString nextChunk(platform::Terminal& t, QStringDecoder& decode, bool promptWaiting);
    // Types the password when the output after answeredUpTo ends with a password
    // prompt and the terminal's echo is off. Returns whether it did.
    bool answerPrompt(platform::Terminal& t, const QString& text, qsizetype answeredUpTo, const QString& secret);
    void wipePassword();

    bool busy_ = false;
    QString secretInUse_;  // the password being typed in a check, kept out of RawData
};
