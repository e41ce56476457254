#include "hostsfile/HostsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <exception>
#include <unistd.h>
#include <vector>
#include <utility>

#include "authorize/AdminSession.h"
#include "platform/Failure.h"
#include "core/LibraryModule.h"
#include "core/prefs/HostEntry.h"
#include "core/prefs/PlainFile.h"
#include "core/prefs/PreferencesItem.h"
#include "platform/Crypto.h"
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
        if (!t.isEmpty() && !t.startsWith(QLatin1String("zolvar-"))) return t;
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

HostsText::Input builderInput(const Settings& s, bool forPlainBlock) {
    if (!s.pref) throw Failure(QStringLiteral("The preference store is not loaded."));
    const PreferencesItem& pref = *s.pref;
    HostsText::Input in;
    // While the file holds the entries as they are, its bytes are the store's pieces, so a
    // plain block reads those instead of the file. Entries with no kept lines are encoded one
    // by one, which pays only while they are few.
    in.fromStorePieces = forPlainBlock && pref.FileHoldsEntries() && !pref.HasDuplicateNames() &&
                         pref.UnkeptEntries() <= static_cast<size_t>(pref.Count()) / 16 + 64;
    if (in.fromStorePieces)
        in.storeSize = QFileInfo(pref.prefFile).size();
    else
        in.store = HostEntry::readStoreFile(pref);
    in.pref = s.pref;
    in.filterhost = s.filterhost;
    in.today = s.today;
    in.stamp = HostsText::stampText(s.now);
    in.loopback = platform::profile().loopback;
    return in;
}

QString baseFile() {
    // Whatever stands under the name is the user's base, a link to nothing included: it is
    // refused when it cannot be read, never silently swapped for the default text.
    const QString saved = platform::preferencesFile(QStringLiteral("Hostsold"));
    return PlainFile::present(saved) ? saved : QString();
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
    QByteArray bytes;
    try {
        bytes = PlainFile::read(path, QStringLiteral("the original hosts file"));
    } catch (const Failure& f) {
        // A saved copy that is a link to nothing stands in the way of the default text, which
        // the install takes where there is no saved copy at all.
        const QFileInfo info(path);
        if (info.isSymLink() && !info.exists())
            throw Failure(f.message() +
                          QStringLiteral(" Removing it makes Zolvar start from the system's default hosts file, the "
                                         "one Restore Default Hosts File writes, with the line that names this "
                                         "computer; no line of your original hosts file is in it."));
        throw;
    }
    // The base goes to the system as it is: what is not text would break every lookup.
    if (const QString why = notText(bytes); !why.isEmpty())
        throw Failure(QStringLiteral("The original hosts file %1 is not text (%2), so Zolvar does not install it. "
                                     "The hosts file was left as it is.")
                          .arg(QDir::toNativeSeparators(path), why));
    return bytes;
}

}  // namespace

QByteArray baseText() {
    const QString saved = baseFile();
    // Without a saved copy the base is the text Restore Default writes, worked out when it is
    // needed: it names this machine on 127.0.1.1, and a hosts file without that line leaves
    // sudo unable to resolve the machine's own name, and waiting on DNS for it.
    return saved.isEmpty() ? defaultHostsText() : readBase(saved);
}

QByteArray installText(const Settings& s) {
    QByteArray text = baseText();
    if (s.active) HostsText::appendPlainBlock(text, HostsText::Plain::Install, builderInput(s, true));
    return text;
}

