/*
 * Runs the application's start-up and menus, and hands the built-in host lists to the store. The
 * constructor routes App's login and time-out hooks to the Authorize singleton. Event_NewDocument
 * runs in a fixed order: OS check, firstrun loading the store and doing first-run set-up, then, at
 * a system version of 1000 or more, the administrator login, and last the console window. Each
 * list method passes the store to HostLists, so they rely on firstrun having filled it.
 */
#include "app/ZolvarApp.h"

#include <QFile>
#include <QFileInfo>

#include "authorize/AppAuthorize.h"
#include "authorize/Authorize.h"
#include "authorize/Keychain.h"
#include "console/Console.h"
#include "core/Guard.h"
#include "core/MenuBar.h"
#include "lists/HostLists.h"
#include "platform/Profile.h"
#include "platform/Desktop.h"
#include "hostsfile/SafariStyleSheet.h"
#include "hostsfile/UserManual.h"
#include "windows/AboutWindow.h"
#include "windows/LookupWindow.h"
#include "windows/PrefsWindow.h"

// DoLogin and SetTimeOut are App members holding callables, so every login and time-out set
// anywhere through App reaches Authorize::instance(). A preferences request opens the window
// inside Guard::guarded.
ZolvarApp::ZolvarApp() {
    DoLogin = [](const QString& user, const QString& password, bool showLogin) {
        return Authorize::instance().DoLogin(user, password, showLogin);
    };
    SetTimeOut = [](qint64 seconds) { Authorize::instance().SetTimeOut(seconds); };
    connect(this, &App::preferencesRequested, this, [] { Guard::guarded([] { PrefsWindow::Show(); }); });
}

// The console is deleted before the about window is closed; deleting a null pointer, when no
// console exists, does nothing.
ZolvarApp::~ZolvarApp() {
    delete Console::existing();
    AboutWindow::CloseIfOpen();
}

// Each bindApp ties a menu item's name to a handler returning bool; the Help and Safari items call
// static members and capture nothing.
void ZolvarApp::installMenuBar() {
    menu_ = std::make_unique<Menu>();
    menu_->bindApp(QStringLiteral("About"), [this] { return About_Action(); });
    menu_->bindApp(QStringLiteral("Visit"), [this] { return Visit_Action(); });
    menu_->bindApp(QStringLiteral("FileQuit"), [this] { return FileQuit_Action(); });
    menu_->bindApp(QStringLiteral("SpecialFollowusonTwitter"), [this] { return SpecialFollowusonTwitter_Action(); });
    menu_->bindApp(QStringLiteral("EditPreferences"), [this] { return EditPreferences_Action(); });
    menu_->bindApp(QStringLiteral("ZolvarGetIPAddress"), [this] { return ZolvarGetIPAddress_Action(); });
    menu_->bindApp(QStringLiteral("HelpZolvarUsersManual"), [] { return UserManual::HelpZolvarUsersManual_Action(); });
    menu_->bindApp(QStringLiteral("SpecialInstallSafariAdblockingStylesheet"),
                   [] { return SafariStyleSheet::SpecialInstallSafariAdblockingStylesheet_Action(); });
}

void ZolvarApp::Event_NewDocument() {
    OSCheck();
    // firstrun has already reported its own failure through startupFailed, so nothing more is
    // shown here.
    if (!firstrun()) return;
    // Below 1000 there is no login, and the console opens at once.
    if (GetMacOSVersion() >= 1000) {
        AboutWindow::Show();
        bool loggedIn = false;
        // The about window stays up during the login and is closed on every path out of it: a
        // thrown error, a refusal, or success.
        try {
            loggedIn = DoLogin(QString(), QString(), true);
        } catch (const std::exception& e) {
            AboutWindow::CloseIfOpen();
            startupFailed(QString::fromStdString(e.what()));
            return;
        }
        // A refused login is not retried: the user is told why, and the program quits with status
        // 0.
        if (!loggedIn) {
            AboutWindow::CloseIfOpen();
            platform::desktop().message(
                QStringLiteral("Editing the system hosts file requires administrator privileges."));
            Quit(0);
            return;
        }
        // Passes 0 seconds as the session's time-out once logged in.
        SetTimeOut(0);
        AboutWindow::CloseIfOpen();
    }
    try {
        Console::instance().Show();
    } catch (const std::exception& e) {
        startupFailed(QString::fromStdString(e.what()));
        return;
    }
    // Set only after the console is shown, so a failed start-up leaves it false.
    mainWindowShown_ = true;
}

bool ZolvarApp::About_Action() {
    try {
        AboutWindow::ShowModal();
    } catch (const std::exception& e) {
        // Leave the usual way, so the window's bounds, the store and the hosts file are saved.
        Guard::report(e);
        FileQuit_Action();
    }
    return false;
}

bool ZolvarApp::EditPreferences_Action() {
    PrefsWindow::ShowModal();
    return false;
}

bool ZolvarApp::ZolvarGetIPAddress_Action() {
    lookupwindow::Show();
    return false;
}

void ZolvarApp::doMojaveSafariPref(const QString& styleSheet) { SafariStyleSheet::doMojaveSafariPref(styleSheet); }

// With a console open, closing it ends the program; Quit(0) is called directly only when no
// console exists.
bool ZolvarApp::FileQuit_Action() {
    if (Console* console = Console::existing())
        console->close();
    else
        Quit(0);
    return false;
}

