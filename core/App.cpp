#include "core/App.h"

#include "core/LibraryModule.h"
#include "core/prefs/HostEntry.h"

namespace {
App* theApp = nullptr;
}

App::App() { theApp = this; }

App::~App() {
    if (theApp == this) theApp = nullptr;
}

App* App::instance() { return theApp; }

qint64 App::rightnow() { return HostEntry::rightnow(); }

qint64 App::GetMacOSVersion() { return LibraryModule::GetSystemVersion(); }

void App::setDarkMode(QWidget*) {}