namespace {

// The root side's reading of the working file, run by perl (always present: it is part of
// the base system). Root first takes on the identity of the account that asked (its ids and
// groups) and opens the file as that account, so that what the open says (a folder that
// account cannot search included) is no more than what it could have learnt itself; run
// by that account, there is nothing to take on. The file is opened without following a
// link and without waiting on a pipe, and only a regular file owned by the account that
// asked, of the size of the text that was built, is taken; no more than that size and one
// byte is ever read (a file that grows meanwhile is refused, never copied to its end), and
// its bytes go to the standard output, which root opened, only when they are exactly that
// many. Exit status 3: not such a file; any other failure: 1, 2 or 4.
const char* const kReadSource =
    "use strict; use Fcntl; use POSIX ();"
    "my ($p, $u, $z, $g, $gs) = @ARGV; my @g = split ' ', $gs;"
    "sub refuse { print STDERR \"$p: $_[0]\\n\"; exit 3 }"
    "if ($> == 0) { $) = join(' ', $g, $g, @g); POSIX::setgid($g); POSIX::setuid($u); }"
    // Taken on whole: the real, effective, saved and file-system ids, as the kernel says.
    "open(my $st, '<', '/proc/self/status') or exit 1;"
    "my %id; /^([UG]id):(.*)/ and $id{$1} = join(' ', split(' ', $2)) for <$st>;"
    "my %ids = map { $_ => 1 } $g, @g;"
    "$id{Uid} eq \"$u $u $u $u\" && $id{Gid} eq \"$g $g $g $g\" && !grep { !$ids{$_} } split(' ', $( . ' ' . $))"
    " or exit 1;"
    "sysopen(my $f, $p, O_RDONLY | O_NOFOLLOW | O_NONBLOCK) or refuse(\"$!\");"
    "my @s = stat($f) or refuse(\"$!\");"
    "-f _ or refuse('not a regular file');"
    "$s[4] == $u or refuse('not owned by the account that asked');"
    "my $size = 'not the size of the text that was built';"
    "$s[7] == $z or refuse($size);"
    "binmode $f; binmode STDOUT; my $b = '';"
    "while (length($b) <= $z) { my $n = sysread($f, $b, $z + 1 - length($b), length($b));"
    " defined $n or refuse(\"$!\"); last unless $n; }"
    "length($b) == $z or refuse($size);"
    "print STDOUT $b or exit 4; close STDOUT or exit 4;";

// Which file stands at a path and its size, "device:inode size", for the rewrite in place.
const char* const kFileIdentity = "my @s = stat($ARGV[0]) or exit 1; print \"$s[0]:$s[1] $s[7]\\n\";";

// The record of a rewrite in place, printed where it is one the root side wrote: a regular
// file of the account the root side runs as, not a link, that no other can write to, of a
// record's size at most (256 bytes), holding one record line and nothing more. It is opened
// without following a link or waiting on a pipe and looked at before anything is read; no
// more than a record's size and a byte is ever read, and a read that gets that byte is
// refused, whatever follows it. Exit status 1 for any other, or none.
const char* const kReadRecord =
    "use Fcntl; sysopen(my $f, $ARGV[0], O_RDONLY | O_NOFOLLOW | O_NONBLOCK) or exit 1;"
    "my @s = stat($f) or exit 1;"
    "-f _ && $s[4] == $> && !($s[2] & 022) or exit 1;"
    "my $b = ''; defined sysread($f, $b, 257) && length($b) <= 256 or exit 1;"
    "$b =~ /\\A([0-9a-f]{64} [0-9]+:[0-9]+ [0-9]+ [0-9]+)\\n\\z/ or exit 1; print \"$1\\n\";";

// The install as root, after the words it needs are set (see installCommand). Every line
// that fails says why in one status word and ends the command; the fresh file never
// outlives it. The text root read must be the text the program built (its SHA-256), and
// the hosts file must hold it at the end: neither side of that check is a path the user's
// account controls. A check whose tool fails says so apart from a text that differs.
const char* const kInstallScript =
    "umask 077; LC_ALL=C; export LC_ALL; "
    "say() { printf 'zolvar-status:%s\\n' \"$1\"; }; "
    "trap '\"$RM\" -f -- \"$n\" \"$k\" \"$w\"' EXIT; "
    "trap 'exit 1' HUP INT TERM; "
    "holds() { d=$(\"$SUM\" <\"$1\") && [ \"${#d}\" = 67 ] || return 2; [ \"$d\" = \"${2:-$SHA}  -\" ]; }; "
    "num() { case $1 in '' | *[!0-9]*) return 1 ;; esac; }; "
    // The record goes before the copy it names: a copy left without one (cut off between
    // the two) is of no use, and the next rewrite in place drops it.
    "drop() { \"$RM\" -f -- \"$r\" && \"$RM\" -f -- \"$o\"; }; "
    // Whether the hosts file (identity and size in i and hs) is torn by the rewrite in place
    // that kept the copy o: 0 it is, 1 it is not, 2 it cannot be told. That rewrite's record
    // names the file it wrote into, the sizes a file cut off between its writes can have,
    // and the digest of its new text; a file that holds that text whole, or the kept text
    // itself, is whole, and so is one of another size (a whole text written there since).
    // A record is taken only as the root side writes it (RECORD); any other goes with its copy.
    "torn() { [ -e \"$o\" ] && rr=$(\"$PERL\" -e \"$RECORD\" -- \"$r\") || return 1; "
    "set -- $rr; rs=$1 ri=$2 rl=$3 rh=$4; "
    "num \"$rl\" && num \"$rh\" && [ \"${#rs}\" = 64 ] && [ \"$ri\" = \"$i\" ] &&"
    " [ \"$hs\" -ge \"$rl\" ] && [ \"$hs\" -le \"$rh\" ] || return 1; "
    "\"$CMP\" -s -- \"$o\" \"$h\"; case $? in 0) return 1 ;; 1) ;; *) return 2 ;; esac; "
    "holds \"$h\" \"$rs\"; case $? in 0) return 1 ;; 1) return 0 ;; *) return 2 ;; esac; }; "
    "\"$RM\" -f -- \"$n\" \"$k\" \"$w\" || { say copy; exit 1; }; "
    "\"$PERL\" -e \"$READ\" -- \"$s\" \"$u\" \"$z\" \"$g\" \"$G\" >\"$n\"; "
    "case $? in 0) ;; 3) say source; exit 1 ;; *) say copy; exit 1 ;; esac; "
    "holds \"$n\"; case $? in 0) ;; 1) say source; exit 1 ;; *) say hash; exit 1 ;; esac; "
    "\"$CHOWN\" \"$OWNER\" \"$n\" || { say owner; exit 1; }; "
    "\"$CHMOD\" \"$MODE\" \"$n\" || { say mode; exit 1; }; "
    // Where the hosts file is itself a mount point (containers), rename fails with EBUSY and
    // the text is written into it in place; any other refusal (an immutable file) leaves it
    // as it is, with the system's reason. In place, the new text is written over the old
    // without truncating (no block is given up that a put-back would need), and on any
    // failure the last whole text it held is written back. That text is kept aside first,
    // whole or not at all (copied, then renamed): a fresh copy of the file, unless the file
    // is torn by the rewrite that kept the copy already there (it was cut off before its
    // end), whose copy is then that text still. A kept copy is of use only while its
    // rewrite's record says so, so the record is in place, renamed whole, before the first
    // write, and gone before the copy is. A signal here waits for the rewrite's end:
    // stopping between the two writes would leave a torn file.
    "if ! e=$(\"$MV\" -f -- \"$n\" \"$h\" 2>&1); then "
    "case $e in *'Device or resource busy'*) ;; *) printf '%s\\n' \"$e\"; say rename; exit 1 ;; esac; "
    "trap '' HUP INT TERM; "
    "f=$(\"$PERL\" -e \"$IDENTITY\" -- \"$h\") || { say keep; exit 1; }; i=${f% *}; hs=${f#* }; "
    "torn; t=$?; "
    "case $t in "
    "0) f=$(\"$PERL\" -e \"$IDENTITY\" -- \"$o\") || { say keep; exit 1; }; os=${f#* } ;; "
    "1) { drop && \"$CP\" -p -- \"$h\" \"$k\" && \"$MV\" -f -- \"$k\" \"$o\"; } ||"
    " { \"$RM\" -f -- \"$k\" \"$o\"; say keep; exit 1; }; os=$hs ;; "
    "*) say keep; exit 1 ;; "
    "esac; "
    // A write cut off leaves a file whose size lies between the sizes of the file now, the
    // kept text and the new text.
    "lo=$((os < hs ? os : hs)); lo=$((lo < z ? lo : z)); hi=$((os > hs ? os : hs)); hi=$((hi > z ? hi : z)); "
    "{ printf '%s %s %s %s\\n' \"$SHA\" \"$i\" \"$lo\" \"$hi\" >\"$w\" && \"$MV\" -f -- \"$w\" \"$r\"; } || "
    "{ [ \"$t\" = 0 ] || \"$RM\" -f -- \"$o\"; say keep; exit 1; }; "
    "if \"$DD\" if=\"$n\" of=\"$h\" bs=65536 conv=notrunc 2>/dev/null &&"
    " \"$DD\" if=/dev/null of=\"$h\" bs=1 seek=\"$z\" 2>/dev/null && holds \"$h\"; then "
    "drop; \"$CHOWN\" \"$OWNER\" \"$h\"; \"$CHMOD\" \"$MODE\" \"$h\"; "
    "elif \"$DD\" if=\"$o\" of=\"$h\" bs=65536 conv=notrunc 2>/dev/null &&"
    " \"$DD\" if=/dev/null of=\"$h\" bs=1 seek=\"$os\" 2>/dev/null && \"$CMP\" -s -- \"$o\" \"$h\"; then "
    "drop; [ \"$t\" = 0 ] && { say restoredlast; exit 1; }; say restored; exit 1; "
    "else say torn; exit 1; fi; "
    "trap 'exit 1' HUP INT TERM; "
    "fi; "
    "holds \"$h\"; case $? in 0) ;; 1) say check; exit 1 ;; *) say checkhash; exit 1 ;; esac; "
    // The hosts file holds the new text whole: an old text kept by an earlier rewrite that
    // was cut off is of no more use.
    "drop; "
    "say ok";

const QString kAfter = QStringLiteral("zolvar-after:");

QString assign(const char* name, const QString& value) { return QLatin1String(name) + QLatin1Char('=') + q(value); }

}  // namespace

