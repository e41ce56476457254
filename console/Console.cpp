#include "console/Console.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QItemSelectionModel>
#include <QTimer>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
#include <QVBoxLayout>
#include <QValidator>
#include <algorithm>

#include "console/HostEdit.h"
#include "console/HostListBox.h"
#include "console/HostListModel.h"
#include "core/prefs/StoreSnapshot.h"
#include "core/App.h"
#include "lists/HostLists.h"
#include "core/Appearance.h"
#include "core/AskDialog.h"
#include "platform/Failure.h"
#include "core/Guard.h"
#include "core/MenuBar.h"
#include "core/prefs/HostEntry.h"
#include "hostsfile/HostsText.h"
#include "platform/Desktop.h"
#include "windows/LookupWindow.h"
#include "windows/AboutWindow.h"
#include "windows/FindWindow.h"

namespace {

Console* theConsole = nullptr;

// The design size the control geometry is given in; anchored controls keep their
// distances to the edges they are anchored to as the window grows.
constexpr int kDesignWidth = 640;
constexpr int kDesignHeight = 480;

QFont smallFont() {
    QFont f = QApplication::font();
    f.setPointSizeF(f.pointSizeF() * 9.0 / 12.0);
    return f;
}

// Runs when the content area changes size.
class ResizeWatcher : public QObject {
public:
    ResizeWatcher(std::function<void()> onResize, QObject* parent) : QObject(parent), onResize_(std::move(onResize)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) onResize_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onResize_;
};

// What the address and TTL fields take, by typing, pasting or dropping alike: whatever an
// edit puts in must come from the field's characters. The text before the edit is the one
// the field last showed, since the field has already changed when it asks.
class EditValidator : public QValidator {
public:
    EditValidator(QLineEdit* field, QString allowed)
        : QValidator(field), allowed_(std::move(allowed)), last_(field->text()) {
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { last_ = text; });
    }
    State validate(QString& input, int&) const override {
        return HostEdit::editAccepted(last_, input, allowed_) ? Acceptable : Invalid;
    }

private:
    QString allowed_;
    QString last_;
};

PreferencesItem& store() {
    App* app = App::instance();
    if (!app || !app->pref) throw Failure(QStringLiteral("The preference store is not loaded."));
    return *app->pref;
}

const QString kEntryTitle = QStringLiteral("Zolvar Host Entry");

}  // namespace

Console& Console::instance() {
    if (!theConsole) {
        theConsole = new Console;
        // The lists get their headings before the window opens and fills them.
        theConsole->hostbox_Open();
        theConsole->filterbox_Open();
        theConsole->adbox_Open();
        theConsole->Event_Open();
        theConsole->show();
    }
    return *theConsole;
}

Console* Console::existing() { return theConsole; }

Console::Console() {
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(QStringLiteral("Zolvar"));
    content_ = new QWidget(this);
    content_->setMinimumSize(kDesignWidth, kDesignHeight);
    content_->setMaximumSize(32000, 32000);
    setCentralWidget(content_);
    if (Menu* menu = Menu::instance()) menu->installInto(menuBar());
    buildControls();
    bindMenuHandlers();
    connectEditing();
    resize(kDesignWidth, kDesignHeight + chromeHeight());
    content_->installEventFilter(new ResizeWatcher([this] { layoutControls(); }, this));
}

Console::~Console() {
    if (theConsole == this) theConsole = nullptr;
    PreferencesItem::onWritten = nullptr;
}

QWidget* Console::place(QWidget* w, QRect design, int anchors) {
    w->setGeometry(design);
    placed_.push_back({w, design, anchors});
    return w;
}

