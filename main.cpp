#include <QLockFile>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "app/ZolvarApp.h"
#include "platform/Failure.h"
#include "core/FileTypes.h"
#include "core/Guard.h"
#include "core/prefs/PreferencesItem.h"
#include "platform/ChildProcess.h"
#include "platform/Desktop.h"

namespace {

// Qt aborts when it cannot open a display; a person who starts the program from a plain
// console is told instead what it needs, and the run ends with a failure code.
[[noreturn]] void noDisplay() {
    std::fputs(
        "Zolvar needs a desktop session: no display could be opened.\n"
        "Start it from a desktop, or try it under xvfb-run.\n",
        stderr);
    std::fflush(stderr);
    std::_Exit(1);
}

QtMessageHandler qtHandler = nullptr;

void startMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) noDisplay();
    if (qtHandler) qtHandler(type, context, text);
}

bool displayNamed() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* v = std::getenv(name); v && *v) return true;
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    // A launcher may have left SIGCHLD ignored; the kernel would then reap the program's
    // children as they end, and no check of a password or an account could tell how su or
    // id ended.
    platform::takeChildSignalByDefault();
    if (!displayNamed()) noDisplay();
    qtHandler = qInstallMessageHandler(startMessage);
    GuardedApplication qapp(argc, argv);
    qInstallMessageHandler(qtHandler);
    QApplication::setApplicationName(QStringLiteral("Zolvar"));
    // The run ends when the main window closes (or start-up gives up), never merely
    // because the splash or a dialog was the last window on screen.
    QApplication::setQuitOnLastWindowClosed(false);

    // One running copy per user: two would each rewrite the whole store and silently undo
    // each other's changes.
    std::unique_ptr<QLockFile> running;
    try {
        running = PreferencesItem::LockStore(QStringLiteral("Zolvar.dat"));
    } catch (const Failure& f) {
        platform::desktop().message(QStringLiteral("Zolvar could not start.\n\n") + f.message());
        return 1;
    }
    if (!running) {
        platform::desktop().message(QStringLiteral("Zolvar is already running."));
        return 0;
    }

    FileTypes::Initialize();
    ZolvarApp app;
    app.installMenuBar();
    // A file named on the command line is a document the program was started to open.
    const QStringList documents = QApplication::arguments().mid(1);
    QTimer::singleShot(0, &app, [&app, documents] { app.start(documents); });
    App::EndProcess(QApplication::exec(), std::move(running));
}
