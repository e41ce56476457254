#pragma once
// The program's only persistent store: an ordered list of (name, value) texts kept in
// "Zolvar.dat" in the Preferences folder, one line for each name and one for each value.
//
// Lookups go through an index (StoreIndex), so that the first-match rule, the store order
// and the keeping of duplicate names loaded from the file all hold without scanning.
// Names compare equal when they differ only in ASCII letter case.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/prefs/StoreIndex.h"

class QColor;
class QWidget;
class QTableWidget;
class QComboBox;
class QLockFile;

class PreferencesItem {
public:
    PreferencesItem() = default;

    // Loads the store from that file in the Preferences folder, creating an empty file
    // (type "pref") when there is none. Entries are appended after those already held.
    // What is no store (UTF-16 text, NUL bytes, a named pipe, a folder, a device, a link to
    // nothing) is refused with a Failure naming the file, without waiting on it, and left
    // untouched; so are the entries held.
    void InitPrefFile(const QString& fileName);

    // The texts a store as loaded hands out (GetPrefString, ValueNear, ForEachEntry, Entries)
    // share one block, the whole file decoded. A copy that is then grown (appended to, say)
    // is given room for everything before it in the block as well, since Qt keeps the room
    // before a text when it grows it: 16 to 33 MB of address space for each such copy at
    // 400,000 entries. No caller grows one; one that would must first take a text of its own
    // (QString(text.constData(), text.size())).
    QString GetPrefString(const QString& name, const QString& defaultValue) const;
    // The same answer, for a caller that asks for names in about store order (the key lines
    // of the store file, as it was written): cursor starts at 0 and follows the entry found.
    // The entry at the cursor answers when it is the first of the name asked for; anything
    // else goes through the index.
    QString GetPrefStringNear(const QString& name, const QString& defaultValue, size_t& cursor) const;
    // The same lookup, handing back the first entry's own value, or null, in place of a copy:
    // a copy writes to the text's count of holders. It stands until the entries next change.
    const QString* ValueNear(const QString& name, size_t& cursor) const {
        const int slot = slotNear(name, cursor);
        return slot >= 0 ? &values_[static_cast<size_t>(slot)] : nullptr;
    }
    // For the same kind of caller: sets the first entry of that name to f(its value) and
    // returns true, or changes nothing and returns false when the store holds no such entry.
    // Throws Failure, changing nothing, when the new value could not be stored.
    template <typename F>
    bool UpdatePrefStringNear(const QString& name, size_t& cursor, F&& f) {
        const int slot = slotNear(name, cursor);
        if (slot < 0) return false;
        setValueAt(slot, f(std::as_const(values_[static_cast<size_t>(slot)])));
        return true;
    }
    // Throws Failure when name or value holds a line break or a NUL: the file could not
    // keep it, or would no longer load.
    void SetPrefString(const QString& name, const QString& value);
    qint64 GetPrefNumber(const QString& name, qint64 defaultValue) const;
    void SetPrefNumber(const QString& name, qint64 value);
    bool GetPrefBoolean(const QString& name, bool defaultValue) const;
    void SetPrefBoolean(const QString& name, bool value);
    double GetPrefDouble(const QString& name, double defaultValue) const;
    void SetPrefDouble(const QString& name, double value);
    // Removes every entry of that name.
    void DeletePref(const QString& name);
    void DeleteAllPref();
    // Replaces the store file with the current entries, atomically: the new file gets its
    // type, creator and visibility before it is renamed over the old one, and a failed
    // write leaves the old file as it was and throws Failure naming the file and the cause.
    void WritePrefFile();
    // Whether the entries or the file's type, creator or visibility differ from what the
    // file holds (as loaded or last written): a write would change something.
    bool HasUnwrittenChanges() const;

