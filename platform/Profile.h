#pragma once
// The one place that says where things are on this system and which tools to run.
// Production code gets the real profile; tests install their own with setProfile().

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/Power.h"
#include "platform/Terminal.h"

namespace platform {

// The operating system's answers about its own version: the packed number (as the
// classic system gave it, hexadecimal digits such as 0x1099) and the three parts.
// Each call may throw when the system cannot answer.
class VersionQuery {
public:
    virtual ~VersionQuery() = default;
    virtual qint64 packed() = 0;
    virtual qint64 major() = 0;
    virtual qint64 minor() = 0;
    virtual qint64 bugfix() = 0;
};

// Local wall-clock time.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
};

// The system tick counter: sixtieths of a second since some fixed moment (monotonic).
// The administrator session measures its time limits with it.
class TickClock {
public:
    virtual ~TickClock() = default;
    virtual qint64 ticks() const = 0;
};

// Paths of the command-line tools the program runs.
struct Tools {
    QString su = QStringLiteral("/usr/bin/su");
    QString sudo = QStringLiteral("/usr/bin/sudo");
    QString id = QStringLiteral("/usr/bin/id");
    QString whoami = QStringLiteral("/usr/bin/whoami");
    QString sh = QStringLiteral("/bin/sh");
    QString ls = QStringLiteral("/bin/ls");
    QString timeout = QStringLiteral("/usr/bin/timeout");
    QString cp = QStringLiteral("/bin/cp");
    QString chown = QStringLiteral("/usr/bin/chown");
    QString chmod = QStringLiteral("/bin/chmod");
    QString host = QStringLiteral("/usr/bin/host");
    QString grep = QStringLiteral("/bin/grep");
    QString getent = QStringLiteral("/usr/bin/getent");
    QString killall = QStringLiteral("/usr/bin/killall");
    QString defaults = QStringLiteral("/usr/bin/defaults");
    // Installing the hosts file and emptying the resolver cache.
    QString mv = QStringLiteral("/bin/mv");
    QString rm = QStringLiteral("/bin/rm");
    QString cmp = QStringLiteral("/usr/bin/cmp");
    // Reading the working file as root without following links (perl-base is always there),
    // checking its bytes, and rewriting a hosts file in place; the watch on su's terminal and
    // the guard of every root command.
    QString perl = QStringLiteral("/usr/bin/perl");
    QString sha256sum = QStringLiteral("/usr/bin/sha256sum");
    QString dd = QStringLiteral("/bin/dd");
    QString resolvectl = QStringLiteral("/usr/bin/resolvectl");
    QString nscd = QStringLiteral("/usr/sbin/nscd");
    QString dscacheutil = QStringLiteral("/usr/bin/dscacheutil");
    QString lookupd = QStringLiteral("/usr/sbin/lookupd");
    QString restartLookupd =
        QStringLiteral("/System/Library/SystemConfiguration/Kicker.bundle/Resources/restart-lookupd");
};

// Which resolver caches run on this system and so need emptying after an install.
struct ResolverServices {
    // systemd-resolved (emptied with resolvectl flush-caches).
    std::function<bool()> resolvedRunning;
    // nscd (emptied with nscd -i hosts).
    std::function<bool()> nscdRunning;
};

struct Profile {
    // The user's Preferences folder: "Zolvar.dat", "Hostsold", "temp", ... live here.
    QString preferencesFolder;
    // The system hosts file and who owns it once installed.
    QString hostsFile = QStringLiteral("/etc/hosts");
    QString hostsOwner = QStringLiteral("root:root");
    QString hostsMode = QStringLiteral("0644");
    // Members of this group are administrators.
    QString adminGroup = QStringLiteral("sudo");
    // A Mac: the resolver cache is emptied with lookupd or dscacheutil by system version,
    // and the default hosts file is the Mac's own. Otherwise the Linux forms apply.
    bool macOS = false;
    // The loopback interface that the fixed link-local localhost line names.
    QString loopback = QStringLiteral("lo");
    ResolverServices resolver;
    // The machine's own host name (for the default hosts file).
    std::function<QString()> machineName;
    // Whether the file system that holds path keeps its files' times by this machine's clock
    // and shows a change to them at once: not so on a network or user-space file system
    // (NFS, SMB, FUSE, 9p...), whose times another machine's clock sets or a cache shows late.
    std::function<bool(const QString& path)> localFileSystem;
    // The application bundle's Resources folder (holds the "Parts" folder).
    QString resourcesFolder;
    Tools tools;
    std::shared_ptr<VersionQuery> version;
    std::shared_ptr<Clock> clock;
    // Clock of the administrator session's time limits.
    std::shared_ptr<TickClock> ticks;
    // The search path of the interactive shells (su, sudo and what they start): the system's
    // own folders, which only root writes, never the user's. Every program the program starts
    // there is named by its full path all the same.
    QString shellPath = QStringLiteral("/usr/sbin:/usr/bin:/sbin:/bin");
    // Makes the interactive shells (a real pseudo-terminal unless a test says otherwise).
    std::function<std::unique_ptr<Terminal>()> terminal;
    // Run as root, su asks no password; the password check then runs su as this
    // unprivileged account so that the password is really checked.
    QString unprivilegedAccount = QStringLiteral("nobody");
    // The address lookup asks these two DNS resolvers in turn (public ones by default), on
    // this port, and gives each of them this long before it is given up.
    QStringList resolvers{QStringLiteral("9.9.9.9"), QStringLiteral("1.1.1.1")};
    int resolverPort = 53;
    int lookupTimeoutMs = 10000;
    // The browser that takes a user style sheet, by its process name; empty where there is
    // none (Linux).
    QString styleSheetBrowser;
    // The user's home folder.
    QString homeFolder;
    // Restart and shut-down requests (the system's session manager unless a test says otherwise).
    std::shared_ptr<Power> power;
};

// The profile in force. Until setProfile() is called this is linuxProfile().
const Profile& profile();
// Replaces the profile in force (tests, or a different system).
void setProfile(Profile p);
// The real profile of this Linux system.
Profile linuxProfile();
// The paths and tools of a Mac (for tests of the Mac's command lines).
Profile macProfile();

// The Preferences folder of the profile in force, created when missing.
QString preferencesFolder();
// Path of a file of that name in the Preferences folder.
QString preferencesFile(const QString& name);
// Whether a file system of that type (statfs's f_type) keeps its files' times by this
// machine's clock and shows a change to them at once: see Profile::localFileSystem.
bool localFileSystemType(unsigned long type);
// Path of a file of that name in the bundle's "Parts" folder.
QString partsFile(const QString& name);
// The current local date and time from the profile's clock.
QDateTime now();
// The profile's tick counter, in sixtieths of a second.
qint64 ticks();
// A new interactive shell from the profile.
std::unique_ptr<Terminal> newTerminal();
// The profile's restart and shut-down requests.
Power& power();

}  // namespace platform
