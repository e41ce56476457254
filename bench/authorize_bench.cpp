// Round trips of a root command through the session's protocol.
//
// BM_RootCommandRoundTrip: on a real pseudo-terminal, with stand-in su and sudo scripts
// that ask for the password the way the real ones do (echo off, then a prompt) but skip
// the password hashing. What is measured is the program's own cost: starting the shells,
// recognising the prompts, typing the answers and waiting for the end.
//
// BM_RealRootCommandAgainstBareSuSudo: the real su and sudo, in pairs side by side: a
// bare round trip (su, its password, sudo, its password, the command, both ended) and
// the session's root command for the same command. It needs an administrator account
// to log in as, so it runs only as an unprivileged user with ZOLVAR_ADMIN and
// ZOLVAR_PASSWORD set (inside the sandbox, never against the machine's own accounts),
// and reports itself skipped otherwise. The "ratio" counter is session time over bare
// time, summed over all pairs.
#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QStringDecoder>
#include <unistd.h>

#include "UserStore.h"
#include "authorize/AdminSession.h"
#include "core/LibraryModule.h"
#include "platform/Profile.h"
#include "platform/Terminal.h"
#include "support/TestProfile.h"

namespace {

void BM_RootCommandRoundTrip(benchmark::State& state) {
    TestProfile test;
    auto& tools = test.profile().tools;
    tools.su = userstore::writeStandInSu(test.folder());
    tools.sudo = userstore::writeStandInSudo(test.folder());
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

// su, then sudo, for command, answering each "Password:" prompt at the end of the output
// (echo off) with password, until su has ended. Returns whether su ended well.
bool bareRoundTrip(const QString& admin, const QString& password, const QString& command) {
    const auto& tools = platform::profile().tools;
    auto term = platform::newPtyTerminal();
    term->start(tools.su,
                {QStringLiteral("-s"), tools.sh, admin, QStringLiteral("--session-command"),
                 LibraryModule::ShellQuote(tools.sudo) + QStringLiteral(" -- ") + LibraryModule::ShellQuote(tools.sh) +
                     QStringLiteral(" -c ") + LibraryModule::ShellQuote(command)});
    QString text;
    QStringDecoder decode(QStringDecoder::Utf8);
    while (term->running()) {
        text += decode(term->read());
        const bool prompted = text.trimmed().endsWith(QStringLiteral("Password:"));
        if (prompted && term->echoOff()) {
            term->writeLine(password.toUtf8());
            text.clear();
            continue;
        }
        // A prompt waits for su to switch echo off, which prints nothing.
        term->waitForOutput(prompted ? 1 : 1000);
    }
    text += decode(term->read());
    const int status = term->exitCode();
    term->close();
    return status == 0;
}

void BM_RealRootCommandAgainstBareSuSudo(benchmark::State& state) {
    const QString admin = qEnvironmentVariable("ZOLVAR_ADMIN");
    const QString password = qEnvironmentVariable("ZOLVAR_PASSWORD");
    if (geteuid() == 0 || admin.isEmpty()) {
        state.SkipWithError(
            "skipped: needs an administrator to log in as (run inside the sandbox as an "
            "unprivileged user with ZOLVAR_ADMIN and ZOLVAR_PASSWORD)");
        for (auto _ : state) {
        }
        return;
    }
    const QString command = QStringLiteral("/usr/bin/id -u");
    AdminSession session;
    session.LoginName = admin;
    session.Password = password;
    session.Ready = true;
    session.SetTimeOut(0);
    double bareMs = 0, sessionMs = 0;
    const auto timed = [](const auto& run) {
        QElapsedTimer clock;
        clock.start();
        run();
        return static_cast<double>(clock.nsecsElapsed()) / 1e6;
    };
    const auto bare = [&] {
        if (!bareRoundTrip(admin, password, command)) state.SkipWithError("the bare su and sudo failed");
    };
    const auto own = [&] {
        if (!session.DoSudo(command, 20) || session.SudoResult.trimmed() != QLatin1String("0"))
            state.SkipWithError("the session's root command failed");
    };
    bool bareFirst = true;
    for (auto _ : state) {
        // Each goes first in every other pair, so that neither gains from the other's warm-up.
        if (bareFirst) bareMs += timed(bare);
        sessionMs += timed(own);
        if (!bareFirst) bareMs += timed(bare);
        bareFirst = !bareFirst;
    }
    const auto pairs = static_cast<double>(state.iterations());
    state.counters["bare_ms"] = bareMs / pairs;
    state.counters["session_ms"] = sessionMs / pairs;
    state.counters["ratio"] = sessionMs / bareMs;
    session.Ready = false;  // nothing to log out from: the credentials of each run die with its terminal
}
BENCHMARK(BM_RealRootCommandAgainstBareSuSudo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20);

}  // namespace