QByteArray digestOf(const QByteArray& text) {
    // The library's digest runs several times faster than Qt's own over a large hosts text,
    // which every install hashes.
    return platform::sha256Hex(text);
}

Account Account::current() {
    Account a{getuid(), getgid(), {}};
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<size_t>(std::max(count, 0)));
    const int got = groups.empty() ? 0 : getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) a.groups << groups[static_cast<size_t>(i)];
    return a;
}

QString installCommand(const QString& source, const QByteArray& text, const QStringList& after,
                       const QByteArray& sha256, const Account& asking) {
    const platform::Profile& p = platform::profile();
    const auto& t = p.tools;
    const QDir folder = QFileInfo(p.hostsFile).absoluteDir();
    QStringList groups;
    for (const uint group : asking.groups) groups << QString::number(group);
    QStringList words{
        assign("s", source),
        assign("u", QString::number(asking.uid)),
        assign("g", QString::number(asking.gid)),
        assign("G", groups.join(QLatin1Char(' '))),
        assign("h", p.hostsFile),
        // The fresh file, the old text's keeping place and the record of the rewrite that
        // kept it: beside the hosts file, where only root can write, so nothing of the
        // user's can be put in their place.
        assign("n", folder.filePath(QStringLiteral(".hosts.zolvar-new"))),
        assign("o", folder.filePath(QStringLiteral(".hosts.zolvar-old"))),
        assign("k", folder.filePath(QStringLiteral(".hosts.zolvar-keep"))),
        assign("r", folder.filePath(QStringLiteral(".hosts.zolvar-rewriting"))),
        assign("w", folder.filePath(QStringLiteral(".hosts.zolvar-rewriting-new"))),
        assign("z", QString::number(text.size())),
        assign("SHA", QString::fromLatin1(sha256.isEmpty() ? digestOf(text) : sha256)),
        assign("OWNER", p.hostsOwner),
        assign("MODE", p.hostsMode),
        assign("READ", QLatin1String(kReadSource)),
        assign("IDENTITY", QLatin1String(kFileIdentity)),
        assign("RECORD", QLatin1String(kReadRecord)),
        assign("PERL", t.perl),
        assign("SUM", t.sha256sum),
        assign("RM", t.rm),
        assign("CP", t.cp),
        assign("MV", t.mv),
        assign("DD", t.dd),
        assign("CMP", t.cmp),
        assign("CHOWN", t.chown),
        assign("CHMOD", t.chmod),
    };
    // One line: the administrator's login shell passes it on, and not every shell takes a
    // quoted line end.
    QString command = words.join(QLatin1String("; ")) + QLatin1String("; ") + QLatin1String(kInstallScript);
    // What follows a good install (emptying the resolver cache) runs in the same root
    // command, each step's exit status reported on a line of its own.
    for (const QString& step : after)
        command += QStringLiteral("; { ") + step + QStringLiteral("; } </dev/null; printf '%s%s\\n' ") + q(kAfter) +
                   QStringLiteral(" \"$?\"");
    return command;
}

