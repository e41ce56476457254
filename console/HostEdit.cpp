#include "console/HostEdit.h"

#include <algorithm>
#include <cmath>

#include "core/prefs/HostEntry.h"
#include "core/prefs/PreferencesItem.h"
#include "hostsfile/HostsText.h"

namespace HostEdit {

namespace {

bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

bool allDigits(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return isAsciiDigit(c); });
}

// Where the part of a web address that names the server ends: at the path, the query or
// the fragment. Outside a web address only a path ends the name: "?" and "#" are then part
// of the text, which no host name may hold.
qsizetype authorityEnd(const QString& text, qsizetype from, bool webAddress) {
    for (qsizetype i = from; i < text.size(); ++i)
        if (text[i] == u'/' || (webAddress && (text[i] == u'?' || text[i] == u'#'))) return i;
    return text.size();
}

// The length of a leading "scheme:" of a web address, or 0: a scheme followed by "//", or
// "http:" or "https:" alone, as some links are written ("http:example.com"). "a:b" or
// "name:8080" is no scheme, and neither is "http:8080": a port of a machine named "http".
qsizetype webSchemeLength(const QString& text) {
    if (text.isEmpty() || !isAsciiLetter(text[0])) return 0;
    qsizetype i = 1;
    while (i < text.size() &&
           (isAsciiLetter(text[i]) || isAsciiDigit(text[i]) || text[i] == u'+' || text[i] == u'.' || text[i] == u'-'))
        ++i;
    if (i >= text.size() || text[i] != u':') return 0;
    const QStringView rest = QStringView(text).mid(i + 1);
    if (rest.startsWith(u"//")) return i + 1;
    const QStringView scheme = QStringView(text).left(i);
    const bool web =
        scheme.compare(u"http", Qt::CaseInsensitive) == 0 || scheme.compare(u"https", Qt::CaseInsensitive) == 0;
    return web && !allDigits(rest.left(authorityEnd(text, i + 1, true) - (i + 1))) ? i + 1 : 0;
}

}  // namespace

QString parsehost(const QString& typed) {
    // A name copied from a page or a document often brings blanks or a line end along.
    const QString text = typed.trimmed();
    const qsizetype scheme = webSchemeLength(text);
    const bool webAddress = scheme > 0;
    qsizetype begin = scheme;
    if (QStringView(text).mid(begin).startsWith(u"//")) begin += 2;
    QString authority = text.mid(begin, authorityEnd(text, begin, webAddress) - begin);
    // A user part, with or without a password, ends at the "@"; a second "@" ends the name.
    if (authority.contains(u'@')) authority = authority.section(u'@', 1, 1);
    if (webAddress) return authority.section(u':', 0, 0);
    // Outside a web address a colon only ever starts a port: "name:8080". Any other colon
    // stays, so that the name is refused rather than stored as some other name.
    const qsizetype colon = authority.indexOf(u':');
    if (colon >= 0 && allDigits(QStringView(authority).mid(colon + 1))) authority.truncate(colon);
    return authority;
}

QString validateIP(const QString& text) {
    if (text == kError) return kError;
    if (text == HostEntry::kBlocked) return text;
    const QStringList fields = text.split(u'.');
    if (fields.size() != 4) return kError;
    for (const QString& f : fields) {
        if (f.isEmpty() || f.size() > 3 || !allDigits(f)) return kError;
        if (f.size() > 1 && f[0] == u'0') return kError;
        if (f.toInt() > 255) return kError;
    }
    return text;
}

bool isStorableHostName(const QString& name) {
    if (name.isEmpty() || name == kError) return false;
    if (std::all_of(name.begin(), name.end(),
                    [](QChar c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == u'-' || c == u'.' || c == u'_'; }))
        return true;
    // A name with letters beyond ASCII is kept as typed and written in its ASCII form, so it
    // must have one; any other character refuses the name as before.
    return std::any_of(name.begin(), name.end(), [](QChar c) { return c.unicode() >= 0x80; }) &&
           !HostsText::hostsFileName(name).isEmpty();
}

