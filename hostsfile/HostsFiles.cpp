#include "hostsfile/HostsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <exception>
#include <utility>

#include "authorize/AdminSession.h"
#include "platform/Failure.h"
#include "core/LibraryModule.h"
#include "core/prefs/HostEntry.h"
#include "core/prefs/PlainFile.h"
#include "core/prefs/PreferencesItem.h"
#include "platform/FileAttributes.h"
#include "platform/Profile.h"

using LibraryModule::ShellQuote;

namespace HostsFiles {
namespace {

std::shared_ptr<RootRunner>& overrideSlot() {
    static std::shared_ptr<RootRunner> r;
    return r;
}

const QString kStatus = QStringLiteral("zolvar-status:");

QString q(const QString& word) { return ShellQuote(word); }

// The status word of the last line that begins with the status mark, or empty.
QString statusOf(const QString& output) {
    static const QRegularExpression re(QStringLiteral("(?:^|\\n)zolvar-status:(\\w+)"));
    QString word;
    for (auto it = re.globalMatch(output); it.hasNext();) word = it.next().captured(1);
    return word;
}

// The first line of what a failed command printed, without our own status line.
QString firstWords(const QString& output) {
    for (const QString& line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(kStatus)) return t;
    }
    return QString();
}

QString withDetail(const QString& what, const QString& output) {
    const QString detail = firstWords(output);
    return detail.isEmpty() ? what : what + QStringLiteral("\n") + detail;
}

}  // namespace

bool SessionRunner::run(const QString& command, qint64 timeoutSeconds, QString& output) {
    const bool ran = session_.DoSudo(command, timeoutSeconds);
    output = session_.SudoResult;
    return ran;
}

bool SessionRunner::ensureSession(const QString& command) { return session_.SetSudo(command); }

RootRunner* overrideRunner() { return overrideSlot().get(); }
std::shared_ptr<RootRunner> setOverrideRunner(std::shared_ptr<RootRunner> runner) {
    return std::exchange(overrideSlot(), std::move(runner));
}

HostsText::Input builderInput(const Settings& s) {
    if (!s.pref) throw Failure(QStringLiteral("The preference store is not loaded."));
    HostsText::Input in;
    in.keys = HostEntry::enumerateKeys(s.pref->prefFile);
    in.pref = s.pref;
    in.filterhost = s.filterhost;
    in.today = s.today;
    in.stamp = HostsText::stampText(s.now);
    in.loopback = platform::profile().loopback;
    return in;
}

QString baseFile() {
    // Whatever stands under the name is the user's base, a link to nothing included: it is
    // refused when it cannot be read, never silently swapped for the stock one.
    const QString saved = platform::preferencesFile(QStringLiteral("Hostsold"));
    return PlainFile::present(saved) ? saved : platform::partsFile(QStringLiteral("Hostsold"));
}

namespace {

QString notText(const QByteArray& bytes) {
    if (bytes.contains('\0')) return QStringLiteral("it holds NUL bytes");
    for (const char c : bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\v' && u != '\f' && u != '\r')
            return QStringLiteral("it holds control characters");
    }
    return QString();
}

QByteArray readBase(const QString& path) {
    const QByteArray bytes = PlainFile::read(path, QStringLiteral("the original hosts file"));
    // The base goes to the system as it is: what is not text would break every lookup.
    if (const QString why = notText(bytes); !why.isEmpty())
        throw Failure(QStringLiteral("The original hosts file %1 is not text (%2), so Zolvar does not install it. "
                                     "The hosts file was left as it is.")
                          .arg(QDir::toNativeSeparators(path), why));
    return bytes;
}

}  // namespace

QByteArray installText(const Settings& s) {
    const QString base = baseFile();
    // A missing base file leaves the generated block alone; it never leaves an empty
    // hosts file for the inactive install.
    QByteArray text;
    if (PlainFile::present(base) || !s.active) text = readBase(base);
    if (s.active) text += HostsText::plainBlock(HostsText::Plain::Install, builderInput(s));
    return text;
}

