#pragma once
// A root runner for tests: records each command with its time-out and answers as the
// command itself would, by running it with sh as the current user (on files in temporary
// folders only), or with a scripted answer. While a RunnerInPlace lives, the program's
// root commands go to it.

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

#include "hostsfile/HostsFiles.h"
#include "platform/Shell.h"
#include "support/TestProfile.h"

#include <QFile>
#include <sys/stat.h>
#include <unistd.h>

// The test's hosts file is a file of its own, owned by whoever runs the test, and no
// resolver cache runs.
inline void useOwnHostsFile(TestProfile& profile) {
    auto& p = profile.profile();
    p.hostsOwner = QStringLiteral("%1:%2").arg(getuid()).arg(getgid());
    p.resolver.resolvedRunning = [] { return false; };
    p.resolver.nscdRunning = [] { return false; };
    profile.apply();
}

inline QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The file's inode number (0 where there is none): tells a file put in place by a
// rename from the same file written over.
inline ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Writes an executable sh script (a stand-in for a tool) and returns its path.
inline QString writeScript(const QString& path, const QByteArray& body) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Records each root command and answers as the command itself would: by running it with
// sh as the current user (files in temporary folders only), or with a scripted answer.
class Runner : public HostsFiles::RootRunner {
public:
    struct Call {
        QString command;
        qint64 timeout;
    };
    QList<Call> calls;
    bool execute = true;  // run the command for real
    bool refuseSession = false;
    QString answer = QStringLiteral("zolvar-status:ok\n");  // when not executed

    bool run(const QString& command, qint64 timeout, QString& output) override {
        calls.append({command, timeout});
        if (!execute) {
            // An install answers for itself and then once for each step after it; any other
            // command with its exit status.
            if (command.contains(QLatin1String("say ok")))
                output =
                    answer + QStringLiteral("zolvar-after:0\n").repeated(command.count(QLatin1String("zolvar-after:")));
            else
                output = QStringLiteral("zolvar-status:0\n");
            return true;
        }
        const platform::ShellResult r = platform::runShell(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command});
        output = QString::fromUtf8(r.output);
        return r.started;
    }
    bool ensureSession(const QString&) override { return !refuseSession; }
    QStringList commands() const {
        QStringList out;
        for (const Call& c : calls) out << c.command;
        return out;
    }
};

// Puts a runner in place of the program's for the life of the object.
class RunnerInPlace {
public:
    explicit RunnerInPlace(std::shared_ptr<Runner> r) : previous_(HostsFiles::setOverrideRunner(std::move(r))) {}
    ~RunnerInPlace() { HostsFiles::setOverrideRunner(previous_); }
    RunnerInPlace(const RunnerInPlace&) = delete;
    RunnerInPlace& operator=(const RunnerInPlace&) = delete;

private:
    std::shared_ptr<HostsFiles::RootRunner> previous_;
};
