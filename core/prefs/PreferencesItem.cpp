#include "core/prefs/PreferencesItem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/prefs/PlainFile.h"
#include "platform/Failure.h"
#include "platform/FileAttributes.h"
#include "platform/Profile.h"

namespace {

void refuseUnstorable(const QString& what, const QString& text) {
    const auto shown = [&] {
        return QString(text)
            .replace(QLatin1Char('\n'), QLatin1Char(' '))
            .replace(QLatin1Char('\r'), QLatin1Char(' '))
            .replace(QChar(0), QLatin1Char(' '));
    };
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        throw Failure(QStringLiteral("The %1 \"%2\" holds a line break and cannot be stored.").arg(what, shown()));
    // A NUL in the file would make it no store at the next load.
    if (text.contains(QChar(0)))
        throw Failure(QStringLiteral("The %1 \"%2\" holds a NUL character and cannot be stored.").arg(what, shown()));
}

// How the write names its new file: no name a person gives a file, and one the start-up
// clean-up can tell for the program's own.
constexpr int kRandomChars = 12;
constexpr char kRandomAlphabet[] = "0123456789abcdefghijklmnopqrstuvwxyz";

QString newFilePrefix(const QString& fileName) { return QLatin1Char('.') + fileName + QStringLiteral(".zolvar-new-"); }

bool isNewFileName(const QString& name, const QString& prefix) {
    if (name.size() != prefix.size() + kRandomChars || !name.startsWith(prefix)) return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z'))) return false;
    }
    return true;
}

qint64 nowNs() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<qint64>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The file a write replaces: the store file itself, or the file it links to at the end of
// its links (the links stay).
QString writeTarget(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return path;
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? info.symLinkTarget() : real;
}

qsizetype decodeInto(const char* data, qsizetype size, char16_t* begin);

}  // namespace

// Appends an entry; a name already held (only a file brings such) joins its chain.
void PreferencesItem::append(QString name, QString value, Span span) {
    names_.push_back(std::move(name));
    values_.push_back(std::move(value));
    spans_.push_back(span);
    if (span.begin != kNoSpan.begin) ++spanned_;
    if (!index_.append(names_)) ++duplicates_;
    ++generation_;
}

