#include "core/prefs/PreferencesItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/Failure.h"
#include "platform/FileAttributes.h"
#include "platform/Profile.h"

namespace {

void refuseLineBreaks(const QString& what, const QString& text) {
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        throw Failure(QStringLiteral("The %1 \"%2\" holds a line break and cannot be stored.")
                          .arg(what, QString(text)
                                         .replace(QLatin1Char('\n'), QLatin1Char(' '))
                                         .replace(QLatin1Char('\r'), QLatin1Char(' '))));
}

}  // namespace

// Appends an entry; a name already held (only a file brings such) joins its chain.
void PreferencesItem::append(QString name, QString value) {
    names_.push_back(std::move(name));
    values_.push_back(std::move(value));
    index_.append(names_);
    ++generation_;
}

void PreferencesItem::InitPrefFile(const QString& fileName) {
    const QString path = platform::preferencesFile(fileName);
    RemoveStaleNewFiles(path);
    if (!QFileInfo::exists(path)) {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            throw Failure(QStringLiteral("Could not create the preference file %1: %2").arg(path, f.errorString()));
        f.close();
        platform::writeMacAttributes(path, {QStringLiteral("pref"), QString(), true});
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Could not open the preference file %1: %2").arg(path, f.errorString()));
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw Failure(QStringLiteral("Could not read the preference file %1: %2").arg(path, f.errorString()));
    // Refused before anything is taken from it: the program would otherwise start afresh
    // and its next write would replace the user's file with junk.
    const QString refusal = NotAStore(bytes);
    if (!refusal.isEmpty())
        throw Failure(QStringLiteral("The preference file %1 is not a Zolvar preference file: %2. "
                                     "Zolvar has left it as it is; move it aside or convert it to UTF-8 text.")
                          .arg(path, refusal));

    prefFile = path;
    const platform::MacAttributes attrs = platform::readMacAttributes(path);
    MacType = attrs.type;
    MacCreator = attrs.creator;
    invisible = !attrs.visible;

    const qsizetype lines = bytes.count('\n') + bytes.count('\r') + 1;
    // Room for the entries of the file and for the built-in lists to come, so that
    // installing them does not regrow the whole store.
    const size_t room = names_.size() + static_cast<size_t>(lines / 2 + lines / 16 + 8192);
    names_.reserve(room);
    values_.reserve(room);
    index_.reserve(names_, room);
    // A name line at the very end gets the empty text as its value.
    QString name;
    bool haveName = false;
    ForEachLine(bytes, [&](const char* d, qsizetype n) {
        if (!haveName) {
            name = DecodeText(d, n);
            haveName = true;
            return;
        }
        append(std::move(name), DecodeText(d, n));
        name = QString();
        haveName = false;
    });
    if (haveName) append(std::move(name), QString());
}

QString PreferencesItem::NotAStore(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) return QStringLiteral("it holds UTF-16 text");
    if (bytes.contains('\0')) return QStringLiteral("it holds NUL bytes, so it is no text file");
    return QString();
}

