#pragma once
// Qt keeps a session's sockets and locks in the folder XDG_RUNTIME_DIR names, and warns
// at every start without one, as in builds (test discovery starts each test program), CI
// and containers. A run without one gets a private folder of its own for its lifetime.

#include <QFile>
#include <QTemporaryDir>
#include <memory>

inline std::unique_ptr<QTemporaryDir> runtimeFolderIfMissing() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) return nullptr;
    auto folder = std::make_unique<QTemporaryDir>();  // mode 0700, owned by this user, as Qt requires
    if (folder->isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder->path()));
    return folder;
}
