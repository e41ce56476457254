#include "platform/FileAttributes.h"

#include <sys/xattr.h>

#include <QFile>

namespace platform {
namespace {

constexpr const char* kType = "user.zolvar.type";
constexpr const char* kCreator = "user.zolvar.creator";
constexpr const char* kInvisible = "user.zolvar.invisible";

QString readAttr(const QByteArray& path, const char* name) {
    char buf[64];
    const ssize_t n = ::getxattr(path.constData(), name, buf, sizeof buf);
    if (n <= 0) return {};
    return QString::fromUtf8(buf, static_cast<qsizetype>(n));
}

void writeAttr(const QByteArray& path, const char* name, const QString& value) {
    if (value.isEmpty()) {
        ::removexattr(path.constData(), name);
        return;
    }
    const QByteArray v = value.toUtf8();
    ::setxattr(path.constData(), name, v.constData(), static_cast<size_t>(v.size()), 0);
}

}  // namespace

MacAttributes readMacAttributes(const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    MacAttributes a;
    a.type = readAttr(p, kType);
    a.creator = readAttr(p, kCreator);
    a.visible = readAttr(p, kInvisible) != QLatin1String("1");
    return a;
}

void writeMacAttributes(const QString& path, const MacAttributes& attrs) {
    const QByteArray p = QFile::encodeName(path);
    writeAttr(p, kType, attrs.type);
    writeAttr(p, kCreator, attrs.creator);
    writeAttr(p, kInvisible, attrs.visible ? QString() : QStringLiteral("1"));
}

}  // namespace platform