QString installCommand(const QString& source) {
    const platform::Profile& p = platform::profile();
    const auto& t = p.tools;
    const QString hosts = p.hostsFile;
    // A fresh file beside the hosts file, on its file system, so that the rename is atomic.
    const QString fresh = QFileInfo(hosts).absoluteDir().filePath(QStringLiteral(".hosts.zolvar-new"));
    const QString fail =
        QStringLiteral(" || { printf '%s\\n' ") + q(kStatus + QStringLiteral("%1")) + QStringLiteral("; exit 1; }");
    QStringList steps;
    steps << q(t.rm) + QStringLiteral(" -f -- ") + q(fresh);
    steps << q(t.cp) + QStringLiteral(" -- ") + q(source) + QLatin1Char(' ') + q(fresh) +
                 fail.arg(QStringLiteral("copy"));
    steps << q(t.chown) + QLatin1Char(' ') + q(p.hostsOwner) + QLatin1Char(' ') + q(fresh) +
                 fail.arg(QStringLiteral("owner"));
    steps << q(t.chmod) + QLatin1Char(' ') + q(p.hostsMode) + QLatin1Char(' ') + q(fresh) +
                 fail.arg(QStringLiteral("mode"));
    // Where the hosts file is itself a mount point (containers), rename fails with EBUSY:
    // the text is then copied into it in place, which is not atomic but the only way.
    steps << QStringLiteral("if ! ") + q(t.mv) + QStringLiteral(" -f -- ") + q(fresh) + QLatin1Char(' ') + q(hosts) +
                 QStringLiteral(" 2>/dev/null; then ") + q(t.cp) + QStringLiteral(" -- ") + q(fresh) +
                 QLatin1Char(' ') + q(hosts) + QStringLiteral(" || { ") + q(t.rm) + QStringLiteral(" -f -- ") +
                 q(fresh) + QStringLiteral("; printf '%s\\n' ") + q(kStatus + QStringLiteral("replace")) +
                 QStringLiteral("; exit 1; }; ") + q(t.chown) + QLatin1Char(' ') + q(p.hostsOwner) + QLatin1Char(' ') +
                 q(hosts) + QStringLiteral("; ") + q(t.chmod) + QLatin1Char(' ') + q(p.hostsMode) + QLatin1Char(' ') +
                 q(hosts) + QStringLiteral("; ") + q(t.rm) + QStringLiteral(" -f -- ") + q(fresh) +
                 QStringLiteral("; fi");
    // Whichever way it went, the hosts file must now hold exactly the text built.
    steps << q(t.cmp) + QStringLiteral(" -s -- ") + q(source) + QLatin1Char(' ') + q(hosts) +
                 fail.arg(QStringLiteral("check"));
    steps << QStringLiteral("printf '%s\\n' ") + q(kStatus + QStringLiteral("ok"));
    return steps.join(QStringLiteral("; "));
}

Result installFile(RootRunner& runner, const QString& source, qint64 timeoutSeconds) {
    const QString hosts = platform::profile().hostsFile;
    QString output;
    const bool ran = runner.run(installCommand(source), timeoutSeconds, output);
    const QString status = statusOf(output);
    if (ran && status == QLatin1String("ok")) return {};
    const QString folder = QFileInfo(hosts).absolutePath();
    QString what;
    if (status == QLatin1String("copy"))
        what = QStringLiteral("The new hosts file could not be copied into %1.").arg(folder);
    else if (status == QLatin1String("owner") || status == QLatin1String("mode"))
        what = QStringLiteral("The owner or mode of the new hosts file could not be set.");
    else if (status == QLatin1String("replace"))
        what = QStringLiteral("%1 could not be replaced.").arg(hosts);
    else if (status == QLatin1String("check"))
        what = QStringLiteral("%1 does not hold the text that was built.").arg(hosts);
    else
        what = QStringLiteral("The administrator commands did not run.");
    return Result::failed(withDetail(what, output));
}

QStringList flushCommands(qint64 systemVersion) {
    const platform::Profile& p = platform::profile();
    if (p.macOS)
        return {systemVersion < 10500 ? q(p.tools.lookupd) + QStringLiteral(" -flushcache")
                                      : q(p.tools.dscacheutil) + QStringLiteral(" -flushcache")};
    QStringList commands;
    if (p.resolver.resolvedRunning && p.resolver.resolvedRunning())
        commands << q(p.tools.resolvectl) + QStringLiteral(" flush-caches");
    if (p.resolver.nscdRunning && p.resolver.nscdRunning()) commands << q(p.tools.nscd) + QStringLiteral(" -i hosts");
    return commands;
}

QString restartLookupdCommand() { return q(platform::profile().tools.restartLookupd); }

Result runChecked(RootRunner& runner, const QString& command, qint64 timeoutSeconds) {
    QString output;
    const QString checked = QStringLiteral("{ ") + command + QStringLiteral("; }; printf '%s%s\\n' ") + q(kStatus) +
                            QStringLiteral(" \"$?\"");
    const bool ran = runner.run(checked, timeoutSeconds, output);
    const QString status = statusOf(output);
    if (ran && status == QLatin1String("0")) return {};
    return Result::failed(withDetail(QStringLiteral("The command %1 failed.").arg(command), output));
}

