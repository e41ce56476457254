// The Special menu's one-step commands in the main window, each timed whole: the store
// change, the store write, the list rebuild (and the search or the confirmation, answered
// at once), over a user's store of 100,000 and of 400,000 entries: the first run's lists
// among the user's own, most of those mapped with a time to live, the real clock.
// Before each round the command's work is undone in memory, untimed, so every round does
// the full change: a Block appends its names again, a Remove deletes the whole list.

#include <benchmark/benchmark.h>

#include <QPushButton>

#include "UserStore.h"
#include "console/Console.h"
#include "app/ZolvarApp.h"
#include "core/AskDialog.h"
#include "core/prefs/HostEntry.h"
#include "lists/HostLists.h"
#include "support/FakeDesktop.h"
#include "support/TestProfile.h"

namespace {

using Prepare = void (*)(PreferencesItem&);

// A started program over a first-run store grown to n entries, its main window open and
// every confirmation answered OK.
struct Started {
    explicit Started(int n) {
        platform::setDesktop(ui);
        profile.profile().clock = std::make_shared<userstore::RealClock>();
        profile.apply();
        PreferencesItem p;
        p.InitPrefFile(QStringLiteral("Zolvar.dat"));
        const int own = n - 4099;  // the first run adds 4,095 entries and 4 settings
        const qint64 today = HostEntry::rightnow();
        for (int i = 0; i < own; ++i)
            p.SetPrefString(
                QStringLiteral("Host:") + userstore::hostName(i, userstore::kRealisticName),
                i % 10 ? QStringLiteral("10.0.%1.%2:1:0:%3").arg(i / 256 % 256).arg(i % 256).arg(today + 1 + i % 365)
                       : HostLists::kBlockedValue);
        p.WritePrefFile();
        ui->answerModal = [](QDialog& d) { dynamic_cast<AskDialog&>(d).OKButton->click(); };
        app.firstrun();  // installs the ad-filter set and the content filters, opens the window
        console = &Console::instance();
    }
    ~Started() { platform::setDesktop(nullptr); }
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    TestProfile profile;
    ZolvarApp app;
    Console* console = nullptr;
};

void installAdSet(PreferencesItem& p) {
    p.SetPrefString(HostLists::kLocalhostKey, HostLists::kLocalhostValue);
    HostLists::coreAds(p);
    HostLists::coreAds2(p);
    HostLists::coreAdsUpdate(p);
    HostLists::coreMalware(p);
}

void BM_Special(benchmark::State& state, bool (Console::*command)(), Prepare undo) {
    Started s(static_cast<int>(state.range(0)));
    if (s.app.pref->Count() != state.range(0)) state.SkipWithError("the store does not hold the entries asked for");
    for (auto _ : state) {
        state.PauseTiming();
        undo(*s.app.pref);
        state.ResumeTiming();
        (s.console->*command)();
    }
    state.counters["entries"] = s.app.pref->Count();
}

}  // namespace

#define SPECIAL_BENCH(name, command, undo)                       \
    BENCHMARK_CAPTURE(BM_Special, name, &Console::command, undo) \
        ->Arg(100000)                                            \
        ->Arg(400000)                                            \
        ->Unit(benchmark::kMillisecond)

SPECIAL_BENCH(BlockSoftwareUpdate, SpecialBlockSoftwareUpdate_Action, HostLists::unblockSoftwareUpdate);
SPECIAL_BENCH(UnblockSoftwareUpdate, SpecialMapSoftwareUpdate_Action, HostLists::blockSoftwareUpdate);
SPECIAL_BENCH(BlockiTunesStore, SpecialBlockiTunesPurchasing_Action, HostLists::unblockiTunesStore);
SPECIAL_BENCH(UnblockiTunesStore, SpecialMapiTunesPurchasing_Action, HostLists::blockiTunesStore);
SPECIAL_BENCH(BlockSocialMedia, SpecialBlockSocialMedia_Action, HostLists::deleteCoreSocialMedia);
SPECIAL_BENCH(UnblockSocialMedia, SpecialUnblockSocialMedia_Action, HostLists::coreSocialMedia);
SPECIAL_BENCH(BlockPennyAuctionSites, SpecialBlockPennyAuctionSites_Action, HostLists::unblockPennyAuctions);
SPECIAL_BENCH(UnblockPennyAuctionSites, SpecialUnblockPennyAuctionSites_Action, HostLists::blockPennyAuctions);
SPECIAL_BENCH(BlockGoogle, SpecialBlockGoogle_Action, HostLists::unblockGoogle);
SPECIAL_BENCH(UnblockGoogle, SpecialUnblockGoogle_Action, HostLists::blockGoogle);
SPECIAL_BENCH(RestoreAdFilters, ZolvarRestoreAdFilters_Action, HostLists::RemoveAdHosts);
SPECIAL_BENCH(RemoveAdFilters, ZolvarRemoveAdFilters_Action, installAdSet);
SPECIAL_BENCH(RestoreContentFilters, ZolvarRestoreContentFilters_Action, HostLists::deleteCorePorn);
SPECIAL_BENCH(RemoveContentFilters, ZolvarRemoveContentFilters_Action, HostLists::corePorn);