bool ZolvarApp::firstrun() {
    try {
        // The store is App's only once it has loaded: a file refused at start is then
        // never written by anything.
        pref = nullptr;
        store_ = std::make_unique<PreferencesItem>();
        store_->InitPrefFile(QStringLiteral("Zolvar.dat"));
        pref = store_.get();
        // Settings are copied into App's shared fields once per start; useoriginal is set to true
        // and ConsoleColor to 0 whatever the store held.
        warntime = settings::get(*pref, settings::WarnTime);
        filterhost = settings::get(*pref, settings::FilterHostBeforeSetUp);
        defaultttl = QString::number(settings::get(*pref, settings::DefaultTtl));
        useoriginal = true;
        consoletop = settings::get(*pref, settings::ConsoleTop);
        consoleleft = settings::get(*pref, settings::ConsoleLeft);
        consolewidth = settings::get(*pref, settings::ConsoleWidth);
        consoleheight = settings::get(*pref, settings::ConsoleHeight);
        lookupdrestart = settings::get(*pref, settings::LookupdRestart);
        Keychain::SetCipher(settings::get(*pref, settings::KeychainKey),
                            settings::get(*pref, settings::KeychainSuffix));
        settings::set(*pref, settings::ConsoleColor, 0);
        pref->MacCreator = QStringLiteral("ZlVr");

        bool inited = settings::get(*pref, settings::Inited);
        active = settings::get(*pref, settings::Active);
        appVersion = settings::get(*pref, settings::Version);
        // A store written by a version below 110, say 105, counts as never set up: inited becomes
        // false and active true, so the first-run set-up below runs again.
        if (appVersion < 110) {
            inited = false;
            active = true;
        }

        const qint64 v = GetMacOSVersion();
        QString hostsFile;
        // The hosts file's path depends on the same version test as the login in
        // Event_NewDocument.
        if (v >= 1000) {
            filterhost = settings::get(*pref, settings::FilterHost);
            hostsFile = platform::profile().hostsFile;
        } else {
            hostsFile = platform::preferencesFile(QStringLiteral("Hosts"));
        }
        // The hosts file is saved only on a start that will run the first-run set-up.
        if (!inited && QFileInfo::exists(hostsFile)) copyToHostsold(hostsFile);

        if (!inited) {
            initadfilters();
            initsmutfilters();
            initshutdown();
            Console::instance().isdirty();
        }

        // Version, Active and Inited are written on every start, so the next start skips the
        // set-up unless the version test above resets it.
        settings::set(*pref, settings::Version, settings::kCurrentVersion);
        settings::set(*pref, settings::Active, active);
        settings::set(*pref, settings::Inited, true);
        // A start that changed nothing leaves the file as it is: rewriting a large store
        // unchanged would only cost time.
        if (pref->HasUnwrittenChanges()) pref->WritePrefFile();
        return true;
    } catch (const std::exception& e) {
        startupFailed(QString::fromStdString(e.what()));
    } catch (...) {
        startupFailed(QString());
    }
    return false;
}

void ZolvarApp::copyToHostsold(const QString& hostsFile) {
    // "Hostsold" is the hosts file as it stood before Zolvar's first install. One that is
    // already there is kept: the hosts file may by now hold a block Zolvar generated.
    const QString saved = platform::preferencesFile(QStringLiteral("Hostsold"));
    if (QFileInfo::exists(saved)) return;
    // A failed copy leaves the default hosts text, the one Restore Default writes, to the
    // hosts-file builders.
    if (QFile::copy(hostsFile, saved))
        QFile::setPermissions(saved, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

bool ZolvarApp::ValidatePassword(const QString& password) { return AppAuthorize::ValidatePassword(password); }
void ZolvarApp::AuthorizeRefresh() { AppAuthorize::AuthorizeRefresh(); }
void ZolvarApp::AuthorizeCleanup() { AppAuthorize::AuthorizeCleanup(); }

// Each list method forwards to the HostLists function of the same name, with the store returned by
// store().
void ZolvarApp::initadfilters() { HostLists::initadfilters(store()); }
void ZolvarApp::initsmutfilters() { HostLists::initsmutfilters(store()); }
void ZolvarApp::coreAds() { HostLists::coreAds(store()); }
void ZolvarApp::deleteCoreAds() { HostLists::deleteCoreAds(store()); }
void ZolvarApp::coreAds2() { HostLists::coreAds2(store()); }
void ZolvarApp::deleteCoreAds2() { HostLists::deleteCoreAds2(store()); }
void ZolvarApp::coreAdsUpdate() { HostLists::coreAdsUpdate(store()); }
void ZolvarApp::deleteCoreAdsUpdate() { HostLists::deleteCoreAdsUpdate(store()); }
void ZolvarApp::coreMalware() { HostLists::coreMalware(store()); }
void ZolvarApp::deleteCoreMalware() { HostLists::deleteCoreMalware(store()); }
void ZolvarApp::coreMalwareUpdate() { HostLists::coreMalwareUpdate(store()); }
void ZolvarApp::deleteCoreMalwareUpdate() { HostLists::deleteCoreMalwareUpdate(store()); }
void ZolvarApp::corePorn() { HostLists::corePorn(store()); }
void ZolvarApp::deleteCorePorn() { HostLists::deleteCorePorn(store()); }
void ZolvarApp::coreSocialMedia() { HostLists::coreSocialMedia(store()); }
void ZolvarApp::deleteCoreSocialMedia() { HostLists::deleteCoreSocialMedia(store()); }
