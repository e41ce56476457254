// The main window's menu commands: which entries it offers, and the handlers of File
// (Save, Save As, Enable, Disable, Restore Default Hosts File), Select All and the resolver
// cache, with the install of the system hosts file they lead to.

#include <QAction>
#include <QFutureWatcher>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <QLineEdit>

#include "authorize/Authorize.h"
#include "console/Console.h"
#include "core/prefs/StoreSnapshot.h"
#include "core/App.h"
#include "core/AskDialog.h"
#include "platform/Failure.h"
#include "core/FileTypes.h"
#include "core/Guard.h"
#include "core/LibraryModule.h"
#include "core/MenuBar.h"
#include "hostsfile/HostsFiles.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "platform/Desktop.h"

namespace {

using HostsFiles::WorkQueue;

// Handlers bound by entry name. Entries whose commands are not part of the main window yet
// (Preferences, Get IP Address, the Special list actions, the style
// sheet and the manual) stand in the menu and do nothing until a line here binds them.
struct Binding {
    const char* name;
    bool (Console::*handler)();
};
const Binding kBindings[] = {
    {"FileEnableZolvar", &Console::FileEnableZolvar_Action},
    {"FileDisableZolvar", &Console::FileDisableZolvar_Action},
    {"FileRestoreDefaultHostsFile", &Console::FileRestoreDefaultHostsFile_Action},
    {"FileSave", &Console::FileSave_Action},
    {"SaveAsMacintoshHostFile", &Console::SaveAsMacintoshHostFile_Action},
    {"SaveAsWindowsHostFile", &Console::SaveAsWindowsHostFile_Action},
    {"SaveAsUnixHostFile", &Console::SaveAsUnixHostFile_Action},
    {"EditSelectAll", &Console::EditSelectAll_Action},
    {"EditFind", &Console::EditFind_Action},
    {"EditFindAgain", &Console::EditFindAgain_Action},
    {"SpecialRestartLookupDaemon", &Console::SpecialRestartLookupDaemon_Action},
    {"ZolvarRestoreAdFilters", &Console::ZolvarRestoreAdFilters_Action},
    {"ZolvarRemoveAdFilters", &Console::ZolvarRemoveAdFilters_Action},
    {"ZolvarRestoreContentFilters", &Console::ZolvarRestoreContentFilters_Action},
    {"ZolvarRemoveContentFilters", &Console::ZolvarRemoveContentFilters_Action},
    {"SpecialUnblockSocialMedia", &Console::SpecialUnblockSocialMedia_Action},
    {"SpecialBlockSocialMedia", &Console::SpecialBlockSocialMedia_Action},
    {"SpecialUnblockPennyAuctionSites", &Console::SpecialUnblockPennyAuctionSites_Action},
    {"SpecialBlockPennyAuctionSites", &Console::SpecialBlockPennyAuctionSites_Action},
    {"SpecialMapSoftwareUpdate", &Console::SpecialMapSoftwareUpdate_Action},
    {"SpecialBlockSoftwareUpdate", &Console::SpecialBlockSoftwareUpdate_Action},
    {"SpecialMapiTunesPurchasing", &Console::SpecialMapiTunesPurchasing_Action},
    {"SpecialBlockiTunesPurchasing", &Console::SpecialBlockiTunesPurchasing_Action},
    {"SpecialUnblockGoogle", &Console::SpecialUnblockGoogle_Action},
    {"SpecialBlockGoogle", &Console::SpecialBlockGoogle_Action},
};

// Entries the main window always offers while it is in front.
const char* const kAlwaysEnabled[] = {"About",
                                      "Visit",
                                      "ZolvarRestoreAdFilters",
                                      "ZolvarRestoreContentFilters",
                                      "ZolvarRemoveAdFilters",
                                      "ZolvarRemoveContentFilters",
                                      "EditPreferences",
                                      "EditFind",
                                      "FileSaveAs",
                                      "SaveAsMacintoshHostFile",
                                      "SaveAsWindowsHostFile",
                                      "SaveAsUnixHostFile",
                                      "FileSave",
                                      "SpecialMapSoftwareUpdate",
                                      "SpecialBlockSoftwareUpdate",
                                      "SpecialMapiTunesPurchasing",
                                      "SpecialBlockiTunesPurchasing",
                                      "HelpZolvarUsersManual",
                                      "SpecialUnblockSocialMedia",
                                      "SpecialBlockSocialMedia",
                                      "SpecialFollowusonTwitter",
                                      "SpecialUnblockPennyAuctionSites",
                                      "SpecialBlockPennyAuctionSites",
                                      "SpecialInstallSafariAdblockingStylesheet",
                                      "SpecialBlockGoogle",
                                      "SpecialUnblockGoogle",
                                      "FileRestoreDefaultHostsFile"};

App& theApp() {
    App* app = App::instance();
    if (!app || !app->pref) throw Failure(QStringLiteral("The preference store is not loaded."));
    return *app;
}

HostsFiles::Settings hostsSettings() {
    const App& app = theApp();
    HostsFiles::Settings s;
    s.pref = app.pref;
    s.active = app.active;
    s.filterhost = app.filterhost;
    s.useoriginal = app.useoriginal;
    s.lookupdrestart = app.lookupdrestart;
    s.today = App::rightnow();
    s.now = platform::now();
    s.systemVersion = App::GetMacOSVersion();
    return s;
}

// Runs f with the root runner in force: a test's, else the administrator session.
template <class F>
auto withRunner(F&& f) {
    if (HostsFiles::RootRunner* r = HostsFiles::overrideRunner()) return f(*r);
    HostsFiles::SessionRunner session(Authorize::instance());
    return f(session);
}

// Switches the generated block on or off, in memory and in the store, with the shut-down
// hook that goes with it; the caller installs the hosts file that follows from it.
void switchBlock(Console& console, bool on) {
    App& app = theApp();
    app.active = on;
    console.isdirty();
    app.pref->SetPrefBoolean(QStringLiteral("Active"), on);
    app.pref->WritePrefFile();
    if (on)
        app.initshutdown();
    else
        app.uninstall();
}

void exportTo(HostsText::Plain kind) {
    const QString path =
        platform::desktop().saveFile(QStringLiteral("HostsFile"), FileTypes::dialogFilter(QStringLiteral("hostfile")));
    if (path.isEmpty()) return;
    HostsFiles::exportPlain(hostsSettings(), kind, path);
}

}  // namespace

