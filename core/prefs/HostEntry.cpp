#include "core/prefs/HostEntry.h"

#include <QFile>

#include "platform/Failure.h"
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

bool isExpired(qint64 expiry, qint64 today) { return expiry != 0 && today >= expiry; }

qint64 daysLeft(qint64 expiry, qint64 today) { return expiry - today; }

qint64 dayNumber(const QDateTime& local) {
    static const QDate epoch(1904, 1, 1);
    const QDateTime t = local.toLocalTime();
    return epoch.daysTo(t.date()) + (t.time().hour() >= 12 ? 1 : 0);
}

qint64 rightnow() { return dayNumber(platform::now()); }

QStringList enumerateKeys(const QString& storeFile) {
    QFile f(storeFile);
    if (!f.open(QIODevice::ReadOnly))
        throw Failure(QStringLiteral("Could not read the preference file %1: %2").arg(storeFile, f.errorString()));
    QStringList keys;
    // Only key lines become texts (decoded as the store decodes them, so that each finds
    // its entry): the value lines are read from the store.
    PreferencesItem::ForEachLine(f.readAll(), [&](const char* d, qsizetype n) {
        if (n >= 5 && qstrnicmp(d, "Host:", 5) == 0) keys.append(PreferencesItem::DecodeText(d, n));
    });
    return keys;
}

QString hostName(const QString& keyLine) { return keyLine.section(QLatin1Char(':'), 1, 1); }

}  // namespace HostEntry