namespace {

// The digest of what stands at path now, or empty (with why) when it cannot be read.
QByteArray digestOfFile(const QString& path, QString* why = nullptr) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (why) *why = f.errorString();
        return {};
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (why) *why = f.errorString();
        return {};
    }
    return platform::sha256Hex(bytes);
}

// What the hosts file holds after a root command that did not say how it ended: the new
// text, its old text (digest before), or neither.
struct Found {
    QString says;
    bool installed = false;
};
Found whatHostsHolds(const QString& hosts, const QByteArray& sha256, const QByteArray& before, const QString& kept) {
    QString why;
    const QByteArray now = digestOfFile(hosts, &why);
    if (now.isEmpty()) return {QStringLiteral("%1 could not be read to see what it holds: %2").arg(hosts, why)};
    if (now == sha256) return {QStringLiteral("%1 holds the new text.").arg(hosts), true};
    if (now == before) return {QStringLiteral("%1 is unchanged.").arg(hosts)};
    QString says = QStringLiteral("%1 holds neither its old text nor the new one (%2 bytes now).")
                       .arg(hosts)
                       .arg(QFileInfo(hosts).size());
    // A copy kept aside by an earlier Save may hold an older text than this Save found.
    if (!before.isEmpty() && digestOfFile(kept) == before)
        says += QStringLiteral(" Its old text is kept in %1.").arg(kept);
    return {says + QStringLiteral(" The next Save writes the new text whole.")};
}

}  // namespace