void Console::bindMenuHandlers() {
    Menu* menu = Menu::instance();
    if (!menu) return;
    for (const Binding& b : kBindings) {
        const auto handler = b.handler;
        menu->bindWindow(this, QLatin1String(b.name), [this, handler] { return (this->*handler)(); });
    }
    menu->bindEnabler(this, [this](Menu&) { Event_EnableMenuItems(); });
}

void Console::Event_EnableMenuItems() {
    Menu* menu = Menu::instance();
    if (!menu) return;
    const App* app = App::instance();
    const bool active = app && app->active;
    menu->enable(QStringLiteral("ZolvarGetIPAddress"),
                 !hostfield->text().isEmpty() && addressfield->text() != QLatin1String("Blocked"));
    menu->enable(QStringLiteral("EditSelectAll"), fieldfocus > 0);
    menu->enable(QStringLiteral("FileEnableZolvar"), !active);
    menu->enable(QStringLiteral("FileDisableZolvar"), active);
    menu->enable(QStringLiteral("EditFindAgain"), FindWindowFlag);
    for (const char* name : kAlwaysEnabled) menu->enable(QLatin1String(name), true);
}

void Console::SaveHostsFiles() {
    WorkQueue::instance().submit(WorkQueue::Kind::Install, [this] { installHostsFile(); });
}

