#include "core/App.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>
#include <QUrl>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "authorize/AppAuthorize.h"
#include "authorize/Authorize.h"
#include "authorize/Keychain.h"
#include "console/Console.h"
#include "core/Appearance.h"
#include "platform/Failure.h"
#include "core/BundlePictures.h"
#include "core/Guard.h"
#include "core/LibraryModule.h"
#include "core/MenuBar.h"
#include "core/prefs/HostEntry.h"
#include "lists/HostLists.h"
#include "platform/Profile.h"
#include "platform/Desktop.h"
#include "hostsfile/SafariStyleSheet.h"
#include "hostsfile/UserManual.h"
#include "windows/AboutWindow.h"
#include "windows/LookupWindow.h"
#include "windows/PrefsWindow.h"

namespace {

// A large store frees hundreds of thousands of small texts at once (a list's old rows, let go
// of on another thread). Kept in the allocator's fast lists, they would all be sorted out at
// the next larger allocation on whatever thread makes it, the window's paint included, which
// then stalls for as long; without those lists each free sorts out its own.
const bool allocatorTuned = [] { return mallopt(M_MXFAST, 0) == 1; }();

App* theApp = nullptr;
}  // namespace

const QString App::kHomePage = QStringLiteral("https://www.zolvar.example/");
const QString App::kMailAddress = QStringLiteral("support@zolvar.example");
// No real accounts exist yet: every link stays on the program's own placeholder domain.
const QString App::kTwitterPage = QStringLiteral("https://www.zolvar.example/twitter/");

App::App() {
    theApp = this;
    DoLogin = [](const QString& user, const QString& password, bool showLogin) {
        return Authorize::instance().DoLogin(user, password, showLogin);
    };
    SetTimeOut = [](qint64 seconds) { Authorize::instance().SetTimeOut(seconds); };
    connect(this, &App::preferencesRequested, this, [] { Guard::guarded([] { PrefsWindow::Show(); }); });
}

App::~App() {
    delete Console::existing();
    AboutWindow::CloseIfOpen();
    if (theApp == this) theApp = nullptr;
}

App* App::instance() { return theApp; }