Result installFile(RootRunner& runner, const QString& source, const QByteArray& text, const QStringList& after,
                   qint64 timeoutSeconds, const QByteArray& sha256) {
    const QString hosts = platform::profile().hostsFile;
    const QString folder = QFileInfo(hosts).absolutePath();
    const QString kept = QDir(folder).filePath(QStringLiteral(".hosts.zolvar-old"));
    const QByteArray digest = sha256.isEmpty() ? digestOf(text) : sha256;
    // What the hosts file holds before, to tell it afterwards should the command end
    // without saying how far it got.
    const QByteArray before = digestOfFile(hosts);
    QString output;
    const bool ran = runner.run(installCommand(source, text, after, digest), timeoutSeconds, output);
    const QString status = statusOf(output);
    if (ran && status == QLatin1String("ok")) {
        static const QRegularExpression afterLine(QStringLiteral("(?:^|\\n)zolvar-after:(\\d+)"));
        QStringList statuses;
        for (auto it = afterLine.globalMatch(output); it.hasNext();) statuses << it.next().captured(1);
        for (qsizetype i = 0; i < after.size(); ++i) {
            if (i < statuses.size() && statuses[i] == QLatin1String("0")) continue;
            Result r = Result::failed(withDetail(
                QStringLiteral("The hosts file was installed, but the command %1 failed.").arg(after[i]), output));
            r.installed = true;
            return r;
        }
        return {};
    }
    QString what;
    bool look = false;  // what the hosts file holds is told from the file itself
    if (status == QLatin1String("source"))
        what = QStringLiteral(
                   "The new hosts file was refused: the working file %1 is not a regular file of this "
                   "account holding the text that was built. It may have been replaced while the "
                   "administrator logged in. %2 is unchanged.")
                   .arg(QDir::toNativeSeparators(source), hosts);
    else if (status == QLatin1String("hash"))
        what = QStringLiteral(
                   "The new hosts file could not be checked: the checksum tool %1 failed. %2 is "
                   "unchanged.")
                   .arg(platform::profile().tools.sha256sum, hosts);
    else if (status == QLatin1String("copy"))
        what = QStringLiteral("The new hosts file could not be copied into %1. %2 is unchanged.").arg(folder, hosts);
    else if (status == QLatin1String("owner") || status == QLatin1String("mode"))
        what = QStringLiteral("The owner or mode of the new hosts file could not be set. %1 is unchanged.").arg(hosts);
    else if (status == QLatin1String("rename"))
        what = QStringLiteral("%1 was left unchanged: the new text could not be put in its place.").arg(hosts);
    else if (status == QLatin1String("keep"))
        what = QStringLiteral(
                   "%1 could not be replaced: its old text could not be kept aside first, so it was left "
                   "unchanged.")
                   .arg(hosts);
    else if (status == QLatin1String("restored"))
        what = QStringLiteral(
                   "%1 could not be rewritten in place (is its file system full?). Its old text was put "
                   "back.")
                   .arg(hosts);
    else if (status == QLatin1String("restoredlast"))
        what = QStringLiteral(
                   "%1 could not be rewritten in place (is its file system full?). It held a text torn by an "
                   "earlier Save that was cut off; the last whole text it held, from before that Save, was put "
                   "back.")
                   .arg(hosts);
    else if (status == QLatin1String("torn"))
        what = QStringLiteral(
                   "%1 could not be rewritten in place, and the last whole text it held could not be put back. "
                   "That text is kept in %2; the next Save writes the new text whole.")
                   .arg(hosts, kept);
    else if (status == QLatin1String("check")) {
        what = QStringLiteral("%1 does not hold the text that was built after the install.").arg(hosts);
        look = true;
    } else if (status == QLatin1String("checkhash")) {
        what = QStringLiteral("The installed hosts file could not be checked: the checksum tool %1 failed.")
                   .arg(platform::profile().tools.sha256sum);
        look = true;
    } else {
        what = QStringLiteral("The administrator commands did not run to their end.");
        look = true;
    }
    bool installed = false;
    if (look) {
        const Found found = whatHostsHolds(hosts, digest, before, kept);
        what += QLatin1Char(' ') + found.says;
        installed = found.installed;
        if (installed && !after.isEmpty()) what += QStringLiteral(" The resolver cache may not have been emptied.");
    }
    Result r = Result::failed(withDetail(what, output));
    r.installed = installed;
    return r;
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

QStringList afterInstall(const Settings& s) {
    // The block switched off installs the base file alone, with nothing emptied.
    if (!s.active) return {};
    QStringList after = flushCommands(s.systemVersion);
    if (s.systemVersion < 10500 && s.lookupdrestart) after << restartLookupdCommand();
    return after;
}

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
    QFile::remove(platform::preferencesFile(QStringLiteral("temp")));
    const QByteArray text = installText(s);
    writeInstallTemp(text);
    return installWritten(s, text, digestOf(text), runner);
}

