#include "core/prefs/PreferencesItem.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringEncoder>
#include <cmath>
#include <limits>

#include "core/Failure.h"
#include "platform/FileAttributes.h"
#include "platform/Profile.h"

namespace {

void refuseLineBreaks(const QString& what, const QString& text) {
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        throw Failure(QStringLiteral("The %1 \"%2\" holds a line break and cannot be stored.")
                          .arg(what, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' '))
                                         .replace(QLatin1Char('\r'), QLatin1Char(' '))));
}

}  // namespace

namespace {
inline char16_t fold(QChar c) noexcept {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
}
}  // namespace

quint32 PreferencesItem::foldedHash(const QString& name) noexcept {
    quint64 h = 1469598103934665603ULL;  // FNV-1a over the folded UTF-16 units
    const QChar* d = name.constData();
    for (qsizetype i = 0, n = name.size(); i < n; ++i) {
        h ^= fold(d[i]);
        h *= 1099511628211ULL;
    }
    return static_cast<quint32>(h ^ (h >> 32));
}

bool PreferencesItem::sameName(const QString& a, const QString& b) noexcept {
    const qsizetype n = a.size();
    if (n != b.size()) return false;
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    for (qsizetype i = 0; i < n; ++i)
        if (x[i] != y[i] && fold(x[i]) != fold(y[i])) return false;
    return true;
}

size_t PreferencesItem::probe(const QString& name, quint32 hash) const noexcept {
    const size_t mask = table_.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
        const Bucket& b = table_[i];
        if (b.slot == kEmpty) return i;
        if (b.slot >= 0 && b.hash == hash && sameName(entries_[static_cast<size_t>(b.slot)].name, name)) return i;
    }
}

const PreferencesItem::Entry* PreferencesItem::first(const QString& name) const {
    if (table_.empty()) return nullptr;
    const int slot = table_[probe(name, foldedHash(name))].slot;
    return slot >= 0 ? &entries_[static_cast<size_t>(slot)] : nullptr;
}

size_t PreferencesItem::capacityFor(size_t entries) {
    size_t capacity = 16;
    while (capacity < entries * 2) capacity *= 2;
    return capacity;
}

void PreferencesItem::reserveIndex(size_t entries) {
    const size_t capacity = capacityFor(entries);
    if (capacity > table_.size()) rebuildIndex(capacity);
}

void PreferencesItem::chainAfter(int head, int slot) {
    int last = head;
    while (entries_[static_cast<size_t>(last)].nextSame >= 0) last = entries_[static_cast<size_t>(last)].nextSame;
    entries_[static_cast<size_t>(last)].nextSame = slot;
}

// Makes the index anew from the live entries in store order; entries of an equal
// name are chained behind the first.
void PreferencesItem::rebuildIndex(size_t capacity) {
    table_.assign(capacity, Bucket{0, kEmpty});
    used_ = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        e.nextSame = -1;
        if (!e.live) continue;
        Bucket& b = table_[probe(e.name, e.hash)];
        if (b.slot == kEmpty) {
            b = Bucket{e.hash, static_cast<int>(i)};
            ++used_;
            continue;
        }
        chainAfter(b.slot, static_cast<int>(i));
    }
}

// Appends an entry; a name already held (only a file brings such) joins its chain.
void PreferencesItem::append(const QString& name, const QString& value) {
    const quint32 hash = foldedHash(name);
    if (!table_.empty()) {
        const int head = table_[probe(name, hash)].slot;
        if (head >= 0) {
            chainAfter(head, static_cast<int>(entries_.size()));
            entries_.push_back({name, value, hash, -1, true});
            ++live_;
            return;
        }
    }
    appendNew(name, value, hash);
}

// Appends an entry of a name the store does not hold.
void PreferencesItem::appendNew(const QString& name, const QString& value, quint32 hash) {
    if ((used_ + 1) * 2 > table_.size()) {
        // Mostly live names: grow. Mostly removed ones: sweep them out at the same size.
        size_t capacity = std::max<size_t>(16, table_.size());
        if ((live_ + 1) * 4 > capacity) capacity *= 2;
        rebuildIndex(capacity);
    }
    table_[probe(name, hash)] = Bucket{hash, static_cast<int>(entries_.size())};
    ++used_;
    entries_.push_back({name, value, hash, -1, true});
    ++live_;
}