void Console::buildControls() {
    const QFont small = smallFont();

    TabPanel1 = new QTabWidget(content_);
    place(TabPanel1, QRect(13, 13, 500, 384), Left | Top | Right | Bottom);
    TabPanel1->setToolTip(QStringLiteral(
        "This list contains all of the builtin blocked advertising hosts.  Items that are enabled will be written to "
        "your hosts file.  Once the hosts file is written, you will not be able to access these sites."));
    hostbox = new HostListBox(true);
    filterbox = new HostListBox(false);
    adbox = new HostListBox(false);
    const QStringList captions{QStringLiteral("Mapped Hosts"), QStringLiteral("Blocked Hosts"),
                               QStringLiteral("Ad Filters")};
    for (int tab = 0; tab < 3; ++tab) {
        auto* page = new QWidget;
        auto* box = new QVBoxLayout(page);
        // The lists stand 11 points in from the panel's sides and 13 above its bottom.
        box->setContentsMargins(9, 6, 9, 9);
        box->addWidget(tab == 0 ? hostbox : tab == 1 ? filterbox : adbox);
        TabPanel1->addTab(page, captions[tab]);
    }
    hostbox->setColumnWidths(QStringLiteral("77%,13%,10%"));
    filterbox->setColumnWidths(QStringLiteral("90%,10%"));
    adbox->setColumnWidths(QStringLiteral("90%,10%"));
    hostbox->setToolTip(QStringLiteral(
        "This list contains all of your manually mapped host and ip addresses.  Items that are enabled and not "
        "expired will be written to your hosts file."));
    filterbox->setToolTip(QStringLiteral(
        "This list contains all of your manually blocked hosts.  Items that are enabled will be written to your hosts "
        "file.  Once the hosts file is written, you will not be able to access these sites."));

    hostfield = new QLineEdit(content_);
    place(hostfield, QRect(98, 409, 230, 22), Left | Bottom);
    hostfield->setToolTip(QStringLiteral("Enter a host name or web url in this field."));
    addressfield = new QLineEdit(content_);
    place(addressfield, QRect(98, 435, 117, 22), Left | Bottom);
    addressfield->setToolTip(QStringLiteral(
        "Enter an IP address in this field.  You may retrieve the address from the internet by clicking the IP "
        "button."));
    StaticText1 = new QLabel(QStringLiteral("Host:"), content_);
    place(StaticText1, QRect(21, 411, 75, 19), Left | Bottom);
    StaticText2 = new QLabel(QStringLiteral("IP Address:"), content_);
    place(StaticText2, QRect(21, 438, 75, 16), Left | Bottom);

    Enablebutton = new QPushButton(QStringLiteral("Enable All"), content_);
    place(Enablebutton, QRect(531, 64, 90, 20), Top | Right);
    Enablebutton->setToolTip(QStringLiteral(
        "Click this button to enable all of the host entries in your database.  All entries will be output into your "
        "hosts file."));
    Disablebutton = new QPushButton(QStringLiteral("Disable All"), content_);
    place(Disablebutton, QRect(531, 94, 90, 20), Top | Right);
    Disablebutton->setToolTip(QStringLiteral(
        "Click this button to disable all of the host entries in your database.  None of the entries will be output "
        "into your hosts file."));
    Removebutton = new QPushButton(QStringLiteral("Remove"), content_);
    place(Removebutton, QRect(531, 125, 90, 20), Top | Right);
    Removebutton->setEnabled(false);
    Removebutton->setToolTip(QStringLiteral(
        "Click this button to delete the selected item from the database.  The item will no longer appear in the "
        "hosts  file."));
    mapbutton = new QPushButton(QStringLiteral("Map"), content_);
    place(mapbutton, QRect(372, 409, 60, 20), Left | Bottom);
    mapbutton->setEnabled(false);
    mapbutton->setToolTip(QStringLiteral("Click this button to map the host and ip address into the database."));
    blockbutton = new QPushButton(QStringLiteral("Block"), content_);
    place(blockbutton, QRect(372, 438, 60, 20), Left | Bottom);
    blockbutton->setEnabled(false);
    blockbutton->setToolTip(QStringLiteral("Click this button to block the specified host."));

    ttlfield = new QLineEdit(content_);
    place(ttlfield, QRect(301, 435, 27, 22), Left | Bottom);
    ttlfield->setToolTip(QStringLiteral(
        "Enter a Time to Live value in this field.  Items in the database will expire in the specified number of days "
        "and be deactivated.  They will remain in the database, but will no longer output to the hosts file."));
    ipbutton = new QPushButton(QStringLiteral("IP"), content_);
    place(ipbutton, QRect(335, 409, 30, 20), Left | Bottom);
    ipbutton->setFont(small);
    ipbutton->setToolTip(QStringLiteral("Click this button to get the ip address of the specified host."));

    dirtytext = new QLabel(QStringLiteral("Changes effective after restart."), content_);
    place(dirtytext, QRect(0, 164, 0, 0), Left | Bottom);
    dirtytext->setFont(small);
    dirtytext->setAlignment(Qt::AlignCenter);
    dirtytext->hide();
    ChasingArrows1 = new QProgressBar(content_);
    place(ChasingArrows1, QRect(342, 438, 16, 16), Left | Bottom);
    ChasingArrows1->setRange(0, 0);
    ChasingArrows1->setTextVisible(false);
    ChasingArrows1->hide();
    StaticText4 = new QLabel(QStringLiteral("TTL (Days):"), content_);
    place(StaticText4, QRect(228, 438, 68, 16), Left | Bottom);

    for (QPushButton* b : {Enablebutton, Disablebutton, Removebutton, mapbutton, blockbutton, ipbutton}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    TimerTTL = new QTimer(this);
    TimerTTL->setSingleShot(true);
    TimerTTL->setInterval(kTimerPeriod);
    connect(TimerTTL, &QTimer::timeout, this, [this] { Guard::guarded([this] { TimerTTL_Action(); }); });
    stampTimer_ = new QTimer(this);
    stampTimer_->setSingleShot(true);
    connect(stampTimer_, &QTimer::timeout, this, [this] { Guard::guarded([this] { settleStoreStamp(); }); });
    PreferencesItem::onWritten = [this](const PreferencesItem& written) {
        const App* app = App::instance();
        if (app && app->pref == &written) settleStoreStamp();
    };
    connect(TabPanel1, &QTabWidget::currentChanged, this,
            [this](int tab) { Guard::guarded([&] { TabPanel1_Change(tab); }); });

    // Keyboard order: the tab bar and the list of the shown tab, the edit fields, then the
    // buttons. The chain is set on the tab bar itself, since the panel only lends it the focus,
    // and Tab leaves a list instead of walking its cells.
    for (HostListBox* list : {hostbox, filterbox, adbox}) list->setTabKeyNavigation(false);
    const QList<QWidget*> order{TabPanel1->tabBar(), hostbox,      filterbox,     adbox,        hostfield,
                                addressfield,        Enablebutton, Disablebutton, Removebutton, mapbutton,
                                blockbutton,         ttlfield,     ipbutton};
    for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
}

void Console::layoutControls() {
    const int dw = content_->width() - kDesignWidth;
    const int dh = content_->height() - kDesignHeight;
    for (const Placed& p : placed_) {
        QRect r = p.design;
        if ((p.anchors & Left) && (p.anchors & Right))
            r.setWidth(r.width() + dw);
        else if (p.anchors & Right)
            r.translate(dw, 0);
        if ((p.anchors & Top) && (p.anchors & Bottom))
            r.setHeight(r.height() + dh);
        else if (p.anchors & Bottom)
            r.translate(0, dh);
        p.widget->setGeometry(r);
    }
}

int Console::chromeHeight() const {
    const QMenuBar* bar = qobject_cast<const QMenuBar*>(menuWidget());
    if (!bar || bar->isNativeMenuBar() || bar->actions().isEmpty()) return 0;
    const int h = bar->heightForWidth(width());
    return h > 0 ? h : bar->sizeHint().height();
}

QRect Console::bounds() const {
    const QRect g = geometry();
    return QRect(g.x(), g.y(), g.width(), g.height() - chromeHeight());
}

void Console::setBounds(const QRect& b) { setGeometry(b.x(), b.y(), b.width(), b.height() + chromeHeight()); }

QRect Console::clampedBounds(QRect b) {
    if (b.width() < 600) {
        b.setWidth(600);
        b.moveLeft(8);
    }
    if (b.height() < 480) {
        b.setHeight(480);
        b.moveTop(48);
    }
    return b;
}

qint64 Console::paletteColour(qint64 color) {
    static const unsigned kPalette[] = {0xFF9117, 0x1D87F2, 0x6B17B0, 0x5CC81F, 0xEF1F1C,
                                        0x878787, 0xB40000, 0x1821CE, 0x004200, 0xFFFFFF};
    return color >= 1 && color <= 10 ? static_cast<qint64>(kPalette[color - 1]) : qint64(-1);
}

void Console::setcolor(qint64 color) { applyPalette(this, color); }

void Console::applyPalette(QWidget* window, qint64 color) {
    if (color == 0)
        Appearance::clearOwnBackground(window);
    else if (const qint64 rgb = paletteColour(color); rgb >= 0)
        Appearance::setOwnBackground(window, static_cast<unsigned>(rgb));
}

void Console::hostbox_Open() {
    hostbox->setHeadings({QStringLiteral("Host"), QStringLiteral("TTL"), QStringLiteral("On")});
}

void Console::filterbox_Open() { filterbox->setHeadings({QStringLiteral("Host"), QStringLiteral("On")}); }

void Console::adbox_Open() { adbox->setHeadings({QStringLiteral("Host"), QStringLiteral("On")}); }

void Console::Event_Open() {
    App* app = App::instance();
    if (!app || !app->pref)
        throw Failure(QStringLiteral("The main window opened before the preference store was loaded."));
    setBounds(QRect(static_cast<int>(app->consoleleft), static_cast<int>(app->consoletop),
                    static_cast<int>(app->consolewidth), static_cast<int>(app->consoleheight)));
    setcolor(settings::get(*app->pref, settings::ConsoleColor));
    refreshlists();
    TimerTTL->start();
    settleStoreStamp();
}

void Console::settleStoreStamp() {
    const App* app = App::instance();
    if (!app || !app->pref) return;
    const qint64 ms = app->pref->MsUntilStampSettles();
    if (ms > 0)
        stampTimer_->start(static_cast<int>(std::min<qint64>(ms, 60000)));
    else if (ms == 0)
        app->pref->FileHoldsEntries();
}

void Console::Show() {
    show();
    raise();
    activateWindow();
}

void Console::Event_Activate() {
    AboutWindow::CloseIfOpen();
    App::setDarkMode(this);
}

void Console::Event_Resized() {
    const QRect b = bounds();
    const QRect c = clampedBounds(b);
    if (c != b) setBounds(c);
}

bool Console::Event_CancelClose(bool appQuitting) {
    App* app = App::instance();
    if (appQuitting && app && app->pref) {
        const QRect b = bounds();
        settings::set(*app->pref, settings::ConsoleTop, b.y());
        settings::set(*app->pref, settings::ConsoleLeft, b.x());
        settings::set(*app->pref, settings::ConsoleWidth, b.width());
        settings::set(*app->pref, settings::ConsoleHeight, b.height());
        // A store that the file holds already, bounds and all, is not written again: the
        // write would give the very same file, and at quit it is a large part of the wait.
        if (app->pref->HasUnwrittenChanges() || !app->pref->FileHoldsEntries()) app->pref->WritePrefFile();
        SaveHostsFiles();
    }
    if (app) app->Quit(0);
    return false;
}

void Console::closeEvent(QCloseEvent* event) {
    event->accept();
    App* app = App::instance();
    // Every way of closing the main window ends the run; once start-up has shown it, the
    // saving pass runs, and it runs only once.
    if (app && app->mainWindowShown() && !quitBranchRan_) {
        quitBranchRan_ = true;
        if (!Guard::guarded([this] { Event_CancelClose(true); })) app->Quit(1);
    } else {
        Guard::guarded([this] { Event_CancelClose(false); });
    }
    Event_Close();
}

void Console::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Guard::guarded([this] { Event_Resized(); });
}

