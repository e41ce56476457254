#pragma once
// The one application object of the run: the settings the whole program shares, the
// preference store, and the application-level handlers.

#include <QObject>
#include <QString>

#include "core/prefs/PreferencesItem.h"

class QWidget;

class App : public QObject {
    Q_OBJECT
public:
    App();
    ~App() override;
    // The application object, or null before it is made and after it is gone.
    static App* instance();

    PreferencesItem* pref = nullptr;
    bool active = true;
    QString filterhost = QStringLiteral("0.0.0.0");
    QString defaultttl = QStringLiteral("10");
    qint64 warntime = 2;
    bool useoriginal = true;
    bool lookupdrestart = false;
    qint64 consoletop = 48, consoleleft = 8, consolewidth = 640, consoleheight = 480;

    static qint64 rightnow();
    static qint64 GetMacOSVersion();
    // Dark appearance: background 0x444444 in the dark, the window's own colour off otherwise.
    static void setDarkMode(QWidget* window);
};
