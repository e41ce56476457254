#include "platform/Profile.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QStandardPaths>
#include <optional>

namespace platform {
namespace {

// Linux has no Gestalt: report a fixed Mac OS X 10.14.6, so every version test of the
// program takes its modern branch.
class FixedModernVersion final : public VersionQuery {
public:
    qint64 packed() override { return 0x1099; }
    qint64 major() override { return 10; }
    qint64 minor() override { return 14; }
    qint64 bugfix() override { return 6; }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

class MonotonicTicks final : public TickClock {
public:
    MonotonicTicks() { timer_.start(); }
    qint64 ticks() const override { return timer_.elapsed() * 60 / 1000; }

private:
    QElapsedTimer timer_;
};

bool socketExists(const char* path) { return QFileInfo(QString::fromLatin1(path)).exists(); }

// One that cannot be asked counts as not local: nothing of its times is then trusted.
bool isLocalFileSystem(const QString& path) {
    struct statfs fs {};
    if (::statfs(QFile::encodeName(path).constData(), &fs) != 0) return false;
    return localFileSystemType(static_cast<unsigned long>(fs.f_type));
}

}  // namespace

// By the file system's magic number: not those that reach files over a network, or through
// a program (FUSE: sshfs, a cloud drive, virtiofs) or a host (9p, VirtualBox's shared
// folders), or that several machines share.
bool localFileSystemType(unsigned long type) {
    // Those linux/magic.h leaves out.
    constexpr unsigned long kGfs2 = 0x01161970, kLustre = 0x0BD00BD0, kGpfs = 0x47504653, kOrangeFs = 0x20030528,
                            kVboxSf = 0x786F4256;
    switch (type & 0xFFFFFFFFul) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC:
    case CEPH_SUPER_MAGIC:
    case NCP_SUPER_MAGIC:
    case OCFS2_SUPER_MAGIC:
    case kGfs2:
    case kLustre:
    case kGpfs:
    case kOrangeFs:
    case kVboxSf: return false;
    default: return true;
    }
}

namespace {

void fillDefaults(Profile& p) {
    if (!p.resolver.resolvedRunning)
        p.resolver.resolvedRunning = [] { return socketExists("/run/systemd/resolve/io.systemd.Resolve"); };
    if (!p.resolver.nscdRunning)
        p.resolver.nscdRunning = [] {
            return socketExists("/run/nscd/socket") || socketExists("/var/run/nscd/socket");
        };
    if (!p.machineName) p.machineName = [] { return QSysInfo::machineHostName(); };
    if (!p.localFileSystem) p.localFileSystem = isLocalFileSystem;
    if (!p.version) p.version = std::make_shared<FixedModernVersion>();
    if (!p.clock) p.clock = std::make_shared<SystemClock>();
    if (!p.ticks) p.ticks = std::make_shared<MonotonicTicks>();
    if (!p.terminal) p.terminal = [] { return newPtyTerminal(); };
    if (!p.power) p.power = newLogindPower();
    if (p.homeFolder.isEmpty()) p.homeFolder = QDir::homePath();
}

QString findResources() {
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!appDir.isEmpty()) {
        const QString installed = QDir(appDir).absoluteFilePath(QStringLiteral(ZOLVAR_RESOURCES_RELATIVE));
        if (QDir(installed).exists()) return QDir::cleanPath(installed);
    }
    return QStringLiteral(ZOLVAR_RESOURCES_BUILD_DIR);
}

std::optional<Profile>& current() {
    static std::optional<Profile> p;
    return p;
}

}  // namespace

Profile linuxProfile() {
    Profile p;
    p.preferencesFolder =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Zolvar");
    p.resourcesFolder = findResources();
    fillDefaults(p);
    return p;
}

Profile macProfile() {
    Profile p = linuxProfile();
    p.macOS = true;
    p.hostsFile = QStringLiteral("/private/etc/hosts");
    p.hostsOwner = QStringLiteral("root:wheel");
    p.adminGroup = QStringLiteral("admin");
    p.loopback = QStringLiteral("lo0");
    p.tools.chown = QStringLiteral("/usr/sbin/chown");
    p.tools.cmp = QStringLiteral("/usr/bin/cmp");
    p.tools.mv = QStringLiteral("/bin/mv");
    p.tools.rm = QStringLiteral("/bin/rm");
    p.resolver.resolvedRunning = [] { return false; };
    p.resolver.nscdRunning = [] { return false; };
    return p;
}

const Profile& profile() {
    auto& p = current();
    if (!p) p = linuxProfile();
    return *p;
}

void setProfile(Profile p) {
    fillDefaults(p);
    current() = std::move(p);
}

QString preferencesFolder() {
    QString folder = profile().preferencesFolder;
    QDir().mkpath(folder);
    return folder;
}

QString preferencesFile(const QString& name) { return QDir(preferencesFolder()).filePath(name); }

QString partsFile(const QString& name) {
    return QDir(profile().resourcesFolder).filePath(QStringLiteral("Parts/") + name);
}

QDateTime now() { return profile().clock->now(); }

qint64 ticks() { return profile().ticks->ticks(); }

std::unique_ptr<Terminal> newTerminal() { return profile().terminal(); }

Power& power() { return *profile().power; }

}  // namespace platform
