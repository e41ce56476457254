#include "hostsfile/HostsText.h"

#include <algorithm>

#include <QLocale>
#include <QStringView>

#include "core/prefs/HostEntry.h"
#include "core/prefs/PreferencesItem.h"

namespace HostsText {
namespace {

// The ":"-separated fields of a value that the builders read, without copying.
struct Fields {
    QStringView address, enabled, list, expiry;
};

Fields split(QStringView value) {
    Fields f;
    QStringView* out[] = {&f.address, &f.enabled, &f.list, &f.expiry};
    qsizetype start = 0;
    for (QStringView* field : out) {
        if (start > value.size()) break;
        qsizetype end = value.indexOf(QLatin1Char(':'), start);
        if (end < 0) end = value.size();
        *field = value.mid(start, end - start);
        start = end + 1;
    }
    return f;
}

// The host name of a key line: between its first and second ":".
QStringView hostNameOf(const QString& key) {
    const QStringView k(key);
    const qsizetype start = k.indexOf(QLatin1Char(':')) + 1;
    if (start <= 0) return {};
    const qsizetype end = k.indexOf(QLatin1Char(':'), start);
    return end < 0 ? k.mid(start) : k.mid(start, end - start);
}

// The expiry day of field 4: a whole number, 0 where there is none.
qint64 expiryOf(QStringView field) {
    if (field.isEmpty() || field == u"0") return 0;
    qint64 day = 0;
    bool plainDigits = field.size() < 12;
    for (QChar c : field) {
        if (c < u'0' || c > u'9') {
            plainDigits = false;
            break;
        }
        day = day * 10 + (c.unicode() - u'0');
    }
    // Anything else (sign, blanks, a fraction) is read the way the store reads numbers.
    return plainDigits ? day : PreferencesItem::LeadingInteger(field.toString());
}

// The comparisons follow the store's name rule: ASCII letter case does not count.
bool same(QStringView a, QLatin1String b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Appends a text already known to be ASCII.
void appendAscii(QByteArray& out, QStringView text) {
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char* d = out.data() + at;
    for (QChar c : text) *d++ = static_cast<char>(c.unicode());
}

void appendLine(QByteArray& out, QStringView text, const QByteArray& eol) {
    out.append(text.toUtf8());
    out.append(eol);
}

void appendHeader(QByteArray& out, QLatin1String commentMark, const QString& title, const QString& stamp,
                  const QByteArray& eol) {
    out.append(eol);
    appendLine(out, QString(commentMark + QStringLiteral("  ") + title), eol);
    appendLine(out, QString(commentMark + QStringLiteral("  ") + stamp), eol);
    out.append(eol);
}

bool allowedNameChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'.' ||
           c == u'_';
}

bool isIPv4View(QStringView a);
bool isHostNameView(QStringView name);

// The address an entry is written with: its own, or the filter address for "Blocked";
// empty when the entry gives no address that can stand in a line.
QStringView entryAddress(QStringView address, const QString& filterhost, bool filterValid) {
    if (same(address, QLatin1String("Blocked"))) return filterValid ? QStringView(filterhost) : QStringView();
    return isIPv4View(address) ? address : QStringView();
}

}  // namespace

QString stampText(const QDateTime& when) {
    const QLocale locale = QLocale::system();
    return locale.toString(when.date(), QLocale::LongFormat) + QStringLiteral("  ") +
           locale.toString(when.time(), QLocale::LongFormat);
}

namespace {
bool isHostNameView(QStringView name) {
    if (name.isEmpty() || name.size() > 253) return false;
    for (QChar c : name)
        if (!allowedNameChar(c.unicode())) return false;
    return true;
}
}  // namespace

bool isHostName(const QString& name) { return isHostNameView(name); }

bool isIPv4(const QString& address) { return isIPv4View(address); }

namespace {
bool isIPv4View(QStringView a) {
    int parts = 0;
    qsizetype i = 0;
    while (true) {
        const qsizetype begin = i;
        int value = 0;
        while (i < a.size() && a[i] >= u'0' && a[i] <= u'9' && i - begin < 3)
            value = value * 10 + (a[i++].unicode() - u'0');
        const qsizetype digits = i - begin;
        if (digits == 0 || value > 255 || (digits > 1 && a[begin] == u'0')) return false;
        if (++parts == 4) return i == a.size();
        if (i >= a.size() || a[i] != u'.') return false;
        ++i;
    }
}

}  // namespace

QByteArray plainBlock(Plain kind, const Input& in) {
    QByteArray out;
    appendPlainBlock(out, kind, in);
    return out;
}

void appendPlainBlock(QByteArray& out, Plain kind, const Input& in) {
    static const QByteArray lf("\n");
    // Room for the longest block the store can give, so that the text is never copied while
    // it grows: a line is at most the name, an IPv4 address, a space and a line feed, and
    // its key line holds the name after "Host:", its value line at least ":1".
    out.reserve(out.size() + 512 + in.stamp.size() * 3 + in.loopback.size() * 3 + in.store.size() * 2);
    const QString title = kind == Plain::Windows ? QStringLiteral("Generated by Zolvar for Windows")
                                                 : QStringLiteral("Generated by Zolvar for Mac OS X");
    appendHeader(out, QLatin1String("#"), title, in.stamp, lf);
    const bool install = kind == Plain::Install;
    if (install) {
        out.append(
            "127.0.0.1       localhost\n"
            "255.255.255.255 broadcasthost\n"
            "::1             localhost\n");
        appendLine(out, QString(QStringLiteral("fe80::1%") + in.loopback + QStringLiteral("    localhost")), lf);
        out.append(lf);
    }
    const bool filterValid = isIPv4(in.filterhost);
    size_t cursor = 0;
    HostEntry::forEachKey(in.store, [&](const QString& key) {
        const QString value = in.pref->GetPrefStringNear(key, HostEntry::kUnmappedDefault, cursor);
        const QStringView name = hostNameOf(key);
        if (install && (same(name, QLatin1String("localhost")) || same(name, QLatin1String("broadcasthost")))) return;
        const Fields f = split(value);
        if (f.enabled != u"1" || same(f.address, QLatin1String("Unmapped"))) return;
        if (install && HostEntry::isExpired(expiryOf(f.expiry), in.today)) return;
        const QStringView address = entryAddress(f.address, in.filterhost, filterValid);
        // Words that cannot stand in a hosts line stay in the store but out of the file.
        if (address.isEmpty() || !isHostNameView(name)) return;
        appendAscii(out, address);
        out.append(' ');
        appendAscii(out, name);
        out.append('\n');
    });
}

QByteArray os9Block(Os9 kind, const Input& in, const QByteArray& eol) {
    QByteArray out;
    // Room for the longest block the store can give: a line (name, time to live in seconds,
    // record, IPv4 address, line end) is never more than three times its entry's two lines.
    out.reserve(512 + in.stamp.size() * 3 + eol.size() * 4 + in.store.size() * 3);
    const QString title = kind == Os9::Classic
                              ? QStringLiteral("Generated by Zolvar for Mac OS X - Classic System Folder version")
                              : QStringLiteral("Generated by Zolvar for Macintosh");
    appendHeader(out, QLatin1String(";"), title, in.stamp, eol);
    const bool filterValid = isIPv4(in.filterhost);
    size_t cursor = 0;
    HostEntry::forEachKey(in.store, [&](const QString& key) {
        const QString value = in.pref->GetPrefStringNear(key, HostEntry::kUnmappedDefault, cursor);
        const QStringView name = hostNameOf(key);
        if (same(name, QLatin1String("localhost"))) {
            out.append("localhost CNAME 127.0.0.1");
            out.append(eol);
            return;
        }
        const Fields f = split(value);
        if (same(f.address, QLatin1String("Unmapped")) || f.enabled != u"1") return;
        const char* record = nullptr;
        if (f.list == u"0")
            record = " A  ";
        else if (PreferencesItem::LeadingNumber(f.list.toString()) > 0)
            record = " CNAME  ";
        else
            return;
        const qint64 expiry = expiryOf(f.expiry);
        QByteArray ttl;
        if (expiry != 0) {
            if (expiry <= in.today) return;
            // A far expiry day is held to the largest time to live a record can carry
            // (2^31 - 1 seconds), in whole days and before multiplying: never an overflow,
            // never a sign.
            constexpr qint64 kMaxTtlDays = 2147483647 / 86400;
            ttl = QByteArray::number(std::min(expiry - in.today, kMaxTtlDays) * 86400);
        }
        const QStringView address = entryAddress(f.address, in.filterhost, filterValid);
        if (address.isEmpty() || !isHostNameView(name)) return;
        appendAscii(out, name);
        out.append(' ');
        out.append(ttl);
        out.append(record);
        appendAscii(out, address);
        out.append(eol);
    });
    return out;
}

QByteArray macDefaultHosts() {
    return QByteArrayLiteral(
        "##\n"
        "# Host Database\n"
        "#\n"
        "# localhost is used to configure the loopback interface\n"
        "# when the system is booting.  Do not change this entry.\n"
        "##\n"
        "127.0.0.1       localhost\n"
        "255.255.255.255 broadcasthost\n"
        "::1             localhost \n"
        "fe80::1%lo0     localhost\n");
}

QByteArray linuxDefaultHosts(const QString& machineName) {
    QByteArray out("127.0.0.1\tlocalhost\n");
    if (isHostName(machineName) && machineName.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0)
        out += "127.0.1.1\t" + machineName.toLatin1() + '\n';
    out +=
        "\n"
        "# The following lines are desirable for IPv6 capable hosts\n"
        "::1     localhost ip6-localhost ip6-loopback\n"
        "ff02::1 ip6-allnodes\n"
        "ff02::2 ip6-allrouters\n";
    return out;
}

}  // namespace HostsText