void Console::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Guard::guarded([this] { Event_Activate(); });
}

void Console::TimerTTL_Action() {
    // Armed again whatever happens, so one failed hour does not end the hourly refresh.
    struct Rearm {
        QTimer* timer;
        ~Rearm() { timer->start(); }
    } rearm{TimerTTL};
    refreshUnlessShown();
    SaveHostsFilesAside();
}

void Console::isdirty() {
    if (App::GetMacOSVersion() < 1000) {
        dirtytext->setText(QStringLiteral("Changes effective after restart."));
        dirtytext->show();
    }
}

void Console::TabPanel1_Change(int tab) {
    if (tab == 0) {
        filterbox->setListIndex(-1);
        adbox->setListIndex(-1);
    } else if (tab == 1) {
        hostbox->setListIndex(-1);
        adbox->setListIndex(-1);
    } else if (tab == 2) {
        hostbox->setListIndex(-1);
        filterbox->setListIndex(-1);
    }
    Removebutton->setEnabled(false);
}

void Console::unselectlists() {
    hostbox->setListIndex(-1);
    filterbox->setListIndex(-1);
    adbox->setListIndex(-1);
}

void Console::refreshlists() {
    if (refreshChangedRows()) return;
    listsOutOfStep();
    const std::array<size_t, 3> sizes = listSizes();
    hostbox->DeleteAllRows();
    adbox->DeleteAllRows();
    filterbox->DeleteAllRows();
    const App* app = App::instance();
    if (!app || !app->pref) throw Failure(QStringLiteral("The preference store is not loaded."));
    const PreferencesItem& pref = *app->pref;

    listsDay_ = App::rightnow();
    bool inStep = false;
    HostListRows rows = hostListRows(pref, listsDay_, &inStep, &sizes);
    listsGeneration_ = inStep ? pref.Generation() : kNoGeneration;
    hostbox->setRows(std::move(rows[HostEntry::MappedHosts]));
    filterbox->setRows(std::move(rows[HostEntry::BlockedHosts]));
    adbox->setRows(std::move(rows[HostEntry::AdFilters]));
    update();
}

