#pragma once
// The program's application object: App's shared state, with the start-up that loads the
// store and runs the first-run set-up, the administrator login and the main window, the menu
// handlers that open the other windows, and the built-in lists applied to the store. It sits
// above every other folder, so that those folders can all ask App for what they share.

#include "core/App.h"

class ZolvarApp final : public App {
    Q_OBJECT
public:
    ZolvarApp();
    ~ZolvarApp() override;

    void installMenuBar() override;
    void Event_NewDocument() override;

    bool About_Action() override;
    bool FileQuit_Action() override;
    bool EditPreferences_Action() override;
    bool ZolvarGetIPAddress_Action() override;
    void doMojaveSafariPref(const QString& styleSheet) override;

    bool firstrun() override;
    void initadfilters() override;
    void initsmutfilters() override;
    // The administrator session's application-level members.
    static bool ValidatePassword(const QString& password);
    static void AuthorizeRefresh();
    static void AuthorizeCleanup();
    void coreAds() override;
    void deleteCoreAds() override;
    void coreAds2() override;
    void deleteCoreAds2() override;
    void coreAdsUpdate() override;
    void deleteCoreAdsUpdate() override;
    void coreMalware() override;
    void deleteCoreMalware() override;
    void coreMalwareUpdate() override;
    void deleteCoreMalwareUpdate() override;
    void corePorn() override;
    void deleteCorePorn() override;
    void coreSocialMedia() override;
    void deleteCoreSocialMedia() override;

private:
    void copyToHostsold(const QString& hostsFile);
};
