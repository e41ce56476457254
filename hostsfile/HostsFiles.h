#pragma once
// Writing hosts files: the system hosts file installed as root through the administrator
// session, the OS 9 "Hosts" files of the Preferences folder, the exports, the default hosts
// file, and emptying the resolver cache. Everything here works without a widget; the main
// window's menu commands tell the user what the results say.

#include <QByteArray>
#include <QList>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <memory>

#include "hostsfile/HostsText.h"

class AdminSession;
class PreferencesItem;

namespace HostsFiles {

// Runs shell command lines as root. The command line's words are quoted for sh already.
class RootRunner {
public:
    virtual ~RootRunner() = default;
    // Returns whether the command ran to its end (it may still have failed); output then
    // holds what it printed, else an error text.
    virtual bool run(const QString& command, qint64 timeoutSeconds, QString& output) = 0;
    // Makes sure an administrator is logged in (asking when none is); the login names
    // command. Returns whether one is.
    virtual bool ensureSession(const QString& command) = 0;
};

// The administrator session as a root runner.
class SessionRunner final : public RootRunner {
public:
    explicit SessionRunner(AdminSession& session) : session_(session) {}
    bool run(const QString& command, qint64 timeoutSeconds, QString& output) override;
    bool ensureSession(const QString& command) override;

private:
    AdminSession& session_;
};

// A runner that stands in for the administrator session (tests); null: none does.
RootRunner* overrideRunner();
// Puts runner in place and returns the one it replaces.
std::shared_ptr<RootRunner> setOverrideRunner(std::shared_ptr<RootRunner> runner);

// What the builders read of the application's settings.
struct Settings {
    const PreferencesItem* pref = nullptr;
    bool active = true;
    QString filterhost;
    bool useoriginal = true;
    bool lookupdrestart = false;
    qint64 today = 0;
    QDateTime now;
    qint64 systemVersion = 0;
};

// The outcome of a step that runs root commands.
struct Result {
    bool ok = true;
    QString failure;         // what went wrong, for the user
    bool installed = false;  // a failure after the new hosts file was in place
    explicit operator bool() const { return ok; }
    static Result failed(const QString& why) { return {false, why}; }
};

// Time-outs (seconds of silence) of the root commands.
inline constexpr qint64 kInstallTimeout = 60;
inline constexpr qint64 kRestoreTimeout = 5;
inline constexpr qint64 kFlushTimeout = 20;

// The builder input from the settings: keys from the store file on disk. For a plain block
// the file is read only where the store cannot give its lines (see Input::fromStorePieces).
HostsText::Input builderInput(const Settings& s, bool forPlainBlock = false);

// The saved copy the install starts from: "Hostsold" in the Preferences folder, whatever
// stands under that name; empty where nothing does.
QString baseFile();
// The text the install starts from: the saved copy's bytes, or where there is none the
// default hosts text of this system (defaultHostsText), the very text Restore Default writes,
// with the line naming this machine. Throws Failure where the saved copy cannot be read or is
// not text.
QByteArray baseText();
// The text of the install: the base text followed by the generated block while the block
// is active; the base text alone otherwise.
QByteArray installText(const Settings& s);

// An account whose working file root takes: its user and group ids and its other groups.
struct Account {
    uint uid = 0;
    uint gid = 0;
    QList<uint> groups;
    // The account this program runs as.
    static Account current();
};

// The root command that puts the working file source, which holds text, in place of the
// system hosts file, then runs the after commands (emptying the resolver cache) once it
// is in place, all in one administrator round trip. Root opens source as the account that
// asked (asking) would, without following a link, and takes only a regular file of that
// account holding exactly text; it writes it to a fresh file in the hosts file's folder,
// sets owner and mode, and renames it over the hosts file (where the hosts file is a mount
// point, it is rewritten in place, the last whole text it held put back on failure). Each
// step prints a status line the install reads back.
// sha256 is the text's digest (digestOf), worked out here when not given.
QString installCommand(const QString& source, const QByteArray& text, const QStringList& after = {},
                       const QByteArray& sha256 = {}, const Account& asking = Account::current());
// Runs installCommand and reads its status: a refused or failed install, or a failed after
// command, says what went wrong and whether the old hosts file was left or put back.
Result installFile(RootRunner& runner, const QString& source, const QByteArray& text, const QStringList& after,
                   qint64 timeoutSeconds, const QByteArray& sha256 = {});
// The SHA-256 of text in hex: what root checks the text it read by.
QByteArray digestOf(const QByteArray& text);

// The commands that empty the resolver cache on this system, for that system version;
// none where no cache runs.
QStringList flushCommands(qint64 systemVersion);
// The lookup-daemon restart (systems before 10.5).
QString restartLookupdCommand();
// What runs after an install of these settings, in its root command: the flush, and
// before 10.5 the lookup-daemon restart where asked; nothing while the block is off.
QStringList afterInstall(const Settings& s);
// Runs command and reads its exit status.
Result runChecked(RootRunner& runner, const QString& command, qint64 timeoutSeconds);
// Empties the resolver cache.
Result flushCache(RootRunner& runner, qint64 systemVersion);

// Rewrites the system hosts file from the settings: from system 1000 on through the root
// install (with the flush in the same root command), below it the OS 9 "Hosts" file of the Preferences folder.
Result SaveHostsFiles(const Settings& s, RootRunner& runner);
// The Mac OS X builder and install.
Result BuildOSXhostfile(const Settings& s, RootRunner& runner);
// Its two halves, for a text built elsewhere (installText of these settings): "temp" written
// whole with the text, never appended to; then the root command for the text in "temp" with
// its digest, after which "temp" is removed.
void writeInstallTemp(const QByteArray& text);
Result installWritten(const Settings& s, const QByteArray& text, const QByteArray& sha256, RootRunner& runner);
// The OS 9 "Hosts" file in folder (the Preferences folder, or the Classic one), starting
// with a copy of "Hostsold" there when useoriginal holds.
void buildmachostfile(const Settings& s, const QString& folder, HostsText::Os9 kind);
// The Windows "Hosts" file in the Preferences folder.
void buildwin32hostfile(const Settings& s);

// The exports. Each replaces the file at path whole and marks its type and creator.
void exportPlain(const Settings& s, HostsText::Plain kind, const QString& path);
void exportOs9(const Settings& s, const QString& path);

// The default hosts text of this system.
QByteArray defaultHostsText();
// Installs the default hosts text (through "temphostsvqz") and empties the cache, in one
// root command.
Result restoreDefault(RootRunner& runner, qint64 systemVersion);

// Writes bytes to path, replacing the whole file atomically. Throws Failure.
void writeWhole(const QString& path, const QByteArray& bytes);

// Work that runs root commands, one piece at a time. A root command's wait serves events,
// so a second piece may be asked for while one runs: it is then queued and runs as soon as
// the running one ends. Queued installs are merged: one install stands for all asked for
// while it waited, since each builds from the store as it is when it runs.
//
// A piece may do its first part elsewhere (on another thread) without holding the main
// thread: its start begins that part in its turn, and the queue stays held (what is asked
// for meanwhile waits behind it) until settle() runs its finish on the main thread. A piece
// asked for while the queue is held that way does not wait for an event that may never
// come (the program may be quitting): the held piece is finished at once (its finish waits
// for its own part), then the new one runs, in order, as if the held piece had never left
// the main thread.
class WorkQueue {
public:
    enum class Kind { Install, Other };
    // Runs job now, or queues it when a job is running. Returns whether it ran now.
    bool submit(Kind kind, std::function<void()> job);
    // The same for a job in two parts: start returns whether it began work elsewhere; when
    // it did, finish runs at settle(), else the job is done.
    bool submitHeld(Kind kind, std::function<bool()> start, std::function<void()> finish);
    // The held job's work is ready: runs its finish, then the jobs queued behind it. Does
    // nothing when no job is held.
    void settle();
    bool running() const { return running_; }
    // Whether a job's work is under way elsewhere, the queue held for its finish.
    bool held() const { return static_cast<bool>(held_); }
    static WorkQueue& instance();

private:
    struct Job {
        Kind kind;
        std::function<bool()> run;  // true: held until settle() runs finish
        std::function<void()> finish;
    };
    bool enqueue(Job job);
    // Runs the queued jobs until none is left or one is held; passes the first failure on.
    void drain(std::exception_ptr first);
    bool running_ = false;
    std::deque<Job> queued_;
    std::function<void()> held_;
};

}  // namespace HostsFiles
