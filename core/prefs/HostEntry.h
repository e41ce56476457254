#pragma once
// A host entry is one store entry: the name "Host:" + host name, the value
// "address:enabled:list[:expiry day]". These helpers read and form such values and
// enumerate the host entries from the store file on disk.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <utility>

#include "core/prefs/PreferencesItem.h"

namespace HostEntry {

inline const QString kPrefix = QStringLiteral("Host:");
// Lookup defaults: "Unmapped" in field 1 means that no entry exists.
inline const QString kUnmappedDefault = QStringLiteral("Unmapped:0:1");
inline const QString kShownDefault = QStringLiteral("127.0.0.1:0:1");
inline const QString kBlocked = QStringLiteral("Blocked");
inline const QString kUnmapped = QStringLiteral("Unmapped");

enum ListCode { MappedHosts = 0, BlockedHosts = 1, AdFilters = 2 };

// Field n (from 1) of a value split at ":", or the empty text when there is none.
QString field(const QString& value, int n);
bool isEnabled(const QString& value);
// The list code 0, 1 or 2, or -1 for an entry shown in no list.
int listCode(const QString& value);
// Field 4 read as a number (cut toward zero); 0 when empty or absent.
qint64 expiryDay(const QString& value);
// Expired once the day number reaches a non-zero expiry day.
inline bool isExpired(qint64 expiry, qint64 today) { return expiry != 0 && today >= expiry; }
// Days left while not expired (at least 1).
inline qint64 daysLeft(qint64 expiry, qint64 today) { return expiry - today; }

// Day number of a local date and time: whole local calendar days since 1 January 1904,
// plus one from 12:00 noon on (the seconds count divided by 86,400, rounded half up).
// Built from the calendar date, so a daylight-saving change does not shift it.
qint64 dayNumber(const QDateTime& local);
// Today's day number from the platform clock.
qint64 rightnow();

// The "Host:" key lines of the store file, in file order. Throws Failure when the
// file cannot be read.
QStringList enumerateKeys(const QString& storeFile);
// The bytes of the store file. Throws Failure when the file cannot be read.
QByteArray readStoreFile(const QString& storeFile);
// The same for that store's file: the bytes it kept from its load while the file is still
// that one, else the file read.
QByteArray readStoreFile(const PreferencesItem& pref);
// Throws as readStoreFile would where the store file cannot be read, without reading it.
void checkStoreFile(const QString& storeFile);
// Decodes a line of the store file into text as the store decodes it, reusing text's
// memory: most lines are ASCII and then need no allocation at all.
void decodeLineInto(const char* data, qsizetype size, QString& text);
// Calls f(const QString& key) for each "Host:" key line of the store file's bytes, in file
// order. The text handed over is reused for the next line: f copies what it keeps.
template <typename F>
void forEachKey(const QByteArray& storeBytes, F&& f) {
    QString key;
    PreferencesItem::ForEachLine(storeBytes, [&](const char* d, qsizetype n) {
        if (n < 5 || qstrnicmp(d, "Host:", 5) != 0) return;
        decodeLineInto(d, n, key);
        f(std::as_const(key));
    });
}
// The host name of a key line: the text between its first and second ":".
QString hostName(const QString& keyLine);

}  // namespace HostEntry