namespace {

// Runs an install with the root runner in force and tells the user what failed.
template <class F>
void tellInstall(F&& install) {
    HostsFiles::Result r;
    try {
        r = withRunner(install);
    } catch (const std::exception& e) {
        r = HostsFiles::Result::failed(QString::fromStdString(e.what()));
    }
    // The user's work is in the store already: a failed install is told, never a reason to quit.
    // A failure after the new text was in place says so itself, never that the install failed.
    if (!r.failure.isEmpty())
        platform::desktop().message(
            r.installed ? r.failure : QStringLiteral("The hosts file could not be installed.\n\n") + r.failure);
}

// What the install reads of the application besides the store.
bool sameSettings(const HostsFiles::Settings& a, const HostsFiles::Settings& b) {
    return a.active == b.active && a.filterhost == b.filterhost && a.useoriginal == b.useoriginal &&
           a.lookupdrestart == b.lookupdrestart && a.systemVersion == b.systemVersion;
}

// The hosts text built on another thread and written to "temp", with its digest; or why it
// could not be.
struct AsideText {
    QByteArray text, sha256;
    QString failure;
};

AsideText buildAside(HostsFiles::Settings s, std::shared_ptr<const StoreSnapshot> snapshot) {
    AsideText built;
    try {
        s.pref = &snapshot->lookup();
        built.text = HostsFiles::installText(s);
        built.sha256 = HostsFiles::digestOf(built.text);
        HostsFiles::writeInstallTemp(built.text);
    } catch (const std::exception& e) {
        built.failure = QString::fromStdString(e.what());
    }
    return built;
}

}  // namespace

void Console::installHostsFile() {
    tellInstall([](HostsFiles::RootRunner& runner) { return HostsFiles::SaveHostsFiles(hostsSettings(), runner); });
}

// The settings and store an hourly install's text is built from, as they were when its
// turn came, and the text.
struct Console::PendingInstall {
    const PreferencesItem* store = nullptr;
    quint64 generation = 0;
    HostsFiles::Settings settings;
    QFuture<AsideText> text;
    // Left unfinished only when the window goes first: its thread reads the program's files
    // and profile, so it is done before what it reads can go.
    ~PendingInstall() { text.waitForFinished(); }
};

void Console::SaveHostsFilesAside() {
    const QPointer<Console> self(this);
    WorkQueue::instance().submitHeld(
        WorkQueue::Kind::Install, [self] { return self && self->startAsideText(); },
        [self] {
            if (self) self->finishAsideInstall();
        });
}

bool Console::startAsideText() {
    HostsFiles::Settings s = hostsSettings();
    // Below Mac OS X the install is an OS 9 file of the Preferences folder: built here.
    if (s.systemVersion < 1000) {
        installHostsFile();
        return false;
    }
    auto job = std::make_shared<PendingInstall>();
    job->store = s.pref;
    job->generation = s.pref->Generation();
    job->settings = s;
    job->text = QtConcurrent::run(buildAside, s, storeSnapshot());
    pendingInstall_ = job;
    auto* watcher = new QFutureWatcher<AsideText>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, job] {
        watcher->deleteLater();
        // Only the install still waiting for this text: one finished early has gone.
        if (pendingInstall_ == job) Guard::guarded([] { WorkQueue::instance().settle(); });
    });
    watcher->setFuture(job->text);
    return true;
}

void Console::finishAsideInstall() {
    const std::shared_ptr<PendingInstall> job = std::exchange(pendingInstall_, nullptr);
    if (!job) return;
    // Waits only where the install is finished early, for a job asked for meanwhile.
    const AsideText built = job->text.result();
    const App* app = App::instance();
    if (!app || app->pref != job->store || app->pref->Generation() != job->generation ||
        !sameSettings(hostsSettings(), job->settings)) {
        // The store or the settings changed while the text was built: it is out of date,
        // and the install builds it again from what they are now.
        installHostsFile();
        return;
    }
    tellInstall([&](HostsFiles::RootRunner& runner) {
        if (!built.failure.isEmpty()) throw Failure(built.failure);
        return HostsFiles::installWritten(job->settings, built.text, built.sha256, runner);
    });
}

bool Console::FileSave_Action() {
    SaveHostsFiles();
    return false;
}

void Console::setActive(bool on) {
    switchBlock(*this, on);
    SaveHostsFiles();
}

bool Console::FileEnableZolvar_Action() {
    setActive(true);
    return false;
}

bool Console::FileDisableZolvar_Action() {
    setActive(false);
    return false;
}