Result flushCache(RootRunner& runner, qint64 systemVersion) {
    for (const QString& command : flushCommands(systemVersion))
        if (Result r = runChecked(runner, command, kFlushTimeout); !r) return r;
    return {};
}

void writeWhole(const QString& path, const QByteArray& bytes) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw Failure(QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), f.errorString()));
}

Result SaveHostsFiles(const Settings& s, RootRunner& runner) {
    if (s.systemVersion >= 1000) return BuildOSXhostfile(s, runner);
    buildmachostfile(s, platform::preferencesFolder(), HostsText::Os9::Macintosh);
    return {};
}

Result BuildOSXhostfile(const Settings& s, RootRunner& runner) {
    // "temp" is always written whole, from nothing: never a block appended to an old one.
    const QString temp = platform::preferencesFile(QStringLiteral("temp"));
    QFile::remove(temp);
    writeWhole(temp, installText(s));
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeTemp{temp};
    if (Result r = installFile(runner, temp, kInstallTimeout); !r) return r;
    if (!s.active) return {};
    if (Result r = flushCache(runner, s.systemVersion); !r)
        return Result::failed(QStringLiteral("The hosts file was installed, but the resolver cache could not be "
                                             "emptied.\n") +
                              r.failure);
    if (s.systemVersion < 10500 && s.lookupdrestart) {
        if (Result r = runChecked(runner, restartLookupdCommand(), kInstallTimeout); !r) return r;
    }
    return {};
}

namespace {

// A "Hosts" file in folder: a copy of "Hostsold" there when useoriginal holds, then the
// generated block while it is active.
void writeHostsIn(const Settings& s, const QString& folder, const std::function<QByteArray()>& block) {
    const QDir dir(folder);
    const QString hosts = dir.filePath(QStringLiteral("Hosts"));
    const QString saved = dir.filePath(QStringLiteral("Hostsold"));
    QFile::remove(hosts);
    QByteArray text;
    const bool withSaved = s.useoriginal && PlainFile::present(saved);
    if (withSaved) text = readBase(saved);
    if (!s.active) {
        if (withSaved) writeWhole(hosts, text);
        return;
    }
    writeWhole(hosts, text + block());
}

}  // namespace

void buildmachostfile(const Settings& s, const QString& folder, HostsText::Os9 kind) {
    writeHostsIn(s, folder, [&] { return HostsText::os9Block(kind, builderInput(s)); });
}

void buildwin32hostfile(const Settings& s) {
    writeHostsIn(s, platform::preferencesFolder(),
                 [&] { return HostsText::plainBlock(HostsText::Plain::Windows, builderInput(s)); });
}

void exportPlain(const Settings& s, HostsText::Plain kind, const QString& path) {
    writeWhole(path, HostsText::plainBlock(kind, builderInput(s)));
    platform::writeMacAttributes(path, {QStringLiteral("Text"), QStringLiteral("R*ch"), true});
}

void exportOs9(const Settings& s, const QString& path) {
    writeWhole(path, HostsText::os9Block(HostsText::Os9::Macintosh, builderInput(s)));
    platform::writeMacAttributes(path, {QStringLiteral("TEXT"), QStringLiteral("ZlVr"), true});
}

QByteArray defaultHostsText() {
    const platform::Profile& p = platform::profile();
    if (p.macOS) return HostsText::macDefaultHosts();
    return HostsText::linuxDefaultHosts(p.machineName ? p.machineName() : QString());
}

Result restoreDefault(RootRunner& runner, qint64 systemVersion) {
    const QString work = platform::preferencesFile(QStringLiteral("temphostsvqz"));
    writeWhole(work, defaultHostsText());
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeWork{work};
    if (Result r = installFile(runner, work, kRestoreTimeout); !r) return r;
    return flushCache(runner, systemVersion);
}

WorkQueue& WorkQueue::instance() {
    static WorkQueue q;
    return q;
}

bool WorkQueue::submit(Kind kind, std::function<void()> job) {
    if (running_) {
        // An install right behind another one waiting adds nothing: that one will build
        // from the store as it is then.
        const bool merged = kind == Kind::Install && !queued_.empty() && queued_.back().kind == Kind::Install;
        if (!merged) queued_.push_back({kind, std::move(job)});
        return false;
    }
    running_ = true;
    std::exception_ptr first;
    queued_.push_front({kind, std::move(job)});
    while (!queued_.empty()) {
        Job next = std::move(queued_.front());
        queued_.pop_front();
        try {
            next.run();
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    running_ = false;
    if (first) std::rethrow_exception(first);
    return true;
}

}  // namespace HostsFiles
