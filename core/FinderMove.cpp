#include "core/FinderMove.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/Failure.h"

void FinderMove(const QStringList& parameters) {
    if (parameters.size() < 2) throw Failure(QStringLiteral("A file and a folder are needed to move a file."));
    const QFileInfo source(parameters[0]);
    const QDir folder(parameters[1]);
    if (!source.isFile()) throw Failure(QStringLiteral("The file %1 does not exist.").arg(parameters[0]));
    if (!folder.exists()) throw Failure(QStringLiteral("The folder %1 does not exist.").arg(parameters[1]));
    const QString target = folder.filePath(source.fileName());
    if (QFileInfo(target) == source) return;
    if (QFileInfo::exists(target))
        throw Failure(
            QStringLiteral("The folder %1 already holds a file named %2.").arg(parameters[1], source.fileName()));
    // Falls back to copy and remove across file systems, and never overwrites.
    QFile file(source.filePath());
    if (!file.rename(target))
        throw Failure(
            QStringLiteral("Could not move %1 to %2: %3").arg(parameters[0], parameters[1], file.errorString()));
}
