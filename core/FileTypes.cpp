#include "core/FileTypes.h"

namespace {

QList<FileType>& registered() {
    static QList<FileType> types;
    return types;
}

const FileType kTextPlain{QStringLiteral("text/plain"), QStringLiteral(".asc;.ascii;.text;.txt"),
                          QStringLiteral("TEXT"), QStringLiteral("ZlVr"), QString()};
const FileType kUntitled{QStringLiteral("????"), QString(), QString(), QString(), QString()};
const FileType kTextBbedit{QStringLiteral("text/bbedit"), QString(), QStringLiteral("Text"), QStringLiteral("R*ch"),
                           QString()};

}  // namespace

void FileTypes::Initialize() {
    if (!registered().isEmpty()) return;
    registered() = {kTextPlain, kUntitled, kTextBbedit};
}

const FileType& FileTypes::pTextPlain() { return kTextPlain; }
const FileType& FileTypes::pUntitledType() { return kUntitled; }
const FileType& FileTypes::pTextBbedit() { return kTextBbedit; }

std::optional<FileType> FileTypes::find(const QString& name) {
    for (const FileType& t : registered())
        if (t.name == name) return t;
    return std::nullopt;
}

QList<FileType> FileTypes::all() { return registered(); }

QString FileTypes::dialogFilter(const QString& name) {
    const std::optional<FileType> t = find(name);
    if (!t || t->extensions.isEmpty()) return QStringLiteral("All files (*)");
    QStringList patterns;
    for (const QString& ext : t->extensions.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns << QLatin1Char('*') + ext;
    return QStringLiteral("%1 (%2);;All files (*)").arg(t->name, patterns.join(QLatin1Char(' ')));
}
