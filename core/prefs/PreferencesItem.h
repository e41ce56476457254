#pragma once
// The program's only persistent store: an ordered list of (name, value) texts kept in
// "Zolvar.dat" in the Preferences folder, one line for each name and one for each value.
//
// Lookups go through an index, so that the first-match rule, the store order and the
// keeping of duplicate names loaded from the file all hold without scanning.
// Names compare equal when they differ only in ASCII letter case.

#include <QList>
#include <QPair>
#include <QString>
#include <optional>
#include <vector>

class QColor;
class QWidget;
class QTableWidget;
class QComboBox;

class PreferencesItem {
public:
    PreferencesItem() = default;

    // Loads the store from that file in the Preferences folder, creating an empty file
    // (type "pref") when there is none. Entries are appended after those already held.
    void InitPrefFile(const QString& fileName);

    QString GetPrefString(const QString& name, const QString& defaultValue) const;
    // Throws Failure when name or value holds a line break: the file could not keep it.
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
    // Replaces the store file with the current entries, atomically: a failed write
    // leaves the old file as it was and throws Failure naming the file.
    void WritePrefFile();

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
    int Count() const { return static_cast<int>(live_); }
    QList<QPair<QString, QString>> Entries() const;
    bool Contains(const QString& name) const;

    // Reading a number from the start of a text, as the getters do: optional blanks and
    // sign, digits, an optional fraction and exponent. Text that does not begin with a
    // number reads as 0. The second form cuts toward zero to a 64-bit integer.
    static double LeadingNumber(const QString& text);
    static qint64 LeadingInteger(const QString& text);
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

private:
    struct Entry {
        QString name;
        QString value;
        quint32 hash = 0;   // of the name, letter case folded
        int nextSame = -1;  // the next entry of an equal name (from a file), or -1
        bool live = true;
    };
    // The index: open addressing over (hash, slot of the first entry of that name).
    // Small and flat, so that a lookup in a large store touches one line of it.
    struct Bucket {
        quint32 hash;
        int slot;  // kEmpty, kRemoved, or an index into entries_
    };
    static constexpr int kEmpty = -1;
    static constexpr int kRemoved = -2;

    static quint32 foldedHash(const QString& name) noexcept;
    static bool sameName(const QString& a, const QString& b) noexcept;
    // The bucket holding name, or the empty bucket where it would go.
    size_t probe(const QString& name, quint32 hash) const noexcept;
    const Entry* first(const QString& name) const;
    void append(const QString& name, const QString& value);
    void appendNew(const QString& name, const QString& value, quint32 hash);
    static size_t capacityFor(size_t entries);
    void reserveIndex(size_t entries);
    // Links slot to the end of the chain of entries that share head's name.
    void chainAfter(int head, int slot);
    void rebuildIndex(size_t capacity);
    void compactIfSparse();

    std::vector<Entry> entries_;  // store order; removed entries are tombstones
    std::vector<Bucket> table_;   // size a power of two, at most half used
    size_t used_ = 0;             // buckets not empty
    size_t live_ = 0;
};
