#include "UserStore.h"

#include <QFile>
#include <QPushButton>
#include <algorithm>

#include "console/Console.h"
#include "app/ZolvarApp.h"
#include "core/App.h"
#include "core/AskDialog.h"
#include "core/prefs/HostEntry.h"
#include "hostsfile/HostsFiles.h"
#include "platform/Desktop.h"
#include "platform/FileAttributes.h"
#include "support/TestProfile.h"

namespace userstore {

QString hostName(int i, int nameLength) {
    // Spread over the alphabet the way a user's names are, not in key order.
    const unsigned spread = static_cast<unsigned>(i) * 2654435761u;
    QString name = QStringLiteral("www.site%1-%2.example.com").arg(spread % 1000003).arg(i);
    if (nameLength <= name.size()) return name;
    // Long names: labels of 50 characters in front of the short name.
    QString longName;
    longName.reserve(nameLength);
    while (longName.size() + name.size() < nameLength) {
        const qsizetype room = nameLength - name.size() - longName.size();
        const qsizetype label = std::min<qsizetype>(49, room - 1);
        if (label < 1) break;
        longName +=
            QString(label,
                    QChar(static_cast<char16_t>(u'a' + (spread + static_cast<unsigned>(longName.size())) % 26))) +
            QLatin1Char('.');
    }
    return longName + name;
}

QByteArray bytes(int n, int nameLength) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(n) * (std::max(nameLength, 30) + 30) + 256);
    // What the program's first run and first quit leave in every user's store.
    out +=
        "inited\ntrue\nVersion\n1700\nActive\ntrue\nconsolecolor\n0\nconsoletop\n48\nconsoleleft\n8\n"
        "consolewidth\n640\nconsoleheight\n480\n";
    const qint64 today = HostEntry::rightnow();
    for (int i = 0; i < n; ++i) {
        out += "Host:" + hostName(i, nameLength).toLatin1() + '\n';
        const int kind = i % 20;
        const QByteArray address = "10." + QByteArray::number(i / 65536 % 256) + '.' +
                                   QByteArray::number(i / 256 % 256) + '.' + QByteArray::number(i % 256);
        if (kind < 2)
            out += "Blocked:1:1\n";
        else if (kind == 2)
            out += address + ":1:0:0\n";  // never expires
        else if (kind == 3)
            out += address + ":1:0:" + QByteArray::number(today - 3) + '\n';  // expired
        else
            out += address + (kind == 4 ? ":0:0:" : ":1:0:") + QByteArray::number(today + 1 + i % 365) + '\n';
    }
    return out;
}

void write(int n, int nameLength) { writeTo(platform::preferencesFile(QStringLiteral("Zolvar.dat")), n, nameLength); }

void writeTo(const QString& path, int n, int nameLength) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes(n, nameLength)) < 0)
        qFatal("the benchmark store could not be written");
    f.close();
    // The attributes the program gives its own store: without them every start would
    // rewrite the whole store to add them, which a user's start never does.
    platform::writeMacAttributes(path, {QStringLiteral("pref"), QStringLiteral("ZlVr"), true});
}

QString writeScript(const QString& path, const QByteArray& body) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write("#!/bin/sh\n" + body) < 0)
        qFatal("a benchmark script could not be written");
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString writeStandInSu(const QString& folder) {
    // su -s SHELL NAME --session-command LINE
    return writeScript(folder + QStringLiteral("/su"),
                       "stty -echo; printf 'Password: '; read pw; stty echo; echo; exec \"$2\" -c \"$5\"\n");
}

QString writeStandInSudo(const QString& folder) {
    // sudo [-k] [-p PROMPT] -- COMMAND...
    return writeScript(folder + QStringLiteral("/sudo"),
                       "p=Password:; while [ \"$1\" != -- ]; do [ \"$1\" = -p ] && { shift; p=$1; }; shift; done\n"
                       "shift; stty -echo; printf '%s' \"$p\"; read pw; stty echo; echo; exec \"$@\"\n");
}

int SilentUi::runModal(QDialog& dialog) {
    if (auto* ask = qobject_cast<AskDialog*>(&dialog)) ask->OKButton->click();
    return dialog.result();
}

bool NoRoot::run(const QString&, qint64, QString& output) {
    output = QStringLiteral("ok");
    return true;
}

Program::Program(int n, int nameLength, bool withWindow) : profile(std::make_unique<TestProfile>()) {
    platform::setDesktop(std::make_shared<SilentUi>());
    HostsFiles::setOverrideRunner(std::make_shared<NoRoot>());
    profile->profile().clock = std::make_shared<RealClock>();
    profile->apply();
    write(n, nameLength);
    app = std::make_unique<ZolvarApp>();
    app->firstrun();
    if (withWindow) console = &Console::instance();
}

Program::~Program() {
    app.reset();
    HostsFiles::setOverrideRunner(nullptr);
    platform::setDesktop(nullptr);
}

}  // namespace userstore