void PreferencesItem::InitPrefFile(const QString& fileName) {
    const QString path = platform::preferencesFile(fileName);
    RemoveStaleNewFiles(path);
    // Only where nothing at all stands: a link to nothing is refused below, not written through.
    if (!PlainFile::present(path)) {
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0)
            throw Failure(QStringLiteral("Could not create the preference file %1: %2")
                              .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(fd);
        platform::writeMacAttributes(path, {QStringLiteral("pref"), QString(), true});
    }
    // The clock before the stamp: where the file's times were already a whole step behind
    // it, any rewrite after the stamp changes them, so the stamp alone tells from then on
    // whether the bytes read still stand there.
    const qint64 beforeStamp = nowNs();
    // Taken before the read: a file changed after it no longer matches, whatever was read.
    const std::optional<FileStamp> stamp = stampOf(path);
    const bool heldBefore = Count() > 0;
    const QByteArray bytes = PlainFile::read(path, QStringLiteral("the preference file"));
    // Refused before anything is taken from it: the program would otherwise start afresh
    // and its next write would replace the user's file with junk.
    const QString refusal = NotAStore(bytes);
    if (!refusal.isEmpty())
        throw Failure(QStringLiteral("The preference file %1 is not a Zolvar preference file: %2. "
                                     "Zolvar has left it as it is; move it aside or convert it to UTF-8 text.")
                          .arg(path, refusal));

    prefFile = path;
    const platform::MacAttributes attrs = platform::readMacAttributes(path);
    MacType = fileType_ = attrs.type;
    MacCreator = fileCreator_ = attrs.creator;
    invisible = !attrs.visible;
    fileVisible_ = attrs.visible;
    // Entries held before the load are not in the file.
    changed_ = Count() > 0;

    const qsizetype lines = bytes.count('\n') + bytes.count('\r') + 1;
    // Room for the entries of the file and for the built-in lists to come, so that
    // installing them does not regrow the whole store.
    const size_t room = names_.size() + static_cast<size_t>(lines / 2 + lines / 16 + 8192);
    names_.reserve(room);
    values_.reserve(room);
    spans_.reserve(room);
    index_.reserve(names_, room);
    // Spans point into one file's bytes: those of an earlier load go.
    dropSource();
    // An entry whose two lines both end in a lone LF is exactly what the writer gives for
    // it: decoding keeps every byte (a byte that is no UTF-8 as the code unit standing for
    // it) and encoding gives each back. Other line ends, and a name with no value line,
    // are written anew.
    const char* const base = bytes.constData();
    const qsizetype total = bytes.size();
    const bool spannable = total < qsizetype{kNoSpan.begin};
    const auto endsInLf = [&](const char* d, qsizetype n) { return d + n < base + total && d[n] == '\n'; };
    // Every text of the file decoded into one block that the entries' texts share: a text of
    // its own for each line would be an allocation, and memory touched afresh, per line.
    // A text changed later is a text of its own again; the block goes with its last text.
    QString block(total, Qt::Uninitialized);
    char16_t* blockAt = reinterpret_cast<char16_t*>(block.data());
    const char16_t* const blockEnd = blockAt + total;
    const auto decode = [&](const char* d, qsizetype n) {
        if (n == 0 || n > blockEnd - blockAt) return DecodeText(d, n);
        QString::DataPointer part = block.data_ptr();
        part.ptr = blockAt;
        part.size = decodeInto(d, n, blockAt);
        blockAt += part.size;
        return QString(std::move(part));
    };
    // A name line at the very end gets the empty text as its value.
    QString name;
    const char* nameAt = nullptr;
    bool nameLf = false;
    bool haveName = false;
    ForEachLine(bytes, [&](const char* d, qsizetype n) {
        if (!haveName) {
            name = decode(d, n);
            nameAt = d;
            nameLf = endsInLf(d, n);
            haveName = true;
            return;
        }
        Span span = kNoSpan;
        if (spannable && nameLf && endsInLf(d, n))
            span = Span{static_cast<quint32>(nameAt - base), static_cast<quint32>(d + n + 1 - base)};
        append(std::move(name), decode(d, n), span);
        name = QString();
        haveName = false;
    });
    if (haveName) append(std::move(name), QString());
    if (spanned_ > 0) source_ = bytes;
    forgetChanges();
    // A file that is, byte for byte, what a write of the entries would give holds them as
    // well as a write of them does: every entry in it with plain line feeds, nothing else.
    bool whole = !heldBefore && spanned_ == names_.size();
    quint32 at = 0;
    for (size_t i = 0; whole && i < spans_.size(); ++i) {
        whole = spans_[i].begin == at;
        at = spans_[i].end;
    }
    written_.reset();
    stampTells_ = false;
    if (whole && at == static_cast<quint64>(bytes.size())) {
        written_ = stamp;
        localTimes_ = platform::profile().localFileSystem(path);
        sourceIsFile_ = !source_.isEmpty();
        stampTells_ = stepPassedBy(beforeStamp);
    }
}

// Past this many changes a caller is better off looking at every entry.
constexpr size_t kMostChanges = 16384;

void PreferencesItem::noteChange(int slot, const QString& removed) {
    if (changes_.size() >= kMostChanges) {
        forgetChanges();
        return;
    }
    changes_.push_back({generation_, slot, removed});
}

void PreferencesItem::forgetChanges() {
    changes_.clear();
    changesKnownFrom_ = generation_;
}

bool PreferencesItem::ChangedSince(quint64 generation, std::vector<QString>& names) const {
    names.clear();
    if (generation < changesKnownFrom_ || generation > generation_) return false;
    auto first = std::upper_bound(changes_.begin(), changes_.end(), generation,
                                  [](quint64 g, const Change& c) { return g < c.generation; });
    for (; first != changes_.end(); ++first) {
        if (first->slot < 0)
            names.push_back(first->removed);
        else if (index_.live(first->slot))  // else removed since, and told so
            names.push_back(names_[static_cast<size_t>(first->slot)]);
    }
    return true;
}