    // Stored control and window state.
    QColor GetPrefColor(const QString& base, const QColor& defaultColor) const;
    void SetPrefColor(const QString& base, const QColor& color);
    std::optional<QString> getPrefFolderItem(const QString& base, const std::optional<QString>& defaultPath) const;
    void SetPrefFolderItem(const QString& base, const std::optional<QString>& path);
    void GetPrefWindow(const QString& base, QWidget* window) const;
    void SetPrefWindow(const QString& base, const QWidget* window);
    void GetPrefListbox(const QString& base, QTableWidget* list) const;
    void SetPrefListbox(const QString& base, const QTableWidget* list);
    void GetPrefPopupmenu(const QString& base, QComboBox* menu) const;
    void SetPrefPopupMenu(const QString& base, const QComboBox* menu);
    static QString encode(const QString& text);
    static QString decode(const QString& text);

    // The store file, its type and creator codes and whether it is hidden.
    QString prefFile;
    QString MacType;
    QString MacCreator;
    bool invisible = false;

    // Entries in store order (for callers that must see them all, and for tests).
    int Count() const { return static_cast<int>(index_.liveCount()); }
    QList<QPair<QString, QString>> Entries() const;
    // Calls f(name, value) for each entry in store order, copying neither.
    template <typename F>
    void ForEachEntry(F&& f) const {
        for (size_t i = 0; i < names_.size(); ++i)
            if (index_.live(static_cast<int>(i))) f(std::as_const(names_[i]), std::as_const(values_[i]));
    }
    bool Contains(const QString& name) const;
    // The names of every entry of that name, in store order (more than one only where a file
    // brought them).
    QStringList NamesOf(const QString& name) const;
    // Goes up by one at each call that changes or may change the entries, so that a caller
    // can tell whether anything changed since it last looked.
    quint64 Generation() const { return generation_; }
    // The names of the entries set, added or removed since Generation() was that, each once
    // or more, in the order of the changes. False when that is no longer known: a load, a
    // DeleteAllPref or too many changes came since.
    bool ChangedSince(quint64 generation, std::vector<QString>& names) const;
    // Whether the store file on disk is the one the last WritePrefFile made of the entries
    // as they are now, or the one loaded where it was byte for byte such a write: no entry
    // changed since, and the file itself (its device, inode, mode, size and times) untouched
    // since. Where its times could not tell a later rewrite from that write (within the
    // file system's time step of it, or ever on a file system that is not local), its bytes
    // are compared as well.
    bool FileHoldsEntries() const;
    // Milliseconds until the store file's times can tell any later rewrite from the store's
    // last write (or the write a load found), after which one FileHoldsEntries settles it for
    // good and the stamp alone tells from then on; -1 when there is nothing to settle (no
    // such write, settled already, or a file system that is not local, where it never is).
    qint64 MsUntilStampSettles() const;
    // Called after each WritePrefFile, with the store written, so that a caller can settle its
    // stamp once that is due (see MsUntilStampSettles).
    static inline std::function<void(const PreferencesItem&)> onWritten;
    // The store file's bytes, kept from its load, while the file on disk is still that one
    // and holds the entries; else null, and the file must be read.
    const QByteArray* FileBytes() const;
    // Whether some name is held more than once (only a file brings such).
    bool HasDuplicateNames() const { return duplicates_ > 0; }
    // What a write of the entries puts in the store file, in order, in pieces: runs of whole
    // entries' lines as they stand in the bytes kept from the load, run(const char* data,
    // qsizetype size), and each entry of no such lines, entry(const QString& name, const
    // QString& value), whose two lines are its texts encoded, each ended by a line feed.
    template <typename Run, typename Entry>
    void ForEachWrittenPiece(Run&& run, Entry&& entry) const {
        const char* const kept = source_.constData();
        const size_t n = names_.size();
        for (size_t i = 0; i < n;) {
            const Span span = spans_[i];
            if (span.begin == kNoSpan.begin) {
                if (index_.live(static_cast<int>(i))) entry(std::as_const(names_[i]), std::as_const(values_[i]));
                ++i;
                continue;
            }
            // The entries after it whose lines follow its own in the kept bytes go with it in
            // one piece.
            quint32 end = span.end;
            for (++i; i < n && spans_[i].begin == end; ++i) end = spans_[i].end;
            run(kept + span.begin, static_cast<qsizetype>(end - span.begin));
        }
    }
    // How many entries ForEachWrittenPiece hands over one by one.
    size_t UnkeptEntries() const { return index_.liveCount() - spanned_; }

