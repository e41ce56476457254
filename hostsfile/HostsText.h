#pragma once
// The texts of hosts files, built from the host entries of the store without touching the
// system: the plain format the system hosts file and the Windows and Unix exports use, the
// Mac OS 9 format, and the default hosts files of the two systems.
//
// Entries are taken in the order of their "Host:" key lines in the store file on disk, with
// their values from the store in memory (an entry written to the store but not yet saved is
// not there; one removed from memory but still on disk reads as unmapped).

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

class PreferencesItem;

namespace HostsText {

// What a builder reads besides the entries.
struct Input {
    QByteArray store;  // the store file's bytes: its "Host:" key lines, in file order
    const PreferencesItem* pref = nullptr;
    // Set, with store left unread, where the store file is the store's own last write of its
    // entries as they are (no name held twice) and nearly all of them stand in the bytes the
    // store kept from its load: the plain block then reads the file's lines from the store's
    // written pieces. The OS 9 block needs store.
    bool fromStorePieces = false;
    qsizetype storeSize = 0;  // the size of the store file, where it is left unread
    QString filterhost;       // written for entries whose address is "Blocked"
    qint64 today = 0;         // day number
    QString stamp;            // date and time of the third header line
    QString loopback = QStringLiteral("lo");
};

// The plain formats: the install (base file's block, with the fixed lines, without
// localhost, broadcasthost and expired entries), and the two exports.
enum class Plain { Install, Unix, Windows };
// The OS 9 formats: the Preferences "Hosts" file and exports, and the Classic one.
enum class Os9 { Macintosh, Classic };

// "<long date>  <long time>" in the system's own forms.
QString stampText(const QDateTime& when);

// The generated block in the plain format; every line ends with one line feed.
QByteArray plainBlock(Plain kind, const Input& in);
// The same block appended to out (the base file's bytes, say) without a copy of either.
void appendPlainBlock(QByteArray& out, Plain kind, const Input& in);
// The generated block in the OS 9 format; every line ends with eol.
QByteArray os9Block(Os9 kind, const Input& in, const QByteArray& eol = QByteArrayLiteral("\n"));

// A host name that can stand in a hosts-file line as one word: letters, digits, "-", "."
// and "_" only.
bool isHostName(const QString& name);
// The name as every hosts text writes it: a host name as it stands; a name with letters
// beyond ASCII in its ASCII form (IDNA), which is what resolvers and browsers ask for
// ("bücher.example" is written "xn--bcher-kva.example"). Empty where it has none that can
// stand in a line.
QString hostsFileName(const QString& name);
// A dotted IPv4 address as resolvers read it: four decimal parts of 0 to 255, without
// leading zeros (which some readers take for octal).
bool isIPv4(const QString& address);

// The Mac's stock hosts file, ten lines.
QByteArray macDefaultHosts();
// A Debian machine's default hosts file: localhost, the machine's own name on 127.0.1.1
// (left out when it is no valid host name) and the IPv6 lines.
QByteArray linuxDefaultHosts(const QString& machineName);

}  // namespace HostsText
