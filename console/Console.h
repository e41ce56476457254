#pragma once
// The main window: the three host lists on their tabs, the Host, IP Address and TTL fields,
// the buttons that act on the database, a hidden restart notice and busy indicator, and the
// hourly timer that moves expiry on and rewrites the hosts file. Closing it ends the run.

#include <array>
#include <QMainWindow>
#include <QRect>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class HostListBox;
class PreferencesItem;
class StoreSnapshot;

class Console : public QMainWindow {
    Q_OBJECT
public:
    // The window of the run, made (visible, with its lists filled) on first reference.
    static Console& instance();
    // The window, or null before it is made.
    static Console* existing();
    ~Console() override;

    QTabWidget* TabPanel1 = nullptr;
    HostListBox* hostbox = nullptr;
    HostListBox* adbox = nullptr;
    HostListBox* filterbox = nullptr;
    QLineEdit* hostfield = nullptr;
    QLineEdit* addressfield = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText2 = nullptr;
    QPushButton* Enablebutton = nullptr;
    QPushButton* Disablebutton = nullptr;
    QPushButton* Removebutton = nullptr;
    QPushButton* mapbutton = nullptr;
    QPushButton* blockbutton = nullptr;
    QLineEdit* ttlfield = nullptr;
    QPushButton* ipbutton = nullptr;
    QLabel* dirtytext = nullptr;
    QProgressBar* ChasingArrows1 = nullptr;
    QLabel* StaticText4 = nullptr;
    QTimer* TimerTTL = nullptr;

    qint64 fieldfocus = 0;
    bool FindWindowFlag = false;
    qint64 findlistboxpointer = 0;
    qint64 findlistindexpointer = 0;

    static constexpr int kTimerPeriod = 3600000;

    void TabPanel1_Change(int tab);
    void hostbox_Open();
    void filterbox_Open();
    void adbox_Open();

    void Event_Open();
    void Event_Activate();
    void Event_Resized();
    // Returns true to keep the window open: never. While the application quits it saves the
    // window's bounds, writes the store and rewrites the hosts file first.
    bool Event_CancelClose(bool appQuitting);
    void Event_Close() {}
    void TimerTTL_Action();

    // Editing: the On boxes, Map, Block and Remove, Enable All and Disable All.
    void hostbox_CellAction(int row, int column);
    void filterbox_CellAction(int row, int column);
    void adbox_CellAction(int row, int column);
    void mapbutton_Action();
    void blockbutton_Action();
    void Removebutton_Action();
    void Enablebutton_Action();
    void Disablebutton_Action();
    // With the Control (Command) key held, reduces the Host field to its host name.
    void ipbutton_Action();

    // Selection and edit fields.
    void hostbox_Change();
    void filterbox_Change();
    void adbox_Change();
    void hostbox_DoubleClick();
    void hostfield_GotFocus() { fieldfocus = 2; }
    void addressfield_GotFocus() { fieldfocus = 1; }
    void ttlfield_GotFocus() { fieldfocus = 3; }
    void hostfield_LostFocus() { fieldfocus = 0; }
    void addressfield_LostFocus() { fieldfocus = 0; }
    void ttlfield_LostFocus() { fieldfocus = 0; }
    void hostfield_TextChange();
    void addressfield_TextChange();
    // Key handlers: true swallows the key.
    bool hostfield_KeyDown(const QString& key);
    bool addressfield_KeyDown(const QString& key);
    bool ttlfield_KeyDown(const QString& key);

    // Find: selects the first row from (list, start) on whose host name contains text,
    // shows its tab and keeps the position after it; false when none does.
    bool FindHost(const QString& text, qint64 list, qint64 start);
    // Edit > Find and Edit > Find Again.
    bool EditFind_Action();
    bool EditFindAgain_Action();

    static QString parsehost(const QString& text);
    static QString validateIP(const QString& text);

    // Empties the three lists and fills them from the host keys of the store file on disk,
    // with their values from the store in memory.
    void refreshlists();
    void unselectlists();
    // The restart notice, for systems that read the hosts file only at start.
    void isdirty();
    // Removes the built-in ad-filter set from the store in memory.
    void RemoveAdHosts();
    // 0 switches the window's own background off; 1 to 10 give a palette colour.
    void setcolor(qint64 color);
    // Rewrites the system hosts file from the store file on disk (write the store first).
    // Asked for while another install runs, it is merged into the next one. Failures are
    // told to the user here.
    void SaveHostsFiles();
    // Shows the window in front.
    void Show();

    // Special menu: the built-in groups and lists applied or removed in one step. Each
    // changes the store, writes it whole and then rebuilds the lists; none rewrites the
    // system hosts file. A Block command beeps on a failure and keeps it; the others pass a
    // failure on. All return false.
    bool SpecialBlockSoftwareUpdate_Action();
    bool SpecialMapSoftwareUpdate_Action();
    bool SpecialBlockiTunesPurchasing_Action();
    bool SpecialMapiTunesPurchasing_Action();
    bool SpecialBlockSocialMedia_Action();
    bool SpecialUnblockSocialMedia_Action();
    bool SpecialBlockPennyAuctionSites_Action();
    bool SpecialUnblockPennyAuctionSites_Action();
    bool SpecialBlockGoogle_Action();
    bool SpecialUnblockGoogle_Action();
    bool ZolvarRestoreAdFilters_Action();
    bool ZolvarRemoveAdFilters_Action();
    bool ZolvarRestoreContentFilters_Action();
    bool ZolvarRemoveContentFilters_Action();