void writeInstallTemp(const QByteArray& text) {
    const QString temp = platform::preferencesFile(QStringLiteral("temp"));
    QFile::remove(temp);
    writeWhole(temp, text);
}

Result installWritten(const Settings& s, const QByteArray& text, const QByteArray& sha256, RootRunner& runner) {
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeTemp{platform::preferencesFile(QStringLiteral("temp"))};
    return installFile(runner, removeTemp.path, text, afterInstall(s), kInstallTimeout, sha256);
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
                 [&] { return HostsText::plainBlock(HostsText::Plain::Windows, builderInput(s, true)); });
}

void exportPlain(const Settings& s, HostsText::Plain kind, const QString& path) {
    writeWhole(path, HostsText::plainBlock(kind, builderInput(s, true)));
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
    const QByteArray text = defaultHostsText();
    writeWhole(work, text);
    struct Remove {
        QString path;
        ~Remove() { QFile::remove(path); }
    } removeWork{work};
    // The flush, when one runs, may take longer than the copy.
    const QStringList after = flushCommands(systemVersion);
    return installFile(runner, work, text, after, after.isEmpty() ? kRestoreTimeout : kFlushTimeout);
}

WorkQueue& WorkQueue::instance() {
    static WorkQueue q;
    return q;
}

bool WorkQueue::submit(Kind kind, std::function<void()> job) {
    return enqueue({kind, [job = std::move(job)] { return job(), false; }, {}});
}

bool WorkQueue::submitHeld(Kind kind, std::function<bool()> start, std::function<void()> finish) {
    return enqueue({kind, std::move(start), std::move(finish)});
}

bool WorkQueue::enqueue(Job job) {
    if (running_) {
        // An install right behind another one waiting adds nothing: that one will build
        // from the store as it is then.
        const bool merged = job.kind == Kind::Install && !queued_.empty() && queued_.back().kind == Kind::Install;
        if (!merged) queued_.push_back(std::move(job));
        if (!held_) return false;
        // The queue only waits for a job's work elsewhere: that job ends now, and what is
        // queued behind it runs.
        settle();
        return true;
    }
    running_ = true;
    queued_.push_back(std::move(job));
    drain(nullptr);
    return true;
}

void WorkQueue::settle() {
    if (!held_) return;
    const std::function<void()> finish = std::exchange(held_, nullptr);
    std::exception_ptr first;
    try {
        finish();
    } catch (...) {
        first = std::current_exception();
    }
    drain(first);
}

void WorkQueue::drain(std::exception_ptr first) {
    while (!queued_.empty()) {
        Job next = std::move(queued_.front());
        queued_.pop_front();
        try {
            if (next.run()) {
                held_ = std::move(next.finish);
                break;
            }
        } catch (...) {
            if (!first) first = std::current_exception();
        }
    }
    if (!held_) running_ = false;
    if (first) std::rethrow_exception(first);
}

}  // namespace HostsFiles
