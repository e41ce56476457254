#include "hostsfile/SafariStyleSheet.h"

#include <QDir>
#include <QFileInfo>

#include "core/FinderMove.h"
#include "core/LibraryModule.h"
#include "platform/Profile.h"
#include "platform/Shell.h"
#include "platform/Desktop.h"
#include "windows/WindowRestart.h"

namespace SafariStyleSheet {
namespace {

CommandRunner& runner() {
    static CommandRunner r;
    return r;
}

void run(const QString& program, const QStringList& args) {
    if (runner())
        runner()(program, args);
    else
        platform::runShell(program, args);
}

void defaultsWrite(const QString& domain, const QStringList& rest) {
    run(platform::profile().tools.defaults, QStringList{QStringLiteral("write"), domain} + rest);
}

const QString kContainerPlist =
    QStringLiteral("Library/Containers/com.apple.Safari/Data/Library/Preferences/com.apple.Safari.plist");
const QString kPlistName = QStringLiteral("com.apple.Safari.plist");
const QString kDomain = QStringLiteral("com.apple.Safari");

}  // namespace

void setCommandRunner(CommandRunner r) { runner() = std::move(r); }

bool SpecialInstallSafariAdblockingStylesheet_Action() {
    const platform::Profile& p = platform::profile();
    if (p.styleSheetBrowser.isEmpty()) {
        platform::desktop().message(kNotPresent);
        return false;
    }
    const QString sheet = platform::partsFile(QStringLiteral("ad_blocking.css"));
    if (!QFileInfo::exists(sheet)) return false;

    // Only the browser itself is asked to quit, by its exact process name.
    run(p.tools.killall, QStringList{p.styleSheetBrowser});
    if (LibraryModule::GetSystemVersion() < 101400) {
        // Each word is its own argument: no shell reads the path.
        defaultsWrite(kDomain,
                      {QStringLiteral("WebKitUserStyleSheetLocationPreferenceKey"), QStringLiteral("-string"), sheet});
        defaultsWrite(kDomain, {QStringLiteral("UserStyleSheetLocationURLString"), QStringLiteral("-string"), sheet});
        defaultsWrite(kDomain, {QStringLiteral("WebKitUserStyleSheetEnabledPreferenceKey"), QStringLiteral("-int"),
                                QStringLiteral("1")});
        defaultsWrite(kDomain, {QStringLiteral("UserStyleSheetEnabled"), QStringLiteral("-int"), QStringLiteral("1")});
    } else {
        doMojaveSafariPref(sheet);
    }
    return false;
}

void doMojaveSafariPref(const QString& styleSheet) {
    try {
        const QDir home(platform::profile().homeFolder);
        const QString container = home.filePath(kContainerPlist);
        const QString containerFolder = QFileInfo(container).path();
        const QString moved = home.filePath(kPlistName);
        FinderMove({container, home.path()});
        defaultsWrite(moved,
                      {QStringLiteral("UserStyleSheetLocationURLString"), QStringLiteral("-string"), styleSheet});
        defaultsWrite(moved, {QStringLiteral("UserStyleSheetEnabled"), QStringLiteral("-bool"), QStringLiteral("YES")});
        FinderMove({moved, containerFolder});
    } catch (...) {
        // The preference file stays where the last move left it; no prompt follows.
        return;
    }
    WindowRestart::init();
}

}  // namespace SafariStyleSheet
