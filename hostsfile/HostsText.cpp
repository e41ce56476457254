#include "hostsfile/HostsText.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <QLocale>
#include <QStringView>
#include <QUrl>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
    const char16_t* const d = value.utf16();
    const qsizetype n = value.size();
    qsizetype start = 0;
    for (QStringView* field : out) {
        qsizetype end = start;
        while (end < n && d[end] != u':') ++end;
        *field = value.mid(start, end - start);
        if (end >= n) break;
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

// The expiry day of field 4, over the code units of a text or the bytes of an ASCII line: a
// whole number, 0 where there is none.
template <typename C>
qint64 expiryOfUnits(const C* d, qsizetype n) {
    if (n == 0) return 0;
    qint64 day = 0;
    bool plainDigits = n < 12;
    for (qsizetype i = 0; i < n && plainDigits; ++i) {
        plainDigits = d[i] >= '0' && d[i] <= '9';
        day = day * 10 + (d[i] - '0');
    }
    if (plainDigits) return day;
    // Anything else (sign, blanks, a fraction) is read the way the store reads numbers.
    if constexpr (sizeof(C) == 1)
        return PreferencesItem::LeadingInteger(QString::fromLatin1(d, n));
    else
        return PreferencesItem::LeadingInteger(QString(reinterpret_cast<const QChar*>(d), n));
}

qint64 expiryOf(QStringView field) { return expiryOfUnits(field.utf16(), field.size()); }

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

QString hostsFileName(const QString& name) {
    if (isHostNameView(name)) return name;
    if (std::all_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x80; })) return QString();
    // Qt's own IDNA conversion (UTS #46): the name mapped (letter case folded, full-width
    // forms made plain) and each label beyond ASCII in Punycode; empty where it is not valid.
    const QString ascii = QString::fromLatin1(QUrl::toAce(name));
    return isHostNameView(ascii) ? ascii : QString();
}

bool isIPv4(const QString& address) { return isIPv4View(address); }

namespace {
// Over the code units of a text or the bytes of an ASCII line alike.
template <typename C>
bool isIPv4Units(const C* a, qsizetype n) {
    int parts = 0;
    qsizetype i = 0;
    while (true) {
        const qsizetype begin = i;
        int value = 0;
        while (i < n && a[i] >= '0' && a[i] <= '9' && i - begin < 3) value = value * 10 + (a[i++] - '0');
        const qsizetype digits = i - begin;
        if (digits == 0 || value > 255 || (digits > 1 && a[begin] == '0')) return false;
        if (++parts == 4) return i == n;
        if (i >= n || a[i] != '.') return false;
        ++i;
    }
}

bool isIPv4View(QStringView a) { return isIPv4Units(a.utf16(), a.size()); }

}  // namespace

QByteArray plainBlock(Plain kind, const Input& in) {
    QByteArray out;
    appendPlainBlock(out, kind, in);
    return out;
}

