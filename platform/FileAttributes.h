#pragma once
// Mac file type and creator codes and the visibility flag. Linux files have no such
// attributes: they are kept in extended attributes where the file system allows, and
// quietly ignored where it does not.

#include <QString>

namespace platform {

struct MacAttributes {
    QString type;     // four-character type code, empty when none
    QString creator;  // four-character creator code, empty when none
    bool visible = true;
};

MacAttributes readMacAttributes(const QString& path);
// Never fails: a file system without extended attributes keeps nothing.
void writeMacAttributes(const QString& path, const MacAttributes& attrs);

}  // namespace platform