void PreferencesItem::InitPrefFile(const QString& fileName) {
    const QString path = platform::preferencesFile(fileName);
    prefFile = path;
    if (!QFileInfo::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw Failure(QStringLiteral("Could not create the preference file %1: %2").arg(path, f.errorString()));
        f.close();
        platform::writeMacAttributes(path, {QStringLiteral("pref"), QString(), true});
    }
    const platform::MacAttributes attrs = platform::readMacAttributes(path);
    MacType = attrs.type;
    MacCreator = attrs.creator;
    invisible = !attrs.visible;

    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Could not open the preference file %1: %2").arg(path, f.errorString()));
    const QStringList lines = SplitLines(f.readAll());
    // Room for the entries of the file and for the built-in lists to come, so that
    // installing them does not regrow the whole store.
    const qsizetype room = static_cast<qsizetype>(entries_.size()) + lines.size() / 2 + lines.size() / 16 + 8192;
    entries_.reserve(static_cast<size_t>(room));
    reserveIndex(static_cast<size_t>(room));
    // A name line at the very end gets the empty text as its value.
    for (qsizetype i = 0; i < lines.size(); i += 2)
        append(lines[i], i + 1 < lines.size() ? lines[i + 1] : QString());
}

QStringList PreferencesItem::SplitLines(const QByteArray& bytes) {
    QStringList lines;
    ForEachLine(bytes, [&](const char* d, qsizetype n) { lines.append(QString::fromUtf8(d, n)); });
    return lines;
}

QString PreferencesItem::GetPrefString(const QString& name, const QString& defaultValue) const {
    const Entry* e = first(name);
    return e ? e->value : defaultValue;
}

void PreferencesItem::SetPrefString(const QString& name, const QString& value) {
    refuseLineBreaks(QStringLiteral("name"), name);
    refuseLineBreaks(QStringLiteral("value"), value);
    const quint32 hash = foldedHash(name);
    if (!table_.empty()) {
        const int slot = table_[probe(name, hash)].slot;
        if (slot >= 0) {
            entries_[static_cast<size_t>(slot)].value = value;
            return;
        }
    }
    appendNew(name, value, hash);
}

double PreferencesItem::LeadingNumber(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto at = [&](qsizetype k) { return k < n ? text[k].unicode() : char16_t(0); };
    auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
    while (at(i) == u' ' || at(i) == u'\t') ++i;
    const qsizetype begin = i;
    if (at(i) == u'+' || at(i) == u'-') ++i;
    qsizetype digits = 0;
    while (digit(at(i))) ++i, ++digits;
    if (at(i) == u'.') {
        ++i;
        while (digit(at(i))) ++i, ++digits;
    }
    if (digits == 0) return 0;
    if (at(i) == u'e' || at(i) == u'E') {
        qsizetype j = i + 1;
        if (at(j) == u'+' || at(j) == u'-') ++j;
        if (digit(at(j))) {
            while (digit(at(j))) ++j;
            i = j;
        }
    }
    bool ok = false;
    const double v = text.mid(begin, i - begin).toDouble(&ok);
    return ok ? v : 0;
}

qint64 PreferencesItem::LeadingInteger(const QString& text) {
    const double v = std::trunc(LeadingNumber(text));
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<qint64>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(v);
}

qint64 PreferencesItem::GetPrefNumber(const QString& name, qint64 defaultValue) const {
    const Entry* e = first(name);
    return e ? LeadingInteger(e->value) : defaultValue;
}

void PreferencesItem::SetPrefNumber(const QString& name, qint64 value) {
    SetPrefString(name, QString::number(value));
}

bool PreferencesItem::GetPrefBoolean(const QString& name, bool defaultValue) const {
    const Entry* e = first(name);
    return e ? e->value == QLatin1String("true") : defaultValue;
}