namespace {

// Calls f(const char* data, qsizetype size) for each line of the store file's bytes, split
// as the store splits them (LF, CRLF and a lone CR each end a line; a last line without an
// end is still one). Line ends are found with memchr, a carriage return looked for again
// only once the lines have passed the last one found: one pass, however the file ends its
// lines.
template <typename F>
void forEachStoreLine(const QByteArray& bytes, F&& f) {
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    const auto find = [end](const char* from, char c) {
        const void* hit = std::memchr(from, c, static_cast<size_t>(end - from));
        return hit ? static_cast<const char*>(hit) : end;
    };
    const char* cr = find(p, '\r');
    while (p < end) {
        if (cr < p) cr = find(p, '\r');
        const char* stop = std::min(find(p, '\n'), cr);
        f(p, stop - p);
        if (stop == end) break;
        p = stop + 1;
        if (*stop == '\r' && p < end && *p == '\n') ++p;
    }
}

// The lines of a block written straight into the bytes of out: out is kept at the size of
// the room made, and cut to what was written at the end.
class LineWriter {
public:
    LineWriter(QByteArray& out, qsizetype expected) : out_(out), size_(out.size()) { out_.resize(size_ + expected); }
    // Room for n more bytes; write them, then say where they end.
    char* room(qsizetype n) {
        if (size_ + n > out_.size()) out_.resize(std::max(out_.size() * 2, size_ + n));
        return out_.data() + size_;
    }
    void wrote(const char* end) { size_ = end - out_.constData(); }
    void finish() { out_.resize(size_); }

private:
    QByteArray& out_;
    qsizetype size_;
};

// A word of the value compared with an ASCII word the way the store compares: letter case
// aside. An ASCII word is compared byte by byte; any other goes through Qt's case folding,
// as the old comparison did, so that the same words match.
bool sameWord(QStringView a, QLatin1String b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t c = a[i].unicode();
        if (c >= 0x80) return same(a, b);
        const char16_t lower = c >= u'A' && c <= u'Z' ? c + 32 : c;
        const char w = b.data()[i];
        if (lower != static_cast<char16_t>(w >= 'A' && w <= 'Z' ? w + 32 : w)) return false;
    }
    return true;
}

// The same for bytes that are ASCII already.
bool sameAscii(const char* a, qsizetype n, QLatin1String b) {
    return n == b.size() && qstrnicmp(a, b.data(), static_cast<size_t>(n)) == 0;
}

#if defined(__SSE2__)
// Each of 16 bytes all ones where a host name may hold it (a letter, a digit, "-", "." or
// "_"), else zero. Signed compares: a byte of 0x80 or more is negative and lies in no range.
__m128i nameBytes(__m128i x) {
    const auto within = [](__m128i v, char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                             _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    return _mm_or_si128(_mm_or_si128(within(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 'z'), within(x, '0', '9')),
                        _mm_or_si128(within(x, '-', '.'), _mm_cmpeq_epi8(x, _mm_set1_epi8('_'))));
}

// What the 64 bytes from d are, a bit for each byte (the lowest for d itself): line feeds,
// ":", bytes a host name may hold, and bytes past ASCII.
struct Window {
    quint64 lf = 0, colon = 0, name = 0, high = 0;

    explicit Window(const char* d) {
        for (int k = 0; k < 4; ++k) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + 16 * k));
            const auto bits = [k](__m128i m) {
                return static_cast<quint64>(static_cast<unsigned>(_mm_movemask_epi8(m))) << (16 * k);
            };
            lf |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n')));
            colon |= bits(_mm_cmpeq_epi8(x, _mm_set1_epi8(':')));
            name |= bits(nameBytes(x));
            high |= bits(x);
        }
    }
};
#endif

// The first byte from d on that a host name may not hold (only letters, digits, "-", "."
// and "_" may stand in one), or end. Eight bytes are looked at in one step: each byte's
// top bit says whether it lies in a range, the ranges of the allowed bytes are joined,
// and the first byte outside them all is found from the lowest bit left.
const char* firstNonNameByte(const char* d, const char* end) {
#if defined(__SSE2__)
    // Sixteen bytes a step where the processor has the instructions for it.
    for (; end - d >= 16; d += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
        if (const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(nameBytes(x))) & 0xFFFFu)
            return d + std::countr_zero(other);
    }
#endif
    constexpr quint64 k01 = 0x0101010101010101ULL;
    constexpr quint64 k80 = 0x8080808080808080ULL;
    // For bytes below 0x80: the top bit of each byte set where it lies from lo to hi.
    const auto within = [](quint64 x, unsigned lo, unsigned hi) {
        return (x + k01 * (0x80 - lo)) & ~(x + k01 * (0x7F - hi)) & k80;
    };
    for (; end - d >= 8; d += 8) {
        quint64 w;
        std::memcpy(&w, d, sizeof w);
        const quint64 x = w & ~k80;
        const quint64 allowed =
            ~w & (within(x | k01 * 0x20, 'a', 'z') | within(x, '0', '9') | within(x, '-', '.') | within(x, '_', '_'));
        if (const quint64 other = ~allowed & k80) {
            if constexpr (std::endian::native == std::endian::little)
                return d + (std::countr_zero(other) >> 3);
            else
                return d + (std::countl_zero(other) >> 3);
        }
    }
    while (d < end && allowedNameChar(static_cast<unsigned char>(*d))) ++d;
    return d;
}