// While the lists are in step with the store and the store file holds the store as it is
// (a command changed some entries and wrote the store), the rows of the entries changed
// since are worked out from the rows shown, not every row from the file; every list is
// then shown afresh, as a rebuild shows it. False, changing nothing, where that is not sure.
bool Console::refreshChangedRows() {
    const App* app = App::instance();
    if (!app || !app->pref || listsGeneration_ == kNoGeneration || App::rightnow() != listsDay_) return false;
    const PreferencesItem& pref = *app->pref;
    std::vector<QString> changed;
    if (!pref.FileHoldsEntries() || !pref.ChangedSince(listsGeneration_, changed)) return false;
    changed.insert(changed.end(), staleKeys_.begin(), staleKeys_.end());
    std::optional<HostListEdits> edits =
        HostListEdits::of({hostbox->rows(), filterbox->rows(), adbox->rows()}, pref, changed, listsDay_);
    if (!edits) return false;
    listsGeneration_ = pref.Generation();
    // Each list is emptied as a rebuild empties it, and gets its rows back with the edits.
    std::vector<HostRow> rows[3] = {hostbox->rows()->setRows({}), adbox->rows()->setRows({}),
                                    filterbox->rows()->setRows({})};
    if (expiredTicked_) HostListModel::clearExpiredChecks(rows[0]);
    staleKeys_.clear();
    expiredTicked_ = false;
    hostbox->setRows(edits->applied(HostEntry::MappedHosts, std::move(rows[0])), true);
    filterbox->setRows(edits->applied(HostEntry::BlockedHosts, std::move(rows[2])), true);
    adbox->setRows(edits->applied(HostEntry::AdFilters, std::move(rows[1])), true);
    update();
    return true;
}

// The rows each list shows now, by list code.
std::array<size_t, 3> Console::listSizes() const {
    return {static_cast<size_t>(hostbox->RowCount()), static_cast<size_t>(filterbox->RowCount()),
            static_cast<size_t>(adbox->RowCount())};
}

// No row selected and no current row, as after a rebuild: a current row taken away would
// otherwise pass the selection on to its neighbour.
void Console::clearSelections() {
    for (HostListBox* box : {hostbox, filterbox, adbox}) box->selectionModel()->clear();
}

