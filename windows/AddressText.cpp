#include "windows/AddressText.h"

#include <QRegularExpression>
#include <QStringList>

namespace AddressText {

bool isDottedIPv4(const QString& text) {
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3) return false;
        for (const QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
        if (part.size() > 1 && part.front() == QLatin1Char('0')) return false;
        if (part.toInt() > 255) return false;
    }
    return true;
}

bool isPlainHostName(const QString& text) {
    QString name = text;
    if (name.endsWith(QLatin1Char('.'))) name.chop(1);
    if (name.isEmpty() || name.size() > 253) return false;
    for (const QString& label : name.split(QLatin1Char('.'))) {
        if (label.isEmpty() || label.size() > 63 || label.front() == QLatin1Char('-')) return false;
        for (const QChar c : label) {
            const bool ok =
                (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('_');
            if (!ok) return false;
        }
    }
    return true;
}

QString answerFromHostOutput(const QByteArray& output) {
    const QStringList lines = QString::fromUtf8(output).split(QRegularExpression(QStringLiteral("[\r\n]")));
    for (const QString& line : lines) {
        if (!line.contains(QLatin1String(" has address "))) continue;
        const QString token = line.mid(line.lastIndexOf(QLatin1String("address")) + 7).trimmed();
        return isDottedIPv4(token) ? token : QString();
    }
    return QString();
}

}  // namespace AddressText