// A "Host:" key line, the prefix in any letter case, as the store file's readers take it.
bool isKeyLine(const char* d, qsizetype n) {
    return n >= 5 && (d[0] | 0x20) == 'h' && (d[1] | 0x20) == 'o' && (d[2] | 0x20) == 's' && (d[3] | 0x20) == 't' &&
           d[4] == ':';
}

// An ASCII line as text, reusing text's memory.
void widenInto(const char* d, qsizetype n, QString& text) {
    text.resize(n);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(d[i]);
}

// A value line as the plain block reads it: where its first four ":"-separated fields
// stand (address, enabled, list, expiry day) and whether it is all ASCII.
struct ValueLine {
    const char* field[4];
    const char* fieldEnd[4];
    int fields;
    bool ascii;
};

// Reads the line from v to its line feed (or end), and returns where it ends.
const char* scanValueLine(const char* v, const char* end, ValueLine& line) {
    line.field[0] = v;
    line.fields = 1;
    unsigned char high = 0;
    // A ":" ends the field it is in; past the fourth, the rest is no field the block reads.
    const auto colonAt = [&line](const char* colon) {
        if (line.fields > 4) return;
        line.fieldEnd[line.fields - 1] = colon;
        if (line.fields < 4) line.field[line.fields] = colon + 1;
        ++line.fields;
    };
    const char* c = v;
#if defined(__SSE2__)
    // Sixteen bytes a step: where the line feed and the ":" stand, and any byte past ASCII.
    for (; end - c >= 16; c += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
        const unsigned lf = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8('\n'))));
        // Only the bytes before the line feed belong to the line.
        const unsigned line16 = lf ? (1u << std::countr_zero(lf)) - 1 : 0xFFFFu;
        if (static_cast<unsigned>(_mm_movemask_epi8(x)) & line16) high = 0x80;
        for (unsigned colons = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_set1_epi8(':')))) & line16;
             colons && line.fields <= 4; colons &= colons - 1)
            colonAt(c + std::countr_zero(colons));
        if (lf) {
            c += std::countr_zero(lf);
            goto done;
        }
    }
#endif
    for (; c < end && *c != '\n'; ++c) {
        high |= static_cast<unsigned char>(*c);
        if (*c == ':') colonAt(c);
    }
#if defined(__SSE2__)
done:
#endif
    // The fields after the last ":" end with the line; those past it stay empty.
    if (line.fields <= 4) line.fieldEnd[line.fields - 1] = c;
    for (int f = std::min(line.fields, 4); f < 4; ++f) line.field[f] = line.fieldEnd[f] = c;
    line.fields = std::min(line.fields, 4);
    line.ascii = high < 0x80;
    return c;
}

}  // namespace