    // Reading a number from the start of a text, as the getters do: optional blanks and
    // sign, digits, an optional fraction and exponent. Text that does not begin with a
    // number reads as 0. The second form cuts toward zero to a 64-bit integer.
    static double LeadingNumber(const QString& text);
    static qint64 LeadingInteger(const QString& text);

    // The store file's text. Every reader of the file decodes it this way and the writer
    // encodes it back, so that bytes nobody changed come back as they were: UTF-8 where it
    // is valid, and each byte that is not valid UTF-8 (a Latin-1 "café", say) kept as the
    // code unit U+DC80..U+DCFF that stands for it. Nothing is dropped or replaced; a
    // byte-order mark is text like any other. Each text is encoded on its own.
    static QString DecodeText(const char* data, qsizetype size);
    static QByteArray EncodeText(const QString& text);
    // Why these bytes are not a store file, or the empty text. Only NUL bytes make a file
    // no store (UTF-16 text is told as such): a write never puts one in, so whatever the
    // program wrote, byte-order marks at its start included, loads again.
    static QString NotAStore(const QByteArray& bytes);
    // Splits a store file's bytes into lines the way every reader of it must: LF, CRLF
    // and a lone CR each end a line; a last line without an end is still a line.
    static QStringList SplitLines(const QByteArray& bytes);
    // The same split, handing each line's bytes to f(const char* data, qsizetype size).
    template <typename F>
    static void ForEachLine(const QByteArray& bytes, F&& f) {
        const char* d = bytes.constData();
        const qsizetype n = bytes.size();
        qsizetype start = 0;
        for (qsizetype i = 0; i < n; ++i) {
            if (d[i] != '\n' && d[i] != '\r') continue;
            f(d + start, i - start);
            if (d[i] == '\r' && i + 1 < n && d[i + 1] == '\n') ++i;
            start = i + 1;
        }
        if (start < n) f(d + start, n - start);
    }
    // The steps of WritePrefFile after the new file is written in full: it got its type,
    // creator and visibility, it is synced, it replaced the old file. Tests stop the
    // program at each of them, as a kill would.
    enum class WriteStep { Stamped, Synced, Renamed };
    static inline std::function<void(WriteStep)> onWriteStep;
    // Takes the lock that lets one running copy of the program at a time own the store file
    // of that name, in the Preferences folder; a lock left by a copy that no longer runs is
    // taken over. Returns nothing while another running copy holds it; throws Failure saying
    // why when the lock cannot be made at all, or when something that is no lock of a running
    // copy (a folder, a named pipe, a link to nothing, an unreadable file) takes its name.
    static std::unique_ptr<QLockFile> LockStore(const QString& fileName);
    // Removes what a write cut short left (a new file never renamed over the store) where
    // the writes go: beside the store file and, when it is a link, beside its target. Only
    // files named as the write names its new files (a dot, the file's name and
    // ".zolvar-new-" with twelve random letters or digits) are taken, and of those only
    // regular files of this user made before this run began: nothing a person named, nothing
    // of another user, no write in progress.
    static void RemoveStaleNewFiles(const QString& storeFile);
    // When this run began. Tests set it to stand for a later start.
    static inline std::chrono::system_clock::time_point runStarted = std::chrono::system_clock::now();
    // The step in nanoseconds in which the store file's times are taken, and where the steps
    // fall: at the phase past each multiple of it. Tests make the step a second or two to
    // stand for a file system that keeps whole seconds or FAT's two; or 10 ms with a phase off
    // the hundredths, for times taken from a kernel clock that ticks a hundred times a second.
    static inline qint64 fileTimesResolution = 1;
    static inline qint64 fileTimesPhase = 0;

private:
    // The value of the first entry of that name, or null.
    const QString* valueOf(const QString& name) const;
    // The first live slot of that name, looked for at the cursor first; moves the cursor
    // after the slot found. -1 when there is none.
    int slotNear(const QString& name, size_t& cursor) const;
    void setValueAt(int slot, QString value);
    // Where an entry's two lines stand in source_: the bytes [begin, end) that the writer
    // would give for it, so that a write copies them instead of encoding the entry again.
    struct Span {
        quint32 begin;
        quint32 end;
    };
    static constexpr Span kNoSpan{0xFFFFFFFFu, 0xFFFFFFFFu};
    void append(QString name, QString value, Span span = kNoSpan);
    // The entry's texts no longer stand as they are in source_ (it changed, or is gone).
    void dropSpan(size_t slot) {
        Span& s = spans_[slot];
        if (s.begin == kNoSpan.begin) return;
        s = kNoSpan;
        --spanned_;
    }
    // Forgets source_ and every span in it.
    void dropSource();
    void compactIfSparse();
    // Records a change to the entry in that slot or, with slot -1, the removal of the entries
    // of the name removed, at the generation it made.
    void noteChange(int slot, const QString& removed = QString());
    // From here on only later changes are known.
    void forgetChanges();