QString PreferencesItem::DecodeText(const char* data, qsizetype size) {
    const auto* d = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (i < size && d[i] < 0x80) ++i;
    if (i == size) return QString::fromLatin1(data, size);
    QString out(size, Qt::Uninitialized);  // never more UTF-16 units than bytes
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype k = 0; k < i; ++k) *o++ = d[k];
    while (i < size) {
        const unsigned char b = d[i];
        if (b < 0x80) {
            *o++ = b;
            ++i;
            continue;
        }
        int len = 0;
        char32_t c = 0, least = 0;
        if (b >= 0xC2 && b <= 0xDF)
            len = 2, c = b & 0x1F, least = 0x80;
        else if (b >= 0xE0 && b <= 0xEF)
            len = 3, c = b & 0x0F, least = 0x800;
        else if (b >= 0xF0 && b <= 0xF4)
            len = 4, c = b & 0x07, least = 0x10000;
        bool valid = len > 0 && i + len <= size;
        for (int k = 1; valid && k < len; ++k) {
            valid = (d[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (d[i + k] & 0x3F);
        }
        valid = valid && c >= least && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        if (!valid) {
            *o++ = char16_t(0xDC00 + b);  // the byte itself, kept for the write
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            *o++ = QChar::highSurrogate(c);
            *o++ = QChar::lowSurrogate(c);
        } else {
            *o++ = char16_t(c);
        }
        i += len;
    }
    out.truncate(o - reinterpret_cast<const char16_t*>(out.constData()));
    return out;
}

namespace {

// Encodes text at out, which has room for three bytes per UTF-16 unit; returns the end.
char* encodeInto(char* out, const QString& text) {
    const char16_t* d = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = d[i];
        if (u < 0x80) {
            *out++ = static_cast<char>(u);
        } else if (u < 0x800) {
            *out++ = static_cast<char>(0xC0 | (u >> 6));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
        } else if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(d[i + 1])) {
            const char32_t c = QChar::surrogateToUcs4(u, d[++i]);
            *out++ = static_cast<char>(0xF0 | (c >> 18));
            *out++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *out++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (u >= 0xDC80 && u <= 0xDCFF) {
            *out++ = static_cast<char>(u - 0xDC00);  // a byte the file held that was no UTF-8
        } else if (QChar::isSurrogate(u)) {
            *out++ = '\xEF';  // a lone surrogate: U+FFFD, and nothing carried to the next text
            *out++ = '\xBF';
            *out++ = '\xBD';
        } else {
            *out++ = static_cast<char>(0xE0 | (u >> 12));
            *out++ = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            *out++ = static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

}  // namespace

QByteArray PreferencesItem::EncodeText(const QString& text) {
    QByteArray bytes(text.size() * 3, Qt::Uninitialized);
    bytes.truncate(encodeInto(bytes.data(), text) - bytes.constData());
    return bytes;
}

QStringList PreferencesItem::SplitLines(const QByteArray& bytes) {
    QStringList lines;
    ForEachLine(bytes, [&](const char* d, qsizetype n) { lines.append(DecodeText(d, n)); });
    return lines;
}

void PreferencesItem::RemoveStaleNewFiles(const QString& storeFile) {
    const QFileInfo store(storeFile);
    const QDir folder = store.dir();
    const QString prefix = store.fileName() + QLatin1Char('.');
    const QStringList candidates =
        folder.entryList({prefix + QStringLiteral("??????")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : candidates) {
        bool ours = name.size() == prefix.size() + 6;
        for (qsizetype i = prefix.size(); ours && i < name.size(); ++i)
            ours = name[i].unicode() < 0x80 && name[i].isLetterOrNumber();
        if (ours) QFile::remove(folder.filePath(name));
    }
}

std::unique_ptr<QLockFile> PreferencesItem::LockStore(const QString& fileName) {
    auto lock = std::make_unique<QLockFile>(platform::preferencesFile(fileName + QStringLiteral(".lock")));
    // Held for the whole run, however long: only a copy that no longer runs loses it.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) return lock;
    if (lock->error() == QLockFile::LockFailedError) return nullptr;
    throw Failure(QStringLiteral("Could not lock the preference file %1: the Preferences folder cannot be written.")
                      .arg(platform::preferencesFile(fileName)));
}

const QString* PreferencesItem::valueOf(const QString& name) const {
    const int slot = index_.find(names_, name);
    return slot >= 0 ? &values_[static_cast<size_t>(slot)] : nullptr;
}

QString PreferencesItem::GetPrefString(const QString& name, const QString& defaultValue) const {
    const QString* v = valueOf(name);
    return v ? *v : defaultValue;
}

int PreferencesItem::slotNear(const QString& name, size_t& cursor) const {
    // Reading on in order touches the next slot and name instead of a random table line.
    int slot = -1;
    if (cursor < names_.size()) {
        const int at = static_cast<int>(cursor);
        if (index_.live(at) && index_.first(at) && StoreIndex::sameName(names_[cursor], name)) slot = at;
    }
    if (slot < 0) slot = index_.find(names_, name);
    if (slot >= 0) cursor = static_cast<size_t>(slot) + 1;
    return slot;
}

QString PreferencesItem::GetPrefStringNear(const QString& name, const QString& defaultValue, size_t& cursor) const {
    const int slot = slotNear(name, cursor);
    return slot >= 0 ? values_[static_cast<size_t>(slot)] : defaultValue;
}

void PreferencesItem::setValueAt(int slot, QString value) {
    refuseLineBreaks(QStringLiteral("value"), value);
    values_[static_cast<size_t>(slot)] = std::move(value);
    ++generation_;
}

void PreferencesItem::SetPrefString(const QString& name, const QString& value) {
    refuseLineBreaks(QStringLiteral("name"), name);
    refuseLineBreaks(QStringLiteral("value"), value);
    const int slot = index_.find(names_, name);
    if (slot >= 0) {
        values_[static_cast<size_t>(slot)] = value;
        ++generation_;
    } else {
        append(name, value);
    }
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
    const QString* v = valueOf(name);
    return v ? LeadingInteger(*v) : defaultValue;
}

void PreferencesItem::SetPrefNumber(const QString& name, qint64 value) { SetPrefString(name, QString::number(value)); }

bool PreferencesItem::GetPrefBoolean(const QString& name, bool defaultValue) const {
    const QString* v = valueOf(name);
    return v ? *v == QLatin1String("true") : defaultValue;
}

void PreferencesItem::SetPrefBoolean(const QString& name, bool value) {
    SetPrefString(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

double PreferencesItem::GetPrefDouble(const QString& name, double defaultValue) const {
    const QString* v = valueOf(name);
    return v ? LeadingNumber(*v) : defaultValue;
}

void PreferencesItem::SetPrefDouble(const QString& name, double value) {
    SetPrefString(name, QString::number(value, 'g', QLocale::FloatingPointShortest));
}

void PreferencesItem::DeletePref(const QString& name) {
    ++generation_;
    const int first = index_.find(names_, name);
    if (first < 0) return;
    index_.remove(names_, name);
    // The removed entries stay behind as empty slots until compaction: a run of deletes
    // then shifts nothing.
    for (int s = first; s >= 0; s = index_.next(s)) {
        names_[static_cast<size_t>(s)] = QString();
        values_[static_cast<size_t>(s)] = QString();
    }
    compactIfSparse();
}

void PreferencesItem::compactIfSparse() {
    const size_t live = index_.liveCount();
    const size_t dead = names_.size() - live;
    if (dead < 4096 || dead < live) return;
    std::vector<QString> names, values;
    names.reserve(live + live / 8 + 1024);
    values.reserve(names.capacity());
    for (size_t i = 0; i < names_.size(); ++i) {
        if (!index_.live(static_cast<int>(i))) continue;
        names.push_back(std::move(names_[i]));
        values.push_back(std::move(values_[i]));
    }
    names_ = std::move(names);
    values_ = std::move(values);
    index_.reset(names_);
}

void PreferencesItem::DeleteAllPref() {
    names_.clear();
    values_.clear();
    index_.clear();
    ++generation_;
}

bool PreferencesItem::Contains(const QString& name) const { return index_.find(names_, name) >= 0; }

QStringList PreferencesItem::NamesOf(const QString& name) const {
    QStringList out;
    for (int s = index_.find(names_, name); s >= 0; s = index_.next(s))
        if (index_.live(s)) out.append(names_[static_cast<size_t>(s)]);
    return out;
}

QList<QPair<QString, QString>> PreferencesItem::Entries() const {
    QList<QPair<QString, QString>> out;
    out.reserve(Count());
    for (size_t i = 0; i < names_.size(); ++i)
        if (index_.live(static_cast<int>(i))) out.append({names_[i], values_[i]});
    return out;
}

namespace {

[[noreturn]] void writeFailed(const QString& path, int error) {
    throw Failure(QStringLiteral("Could not write the preference file %1: %2")
                      .arg(path, QString::fromLocal8Bit(std::strerror(error))));
}

void step(PreferencesItem::WriteStep s) {
    if (PreferencesItem::onWriteStep) PreferencesItem::onWriteStep(s);
}

// Replaces path with a new file of those bytes and attributes: written in full under a
// name of its own in the same folder, synced, given its attributes and only then renamed
// over the old file, the folder synced after. A kill or a power cut at any point leaves
// the old file or the new one, complete and with its attributes.
void replaceFile(const QString& path, const QByteArray& bytes, const platform::MacAttributes& attrs) {
    // The store file may be a link to the real one: the link stays and its target is replaced.
    QString target = path;
    const QFileInfo info(path);
    if (info.isSymLink()) target = info.symLinkTarget();
    QByteArray temp = QFile::encodeName(target) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) writeFailed(path, errno);
    auto fail = [&](int error) {
        ::close(fd);
        ::unlink(temp.constData());
        writeFailed(path, error);
    };
    struct stat old {};
    const mode_t mode = ::stat(QFile::encodeName(target).constData(), &old) == 0
                            ? (old.st_mode & 07777)
                            : (S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
    if (::fchmod(fd, mode) != 0) fail(errno);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(errno);
        if (n == 0) fail(ENOSPC);
        done += n;
    }
    platform::writeMacAttributes(QFile::decodeName(temp), attrs);
    step(PreferencesItem::WriteStep::Stamped);
    if (::fsync(fd) != 0) fail(errno);
    step(PreferencesItem::WriteStep::Synced);
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        writeFailed(path, error);
    }
    if (::rename(temp.constData(), QFile::encodeName(target).constData()) != 0) {
        const int error = errno;
        ::unlink(temp.constData());
        writeFailed(path, error);
    }
    step(PreferencesItem::WriteStep::Renamed);
    // The rename itself lasts only once the folder is on disk; a folder that cannot be
    // synced (some file systems) has done what it can.
    const int dir =
        ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

void PreferencesItem::WritePrefFile() {
    if (prefFile.isEmpty()) throw Failure(QStringLiteral("The preference store has no file to write."));
    // Encode every entry straight into one buffer sized for the worst case.
    qsizetype units = 0;
    for (size_t i = 0; i < names_.size(); ++i) units += names_[i].size() + values_[i].size() + 2;
    QByteArray bytes(units * 3, Qt::Uninitialized);
    char* out = bytes.data();
    for (size_t i = 0; i < names_.size(); ++i) {
        if (!index_.live(static_cast<int>(i))) continue;
        out = encodeInto(out, names_[i]);
        *out++ = '\n';
        out = encodeInto(out, values_[i]);
        *out++ = '\n';
    }
    bytes.truncate(out - bytes.constData());
    replaceFile(prefFile, bytes, {MacType, MacCreator, !invisible});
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
