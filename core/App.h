#pragma once
// The one application object of the run: the settings the whole program shares, the
// preference store, the application-level events and menu handlers, and the ways the run
// ends. What makes windows, runs the login or applies the built-in lists is declared here
// and done by the program's own subclass (app/ZolvarApp), which knows those folders: this
// one includes nothing above core/.

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "core/prefs/PreferencesItem.h"
#include "core/prefs/Settings.h"

class QWidget;
class QFrame;
class QTextEdit;
class QLockFile;
class DarkTimer;
class Menu;

class App : public QObject {
    Q_OBJECT
public:
    App();
    ~App() override;
    // The application object, or null before it is made and after it is gone.
    static App* instance();

    // The maker's pages, opened from the menus and the About window.
    static const QString kHomePage;
    static const QString kMailAddress;
    static const QString kTwitterPage;

    PreferencesItem* pref = nullptr;
    bool active = true;
    QString filterhost = QString::fromUtf16(settings::FilterHost.fallback);
    QString defaultttl = QString::number(settings::DefaultTtl.fallback);
    qint64 warntime = settings::WarnTime.fallback;
    bool useoriginal = true;
    bool lookupdrestart = settings::LookupdRestart.fallback;
    qint64 consoletop = settings::ConsoleTop.fallback, consoleleft = settings::ConsoleLeft.fallback;
    qint64 consolewidth = settings::ConsoleWidth.fallback, consoleheight = settings::ConsoleHeight.fallback;
    DarkTimer* dTimer = nullptr;
    qint64 appVersion = 0;

    // The start-up login and the log-out time-out of the administrator session. Tests
    // and trial runs may put their own in place of the session's.
    std::function<bool(const QString& user, const QString& password, bool showLogin)> DoLogin;
    std::function<void(qint64 seconds)> SetTimeOut;

    // Builds the menu bar and binds the application's four menu handlers.
    virtual void installMenuBar() = 0;
    // Runs the start-up events: Event_Open, then Event_OpenDocument when the program was
    // started with a document, else Event_NewDocument.
    void start(const QStringList& documents);

    void Event_Open();
    virtual void Event_NewDocument() = 0;
    void Event_OpenDocument(const QString& document);
    // Only "aevt"/"pref" does something: it asks for the preferences window. Never reports
    // an event as handled.
    bool Event_HandleAppleEvent(const QString& eventClass, const QString& eventID);
    void Event_EnableMenuItems() {}

    virtual bool About_Action() = 0;
    bool Visit_Action();
    virtual bool FileQuit_Action() = 0;
    bool SpecialFollowusonTwitter_Action();
    // Edit > Preferences: the preferences dialog, modal; returns once it has closed.
    virtual bool EditPreferences_Action() = 0;
    // Special > Get IP Address: looks up the main window's Host field into its IP Address field.
    virtual bool ZolvarGetIPAddress_Action() = 0;
    // The style sheet's container branch (the Special menu's Safari item on 10.14 and later).
    virtual void doMojaveSafariPref(const QString& styleSheet) = 0;

    // Loads the store and the settings and runs the first-run set-up. On a failure the
    // user is told, the run ends with a non-zero exit code and false is returned.
    virtual bool firstrun() = 0;
    virtual void initadfilters() = 0;
    virtual void initsmutfilters() = 0;
    // The built-in lists, applied to and removed from the store in memory.
    virtual void coreAds() = 0;
    virtual void deleteCoreAds() = 0;
    virtual void coreAds2() = 0;
    virtual void deleteCoreAds2() = 0;
    virtual void coreAdsUpdate() = 0;
    virtual void deleteCoreAdsUpdate() = 0;
    virtual void coreMalware() = 0;
    virtual void deleteCoreMalware() = 0;
    virtual void coreMalwareUpdate() = 0;
    virtual void deleteCoreMalwareUpdate() = 0;
    virtual void corePorn() = 0;
    virtual void deleteCorePorn() = 0;
    virtual void coreSocialMedia() = 0;
    virtual void deleteCoreSocialMedia() = 0;
    void initshutdown();
    void uninstall() {}
    void OSCheck() {}
    void Environment() {}
    QPixmap GetIconImage32() const;

    static qint64 rightnow();
    static qint64 GetMacOSVersion();
    // Dark appearance: background 0x444444 in the dark, the window's own colour off otherwise.
    static void setDarkMode(QWidget* window);
    static void setDarkRect(QFrame* rect, bool lightVisible);
    static void setDarkText(QTextEdit* text);

    // Ends the run with that exit code once control is back in the event loop.
    void Quit(int exitCode);
    // Ends the process once the event loop has returned: the run's data is on disk by then
    // (the main window's close wrote the store and the hosts file), so the lock on the store
    // is given back and the process exits at once. The memory goes back to the system in
    // one piece instead of being taken apart block by block: the store and the lists of a
    // large database are millions of blocks, and freeing them took seconds. What must run
    // at exit (functions registered with atexit, static objects) still runs.
    [[noreturn]] static void EndProcess(int exitCode, std::unique_ptr<QLockFile> storeLock);
    bool quitRequested() const { return quitRequested_; }
    int exitCode() const { return exitCode_; }
    // Whether start-up got as far as showing the main window: only then does closing it
    // save the window's bounds, the store and the hosts file.
    bool mainWindowShown() const { return mainWindowShown_; }

signals:
    // The "pref" Apple event: the preferences window should show.
    void preferencesRequested();

protected:
    PreferencesItem& store();
    void startupFailed(const QString& why);

    std::unique_ptr<PreferencesItem> store_;
    std::unique_ptr<Menu> menu_;
    bool mainWindowShown_ = false;

private:
    bool quitRequested_ = false;
    int exitCode_ = 0;
};