    // Names and values in store order; a removed entry stays as an empty slot until
    // compaction, so that a run of deletes shifts nothing.
    std::vector<QString> names_;
    std::vector<QString> values_;
    // The bytes of the file last loaded, while entries still stand in it as they were: a
    // store mostly untouched since its load is written from them in long runs. spans_ goes
    // with names_ slot for slot; only a live slot has a span.
    QByteArray source_;
    std::vector<Span> spans_;
    size_t spanned_ = 0;
    // source_ is the whole of the file as loaded, and no write came since.
    bool sourceIsFile_ = false;
    StoreIndex index_;
    // Live entries that are not the first of their name.
    size_t duplicates_ = 0;
    quint64 generation_ = 0;
    // The changes known, oldest first, while they are few; every change after the generation
    // changesKnownFrom_ is among them. A set or an added entry is told by its slot (slots
    // stay until a compaction, which forgets the changes), a removal by the name removed.
    struct Change {
        quint64 generation;
        int slot;
        QString removed;
    };
    std::vector<Change> changes_;
    quint64 changesKnownFrom_ = 0;
    // The store file as the last write left it, or as loaded where it was such a write.
    struct FileStamp {
        quint64 device = 0, inode = 0, mode = 0;
        qint64 size = -1, modified = 0, statusChanged = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> stampOf(const QString& path);
    // The coarsest step of file times a store may live with: FAT's two seconds, and some.
    static constexpr qint64 kCoarsestTimeStep = qint64{3} * 1000000000;
    // The step of a file system whose times show parts of a hundredth of a second: it takes
    // them from the kernel's clock, whose ticks are a hundredth of a second apart at most;
    // ten ticks, for a clock read a little late.
    static constexpr qint64 kFineTimeStep = qint64{100} * 1000000;
    static qint64 timeStepOf(const FileStamp& stamp);
    // Whether the clock at nowNs is past the time step of a file of that stamp.
    static bool stepPassed(const FileStamp& stamp, qint64 nowNs);
    // Whether the file's bytes are what a write of the entries gives.
    bool fileIsWrite() const;
    std::optional<FileStamp> written_;
    // The file lies on a local file system (see platform::Profile::localFileSystem): its times
    // come from this machine's clock and show a rewrite at once, so that once the time step
    // has passed they tell a rewrite. Elsewhere the stamp never settles.
    bool localTimes_ = true;
    // Whether the time step of the write has passed by the clock at nowNs, on a file system
    // whose times can be trusted.
    bool stepPassedBy(qint64 nowNs) const { return localTimes_ && written_ && stepPassed(*written_, nowNs); }
    // The file's bytes were found to be the write's after its time step had passed: from
    // then on its stamp alone tells a rewrite.
    mutable bool stampTells_ = false;
    // The entries changed since the file was loaded or written; the attributes it has.
    bool changed_ = false;
    QString fileType_, fileCreator_;
    bool fileVisible_ = true;
};