// The lists are rebuilt only where that would change them, and then without holding the
// window up; the selection goes either way.
void Console::refreshUnlessShown() {
    const PreferencesItem& pref = store();
    // The rows follow the file: one changed behind the program is shown as it now stands.
    bool shown = pref.Generation() == listsGeneration_ && App::rightnow() == listsDay_;
    for (const HostListBox* box : {hostbox, filterbox, adbox}) shown = shown && box->rows()->inNameOrder();
    if (shown && pref.FileHoldsEntries() && freshenStaleRows()) {
        clearSelections();
        return;
    }
    // A file that cannot be read fails the refresh at once; it is read on the other thread.
    HostEntry::checkStoreFile(pref.prefFile);
    const QString file = pref.prefFile;
    // The entries only: the store to look them up by is made on the other thread.
    std::shared_ptr<const StoreSnapshot> snapshot = storeSnapshot();
    const quint64 generation = pref.Generation();
    const qint64 today = App::rightnow();
    const std::array<size_t, 3> sizes = listSizes();
    struct Built {
        HostListRows rows;
        bool inStep = false;
        std::exception_ptr failure;
    };
    auto* watcher = new QFutureWatcher<Built>(this);
    refreshPending_ = true;
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, today] {
        watcher->deleteLater();
        refreshPending_ = false;
        Guard::guarded([&] {
            Built built = watcher->future().takeResult();
            if (store().Generation() != generation) {
                // The store changed meanwhile: these rows are out of date.
                if (store().Generation() != listsGeneration_ || listsDay_ != today) refreshlists();
                return;
            }
            if (built.failure) std::rethrow_exception(built.failure);
            listsDay_ = today;
            // The rows shown until now are let go of on the other thread too: taking a
            // large list apart would hold the window up as long as building it.
            auto previous = std::make_shared<HostListRows>();
            (*previous)[0] = hostbox->setRows(std::move(built.rows[HostEntry::MappedHosts]), true);
            (*previous)[1] = filterbox->setRows(std::move(built.rows[HostEntry::BlockedHosts]), true);
            (*previous)[2] = adbox->setRows(std::move(built.rows[HostEntry::AdFilters]), true);
            listsGeneration_ = built.inStep ? generation : kNoGeneration;
            staleKeys_.clear();
            expiredTicked_ = false;
            update();
            QThreadPool::globalInstance()->start([previous = std::move(previous)]() mutable { previous.reset(); });
        });
    });
    watcher->setFuture(QtConcurrent::run([file, snapshot, today, sizes] {
        Built built;
        try {
            built.rows = hostListRows(HostEntry::readStoreFile(file), snapshot->lookup(), today, &built.inStep, true,
                                      &sizes, &snapshot->entries());
        } catch (...) {
            built.failure = std::current_exception();
        }
        return built;
    }));
}

std::shared_ptr<const StoreSnapshot> Console::storeSnapshot() {
    const PreferencesItem& pref = store();
    std::shared_ptr<const StoreSnapshot> snapshot = snapshot_.lock();
    if (!snapshot || snapshotStore_ != &pref || snapshotGeneration_ != pref.Generation()) {
        snapshot = std::make_shared<const StoreSnapshot>(pref);
        snapshot_ = snapshot;
        snapshotStore_ = &pref;
        snapshotGeneration_ = pref.Generation();
    }
    return snapshot;
}

bool Console::keepInStep(const QString& key, bool apply) {
    const PreferencesItem& pref = store();
    // Only this edit changed the store since the lists were last in step with it.
    if (pref.Generation() != listsGeneration_ + 1 || App::rightnow() != listsDay_) return false;
    const std::array<HostListModel*, 3> lists{hostbox->rows(), filterbox->rows(), adbox->rows()};
    if (apply) {
        if (!freshenStaleRows() || !updateEntryRows(lists, pref, key, listsDay_, true)) return false;
    } else if (!updateEntryRows(lists, pref, key, listsDay_, false)) {
        // The row keeps the box as clicked until the next refresh works it out.
        staleKeys_.push_back(key);
    }
    listsGeneration_ = pref.Generation();
    return true;
}

bool Console::freshenStaleRows() {
    if (expiredTicked_) hostbox->rows()->clearExpiredChecks();
    expiredTicked_ = false;
    const PreferencesItem& pref = store();
    const std::array<HostListModel*, 3> lists{hostbox->rows(), filterbox->rows(), adbox->rows()};
    for (const QString& key : staleKeys_)
        if (!updateEntryRows(lists, pref, key, listsDay_, true)) return false;
    staleKeys_.clear();
    return true;
}

void Console::listsOutOfStep() {
    listsGeneration_ = kNoGeneration;
    staleKeys_.clear();
    expiredTicked_ = false;
}

void Console::refreshEntry(const QString& key) {
    clearSelections();
    if (!keepInStep(key, true)) refreshlists();
    update();
}

void Console::RemoveAdHosts() {
    // Without a store there is nothing to remove from: that is a failure for the caller to
    // report, not a removal that silently did nothing.
    App* app = App::instance();
    if (!app || !app->pref)
        throw Failure(QStringLiteral("The ad filters cannot be removed: no preference store is loaded."));
    HostLists::RemoveAdHosts(*app->pref);
}

// ---- Editing ----

void Console::connectEditing() {
    connect(hostbox, &HostListBox::CellAction, this,
            [this](int r, int c) { Guard::guarded([&] { hostbox_CellAction(r, c); }); });
    connect(filterbox, &HostListBox::CellAction, this,
            [this](int r, int c) { Guard::guarded([&] { filterbox_CellAction(r, c); }); });
    connect(adbox, &HostListBox::CellAction, this,
            [this](int r, int c) { Guard::guarded([&] { adbox_CellAction(r, c); }); });
    connect(hostbox, &HostListBox::Change, this, [this] { Guard::guarded([this] { hostbox_Change(); }); });
    connect(filterbox, &HostListBox::Change, this, [this] { Guard::guarded([this] { filterbox_Change(); }); });
    connect(adbox, &HostListBox::Change, this, [this] { Guard::guarded([this] { adbox_Change(); }); });
    connect(hostbox, &HostListBox::DoubleClick, this, [this] { Guard::guarded([this] { hostbox_DoubleClick(); }); });
    const std::pair<QPushButton*, void (Console::*)()> buttons[] = {
        {mapbutton, &Console::mapbutton_Action},         {blockbutton, &Console::blockbutton_Action},
        {Removebutton, &Console::Removebutton_Action},   {Enablebutton, &Console::Enablebutton_Action},
        {Disablebutton, &Console::Disablebutton_Action}, {ipbutton, &Console::ipbutton_Action}};
    for (const auto& [button, handler] : buttons)
        connect(button, &QPushButton::clicked, this, [this, h = handler] { Guard::guarded([&] { (this->*h)(); }); });
    connect(hostfield, &QLineEdit::textChanged, this, [this] { Guard::guarded([this] { hostfield_TextChange(); }); });
    connect(addressfield, &QLineEdit::textChanged, this,
            [this] { Guard::guarded([this] { addressfield_TextChange(); }); });
    addressfield->setValidator(new EditValidator(addressfield, HostEdit::kAddressChars));
    ttlfield->setValidator(new EditValidator(ttlfield, HostEdit::kTtlChars));
    for (QLineEdit* f : {hostfield, addressfield, ttlfield}) f->installEventFilter(this);
}

