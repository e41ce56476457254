#pragma once
// The document types the program registers at start-up: a name, the file-name extensions,
// and the Mac type and creator codes. The save dialog and file creation take a type by
// its name.

#include <QString>
#include <QStringList>
#include <optional>

struct FileType {
    QString name;
    QString extensions;  // ".asc;.ascii": each with its full stop, separated by ";"
    QString macType;     // four characters, or empty
    QString macCreator;  // four characters, or empty
    QString uti;         // uniform type identifier; empty for all of them
};

class FileTypes {
public:
    // Registers the three types once; later calls change nothing.
    static void Initialize();
    static const FileType& pTextPlain();
    static const FileType& pUntitledType();
    static const FileType& pTextBbedit();
    // The registered type of that name, or none.
    static std::optional<FileType> find(const QString& name);
    // The registered types, in the order they were registered.
    static QList<FileType> all();
    // A save-dialog filter for the type of that name: its extensions, or every file for a
    // name that is no registered type.
    static QString dialogFilter(const QString& name);
};
