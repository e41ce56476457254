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

const PreferencesItem::Entry* PreferencesItem::first(const QString& name) const {
    const auto it = index_.constFind(NameKey{name});
    if (it == index_.cend() || it->isEmpty()) return nullptr;
    return &entries_[static_cast<size_t>(it->front())];
}

void PreferencesItem::append(const QString& name, const QString& value) {
    entries_.push_back({name, value, true});
    index_[NameKey{name}].append(static_cast<int>(entries_.size() - 1));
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
    index_.reserve(room);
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
    const auto it = index_.constFind(NameKey{name});
    if (it != index_.cend() && !it->isEmpty())
        entries_[static_cast<size_t>(it->front())].value = value;
    else
        append(name, value);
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
    const auto it = index_.find(NameKey{name});
    if (it == index_.end()) return;
    // Removed entries stay behind as tombstones until compaction, so that a run of
    // deletes costs no shifting of the rest of the store.
    for (const int slot : *it) {
        entries_[static_cast<size_t>(slot)].live = false;
        --live_;
    }
    index_.erase(it);
    compactIfSparse();
}

void PreferencesItem::compactIfSparse() {
    const size_t dead = entries_.size() - live_;
    if (dead < 4096 || dead < live_) return;
    std::vector<Entry> kept;
    kept.reserve(live_);
    for (Entry& e : entries_)
        if (e.live) kept.push_back(std::move(e));
    entries_ = std::move(kept);
    index_.clear();
    for (size_t i = 0; i < entries_.size(); ++i) index_[NameKey{entries_[i].name}].append(static_cast<int>(i));
}

void PreferencesItem::DeleteAllPref() {
    entries_.clear();
    index_.clear();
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
    char* out = bytes.data();
    for (const Entry& e : entries_) {
        if (!e.live) continue;
        out = utf8.appendToBuffer(out, e.name);
        *out++ = '\n';
        out = utf8.appendToBuffer(out, e.value);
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