bool Console::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // A modifier pressed alone is no key of its own.
        switch (key->key()) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr: return QMainWindow::eventFilter(watched, event);
        default: break;
        }
        // A key with Control (Command) or Alt held is a command, such as Select All, Copy or
        // Paste, or a menu's mnemonic: no typing, so it neither starts a new entry nor counts
        // as a refused character. What a paste puts in passes the fields' own rule, and a
        // character with Alt that opened no menu is not put in either.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) {
            const bool character = !key->text().isEmpty() && key->text().at(0).isPrint();
            return ((key->modifiers() & Qt::AltModifier) && character) || QMainWindow::eventFilter(watched, event);
        }
        bool swallow = false;
        Guard::guarded([&] {
            if (watched == hostfield)
                swallow = hostfield_KeyDown(key->text());
            else if (watched == addressfield)
                swallow = addressfield_KeyDown(key->text());
            else if (watched == ttlfield)
                swallow = ttlfield_KeyDown(key->text());
        });
        if (swallow) return true;
    } else if (type == QEvent::FocusIn || type == QEvent::FocusOut) {
        const bool in = type == QEvent::FocusIn;
        if (watched == hostfield)
            in ? hostfield_GotFocus() : hostfield_LostFocus();
        else if (watched == addressfield)
            in ? addressfield_GotFocus() : addressfield_LostFocus();
        else if (watched == ttlfield)
            in ? ttlfield_GotFocus() : ttlfield_LostFocus();
    }
    return QMainWindow::eventFilter(watched, event);
}

HostListBox* Console::listOfTab(int tab) const {
    switch (tab) {
    case HostEntry::MappedHosts: return hostbox;
    case HostEntry::BlockedHosts: return filterbox;
    case HostEntry::AdFilters: return adbox;
    default: return nullptr;
    }
}

QString Console::parsehost(const QString& text) { return HostEdit::parsehost(text); }

QString Console::validateIP(const QString& text) { return HostEdit::validateIP(text); }

void Console::cellAction(HostListBox* list, int row, int column, bool keepExpiry) {
    if (column != list->rows()->onColumn() || row < 0 || row >= list->RowCount()) return;
    PreferencesItem& pref = store();
    const QString key = HostEntry::kPrefix + list->Cell(row, 0);
    const QString old = pref.GetPrefString(key, HostEntry::kShownDefault);
    const bool on = list->CellCheck(row);
    // Ticking an entry whose time to live has run out brings it back for good: its expiry day
    // goes.
    const bool revived = keepExpiry && on && HostEntry::isExpired(HostEntry::expiryDay(old), App::rightnow());
    pref.SetPrefString(key, HostEdit::checkBoxValue(old, on, keepExpiry && !revived));
    // The row of a key line with a further field is not the entry just changed: its box shows
    // a change its own entry did not get, and only a rebuild tells which rows show what.
    if (!list->rows()->row(row).wholeKey) listsOutOfStep();
    pref.WritePrefFile();
    // The click shows in its row already; its other cells keep their text until the next
    // refresh, which works that row out where a rebuild would show something else (a revived
    // entry's "Never", say). The lists stay in step.
    keepInStep(key, false);
}

// Switching a mapped entry off and on again keeps its time to live, unless it has expired.
void Console::hostbox_CellAction(int row, int column) { cellAction(hostbox, row, column, true); }
void Console::filterbox_CellAction(int row, int column) { cellAction(filterbox, row, column, false); }
void Console::adbox_CellAction(int row, int column) { cellAction(adbox, row, column, false); }

void Console::mapbutton_Action() { storeEntry(true); }
void Console::blockbutton_Action() { storeEntry(false); }

