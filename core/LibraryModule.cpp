#include "core/LibraryModule.h"

#include "core/prefs/PreferencesItem.h"
#include "platform/Profile.h"

namespace LibraryModule {
namespace {
qint64 cachedSystemVersion = 0;
}

qint64 GetSystemVersion() {
    if (cachedSystemVersion != 0) return cachedSystemVersion;
    try {
        platform::VersionQuery& q = *platform::profile().version;
        // The packed answer's hexadecimal digits read as a decimal number; a letter
        // digit ends the number there.
        const qint64 packed = PreferencesItem::LeadingInteger(QString::number(q.packed(), 16));
        if (packed < 1039) return packed;
        const qint64 major = q.major();
        const qint64 minor = q.minor();
        const qint64 bugfix = q.bugfix();
        const qint64 value = minor < 10 ? major * 1000 + minor * 100 + bugfix : major * 10000 + minor * 100 + bugfix;
        cachedSystemVersion = value;
        return value;
    } catch (...) {
        return -1;
    }
}

void ResetSystemVersionCache() { cachedSystemVersion = 0; }

QString CR() { return QStringLiteral("\r"); }
QString LF() { return QStringLiteral("\n"); }

QString EscapeUnixMetaCharacter(const QString& s) {
    QString r = s;
    r.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    for (const char c : {'"', '\'', '$', ' ', '<', '>', '(', ')', '{', '}', '[', ']', ';', '|', '?', '`', '#', '&'})
        r.replace(QLatin1Char(c), QLatin1String("\\") + QLatin1Char(c));
    r.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    r.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    r.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    r.replace(QChar(0x2019), QLatin1String("$'\\342\\200\\231'"));
    return r;
}

QString ShellQuote(const QString& s) {
    QString r = s;
    r.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + r + QLatin1Char('\'');
}

}  // namespace LibraryModule
