// Round trip of a root command through the session's protocol on a real
// pseudo-terminal, with stand-in su and sudo scripts that ask for the password the way
// the real ones do (echo off, then a prompt) but skip the password hashing. What is
// measured is the program's own cost: starting the shells, recognising the prompts,
// typing the answers and waiting for the end, with no sleeping of its own.
#include <benchmark/benchmark.h>

#include <QFile>

#include "authorize/AdminSession.h"
#include "support/TestProfile.h"

namespace {

QString writeScript(const QString& path, const QByteArray& body) {
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write("#!/bin/sh\n" + body);
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void BM_RootCommandRoundTrip(benchmark::State& state) {
    TestProfile test;
    auto& tools = test.profile().tools;
    // su -f NAME --session-command LINE; sudo -p PROMPT -- COMMAND...
    tools.su = writeScript(test.folder() + QStringLiteral("/su"),
                           "stty -echo; printf 'Password: '; read pw; stty echo; echo; exec /bin/sh -c \"$4\"\n");
    tools.sudo = writeScript(test.folder() + QStringLiteral("/sudo"),
                             "p=$2; shift 3; stty -echo; printf '%s' \"$p\"; read pw; stty echo; echo; exec \"$@\"\n");
    test.profile().unprivilegedAccount.clear();  // the scripts live where only we can reach them
    test.apply();
    AdminSession session;
    session.LoginName = QStringLiteral("alice");
    session.Password = QStringLiteral("pw");
    session.Ready = true;
    for (auto _ : state) {
        if (!session.DoSudo(QStringLiteral("/bin/true"), 0)) state.SkipWithError("root command failed");
    }
}
BENCHMARK(BM_RootCommandRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