bool isLocalhost(const QString& name) { return name.compare(kLocalhost, Qt::CaseInsensitive) == 0; }

QString clampedTtl(const QString& ttlText) {
    const double n = PreferencesItem::LeadingNumber(ttlText);
    if (n > kMaxTtl) return QString::number(kMaxTtl);
    if (n < 0) return QStringLiteral("0");
    return ttlText;
}

qint64 expiryDayFor(const QString& ttlText, qint64 today) {
    const double n = std::clamp(PreferencesItem::LeadingNumber(ttlText), 0.0, double(kMaxTtl));
    if (n == 0) return 0;
    return static_cast<qint64>(std::trunc(double(today) + n));
}

QString mappedValue(const QString& address, qint64 expiryDay) {
    return address + QStringLiteral(":1:0:") + QString::number(expiryDay);
}

QString blockedValue() { return HostEntry::kBlocked + QStringLiteral(":1:1:0"); }

namespace {
QString withFlag(const QString& oldValue, bool on) {
    return HostEntry::field(oldValue, 1) + (on ? QStringLiteral(":1:") : QStringLiteral(":0:")) +
           HostEntry::field(oldValue, 3);
}
}  // namespace

QString checkBoxValue(const QString& oldValue, bool on, bool keepExpiry) {
    QString v = withFlag(oldValue, on);
    if (keepExpiry && oldValue.count(u':') >= 3) v += u':' + HostEntry::field(oldValue, 4);
    return v;
}

QString enableAllValue(const QString& oldValue, bool on, int list) {
    // The same text as withFlag and field give, made in one piece: it runs once per row.
    QStringView fields[4];
    qsizetype start = 0;
    for (int k = 0; k < 4 && start <= oldValue.size(); ++k) {
        qsizetype colon = oldValue.indexOf(u':', start);
        if (colon < 0) colon = oldValue.size();
        fields[k] = QStringView(oldValue).mid(start, colon - start);
        start = colon + 1;
    }
    const bool mapped = list == HostEntry::MappedHosts;
    QString v;
    v.reserve(fields[0].size() + fields[2].size() + fields[3].size() + 4);
    v.append(fields[0]).append(on ? u":1:" : u":0:").append(fields[2]);
    if (mapped) v.append(u':').append(fields[3]);
    return v;
}

bool keyPasses(const QString& keyText, const QString& allowed) {
    // Keys without text (arrows, function keys) are no characters and pass too.
    if (keyText.isEmpty() || keyText[0].unicode() < 32) return true;
    return allowed.contains(keyText);
}

QString insertedText(const QString& before, const QString& after) {
    qsizetype prefix = 0;
    const qsizetype shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    qsizetype suffix = 0;
    while (suffix < shorter - prefix && before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix])
        ++suffix;
    return after.mid(prefix, after.size() - prefix - suffix);
}

bool editAccepted(const QString& before, const QString& after, const QString& allowed) {
    const QString in = insertedText(before, after);
    return std::all_of(in.begin(), in.end(), [&](QChar c) { return allowed.contains(c); });
}

std::optional<Found> findHost(const Lists& lists, const QString& text, qint64 list, qint64 start) {
    if (list < 0 || list > 2 || text.isEmpty()) return std::nullopt;
    for (int l = static_cast<int>(list); l <= 2; ++l) {
        const int n = lists.rowCount(l);  // taken once, when the search of the list begins
        for (qint64 r = l == list ? std::max<qint64>(start, 0) : 0; r < n; ++r)
            if (lists.host(l, static_cast<int>(r)).contains(text, Qt::CaseInsensitive))
                return Found{l, static_cast<int>(r)};
    }
    return std::nullopt;
}

std::optional<int> findExact(const Lists& lists, const QString& name, int list, int start) {
    const int n = lists.rowCount(list);
    for (int r = std::max(start, 0); r < n; ++r)
        if (lists.host(list, r).compare(name, Qt::CaseInsensitive) == 0) return r;
    return std::nullopt;
}

}  // namespace HostEdit