void Console::storeEntry(bool map) {
    PreferencesItem& pref = store();
    // The name is normalised before anything looks at it, so that a web address of the
    // built-in "localhost", or of a listed name, is recognised as that name.
    const QString name = parsehost(hostfield->text());
    const QString address = map ? validateIP(addressfield->text()) : HostEntry::kBlocked;
    const int list = map ? HostEntry::MappedHosts : HostEntry::BlockedHosts;
    auto begin = [&] {
        adbox->setListIndex(-1);
        hostbox->setListIndex(-1);
        filterbox->setListIndex(-1);
        if (map) {
            const QString ttl = HostEdit::clampedTtl(ttlfield->text());
            if (ttl != ttlfield->text()) ttlfield->setText(ttl);
        }
    };
    // A name written "localhost" in the hosts file (full-width letters, say) is that name.
    if (HostEdit::isLocalhost(name) || HostEdit::isLocalhost(HostsText::hostsFileName(name))) {
        begin();
        addressfield->setText(HostEdit::kError);
        return;
    }
    // A name that could not stand alone in a hosts file line is refused in the host field,
    // and the address stays as typed: nothing looks stored when nothing was. The tab is the
    // button's, as for a refused address.
    if (!HostEdit::isStorableHostName(name)) {
        begin();
        TabPanel1->setCurrentIndex(list);
        if (map) addressfield->setText(address);
        // Written as an edit, so that Edit > Undo gives back the name as it was typed.
        hostfield->selectAll();
        hostfield->insert(HostEdit::kError);
        return;
    }
    const QString key = HostEntry::kPrefix + name;
    if (address != HostEdit::kError &&
        HostEntry::field(pref.GetPrefString(key, HostEntry::kUnmappedDefault), 1) != HostEntry::kUnmapped &&
        AskDialog::Ask(QStringLiteral("Caution"), kEntryTitle,
                       QStringLiteral("Are you sure you want to change this host entry?"), QStringLiteral("OK"),
                       QStringLiteral("Cancel"), QString(), true, false) == QLatin1String("Cancel"))
        return;
    begin();
    TabPanel1->setCurrentIndex(list);
    hostfield->setText(name);
    addressfield->setText(address);
    if (address == HostEdit::kError) return;
    isdirty();
    const qint64 expiry = map ? HostEdit::expiryDayFor(ttlfield->text(), App::rightnow()) : 0;
    pref.SetPrefString(key, map ? HostEdit::mappedValue(address, expiry) : HostEdit::blockedValue());
    pref.WritePrefFile();
    refreshEntry(key);
    selectStored(name, list);
}

void Console::selectStored(const QString& name, int list) {
    HostListBox* box = listOfTab(list);
    const HostEdit::Lists lists{[box](int) { return box->RowCount(); }, [box](int, int r) { return box->Cell(r, 0); }};
    const HostListModel& rows = *box->rows();
    std::optional<int> row;
    if (rows.inNameOrder()) {
        // Rows in name order hold every row of that name together, and the first of them is
        // the first in the list: a search of the order finds it without reading every row.
        const auto [first, last] = rows.rowsNamed(name);
        const HostEdit::Lists named{[last = last](int) { return last; }, lists.host};
        row = HostEdit::findExact(named, name, list, first);
    } else {
        row = HostEdit::findExact(lists, name, list);
    }
    if (!row) {
        findlistboxpointer = findlistindexpointer = 0;
        return;
    }
    box->setListIndex(*row);
    findlistboxpointer = list;
    findlistindexpointer = *row + 1;
    TabPanel1->setCurrentIndex(list);
}

void Console::Removebutton_Action() {
    if (AskDialog::Ask(QStringLiteral("Stop"), kEntryTitle,
                       QStringLiteral("Are you sure you wish to delete this host entry?"), QStringLiteral("OK"),
                       QStringLiteral("Cancel"), QString(), true, false) == QLatin1String("Cancel"))
        return;
    PreferencesItem& pref = store();
    const HostListBox* list = listOfTab(TabPanel1->currentIndex());
    const int row = list ? list->ListIndex() : -1;
    const QString key = HostEntry::kPrefix + (row >= 0 ? list->Cell(row, 0) : QString());
    pref.DeletePref(key);
    pref.WritePrefFile();
    isdirty();
    refreshEntry(key);
}

void Console::Enablebutton_Action() { setAllBoxes(true); }
void Console::Disablebutton_Action() { setAllBoxes(false); }

void Console::setAllBoxes(bool on) {
    PreferencesItem& pref = store();
    const int tab = TabPanel1->currentIndex();
    // Lists that showed the store before show it after as well, each box as its entry now
    // holds it: the rows of whole keys the store holds only change their flags.
    bool inStep = pref.Generation() == listsGeneration_ && App::rightnow() == listsDay_;
    bool outOfStep = false;
    if (HostListBox* list = listOfTab(tab)) {
        list->setAllCellChecks(on);
        // Each row's entry is changed on its own, so the rows go in the store's order, which
        // reads the store in sequence. A row whose name the store lacks gets an entry made
        // afresh; those are appended afterwards in list order, as they always were.
        const HostListModel& rows = *list->rows();
        auto value = [&](const QString& old) { return HostEdit::enableAllValue(old, on, tab); };
        QString key = HostEntry::kPrefix;
        size_t cursor = 0;
        std::vector<int> absent;
        const std::vector<int> order = rows.rowsInFileOrder();
        for (size_t i = 0; i < order.size(); ++i) {
            // The rows lie in name order and their names anywhere: both are fetched a few rows
            // ahead, so that a large list does not wait on memory at every row.
            if (i + 16 < order.size()) __builtin_prefetch(&rows.row(order[i + 16]));
            if (i + 8 < order.size()) __builtin_prefetch(rows.row(order[i + 8]).host.constData());
            const int r = order[i];
            const HostRow& shown = rows.row(r);
            key.resize(HostEntry::kPrefix.size());
            key += shown.host;
            if (!pref.UpdatePrefStringNear(key, cursor, value)) absent.push_back(r);
            // A key line with a further field shows another entry than the one changed.
            if (!shown.wholeKey) outOfStep = true;
        }
        // An entry made afresh adds a key line, and a row, of its own.
        if (!absent.empty()) inStep = false;
        std::sort(absent.begin(), absent.end());
        for (const int r : absent) {
            key = HostEntry::kPrefix + rows.row(r).host;
            pref.SetPrefString(key, value(pref.GetPrefString(key, HostEntry::kShownDefault)));
        }
    }
    if (outOfStep) {
        listsOutOfStep();
    } else if (inStep) {
        listsGeneration_ = pref.Generation();
        // An expired entry is ticked here, but a rebuild shows it expired and clear.
        if (on && tab == HostEntry::MappedHosts) expiredTicked_ = true;
    }
    update();
    isdirty();
    pref.WritePrefFile();
}

