// The Special menu's one-step commands: block and unblock the built-in groups (software
// update, iTunes Store, social media, penny-auction sites, Google), and restore or remove
// the ad-filter set and the content-filter list.
//
// Each command changes the store in memory, writes it whole, and only then rebuilds the
// lists: the lists take their host keys from the file on disk. None of them touches the
// system hosts file; the change reaches it at the next rewrite.

#include <QTabWidget>
#include <algorithm>
#include <functional>

#include "console/Console.h"
#include "console/HostListBox.h"
#include "core/App.h"
#include "core/AskDialog.h"
#include "platform/Failure.h"
#include "core/prefs/HostEntry.h"
#include "lists/HostLists.h"
#include "platform/Desktop.h"

namespace {

using ListAction = void (*)(PreferencesItem&);

enum Tab { MappedTab = 0, BlockedTab = 1, AdFiltersTab = 2 };

App& theApp() {
    App* app = App::instance();
    if (!app || !app->pref) throw Failure(QStringLiteral("The preference store is not loaded."));
    return *app;
}

// The host name of a list key ("Host:" + name).
QString hostOf(std::string_view key) {
    const QString k = QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
    return k.mid(HostEntry::kPrefix.size());
}

// Blocks a group: every name becomes an enabled Blocked Hosts entry, in place where the
// name had one. A failure anywhere is kept here and only beeped: the store file keeps what
// it held unless the failure came after the write.
bool blockGroup(Console& c, ListAction block, const QString& findName = QString()) {
    try {
        PreferencesItem& pref = *theApp().pref;
        block(pref);
        pref.WritePrefFile();
        c.adbox->setListIndex(-1);
        c.hostbox->setListIndex(-1);
        c.filterbox->setListIndex(-1);
        c.TabPanel1->setCurrentIndex(BlockedTab);
        c.refreshlists();
        if (!findName.isEmpty()) c.FindHost(findName, BlockedTab, 0);
    } catch (...) {
        platform::desktop().beep();
    }
    return false;
}

// Deletes every entry of a group's names, whoever made it, and writes the store even when
// nothing changed. The tab and the selection stay.
bool unblockGroup(Console& c, ListAction unblock) {
    PreferencesItem& pref = *theApp().pref;
    unblock(pref);
    pref.WritePrefFile();
    c.isdirty();
    c.refreshlists();
    return false;
}

// A list command: asks first, and only Cancel stops it; then it changes the store and
// writes it, shows the list's tab and rebuilds the lists.
bool listCommand(Console& c, const QString& icon, const QString& title, const QString& question,
                 const std::function<void(App&)>& changeAndWrite, Tab tab) {
    if (AskDialog::Ask(icon, title, question, QStringLiteral("OK"), QStringLiteral("Cancel"), QString(), true, false) ==
        QLatin1String("Cancel"))
        return false;
    changeAndWrite(theApp());
    c.TabPanel1->setCurrentIndex(tab);
    c.refreshlists();
    c.isdirty();
    return false;
}

}  // namespace

bool Console::SpecialBlockSoftwareUpdate_Action() {
    return blockGroup(*this, HostLists::blockSoftwareUpdate, hostOf(HostLists::softwareUpdate()[0]));
}

bool Console::SpecialMapSoftwareUpdate_Action() { return unblockGroup(*this, HostLists::unblockSoftwareUpdate); }

bool Console::SpecialBlockiTunesPurchasing_Action() {
    // The store's main host: the other three names are its sub-domains, so the search
    // lands on the first of the group in the list's order.
    return blockGroup(*this, HostLists::blockiTunesStore, hostOf(HostLists::iTunesStore()[3]));
}

bool Console::SpecialMapiTunesPurchasing_Action() { return unblockGroup(*this, HostLists::unblockiTunesStore); }

bool Console::SpecialBlockSocialMedia_Action() { return blockGroup(*this, HostLists::coreSocialMedia); }

bool Console::SpecialUnblockSocialMedia_Action() { return unblockGroup(*this, HostLists::deleteCoreSocialMedia); }

bool Console::SpecialBlockPennyAuctionSites_Action() { return blockGroup(*this, HostLists::blockPennyAuctions); }

bool Console::SpecialUnblockPennyAuctionSites_Action() { return unblockGroup(*this, HostLists::unblockPennyAuctions); }

bool Console::SpecialBlockGoogle_Action() { return blockGroup(*this, HostLists::blockGoogle); }

bool Console::SpecialUnblockGoogle_Action() { return unblockGroup(*this, HostLists::unblockGoogle); }

bool Console::ZolvarRestoreAdFilters_Action() {
    return listCommand(
        *this, QStringLiteral("Note"), QStringLiteral("Zolvar Ad Filters"),
        QStringLiteral("Are you sure you wish to reinstall the ad filters?"), [](App& app) { app.initadfilters(); },
        AdFiltersTab);
}

bool Console::ZolvarRemoveAdFilters_Action() {
    return listCommand(
        *this, QStringLiteral("Stop"), QStringLiteral("Zolvar Ad Filters"),
        QStringLiteral("Are you sure you wish to delete the ad filters?"),
        [this](App& app) {
            RemoveAdHosts();
            app.pref->WritePrefFile();
        },
        AdFiltersTab);
}

bool Console::ZolvarRestoreContentFilters_Action() {
    return listCommand(
        *this, QStringLiteral("Note"), QStringLiteral("Zolvar Content Filters"),
        QStringLiteral("Are you sure you wish to reinstall the content filters?"),
        [](App& app) { app.initsmutfilters(); }, BlockedTab);
}

bool Console::ZolvarRemoveContentFilters_Action() {
    return listCommand(
        *this, QStringLiteral("Stop"), QStringLiteral("Zolvar Content Filters"),
        QStringLiteral("Are you sure you wish to delete the content filters?"),
        [](App& app) {
            app.deleteCorePorn();
            app.pref->WritePrefFile();
        },
        BlockedTab);
}