bool Console::FileRestoreDefaultHostsFile_Action() {
    const QString answer = AskDialog::Ask(
        QStringLiteral("Stop"), QStringLiteral("Default Hosts File"),
        QStringLiteral("This action will restore /etc/hosts to its default state.  Do you wish to continue?"),
        QStringLiteral("OK"), QStringLiteral("Cancel"), QString(), true, false);
    if (answer == QLatin1String("Cancel")) return false;
    // One failure, one message, with its reason.
    const auto failed = [](const QString& why) {
        platform::desktop().message(QStringLiteral("An error has occurred.") +
                                    (why.isEmpty() ? QString() : QStringLiteral("\n\n") + why));
    };
    try {
        // The block is switched off without an install of its own: the default text the
        // restore installs replaces whatever that install would write, and the whole
        // restore then costs one administrator round trip.
        switchBlock(*this, false);
        WorkQueue::instance().submit(WorkQueue::Kind::Other, [failed] {
            const qint64 version = App::GetMacOSVersion();
            try {
                const bool loggedIn =
                    withRunner([](HostsFiles::RootRunner& r) { return r.ensureSession(platform::profile().tools.cp); });
                if (!loggedIn) {
                    platform::desktop().message(
                        QStringLiteral("Restoring the default hosts file requires an administrator password."));
                    return;
                }
                const HostsFiles::Result r = withRunner(
                    [version](HostsFiles::RootRunner& run) { return HostsFiles::restoreDefault(run, version); });
                if (r)
                    platform::desktop().message(QStringLiteral("The default hosts file has been restored."));
                else
                    failed(r.failure);
            } catch (const std::exception& e) {
                failed(QString::fromUtf8(e.what()));
            }
        });
    } catch (const std::exception& e) {
        failed(QString::fromUtf8(e.what()));
    }
    return false;
}

bool Console::SaveAsMacintoshHostFile_Action() {
    const QString path = platform::desktop().saveFile(QStringLiteral("HostsFile"),
                                                      FileTypes::dialogFilter(FileTypes::pTextPlain().name));
    if (!path.isEmpty()) HostsFiles::exportOs9(hostsSettings(), path);
    return false;
}

bool Console::SaveAsWindowsHostFile_Action() {
    exportTo(HostsText::Plain::Windows);
    return false;
}

bool Console::SaveAsUnixHostFile_Action() {
    exportTo(HostsText::Plain::Unix);
    return false;
}

bool Console::SpecialRestartLookupDaemon_Action() {
    const qint64 version = LibraryModule::GetSystemVersion();
    const platform::Profile& p = platform::profile();
    if (p.macOS && version < 10500) {
        // The old lookup daemon: its cache is emptied as the user, then it is restarted as root.
        platform::runShell(p.tools.sh, {QStringLiteral("-c"), QStringLiteral("lookupd -flushcache")});
        WorkQueue::instance().submit(WorkQueue::Kind::Other, [] {
            const HostsFiles::Result r = withRunner([](HostsFiles::RootRunner& runner) {
                return HostsFiles::runChecked(runner, HostsFiles::restartLookupdCommand(), HostsFiles::kInstallTimeout);
            });
            platform::desktop().message(r ? QStringLiteral("The lookup daemon has been restarted.")
                                          : QStringLiteral("The lookup daemon could not be restarted.\n\n") +
                                                r.failure);
        });
        return true;
    }
    if (HostsFiles::flushCommands(version).isEmpty()) {
        platform::desktop().message(
            QStringLiteral("No resolver cache runs on this system: there is nothing to reset."));
        return false;
    }
    WorkQueue::instance().submit(WorkQueue::Kind::Other, [version] {
        const HostsFiles::Result r =
            withRunner([version](HostsFiles::RootRunner& runner) { return HostsFiles::flushCache(runner, version); });
        platform::desktop().message(r ? QStringLiteral("The DirectoryServices Cache has been reset.")
                                      : QStringLiteral("The resolver cache could not be reset.\n\n") + r.failure);
    });
    return false;
}

bool Console::EditSelectAll_Action() {
    QLineEdit* field = fieldfocus == 1   ? addressfield
                       : fieldfocus == 2 ? hostfield
                       : fieldfocus == 3 ? ttlfield
                                         : nullptr;
    if (field) field->setSelection(0, static_cast<int>(field->text().size()));
    return false;
}
