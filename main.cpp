#include <QStringList>
#include <QTimer>

#include "core/App.h"
#include "core/Guard.h"

int main(int argc, char* argv[]) {
    GuardedApplication qapp(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zolvar"));
    QApplication::setApplicationDisplayName(QStringLiteral("Zolvar"));
    // The run ends when the main window closes (or start-up gives up), never merely
    // because the splash or a dialog was the last window on screen.
    QApplication::setQuitOnLastWindowClosed(false);

    App app;
    app.installMenuBar();
    // A file named on the command line is a document the program was started to open.
    const QStringList documents = QApplication::arguments().mid(1);
    QTimer::singleShot(0, &app, [&app, documents] { app.start(documents); });
    return QApplication::exec();
}
