#include "core/App.h"

#include <QAction>
#include <QCoreApplication>
#include <QLockFile>
#include <QThread>
#include <QUrl>
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "core/Appearance.h"
#include "platform/Failure.h"
#include "core/BundlePictures.h"
#include "core/LibraryModule.h"
#include "core/MenuBar.h"
#include "core/prefs/HostEntry.h"
#include "platform/Desktop.h"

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

App::App() { theApp = this; }

App::~App() {
    if (theApp == this) theApp = nullptr;
}

App* App::instance() { return theApp; }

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

bool App::Visit_Action() {
    platform::desktop().openUrl(QUrl(kHomePage));
    return false;
}

bool App::SpecialFollowusonTwitter_Action() {
    platform::desktop().openUrl(QUrl(kTwitterPage));
    return false;
}

PreferencesItem& App::store() {
    if (!pref) throw Failure(QStringLiteral("The preference store is not loaded."));
    return *pref;
}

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