void PreferencesItem::SetPrefBoolean(const QString& name, bool value) {
    SetPrefString(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

double PreferencesItem::GetPrefDouble(const QString& name, double defaultValue) const {
    const Entry* e = first(name);
    return e ? LeadingNumber(e->value) : defaultValue;
}

void PreferencesItem::SetPrefDouble(const QString& name, double value) {
    SetPrefString(name, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void PreferencesItem::DeletePref(const QString& name) {
    if (table_.empty()) return;
    Bucket& b = table_[probe(name, foldedHash(name))];
    if (b.slot < 0) return;
    // Removed entries stay behind as tombstones until compaction: a run of deletes
    // then shifts nothing.
    for (int s = b.slot; s >= 0; s = entries_[static_cast<size_t>(s)].nextSame) {
        entries_[static_cast<size_t>(s)].live = false;
        --live_;
    }
    b.slot = kRemoved;
    compactIfSparse();
}

void PreferencesItem::compactIfSparse() {
    const size_t dead = entries_.size() - live_;
    if (dead < 4096 || dead < live_) return;
    std::vector<Entry> kept;
    kept.reserve(live_ + live_ / 8 + 1024);
    for (Entry& e : entries_)
        if (e.live) kept.push_back(std::move(e));
    entries_ = std::move(kept);
    rebuildIndex(capacityFor(entries_.capacity()));
}

void PreferencesItem::DeleteAllPref() {
    entries_.clear();
    table_.clear();
    used_ = 0;
    live_ = 0;
}

bool PreferencesItem::Contains(const QString& name) const { return first(name) != nullptr; }

QList<QPair<QString, QString>> PreferencesItem::Entries() const {
    QList<QPair<QString, QString>> out;
    out.reserve(static_cast<qsizetype>(live_));
    for (const Entry& e : entries_)
        if (e.live) out.append({e.name, e.value});
    return out;
}

void PreferencesItem::WritePrefFile() {
    if (prefFile.isEmpty()) throw Failure(QStringLiteral("The preference store has no file to write."));
    // Encode every entry straight into one buffer sized for the worst case.
    qsizetype units = 0;
    for (const Entry& e : entries_)
        if (e.live) units += e.name.size() + e.value.size() + 2;
    QByteArray bytes;
    bytes.resize(units * 3);
    QStringEncoder utf8(QStringEncoder::Utf8);
    // Nearly every name and value is ASCII: copy those straight, encode the rest.
    auto put = [&utf8](char* out, const QString& text) {
        const char16_t* d = reinterpret_cast<const char16_t*>(text.constData());
        const qsizetype n = text.size();
        char16_t any = 0;
        for (qsizetype i = 0; i < n; ++i) {
            any |= d[i];
            out[i] = static_cast<char>(d[i]);
        }
        return any < 0x80 ? out + n : utf8.appendToBuffer(out, text);
    };
    char* out = bytes.data();
    for (const Entry& e : entries_) {
        if (!e.live) continue;
        out = put(out, e.name);
        *out++ = '\n';
        out = put(out, e.value);
        *out++ = '\n';
    }
    bytes.truncate(out - bytes.data());
    // Write a new file and rename it over the old one, so that a crash or a full disk
    // never loses the database.
    QSaveFile f(prefFile);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        throw Failure(QStringLiteral("Could not write the preference file %1: %2").arg(prefFile, f.errorString()));
    platform::writeMacAttributes(prefFile, {MacType, MacCreator, !invisible});
}

QString PreferencesItem::encode(const QString& text) {
    constexpr char32_t kShift = 23;
    QString out;
    for (const char32_t c : text.toUcs4()) {
        char32_t code = c + kShift;
        if (code >= 256) code -= 255;
        out.append(QString::fromUcs4(&code, 1));
    }
    return out;
}

QString PreferencesItem::decode(const QString& text) {
    constexpr int kShift = 23;
    QString out;
    for (const char32_t c : text.toUcs4()) {
        int code = static_cast<int>(c) - kShift;
        if (code < 0) code += 255;
        const char32_t u = static_cast<char32_t>(code);
        out.append(QString::fromUcs4(&u, 1));
    }
    return out;
}
