#pragma once
// The administrator session without its window: the name and password of an
// administrator that passed the check, root commands run for them through su and sudo,
// the password check, and the small text helpers the login window needs. Everything here
// works without a widget; the "Authenticate" window (Authorize) adds the dialog.

#include <QString>
#include <QStringDecoder>
#include <QTimer>
#include <memory>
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
    int SudoStatus = -1;              // exit status of the last root command; -1 when it did not run to its end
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
    // timeoutSeconds is the silence after which it is abandoned (0: none; below 0: at
    // once, nothing runs). An abandoned or cancelled command is ended as root, and the
    // session stays busy until it has really ended. Returns true when the command ran to
    // its end (it may still have failed: SudoStatus holds its exit status, SudoResult its
    // output); false with an error text or su's or sudo's refusal in SudoResult.
    bool DoSudo(const QString& command, qint64 timeoutSeconds);
    // As DoSudo; speed (-20 to 20) only changes how often the refresh hook is called.
    bool DoFastSudo(const QString& command, qint64 timeoutSeconds, qint64 speed);
    // Whether a root command is running now, or one abandoned has not yet ended (a
    // second one is refused meanwhile).
    bool Busy() const;

    bool IsReady() const { return Ready; }
    bool CanLogin(const QString& user, const QString& password);
    QString GetUser() const { return LoginName; }
    QString GetPassword() const { return Password; }
    QString GetSudoPID() const { return MyPID; }
    // Asks the shell of the root command in progress to end, through the terminal that
    // started it (never by MyPID, which may name another process once that shell has gone).
    void EndRootCommandShell();
    // The last command's output; "Done" when it ran to its end without printing anything.
    QString GetSudoResult() const;
    void Usage_Notes() {}

    // Checks that password opens su for user and that user is an administrator.
    // 0 yes; 2 su stayed silent; 3 refused; 4 not an administrator; 5 su or id missing;
    // 6 the user's login shell is not listed in /etc/shells (su would not run sh for it);
    // 7 su asked something other than the password (LastQuestion holds what).
    qint64 ValidatePassword(const QString& user, const QString& password);
    qint64 ValidatePasswordAgain(const QString& user, const QString& password);
    // Tells the user why a check failed and leaves an error in SudoResult.
    void DoBadPass(qint64 code);
    static QString BadPassMessage(qint64 code, const QString& question = QString());
    // What su asked instead of the password in the last check that ended with code 7.
    QString LastQuestion;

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
    // One stretch of a conversation with su (and the sudo it runs): which prompt gets
    // the password, how often, and when the stretch is over.
    struct Talk {
        QString prompt;    // the password goes only where the output ends with this, echo off
        int answers = -1;  // how often it may be answered; -1: each time it shows
        QString until;     // the stretch is over once this arrives (empty: when the shell ends)
        qint64 limit = 0;  // seconds the whole stretch may take, however much is said
    };
    struct Heard {
        int answered = 0;         // prompts answered
        qsizetype reached = -1;   // where `until` stands in the text, once it arrived
        bool askedAgain = false;  // the prompt came back after its last allowed answer
        bool timedOut = false;
        QString question;  // what was asked instead of the prompt, which is never answered
    };
    // Talks to t until the stretch is over, the shell ends, or its time is up. Output is
    // appended to text; prompts and `until` are looked for after from.
    Heard converse(platform::Terminal& t, QStringDecoder& decode, QString& text, qsizetype from, const Talk& talk,
                   const QString& secret);

    bool runRoot(const QString& command, qint64 timeoutSeconds, qint64 refreshEvery);
    // Ends an abandoned root command: the hang-up makes the root side end it; waits a
    // while for its process group to go, and remembers it when it has not gone yet.
    void endRootCommand(std::unique_ptr<platform::Terminal> t, qint64 group);
    qint64 checkPassword(const QString& user, const QString& password, bool lastTry);
    void dropSudoCredentials();
    // Whether su will run sh for user (its login shell is listed in /etc/shells).
    bool shellChecked(const QString& user);
    // Waits for the next output of t (or its end), keeping the program responsive.
    QString nextChunk(platform::Terminal& t, QStringDecoder& decode, bool promptWaiting);
    void wipePassword();

    bool busy_ = false;
    bool doneResult_ = false;  // the last command ran to its end without output
    QString secretInUse_;      // the password being typed in a check, kept out of RawData
    QString shellListedFor_;   // the last user whose login shell was found listed
    // The terminal of the root command in progress, while MyPID names its shell.
    platform::Terminal* inProgress_ = nullptr;
    // An abandoned root command's shell and process group, until the group has gone.
    mutable std::unique_ptr<platform::Terminal> lingering_;
    qint64 lingeringGroup_ = -1;
};
