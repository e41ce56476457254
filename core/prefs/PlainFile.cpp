#include "core/prefs/PlainFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#include "platform/Failure.h"

namespace PlainFile {
namespace {

QString sentence(const QString& what) { return what.left(1).toUpper() + what.mid(1); }

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString kindOf(mode_t mode) {
    if (S_ISDIR(mode)) return QStringLiteral("a folder");
    if (S_ISFIFO(mode)) return QStringLiteral("a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("a device");
    if (S_ISSOCK(mode)) return QStringLiteral("a socket");
    return QStringLiteral("no regular file");
}

[[noreturn]] void notAFile(const QString& path, const QString& what, mode_t mode) {
    throw Failure(QStringLiteral("%1 %2 is %3, not a file. Zolvar has left it as it is; move it aside.")
                      .arg(sentence(what), path, kindOf(mode)));
}

[[noreturn]] void unreadable(const QString& path, const QString& what, int error) {
    throw Failure(QStringLiteral("Could not read %1 %2: %3").arg(what, path, errorText(error)));
}

}  // namespace

bool present(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

namespace {

// What stands at path, followed through links; throws when it is no regular file.
struct stat regularFile(const QByteArray& name, const QString& path, const QString& what) {
    // Looked at before it is opened: opening a device can act on it.
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) {
        const int error = errno;
        struct stat link {};
        if (::lstat(name.constData(), &link) == 0 && S_ISLNK(link.st_mode))
            throw Failure(QStringLiteral("%1 %2 is a link to %3, which cannot be reached: %4. "
                                         "Zolvar has left it as it is.")
                              .arg(sentence(what), path, QFileInfo(path).symLinkTarget(), errorText(error)));
        unreadable(path, what, error);
    }
    if (!S_ISREG(st.st_mode)) notAFile(path, what, st.st_mode);
    return st;
}

}  // namespace

void check(const QString& path, const QString& what) {
    const QByteArray name = QFile::encodeName(path);
    regularFile(name, path, what);
    if (::access(name.constData(), R_OK) != 0) unreadable(path, what, errno);
}

int open(const QString& path, const QString& what) {
    const QByteArray name = QFile::encodeName(path);
    regularFile(name, path, what);
    // Never waits, even when something else was put there in the meantime.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) unreadable(path, what, errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        unreadable(path, what, error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        notAFile(path, what, st.st_mode);
    }
    return fd;
}

QByteArray read(const QString& path, const QString& what) {
    const int fd = open(path, what);
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) unreadable(path, what, errno);
    // One byte more than its size, so that the read that finds the end needs no more room.
    QByteArray bytes(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
    qsizetype done = 0;
    for (;;) {
        // A file that grew since it was looked at is read to its end all the same.
        if (done == bytes.size()) bytes.resize(bytes.size() * 2);
        const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) unreadable(path, what, errno);
        if (n == 0) break;
        done += n;
    }
    bytes.truncate(done);
    return bytes;
}

}  // namespace PlainFile