std::optional<PreferencesItem::FileStamp> PreferencesItem::stampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    auto ns = [](const timespec& t) {
        const qint64 v = static_cast<qint64>(t.tv_sec) * 1000000000 + t.tv_nsec;
        const qint64 step = std::max<qint64>(fileTimesResolution, 1);
        const qint64 past = (v - fileTimesPhase) % step;
        return v - (past < 0 ? past + step : past);
    };
    return FileStamp{static_cast<quint64>(st.st_dev),
                     static_cast<quint64>(st.st_ino),
                     static_cast<quint64>(st.st_mode),
                     static_cast<qint64>(st.st_size),
                     ns(st.st_mtim),
                     ns(st.st_ctim)};
}

const QByteArray* PreferencesItem::FileBytes() const {
    return sourceIsFile_ && FileHoldsEntries() ? &source_ : nullptr;
}

void PreferencesItem::dropSource() {
    source_ = QByteArray();
    sourceIsFile_ = false;
    if (spanned_ == 0) return;
    std::fill(spans_.begin(), spans_.end(), kNoSpan);
    spanned_ = 0;
}

QString PreferencesItem::NotAStore(const QByteArray& bytes) {
    // UTF-16 text always holds NUL bytes (every line end has one). A byte-order mark alone
    // is no sign of it: a store whose first name begins with those bytes, kept from a file
    // that held them, is written that way.
    if (!bytes.contains('\0')) return QString();
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) return QStringLiteral("it holds UTF-16 text");
    return QStringLiteral("it holds NUL bytes, so it is no text file");
}

namespace {

// Decodes size bytes as DecodeText does into o, which has room for size units (never more
// UTF-16 units than bytes); returns the units written.
qsizetype decodeInto(const char* data, qsizetype size, char16_t* const begin) {
    const auto* d = reinterpret_cast<const unsigned char*>(data);
    char16_t* o = begin;
    // The ASCII run at the start (all of a host name, as a rule) in one pass, sixteen bytes
    // at a time where the processor can.
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= size; i += 16, o += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        if (_mm_movemask_epi8(v) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; i < size && d[i] < 0x80; ++i) *o++ = d[i];
    if (i == size) return o - begin;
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
    return o - begin;
}

}  // namespace

QString PreferencesItem::DecodeText(const char* data, qsizetype size) {
    QString out(size, Qt::Uninitialized);
    out.truncate(decodeInto(data, size, reinterpret_cast<char16_t*>(out.data())));
    return out;
}

namespace {

// Copies the run of ASCII units at the start of d[i..n) to out, sixteen at a time where the
// processor can; returns how far it got. Host names are ASCII, so this is most of a write.
inline qsizetype copyAscii(char*& out, const char16_t* d, qsizetype i, qsizetype n) {
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16, out += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i + 8));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(_mm_or_si128(a, b), high), zero)) != 0xFFFF) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, b));
    }
    // The rest of a short text, the common case, eight and then four units at a time.
    if (i + 8 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero)) == 0xFFFF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(a, a));
            i += 8;
            out += 8;
        }
    }
    if (i + 4 <= n) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(d + i));
        if ((_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(a, high), zero)) & 0xFF) == 0xFF) {
            const int four = _mm_cvtsi128_si32(_mm_packus_epi16(a, a));
            std::memcpy(out, &four, 4);
            i += 4;
            out += 4;
        }
    }
#endif
    for (; i < n && d[i] < 0x80; ++i) *out++ = static_cast<char>(d[i]);
    return i;
}

// Encodes text at out, which has room for three bytes per UTF-16 unit; returns the end.
char* encodeInto(char* out, const QString& text) {
    const char16_t* d = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = copyAscii(out, d, 0, n); i < n; ++i) {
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
    QStringList places{storeFile};
    if (const QString target = writeTarget(storeFile); target != storeFile) places << target;
    const qint64 began = std::chrono::duration_cast<std::chrono::nanoseconds>(runStarted.time_since_epoch()).count();
    for (const QString& place : places) {
        const QFileInfo file(place);
        const QDir folder = file.dir();
        const QString prefix = newFilePrefix(file.fileName());
        const QStringList candidates =
            folder.entryList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& name : candidates) {
            if (!isNewFileName(name, prefix)) continue;
            const QByteArray path = QFile::encodeName(folder.filePath(name));
            struct stat st {};
            if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
            const qint64 modified = qint64{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
            if (modified < began) ::unlink(path.constData());
        }
    }
}