void appendPlainBlock(QByteArray& out, Plain kind, const Input& in) {
    static const QByteArray lf("\n");
    const QString title = kind == Plain::Windows ? QStringLiteral("Generated by Zolvar for Windows")
                                                 : QStringLiteral("Generated by Zolvar for Mac OS X");
    const bool install = kind == Plain::Install;
    // Sized from what it will hold: each line written is at most its name, an IPv4 address,
    // a blank and a line end, never more than the entry's key and value lines in the store
    // file (what a store in memory holds beyond that only makes the text grow once).
    const qsizetype storeSize = in.fromStorePieces ? in.storeSize : in.store.size();
    out.reserve(out.size() + 256 + (in.stamp.size() + in.loopback.size()) * 3 + storeSize);
    appendHeader(out, QLatin1String("#"), title, in.stamp, lf);
    if (install) {
        out.append(
            "127.0.0.1       localhost\n"
            "255.255.255.255 broadcasthost\n"
            "::1             localhost\n");
        appendLine(out, QString(QStringLiteral("fe80::1%") + in.loopback + QStringLiteral("    localhost")), lf);
        out.append(lf);
    }
    const QByteArray filter = isIPv4(in.filterhost) ? in.filterhost.toLatin1() : QByteArray();
    LineWriter w(out, storeSize);
    // Whether a name of such bytes only, [name, nameEnd), may be written.
    const auto writable = [install](const char* name, const char* nameEnd) {
        const qsizetype nameSize = nameEnd - name;
        if (nameSize == 0 || nameSize > 253) return false;
        return !install || !(sameAscii(name, nameSize, QLatin1String("localhost")) ||
                             sameAscii(name, nameSize, QLatin1String("broadcasthost")));
    };
    // Where the host name of a key line ends (between its first and second ":") when it is
    // one that can be written as it stands: a name of ASCII letters, digits, "-", "." and "_",
    // so that its bytes are the name. Any other is written in its ASCII form (beyondAscii
    // below) or left out before its value is looked at.
    const auto writableName = [&writable](const char* d, qsizetype n) -> const char* {
        if (!isKeyLine(d, n)) return nullptr;
        const char* const name = d + 5;
        const char* const end = d + n;
        const char* const nameEnd = firstNonNameByte(name, end);
        if (nameEnd < end && *nameEnd != ':') return nullptr;
        return writable(name, nameEnd) ? nameEnd : nullptr;
    };
    // The line itself, once the entry is to be written: the filter address for a blocked
    // entry, else the entry's own where it is a dotted IPv4 address (code units of a text or
    // bytes of a line alike), then the name. Where the name and address are bytes that may be
    // read up to readable, they are copied in steps of fixed size (an address is at most 15
    // bytes), which costs less than a copy of just so many bytes.
    const auto putLine = [&](const char* name, const char* nameEnd, bool blocked, const auto* address,
                             qsizetype addressSize, const char* readable = nullptr) {
        const qsizetype nameSize = nameEnd - name;
        char* p = w.room(nameSize + 64);
        if (blocked) {
            if (filter.isEmpty()) return;
            std::memcpy(p, filter.constData(), static_cast<size_t>(filter.size()));
            p += filter.size();
        } else {
            if (!isIPv4Units(address, addressSize)) return;
            if constexpr (sizeof(*address) == 1) {
                if (readable && readable - address >= 16)
                    std::memcpy(p, address, 16);
                else
                    std::memcpy(p, address, static_cast<size_t>(addressSize));
                p += addressSize;
            } else {
                for (qsizetype i = 0; i < addressSize; ++i) *p++ = static_cast<char>(address[i]);
            }
        }
        *p++ = ' ';
        if (nameSize <= 32 && readable && readable - name >= 32)
            std::memcpy(p, name, 32);
        else
            std::memcpy(p, name, static_cast<size_t>(nameSize));
        p += nameSize;
        *p++ = '\n';
        w.wrote(p);
    };
    // The line of the entry of that name, from its value.
    const auto writeLine = [&](const char* name, const char* nameEnd, QStringView value) {
        const Fields f = split(value);
        if (f.enabled.size() != 1 || f.enabled[0] != u'1' || sameWord(f.address, QLatin1String("Unmapped"))) return;
        if (install && HostEntry::isExpired(expiryOf(f.expiry), in.today)) return;
        putLine(name, nameEnd, sameWord(f.address, QLatin1String("Blocked")), f.address.utf16(), f.address.size());
    };
    // The same from a value line's ASCII bytes, read where they stand.
    const auto writeAsciiLine = [&](const char* name, const char* nameEnd, const ValueLine& value) {
        const char* const* field = value.field;
        const char* const* fieldEnd = value.fieldEnd;
        const char* const address = field[0];
        const qsizetype addressSize = fieldEnd[0] - address;
        // Only an address that begins with a letter can be one of the words.
        const bool word = addressSize > 0 && (address[0] < '0' || address[0] > '9');
        if (value.fields < 2 || fieldEnd[1] - field[1] != 1 || *field[1] != '1' ||
            (word && sameAscii(address, addressSize, QLatin1String("Unmapped"))))
            return;
        if (install && HostEntry::isExpired(expiryOfUnits(field[3], fieldEnd[3] - field[3]), in.today)) return;
        putLine(name, nameEnd, word && sameAscii(address, addressSize, QLatin1String("Blocked")), address, addressSize);
    };
#if defined(__SSE2__)
    // The same for an entry read from one 64-byte window at p: its name line ends at n1 and
    // its value line, all ASCII, at n2, with its ":" at the bits of colons (offsets from p).
    const auto windowLine = [&](const char* p, int n1, int n2, quint64 colons) {
        if (colons == 0) return;  // no enabled field
        const int c1 = std::countr_zero(colons);
        colons &= colons - 1;
        const int c2 = colons ? std::countr_zero(colons) : n2;
        if (c2 - c1 != 2 || p[c1 + 1] != '1') return;
        const char* const address = p + n1 + 1;
        const int addressSize = c1 - (n1 + 1);
        // Only an address that begins with a letter can be one of the words.
        const bool word = addressSize > 0 && (address[0] < '0' || address[0] > '9');
        if (word && sameAscii(address, addressSize, QLatin1String("Unmapped"))) return;
        if (install && colons) {
            colons &= colons - 1;
            if (colons) {
                const int c3 = std::countr_zero(colons);
                colons &= colons - 1;
                const int c4 = colons ? std::countr_zero(colons) : n2;
                if (HostEntry::isExpired(expiryOfUnits(p + c3 + 1, c4 - c3 - 1), in.today)) return;
            }
        }
        putLine(p + 5, p + n1, word && sameAscii(address, addressSize, QLatin1String("Blocked")), address, addressSize,
                p + 64);
    };
#endif
    QString key;
    size_t cursor = 0;
    // A key line whose name holds a byte past ASCII is written with the name's ASCII form,
    // where it has one that may be written. Only such a name costs a conversion.
    QByteArray asciiName;
    const auto beyondAscii = [&](const char* d, qsizetype n) {
        if (!isKeyLine(d, n)) return;
        const char* const stop = firstNonNameByte(d + 5, d + n);
        if (stop == d + n || static_cast<unsigned char>(*stop) < 0x80) return;
        HostEntry::decodeLineInto(d, n, key);
        asciiName = hostsFileName(hostNameOf(key).toString()).toLatin1();
        const char* const name = asciiName.constData();
        if (!writable(name, name + asciiName.size())) return;
        writeLine(name, name + asciiName.size(), in.pref->GetPrefStringNear(key, HostEntry::kUnmappedDefault, cursor));
    };
    // A key line's entry looked up in the store, as every key line is unless it is sure
    // where the entry's value stands.
    const auto lookedUp = [&](const char* d, qsizetype n) {
        const char* const nameEnd = writableName(d, n);
        if (!nameEnd) {
            beyondAscii(d, n);
            return;
        }
        // Decoded as the store decodes it, so that it finds its entry; a line that is all
        // ASCII (nothing after the name) only needs widening.
        if (nameEnd == d + n)
            widenInto(d, n, key);
        else
            HostEntry::decodeLineInto(d, n, key);
        writeLine(d + 5, nameEnd, in.pref->GetPrefStringNear(key, HostEntry::kUnmappedDefault, cursor));
    };
    // Lines as the store writes its entries (a name line and its value line for each entry,
    // each ended by a line feed, and no name twice), holding the entries as they are: a key
    // line's value is then the line after it, read where it stands, with no lookup.
    ValueLine value;
    const auto fromWrittenLines = [&](const char* p, const char* const end) {
        while (p < end) {
#if defined(__SSE2__)
            // The common entry, a key line of a plain name and an ASCII value line within 64
            // bytes, read from one look at them: where its two line feeds and its ":" stand,
            // and whether every byte of the name may stand in one.
            if (end - p >= 64 && isKeyLine(p, 5)) {
                const Window window(p);
                const quint64 twoLines = window.lf & (window.lf - 1);
                if (twoLines != 0) {
                    const int nameLineEnd = std::countr_zero(window.lf);
                    const int valueLineEnd = std::countr_zero(twoLines);
                    const quint64 nameBits = (quint64{1} << nameLineEnd) - (quint64{1} << 5);
                    const quint64 valueBits = (quint64{1} << valueLineEnd) - (quint64{2} << nameLineEnd);
                    if ((~window.name & nameBits) == 0 && (window.high & valueBits) == 0) {
                        const char* const valueLine = p + nameLineEnd + 1;
                        if (writable(p + 5, p + nameLineEnd))
                            windowLine(p, nameLineEnd, valueLineEnd, window.colon & valueBits);
                        // A value that reads as a key line is one, as in any store file.
                        if (isKeyLine(valueLine, p + valueLineEnd - valueLine))
                            lookedUp(valueLine, p + valueLineEnd - valueLine);
                        p += valueLineEnd + 1;
                        continue;
                    }
                }
            }
#endif
            // The name line. A key line of a plain name ends where the name does, found many
            // bytes at a time; any other is looked for its end.
            const char* nameLineEnd = nullptr;
            const char* nameEnd = nullptr;
            if (isKeyLine(p, end - p)) {
                const char* const stop = firstNonNameByte(p + 5, end);
                if (stop < end && *stop == '\n') {
                    nameLineEnd = stop;
                    if (writable(p + 5, stop)) nameEnd = stop;
                }
            }
            if (!nameLineEnd) {
                nameLineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
                if (!nameLineEnd) {  // a file that is no such write after all: looked up
                    lookedUp(p, end - p);
                    break;
                }
                // A key line with more after the name is looked up, as the store's readers
                // take it.
                lookedUp(p, nameLineEnd - p);
            }
            const char* const valueLine = nameLineEnd + 1;
            const char* const valueLineEnd = scanValueLine(valueLine, end, value);
            // An ASCII line is written only for a text that is that ASCII, so a key line of the
            // name alone and an ASCII value line are the entry's name and value exactly; an
            // entry whose value holds more is looked up.
            if (nameEnd) {
                if (value.ascii)
                    writeAsciiLine(p + 5, nameEnd, value);
                else
                    lookedUp(p, nameLineEnd - p);
            }
            // A value that reads as a key line is one, as in any store file.
            if (isKeyLine(valueLine, valueLineEnd - valueLine)) lookedUp(valueLine, valueLineEnd - valueLine);
            p = valueLineEnd + 1;
        }
    };
    if (in.fromStorePieces) {
        // The file is what the store's pieces give: its kept lines where they stand, and the
        // few entries of none encoded as the write encoded them.
        QByteArray lines;
        in.pref->ForEachWrittenPiece([&](const char* d, qsizetype n) { fromWrittenLines(d, d + n); },
                                     [&](const QString& name, const QString& entryValue) {
                                         lines = PreferencesItem::EncodeText(name);
                                         lines += '\n';
                                         lines += PreferencesItem::EncodeText(entryValue);
                                         lines += '\n';
                                         fromWrittenLines(lines.constData(), lines.constData() + lines.size());
                                     });
    } else if (in.pref->FileHoldsEntries() && !in.pref->HasDuplicateNames()) {
        fromWrittenLines(in.store.constData(), in.store.constData() + in.store.size());
    } else {
        forEachStoreLine(in.store, lookedUp);
    }
    w.finish();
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
        if (address.isEmpty()) return;
        if (isHostNameView(name)) {
            appendAscii(out, name);
        } else {
            const QString ascii = hostsFileName(name.toString());
            if (ascii.isEmpty()) return;
            appendAscii(out, ascii);
        }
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
