#include "core/prefs/HostEntry.h"

#include "platform/Failure.h"
#include "core/prefs/PlainFile.h"
#include "core/prefs/PreferencesItem.h"
#include "platform/Profile.h"

namespace HostEntry {

QString field(const QString& value, int n) { return value.section(QLatin1Char(':'), n - 1, n - 1); }

bool isEnabled(const QString& value) { return field(value, 2) == QLatin1String("1"); }

int listCode(const QString& value) {
    const QString code = field(value, 3);
    if (code == QLatin1String("0")) return MappedHosts;
    if (code == QLatin1String("1")) return BlockedHosts;
    if (code == QLatin1String("2")) return AdFilters;
    return -1;
}

qint64 expiryDay(const QString& value) { return PreferencesItem::LeadingInteger(field(value, 4)); }

qint64 dayNumber(const QDateTime& local) {
    static const QDate epoch(1904, 1, 1);
    const QDateTime t = local.toLocalTime();
    return epoch.daysTo(t.date()) + (t.time().hour() >= 12 ? 1 : 0);
}

qint64 rightnow() { return dayNumber(platform::now()); }

void checkStoreFile(const QString& storeFile) { PlainFile::check(storeFile, QStringLiteral("the preference file")); }

QByteArray readStoreFile(const QString& storeFile) {
    // Read again at every rebuild and hosts text: what stands there now gets the same guard
    // as at load, so a pipe put in the store's place never holds the program.
    return PlainFile::read(storeFile, QStringLiteral("the preference file"));
}

QByteArray readStoreFile(const PreferencesItem& pref) {
    const QByteArray* kept = pref.FileBytes();
    return kept ? *kept : readStoreFile(pref.prefFile);
}

void decodeLineInto(const char* data, qsizetype size, QString& text) {
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80) {
            text = PreferencesItem::DecodeText(data, size);
            return;
        }
    text.resize(size);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < size; ++i) out[i] = static_cast<unsigned char>(data[i]);
}

QStringList enumerateKeys(const QString& storeFile) {
    QStringList keys;
    // Only key lines become texts (decoded as the store decodes them, so that each finds
    // its entry): the value lines are read from the store.
    forEachKey(readStoreFile(storeFile), [&](const QString& key) { keys.append(key); });
    return keys;
}

QString hostName(const QString& keyLine) { return keyLine.section(QLatin1Char(':'), 1, 1); }

}  // namespace HostEntry