    // The window's bounds: top-left of the window, size of the area below the menu bar.
    QRect bounds() const;
    void setBounds(const QRect& bounds);
    // The size correction applied after every resize: at least 600 wide (then at left 8),
    // at least 480 high (then at top 48).
    static QRect clampedBounds(QRect bounds);
    // Background colour of a palette number, or -1 for none.
    static qint64 paletteColour(qint64 color);
    // Gives any window the palette colour of that number, as setcolor does for this one.
    static void applyPalette(QWidget* window, qint64 color);

    // Whether the hourly refresh is working out the lists on another thread.
    bool refreshPending() const { return refreshPending_; }
    // Whether the hourly refresh's install waits for its hosts text, built on another thread.
    bool installPending() const { return pendingInstall_ != nullptr; }

    // Menu commands, bound by entry name when the window is made.
    void Event_EnableMenuItems();
    bool FileSave_Action();
    bool FileEnableZolvar_Action();
    bool FileDisableZolvar_Action();
    bool FileRestoreDefaultHostsFile_Action();
    bool SaveAsMacintoshHostFile_Action();
    bool SaveAsWindowsHostFile_Action();
    bool SaveAsUnixHostFile_Action();
    bool SpecialRestartLookupDaemon_Action();
    bool EditSelectAll_Action();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Console();
    void buildControls();
    void bindMenuHandlers();
    void setActive(bool active);
    void installHostsFile();
    // The hourly refresh's install: in its turn among the installs, its text is built (and
    // "temp" written) on another thread from the store file and the store's entries as they
    // are then, and the root command runs on the main thread once it is ready; where the store
    // or the settings changed meanwhile, the text is built again there.
    void SaveHostsFilesAside();
    bool startAsideText();
    void finishAsideInstall();
    void layoutControls();
    int chromeHeight() const;

    enum Anchor { Left = 1, Top = 2, Right = 4, Bottom = 8 };
    struct Placed {
        QWidget* widget;
        QRect design;
        int anchors;
    };
    QWidget* place(QWidget* w, QRect design, int anchors);
    void connectEditing();
    HostListBox* listOfTab(int tab) const;
    void cellAction(HostListBox* list, int row, int column, bool keepExpiry);
    void loadSelected(HostListBox* list, const QString& lookupDefault, bool withTtl);
    void setAllBoxes(bool on);
    // Map and Block: the parts that differ.
    void storeEntry(bool map);
    bool keyDown(const QString& key, const QString& allowed);
    // The selection handling of a list (0, 1, 2), as when its selection changes.
    void selectionChanged(int list);
    // After an edit of the entry of that name ("Host:" and its name), its store change just
    // written: moves or updates that entry's row where the lists showed the store before,
    // else rebuilds them. Either way no row stays selected, as after a rebuild.
    void refreshEntry(const QString& key);
    // Where the lists were in step with the store before its one change since, to the entry
    // of that name: brings that entry's row up to date (apply), or leaves it as it stands
    // (a clicked box), to be worked out at the next refresh where a rebuild would show it
    // otherwise; the lists are then in step again. False, changing nothing, where the lists
    // were not in step before or the row's update is not sure.
    bool keepInStep(const QString& key, bool apply);
    // Brings the rows left as clicked, or as Enable All set them, up to date; false where that
    // is not sure.
    bool freshenStaleRows();
    // The lists no longer show what a rebuild would: the next refresh rebuilds them.
    void listsOutOfStep();
    // refreshlists where only the rows of the entries changed since need working out.
    bool refreshChangedRows();
    // The hourly refresh of the lists: the rows change only with the day or the store, and
    // are then worked out on another thread from a snapshot of the store.
    void refreshUnlessShown();
    void clearSelections();
    std::array<size_t, 3> listSizes() const;
    // Selects the row of the entry just stored, and keeps the find position after it.
    void selectStored(const QString& name, int list);
    bool eventFilter(QObject* watched, QEvent* event) override;
    std::vector<Placed> placed_;
    QWidget* content_ = nullptr;
    bool quitBranchRan_ = false;
    // The store's generation when the lists last showed exactly what a rebuild from it,
    // written whole, would show; and the day their TTL texts were counted from.
    static constexpr quint64 kNoGeneration = ~quint64(0) - 1;  // one more is never reached
    quint64 listsGeneration_ = kNoGeneration;
    // Settles the store file's stamp once its times can tell a rewrite from the store's last
    // write: a check then, while the program is idle, spares the next command (a Save, the
    // quit) comparing the file's bytes with the entries.
    void settleStoreStamp();
    QTimer* stampTimer_ = nullptr;
    qint64 listsDay_ = 0;
    // While the lists are in step: the keys whose rows still show a box as it was clicked
    // where a rebuild would show it otherwise, and whether Enable All ticked rows of Mapped
    // Hosts that show "Expired". The next refresh works those rows out again.
    std::vector<QString> staleKeys_;
    bool expiredTicked_ = false;
    bool refreshPending_ = false;
    struct PendingInstall;
    std::shared_ptr<PendingInstall> pendingInstall_;
    // The store as work on other threads last took it, shared while any of that work still
    // reads it, and the store's change count then: the hourly list refresh and install take
    // one snapshot between them.
    std::shared_ptr<const StoreSnapshot> storeSnapshot();
    std::weak_ptr<const StoreSnapshot> snapshot_;
    const PreferencesItem* snapshotStore_ = nullptr;
    quint64 snapshotGeneration_ = 0;
};