namespace {

// The system's own reason why no file can be made in folder, asked of the folder or, where
// it is missing (it could not be made), of the nearest folder above it that is there; empty
// where the system names none.
QString folderRefusal(const QString& folder) {
    QByteArray name = QFile::encodeName(QDir(folder).absolutePath());
    for (;;) {
        if (::access(name.constData(), W_OK | X_OK) == 0) return QString();
        if (errno != ENOENT) return QString::fromLocal8Bit(std::strerror(errno));
        const qsizetype slash = name.lastIndexOf('/');
        if (slash <= 0) return QString();
        name.truncate(slash);
    }
}

}  // namespace

std::unique_ptr<QLockFile> PreferencesItem::LockStore(const QString& fileName) {
    const QString path = platform::preferencesFile(fileName + QStringLiteral(".lock"));
    const auto cannot = [&](const QString& why) {
        return Failure(QStringLiteral("Could not make the lock file %1: %2").arg(path, why));
    };
    // Whatever else stands under the lock's name would pass for a running copy (or, a named
    // pipe, hold the start for ever): it is told for what it is, and never opened.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0) {
        struct stat target {};
        if (S_ISLNK(st.st_mode) && ::stat(QFile::encodeName(path).constData(), &target) != 0)
            throw cannot(
                QStringLiteral("it is a link to %1, which cannot be reached.").arg(QFileInfo(path).symLinkTarget()));
        if (S_ISLNK(st.st_mode)) st = target;
        if (S_ISDIR(st.st_mode)) throw cannot(QStringLiteral("a folder of that name is in the way."));
        if (!S_ISREG(st.st_mode)) throw cannot(QStringLiteral("something that is no file is in the way."));
    }
    auto lock = std::make_unique<QLockFile>(path);
    // Held for the whole run, however long: only a copy that no longer runs loses it.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) return lock;
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        if (lock->getLockInfo(&pid, &host, &app)) return nullptr;
        throw cannot(QStringLiteral("a file of that name is in the way and holds no lock Zolvar can read."));
    }
    // The system's reason goes with it: a read-only file system, say.
    const QString why = folderRefusal(QFileInfo(path).absolutePath());
    const QString reason = why.isEmpty() ? QStringLiteral(".") : QStringLiteral(" (%1).").arg(why);
    if (lock->error() == QLockFile::PermissionError)
        throw cannot(QStringLiteral("the Preferences folder cannot be written") + reason);
    throw cannot(QStringLiteral("the file system refused it") + reason);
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
    refuseUnstorable(QStringLiteral("value"), value);
    ++generation_;
    noteChange(slot);
    QString& held = values_[static_cast<size_t>(slot)];
    if (held == value) return;
    held = std::move(value);
    dropSpan(static_cast<size_t>(slot));
    changed_ = true;
}

void PreferencesItem::SetPrefString(const QString& name, const QString& value) {
    refuseUnstorable(QStringLiteral("name"), name);
    refuseUnstorable(QStringLiteral("value"), value);
    const int slot = index_.find(names_, name);
    if (slot < 0) {
        append(name, value);
        noteChange(static_cast<int>(names_.size() - 1));
        changed_ = true;
        return;
    }
    ++generation_;
    noteChange(slot);
    QString& held = values_[static_cast<size_t>(slot)];
    if (held == value) return;
    held = value;
    dropSpan(static_cast<size_t>(slot));
    changed_ = true;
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
    noteChange(-1, name);
    const int first = index_.find(names_, name);
    if (first < 0) return;
    changed_ = true;
    duplicates_ -= static_cast<size_t>(index_.remove(names_, name) - 1);
    // The removed entries stay behind as empty slots until compaction: a run of deletes
    // then shifts nothing.
    for (int s = first; s >= 0; s = index_.next(s)) {
        names_[static_cast<size_t>(s)] = QString();
        values_[static_cast<size_t>(s)] = QString();
        dropSpan(static_cast<size_t>(s));
    }
    compactIfSparse();
}