void Console::ipbutton_Action() {
    if (platform::desktop().commandKeyDown()) {
        hostfield->setText(parsehost(hostfield->text()));
        return;
    }
    lookupwindow::Show();
}

// ---- Selection and edit fields ----

void Console::loadSelected(HostListBox* list, const QString& lookupDefault, bool withTtl) {
    const int row = list->ListIndex();
    if (row < 0) return;
    hostfield->setText(list->Cell(row, 0));
    const QString value = store().GetPrefString(HostEntry::kPrefix + hostfield->text(), lookupDefault);
    addressfield->setText(HostEntry::field(value, 1));
    if (withTtl) {
        ttlfield->setText(list->Cell(row, 1));
        if (ttlfield->text() == QLatin1String("Never")) ttlfield->setText(QStringLiteral("0"));
        if (ttlfield->text() == QLatin1String("Expired"))
            if (const App* app = App::instance()) ttlfield->setText(app->defaultttl);
    }
    Removebutton->setEnabled(true);
    // The built-in localhost entry stays.
    if (withTtl && HostEdit::isLocalhost(hostfield->text())) Removebutton->setEnabled(false);
}

void Console::selectionChanged(int list) {
    switch (list) {
    case HostEntry::MappedHosts: hostbox_Change(); break;
    case HostEntry::BlockedHosts: filterbox_Change(); break;
    case HostEntry::AdFilters: adbox_Change(); break;
    default: break;
    }
}

void Console::hostbox_Change() { loadSelected(hostbox, HostEntry::kUnmappedDefault, true); }
void Console::filterbox_Change() { loadSelected(filterbox, HostEntry::kShownDefault, false); }
void Console::adbox_Change() { loadSelected(adbox, HostEntry::kShownDefault, false); }

void Console::hostbox_DoubleClick() { ttlfield->setText(QStringLiteral("0")); }

void Console::hostfield_TextChange() {
    const bool both = !hostfield->text().isEmpty() && !addressfield->text().isEmpty();
    mapbutton->setEnabled(both);
    blockbutton->setEnabled(both);
    if (!hostfield->text().isEmpty()) blockbutton->setEnabled(true);
}

void Console::addressfield_TextChange() {
    const bool both = !hostfield->text().isEmpty() && !addressfield->text().isEmpty();
    mapbutton->setEnabled(both);
    blockbutton->setEnabled(both);
}

bool Console::hostfield_KeyDown(const QString&) {
    // Typing in the host field starts a new entry.
    addressfield->clear();
    if (const App* app = App::instance()) ttlfield->setText(app->defaultttl);
    unselectlists();
    return false;
}

bool Console::keyDown(const QString& key, const QString& allowed) {
    if (HostEdit::keyPasses(key, allowed)) return false;
    unselectlists();
    return true;
}

bool Console::addressfield_KeyDown(const QString& key) { return keyDown(key, HostEdit::kAddressChars); }
bool Console::ttlfield_KeyDown(const QString& key) { return keyDown(key, HostEdit::kTtlChars); }

// ---- Find ----

bool Console::FindHost(const QString& text, qint64 list, qint64 start) {
    try {
        const HostEdit::Lists lists{[this](int l) { return listOfTab(l)->RowCount(); },
                                    [this](int l, int r) { return listOfTab(l)->Cell(r, 0); }};
        const std::optional<HostEdit::Found> found = HostEdit::findHost(lists, text, list, start);
        if (!found) {
            findlistboxpointer = findlistindexpointer = 0;
            return false;
        }
        listOfTab(found->list)->setListIndex(found->row);
        findlistboxpointer = found->list;
        findlistindexpointer = found->row + 1;
        TabPanel1->setCurrentIndex(found->list);
        // Bringing another list forward switches Remove off; the found row is the selection
        // there, so its selection handling runs again and the buttons follow it.
        selectionChanged(found->list);
        return true;
    } catch (const std::exception& e) {
        findlistboxpointer = findlistindexpointer = 0;
        platform::desktop().message(QStringLiteral("The search could not be completed. ") +
                                    QString::fromStdString(e.what()));
        return false;
    }
}

bool Console::EditFind_Action() {
    FindWindow::Show();
    return false;
}

bool Console::EditFindAgain_Action() {
    const FindWindow* w = FindWindow::existing();
    if (!FindHost(w ? w->findfield->text() : QString(), findlistboxpointer, findlistindexpointer))
        platform::desktop().beep();
    return false;
}