void App::installMenuBar() {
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

void App::start(const QStringList& documents) {
    Event_Open();
    if (documents.isEmpty())
        Event_NewDocument();
    else
        Event_OpenDocument(documents.first());
}

void App::Event_Open() {
    const qint64 v = LibraryModule::GetSystemVersion();
    if (v >= 101400 && !dTimer) {
        dTimer = new DarkTimer(this);
        dTimer->start();
    }
    if (v >= 10500 && Menu::instance())
        if (QAction* item = Menu::instance()->item(QStringLiteral("SpecialRestartLookupDaemon")))
            item->setText(QStringLiteral("Reset DirectoryServices Cache"));
}

void App::Event_NewDocument() {
    OSCheck();
    if (!firstrun()) return;
    if (GetMacOSVersion() >= 1000) {
        AboutWindow::Show();
        bool loggedIn = false;
        try {
            loggedIn = DoLogin(QString(), QString(), true);
        } catch (const std::exception& e) {
            AboutWindow::CloseIfOpen();
            startupFailed(QString::fromStdString(e.what()));
            return;
        }
        if (!loggedIn) {
            AboutWindow::CloseIfOpen();
            platform::desktop().message(
                QStringLiteral("Editing the system hosts file requires administrator privileges."));
            Quit(0);
            return;
        }
        SetTimeOut(0);
        AboutWindow::CloseIfOpen();
    }
    try {
        Console::instance().Show();
    } catch (const std::exception& e) {
        startupFailed(QString::fromStdString(e.what()));
        return;
    }
    mainWindowShown_ = true;
}

void App::Event_OpenDocument(const QString&) {
    OSCheck();
    // Zolvar opens no documents: being started for one ends the run at once.
    if (GetMacOSVersion() >= 1000) {
        Quit(0);
        return;
    }
    if (!firstrun()) return;
    Quit(0);
}

bool App::Event_HandleAppleEvent(const QString& eventClass, const QString& eventID) {
    if (eventClass == QLatin1String("aevt") && eventID == QLatin1String("pref")) emit preferencesRequested();
    return false;
}

bool App::About_Action() {
    try {
        AboutWindow::ShowModal();
    } catch (const std::exception& e) {
        // Leave the usual way, so the window's bounds, the store and the hosts file are saved.
        Guard::report(e);
        FileQuit_Action();
    }
    return false;
}

bool App::EditPreferences_Action() {
    PrefsWindow::ShowModal();
    return false;
}

bool App::ZolvarGetIPAddress_Action() {
    lookupwindow::Show();
    return false;
}

void App::doMojaveSafariPref(const QString& styleSheet) { SafariStyleSheet::doMojaveSafariPref(styleSheet); }

bool App::Visit_Action() {
    platform::desktop().openUrl(QUrl(kHomePage));
    return false;
}

bool App::SpecialFollowusonTwitter_Action() {
    platform::desktop().openUrl(QUrl(kTwitterPage));
    return false;
}

bool App::FileQuit_Action() {
    if (Console* console = Console::existing())
        console->close();
    else
        Quit(0);
    return false;
}

bool App::firstrun() {
    try {
        // The store is App's only once it has loaded: a file refused at start is then
        // never written by anything.
        pref = nullptr;
        store_ = std::make_unique<PreferencesItem>();
        store_->InitPrefFile(QStringLiteral("Zolvar.dat"));
        pref = store_.get();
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
        if (appVersion < 110) {
            inited = false;
            active = true;
        }

        const qint64 v = GetMacOSVersion();
        QString hostsFile;
        if (v >= 1000) {
            filterhost = settings::get(*pref, settings::FilterHost);
            hostsFile = platform::profile().hostsFile;
        } else {
            hostsFile = platform::preferencesFile(QStringLiteral("Hosts"));
        }
        if (!inited && QFileInfo::exists(hostsFile)) copyToHostsold(hostsFile);

        if (!inited) {
            initadfilters();
            initsmutfilters();
            initshutdown();
            Console::instance().isdirty();
        }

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

void App::copyToHostsold(const QString& hostsFile) {
    // "Hostsold" is the hosts file as it stood before Zolvar's first install. One that is
    // already there is kept: the hosts file may by now hold a block Zolvar generated.
    const QString saved = platform::preferencesFile(QStringLiteral("Hostsold"));
    if (QFileInfo::exists(saved)) return;
    // A failed copy leaves the stock "Hostsold" of the bundle to the hosts-file builders.
    if (QFile::copy(hostsFile, saved))
        QFile::setPermissions(saved, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

PreferencesItem& App::store() {
    if (!pref) throw Failure(QStringLiteral("The preference store is not loaded."));
    return *pref;
}

bool App::ValidatePassword(const QString& password) { return AppAuthorize::ValidatePassword(password); }
void App::AuthorizeRefresh() { AppAuthorize::AuthorizeRefresh(); }
void App::AuthorizeCleanup() { AppAuthorize::AuthorizeCleanup(); }

void App::initadfilters() { HostLists::initadfilters(store()); }
void App::initsmutfilters() { HostLists::initsmutfilters(store()); }
void App::coreAds() { HostLists::coreAds(store()); }
void App::deleteCoreAds() { HostLists::deleteCoreAds(store()); }
void App::coreAds2() { HostLists::coreAds2(store()); }
void App::deleteCoreAds2() { HostLists::deleteCoreAds2(store()); }
void App::coreAdsUpdate() { HostLists::coreAdsUpdate(store()); }
void App::deleteCoreAdsUpdate() { HostLists::deleteCoreAdsUpdate(store()); }
void App::coreMalware() { HostLists::coreMalware(store()); }
void App::deleteCoreMalware() { HostLists::deleteCoreMalware(store()); }
void App::coreMalwareUpdate() { HostLists::coreMalwareUpdate(store()); }
void App::deleteCoreMalwareUpdate() { HostLists::deleteCoreMalwareUpdate(store()); }
void App::corePorn() { HostLists::corePorn(store()); }
void App::deleteCorePorn() { HostLists::deleteCorePorn(store()); }
void App::coreSocialMedia() { HostLists::coreSocialMedia(store()); }
void App::deleteCoreSocialMedia() { HostLists::deleteCoreSocialMedia(store()); }

void App::initshutdown() {
    if (GetMacOSVersion() < 1000)
        platform::desktop().message(QStringLiteral("Zolvar has been installed and is now active."));
}

void App::startupFailed(const QString& why) {
    platform::desktop().beep();
    QString text = QStringLiteral("Zolvar could not start.");
    if (!why.isEmpty()) text += QStringLiteral("\n\n") + why;
    platform::desktop().message(text);
    Quit(1);
}

void App::Quit(int exitCode) {
    // A failure's code is not overwritten by a later clean quit.
    if (!quitRequested_ || exitCode_ == 0) exitCode_ = exitCode;
    quitRequested_ = true;
    // Only a running event loop can end. Asking Qt to quit outside one would leave its quit
    // flag set, and every later loop, a modal dialog's among them, would return at once.
    if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(exitCode_);
}

void App::EndProcess(int exitCode, std::unique_ptr<QLockFile> storeLock) {
    storeLock.reset();
    std::fflush(nullptr);
    std::exit(exitCode);
}

QPixmap App::GetIconImage32() const { return zolvariconpict(); }

qint64 App::rightnow() { return HostEntry::rightnow(); }

qint64 App::GetMacOSVersion() { return LibraryModule::GetSystemVersion(); }

void App::setDarkMode(QWidget* window) { Appearance::setDarkMode(window); }

void App::setDarkRect(QFrame* rect, bool lightVisible) { Appearance::setDarkRect(rect, lightVisible); }

void App::setDarkText(QTextEdit* text) { Appearance::setDarkText(text); }