void PreferencesItem::compactIfSparse() {
    const size_t live = index_.liveCount();
    const size_t dead = names_.size() - live;
    if (dead < 4096 || dead < live) return;
    std::vector<QString> names, values;
    std::vector<Span> spans;
    names.reserve(live + live / 8 + 1024);
    values.reserve(names.capacity());
    spans.reserve(names.capacity());
    for (size_t i = 0; i < names_.size(); ++i) {
        if (!index_.live(static_cast<int>(i))) continue;
        names.push_back(std::move(names_[i]));
        values.push_back(std::move(values_[i]));
        spans.push_back(spans_[i]);
    }
    names_ = std::move(names);
    values_ = std::move(values);
    spans_ = std::move(spans);
    index_.reset(names_);
    // The slots the changes were told by are gone.
    forgetChanges();
}

void PreferencesItem::DeleteAllPref() {
    if (Count() > 0) changed_ = true;
    names_.clear();
    values_.clear();
    spans_.clear();
    spanned_ = 0;
    source_ = QByteArray();
    sourceIsFile_ = false;
    index_.clear();
    duplicates_ = 0;
    ++generation_;
    forgetChanges();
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

// Writes everything to fd; returns 0 or the error.
int writeAll(int fd, const char* data, qsizetype size) {
    for (qsizetype done = 0; done < size;) {
        const ssize_t n = ::write(fd, data + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        done += n;
    }
    return 0;
}

// The store's lines, encoded straight into one buffer of fixed size that goes to the sink
// whenever it is full: no copy of the whole store is ever made. The sink, sink(const char*
// data, qsizetype size), takes the bytes in order and returns 0 or an error.
template <typename Sink>
class LineWriter {
public:
    explicit LineWriter(Sink sink) : sink_(std::move(sink)), buffer_(kSize, Qt::Uninitialized) {}
    void line(const QString& text) {
        const qsizetype worst = text.size() * 3 + 1;
        if (worst > kSize - used_) flush();
        if (worst > kSize) {  // a text longer than the buffer goes on its own
            put(PreferencesItem::EncodeText(text) + '\n');
            return;
        }
        char* const begin = buffer_.data();
        char* out = encodeInto(begin + used_, text);
        *out++ = '\n';
        used_ = out - begin;
    }
    // Bytes that go as they are: a long run straight from where they stand, a short one
    // through the buffer.
    void bytes(const char* data, qsizetype size) {
        if (size >= kDirect) {
            flush();
            if (error_ == 0) error_ = sink_(data, size);
            return;
        }
        if (size > kSize - used_) flush();
        std::memcpy(buffer_.data() + used_, data, static_cast<size_t>(size));
        used_ += size;
    }
    // Sends what is left; returns 0 or the first error met.
    int flush() {
        if (error_ == 0) error_ = sink_(buffer_.constData(), used_);
        used_ = 0;
        return error_;
    }

private:
    static constexpr qsizetype kSize = qsizetype{1} << 18;
    static constexpr qsizetype kDirect = kSize / 4;
    void put(const QByteArray& bytes) {
        if (error_ == 0) error_ = sink_(bytes.constData(), bytes.size());
    }
    Sink sink_;
    QByteArray buffer_;
    qsizetype used_ = 0;
    int error_ = 0;
};

// Hands what a write of the store puts in its file to sink, in order; returns 0 or the
// first error the sink gave.
template <typename Sink>
int writeStore(const PreferencesItem& pref, Sink sink) {
    LineWriter<Sink> out(std::move(sink));
    pref.ForEachWrittenPiece([&out](const char* data, qsizetype size) { out.bytes(data, size); },
                             [&out](const QString& name, const QString& value) {
                                 out.line(name);
                                 out.line(value);
                             });
    return out.flush();
}

// A new file of the program's own name beside target, open for writing; -1 and errno when
// none could be made.
int createNewFile(const QString& target, QByteArray& name) {
    const QFileInfo info(target);
    const QString prefix = info.absolutePath() + QLatin1Char('/') + newFilePrefix(info.fileName());
    for (int attempt = 0; attempt < 64; ++attempt) {
        QString candidate = prefix;
        for (int i = 0; i < kRandomChars; ++i)
            candidate += QLatin1Char(kRandomAlphabet[QRandomGenerator::global()->bounded(36)]);
        name = QFile::encodeName(candidate);
        const int fd =
            ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Replaces path with a new file of what write(fd) puts in it and those attributes: written
// in full under a name of its own in the same folder, synced, given its attributes and only
// then renamed over the old file, the folder synced after. A kill or a power cut at any
// point leaves the old file or the new one, complete and with its attributes.
template <typename Write>
void replaceFile(const QString& path, Write&& write, const platform::MacAttributes& attrs) {
    // The store file may be a link to the real one: the link stays and its target is replaced.
    const QString target = writeTarget(path);
    QByteArray temp;
    const int fd = createNewFile(target, temp);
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
    if (const int error = write(fd); error != 0) fail(error);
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

bool PreferencesItem::FileHoldsEntries() const {
    if (!written_ || changed_ || prefFile.isEmpty() || stampOf(prefFile) != written_) return false;
    if (stampTells_) return true;
    // A file system stamps times in steps of its own (a jiffy, a second, two on some): a
    // rewrite of the same size within the step of the file's times keeps its stamp. Until the
    // clock has passed that step, only the bytes tell; once the bytes were found unchanged
    // after it, any later rewrite changes the stamp. On a file system that is not local this
    // machine's clock says nothing of the file's times: the bytes always tell.
    const bool passed = stepPassedBy(nowNs());
    if (!fileIsWrite()) return false;
    stampTells_ = passed;
    return true;
}

qint64 PreferencesItem::timeStepOf(const FileStamp& stamp) {
    // Times kept in seconds, two seconds or hundredths show no finer part.
    constexpr qint64 kHundredth = 10000000;
    const bool fine = stamp.modified % kHundredth != 0 || stamp.statusChanged % kHundredth != 0;
    return fine ? kFineTimeStep : kCoarsestTimeStep;
}

bool PreferencesItem::stepPassed(const FileStamp& stamp, qint64 nowNs) {
    return nowNs > std::max(stamp.modified, stamp.statusChanged) + timeStepOf(stamp);
}

qint64 PreferencesItem::MsUntilStampSettles() const {
    if (!written_ || stampTells_ || changed_ || !localTimes_) return -1;
    const qint64 left = std::max(written_->modified, written_->statusChanged) + timeStepOf(*written_) - nowNs();
    return left < 0 ? 0 : left / 1000000 + 1;
}

bool PreferencesItem::fileIsWrite() const {
    int fd = -1;
    try {
        fd = PlainFile::open(prefFile, QStringLiteral("the preference file"));
    } catch (const Failure&) {
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // Compared through one small buffer as the write's pieces come: a large store is never
    // held a second time, which would cost more than the comparison.
    std::vector<char> buffer(size_t{1} << 16);
    qsizetype have = 0, at = 0;
    bool failed = false;
    const auto refill = [&] {
        for (;;) {
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            failed = n < 0;
            have = n > 0 ? n : 0;
            at = 0;
            return n > 0;
        }
    };
    const int differs = writeStore(*this, [&](const char* data, qsizetype size) {
        while (size > 0) {
            if (at == have && !refill()) return EIO;
            const qsizetype n = std::min(size, have - at);
            if (std::memcmp(buffer.data() + at, data, static_cast<size_t>(n)) != 0) return EIO;
            at += n;
            data += n;
            size -= n;
        }
        return 0;
    });
    // Nothing may follow what the write gives.
    return differs == 0 && at == have && !refill() && !failed;
}

void PreferencesItem::WritePrefFile() {
    if (prefFile.isEmpty()) throw Failure(QStringLiteral("The preference store has no file to write."));
    const platform::MacAttributes attrs{MacType, MacCreator, !invisible};
    // Kept bytes that serve few entries (every value changed, say) are not worth their memory.
    if (spanned_ > 0 && spanned_ * 4 < static_cast<size_t>(Count())) dropSource();
    replaceFile(
        prefFile,
        [this](int fd) {
            return writeStore(*this, [fd](const char* data, qsizetype size) { return writeAll(fd, data, size); });
        },
        attrs);
    changed_ = false;
    written_ = stampOf(prefFile);
    localTimes_ = platform::profile().localFileSystem(prefFile);
    stampTells_ = false;
    sourceIsFile_ = false;  // the kept bytes are those loaded, not those just written
    fileType_ = attrs.type;
    fileCreator_ = attrs.creator;
    fileVisible_ = attrs.visible;
    if (onWritten) onWritten(*this);
}

bool PreferencesItem::HasUnwrittenChanges() const {
    return changed_ || MacType != fileType_ || MacCreator != fileCreator_ || invisible == fileVisible_;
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
