#include "core/MenuBar.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "core/Guard.h"

namespace {
Menu* theMenu = nullptr;

using K = Menu::Kind;

Menu::Entry e(const char* parent, const char* name, const char* caption, const char* shortcut, K kind,
              bool autoEnable) {
    return {
        QLatin1String(parent), QLatin1String(name), QLatin1String(caption), QLatin1String(shortcut), kind, autoEnable};
}

Menu::Entry sep(const char* parent, const char* name) { return e(parent, name, "-", "", K::Separator, false); }

const char* const kStandardEdit[] = {"EditUndo", "EditCut", "EditCopy", "EditPaste", "EditClear"};

QLineEdit* focusedField() { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }

}  // namespace

const std::vector<Menu::Entry>& Menu::table() {
    static const std::vector<Entry> t = {
        e("", "UntitledMenu8", "File", "", K::Title, false),
        e("UntitledMenu8", "FileEnableZolvar", "Enable Zolvar...", "", K::Plain, false),
        e("UntitledMenu8", "FileDisableZolvar", "Disable Zolvar...", "", K::Plain, false),
        e("UntitledMenu8", "FileRestoreDefaultHostsFile", "Restore Default Hosts File...", "", K::Plain, false),
        sep("UntitledMenu8", "UntitledMenu10"),
        e("UntitledMenu8", "FileSave", "Save", "Ctrl+S", K::Plain, false),
        e("UntitledMenu8", "FileSaveAs", "Save As...", "", K::Submenu, false),
        e("FileSaveAs", "SaveAsMacintoshHostFile", "Macintosh OS 9 Host File", "", K::Plain, false),
        e("FileSaveAs", "SaveAsWindowsHostFile", "Windows Host File", "", K::Plain, false),
        e("FileSaveAs", "SaveAsUnixHostFile", "Unix Host File", "", K::Plain, false),
        sep("UntitledMenu8", "UntitledMenu9"),
        e("UntitledMenu8", "FileQuit", "Quit", "Ctrl+Q", K::Quit, true),

        e("", "UntitledMenu4", "Edit", "", K::Title, false),
        e("UntitledMenu4", "EditUndo", "Undo", "Ctrl+Z", K::Plain, false),
        sep("UntitledMenu4", "UntitledMenu7"),
        e("UntitledMenu4", "EditCut", "Cut", "Ctrl+X", K::Plain, false),
        e("UntitledMenu4", "EditCopy", "Copy", "Ctrl+C", K::Plain, false),
        e("UntitledMenu4", "EditPaste", "Paste", "Ctrl+V", K::Plain, false),
        e("UntitledMenu4", "EditClear", "Clear", "", K::Plain, false),
        e("UntitledMenu4", "EditSelectAll", "Select All", "Ctrl+A", K::Plain, false),
        sep("UntitledMenu4", "UntitledMenu6"),
        e("UntitledMenu4", "EditFind", "Find...", "Ctrl+F", K::Plain, false),
        e("UntitledMenu4", "EditFindAgain", "Find Again", "Ctrl+G", K::Plain, false),
        sep("UntitledMenu4", "UntitledMenu5"),
        e("UntitledMenu4", "EditPreferences", "Preferences...", "Ctrl+,", K::Preferences, false),

        e("", "UntitledMenu0", "Special", "", K::Title, false),
        e("UntitledMenu0", "ZolvarGetIPAddress", "Get IP Address", "Ctrl+I", K::Plain, false),
        sep("UntitledMenu0", "UntitledMenu3"),
        e("UntitledMenu0", "ZolvarRestoreAdFilters", "Restore Ad Filters", "", K::Plain, false),
        e("UntitledMenu0", "ZolvarRemoveAdFilters", "Remove Ad Filters", "", K::Plain, false),
        sep("UntitledMenu0", "UntitledMenu2"),
        e("UntitledMenu0", "ZolvarRestoreContentFilters", "Restore Content Filters", "", K::Plain, false),
        e("UntitledMenu0", "ZolvarRemoveContentFilters", "Remove Content Filters", "", K::Plain, false),
        sep("UntitledMenu0", "UntitledMenu1"),
        e("UntitledMenu0", "SpecialUnblockSocialMedia", "Unblock Social Media", "", K::Plain, false),
        e("UntitledMenu0", "SpecialBlockSocialMedia", "Block Social Media", "", K::Plain, false),
        sep("UntitledMenu0", "UntitledSeparator1"),
        e("UntitledMenu0", "SpecialUnblockPennyAuctionSites", "Unblock Penny Auction Sites", "", K::Plain, false),
        e("UntitledMenu0", "SpecialBlockPennyAuctionSites", "Block Penny Auction Sites", "", K::Plain, false),
        sep("UntitledMenu0", "UntitledSeparator2"),
        e("UntitledMenu0", "SpecialMapSoftwareUpdate", "Unblock Software Update", "", K::Plain, false),
        e("UntitledMenu0", "SpecialBlockSoftwareUpdate", "Block Software Update", "", K::Plain, false),
        sep("UntitledMenu0", "UntitledSeparator"),
        e("UntitledMenu0", "SpecialMapiTunesPurchasing", "Unblock iTunes Store", "", K::Plain, false),
        e("UntitledMenu0", "SpecialBlockiTunesPurchasing", "Block iTunes Store", "", K::Plain, false),
        sep("UntitledMenu0", "UntitledSeparator0"),
        e("UntitledMenu0", "SpecialUnblockGoogle", "Unblock Google", "", K::Plain, false),
        e("UntitledMenu0", "SpecialBlockGoogle", "Block Google", "", K::Plain, false),
        sep("UntitledMenu0", "UntitledSeparator4"),
        e("UntitledMenu0", "SpecialInstallSafariAdblockingStylesheet", "Install Safari Adblocking Stylesheet", "",
          K::Plain, false),
        sep("UntitledMenu0", "UntitledSeparator3"),
        e("UntitledMenu0", "SpecialRestartLookupDaemon", "Restart Lookup Daemon", "", K::Plain, true),
        e("UntitledMenu0", "About", "About Zolvar...", "", K::AppMenu, false),
        e("UntitledMenu0", "SpecialFollowusonTwitter", "Follow us on Twitter...", "", K::AppMenu, false),
        e("UntitledMenu0", "Visit", "Visit Our Website...", "", K::AppMenu, false),

        e("", "HelpMenu", "Help", "", K::Title, false),
        e("HelpMenu", "HelpZolvarUsersManual", "Zolvar Users Manual", "", K::Plain, true),
    };
    return t;
}

Menu::Menu() {
    theMenu = this;
    // This desktop has no application menu: its entries follow the Help menu's own.
    std::vector<const Entry*> appMenu;
    for (const Entry& entry : table()) {
        if (entry.kind == Kind::Title) {
            addMenu(entry.name, entry.caption);
        } else if (entry.kind == Kind::AppMenu) {
            appMenu.push_back(&entry);
        } else {
            addItem(menusByName_.value(entry.parent), entry);
        }
    }
    for (const Entry* entry : appMenu) addItem(menusByName_.value(QStringLiteral("HelpMenu")), *entry);
    if (qApp) qApp->installEventFilter(this);
    updateEnabled();
}

Menu::~Menu() {
    if (theMenu == this) theMenu = nullptr;
}

Menu* Menu::instance() { return theMenu; }

QMenu* Menu::addMenu(const QString& name, const QString& title) {
    // Each title opens from the keyboard with Alt and its first letter (File, Edit, Special
    // and Help all differ there), as menus do on this desktop; the caption reads the same.
    auto menu = std::make_unique<QMenu>(QLatin1Char('&') + title);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    connect(menu.get(), &QMenu::aboutToShow, this, [this] { Guard::guarded([this] { updateEnabled(); }); });
    menusByName_.insert(name, menu.get());
    items_.insert(name, menu->menuAction());
    menus_.push_back(std::move(menu));
    return menus_.back().get();
}

QAction* Menu::addItem(QMenu* menu, const Entry& entry) {
    QAction* a = nullptr;
    if (entry.kind == Kind::Separator) {
        a = menu->addSeparator();
    } else if (entry.kind == Kind::Submenu) {
        QMenu* sub = menu->addMenu(entry.caption);
        sub->setObjectName(entry.name);
        connect(sub, &QMenu::aboutToShow, this, [this] { Guard::guarded([this] { updateEnabled(); }); });
        menusByName_.insert(entry.name, sub);
        a = sub->menuAction();
    } else {
        a = menu->addAction(entry.caption);
        const QString name = entry.name;
        connect(a, &QAction::triggered, this, [this, name] { Guard::guarded([&] { dispatch(name); }); });
    }
    a->setObjectName(entry.name);
    if (!entry.shortcut.isEmpty()) a->setShortcut(QKeySequence(entry.shortcut));
    a->setShortcutContext(Qt::ApplicationShortcut);
    switch (entry.kind) {
    case Kind::Quit: a->setMenuRole(QAction::QuitRole); break;
    case Kind::Preferences: a->setMenuRole(QAction::PreferencesRole); break;
    case Kind::AppMenu:
        a->setMenuRole(entry.name == QLatin1String("About") ? QAction::AboutRole : QAction::ApplicationSpecificRole);
        break;
    default: a->setMenuRole(QAction::NoRole); break;
    }
    items_.insert(entry.name, a);
    // The application-menu entries sit in Help on this desktop, always available there as
    // in the Mac's application menu: they enable themselves while their handler is bound.
    autoEnable_.insert(entry.name, entry.autoEnable || entry.kind == Kind::AppMenu);
    return a;
}

QAction* Menu::item(const QString& name) const { return items_.value(name, nullptr); }

void Menu::enable(const QString& name, bool enabled) {
    if (QAction* a = item(name)) a->setEnabled(enabled);
}

void Menu::bindApp(const QString& name, const Handler& handler) {
    appHandlers_.insert(name, handler);
    updateEnabled();
}

void Menu::bindWindow(QWidget* window, const QString& name, Handler handler) {
    windowHandlers_.push_back({window, name, std::move(handler)});
    updateEnabled();
}

void Menu::bindEnabler(QWidget* window, Enabler enabler) { enablers_.push_back({window, std::move(enabler)}); }

const QWidget* Menu::frontWindow() const {
    if (const QWidget* active = QApplication::activeWindow()) return active;
    // No window is active (a dialog has just closed, or no window manager hands the focus
    // back): the visible window that shows these menus is in front.
    for (const WindowEnabler& w : enablers_)
        if (w.window && w.window->isVisible()) return w.window;
    return nullptr;
}

Menu::Handler Menu::handlerFor(const QString& name) const {
    const QWidget* active = frontWindow();
    for (const WindowHandler& w : windowHandlers_)
        if (w.window && w.window == active && w.name == name) return w.handler;
    return appHandlers_.value(name);
}

bool Menu::bound(const QString& name) const {
    if (appHandlers_.contains(name)) return true;
    for (const WindowHandler& w : windowHandlers_)
        if (w.window && w.name == name) return true;
    return false;
}

bool Menu::isStandardEdit(const QString& name) {
    for (const char* s : kStandardEdit)
        if (name == QLatin1String(s)) return true;
    return false;
}

bool Menu::dispatch(const QString& name) {
    if (isStandardEdit(name)) return standardEdit(name);
    const Handler h = handlerFor(name);
    if (!h) return false;
    h();
    return true;
}

bool Menu::standardEdit(const QString& name) {
    QLineEdit* field = focusedField();
    if (!field) return false;
    if (name == QLatin1String("EditUndo"))
        field->undo();
    else if (name == QLatin1String("EditCut"))
        field->cut();
    else if (name == QLatin1String("EditCopy"))
        field->copy();
    else if (name == QLatin1String("EditPaste"))
        field->paste();
    else if (name == QLatin1String("EditClear"))
        field->del();
    return true;
}

void Menu::installInto(QMenuBar* bar) const {
    for (const auto& m : menus_) bar->addMenu(m.get());
}

void Menu::updateStandardEdit() {
    const QLineEdit* field = focusedField();
    const bool editable = field && !field->isReadOnly();
    const bool selected = field && field->hasSelectedText();
    enable(QStringLiteral("EditUndo"), editable && field->isUndoAvailable());
    enable(QStringLiteral("EditCut"), editable && selected && field->echoMode() == QLineEdit::Normal);
    enable(QStringLiteral("EditCopy"), selected && field->echoMode() == QLineEdit::Normal);
    enable(QStringLiteral("EditPaste"), editable);
    enable(QStringLiteral("EditClear"), editable && selected);
}

void Menu::updateEnabled() {
    for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
        if (!autoEnable_.contains(it.key())) continue;  // menu titles stay enabled
        it.value()->setEnabled(autoEnable_.value(it.key()) && bound(it.key()));
    }
    updateStandardEdit();
    const QWidget* active = frontWindow();
    for (const WindowEnabler& w : enablers_)
        if (w.window && w.window == active) w.enabler(*this);
}

bool Menu::eventFilter(QObject* watched, QEvent* event) {
    // A key press is first offered as a shortcut override: bring the entries up to date
    // before the shortcut map looks at which of them are enabled.
    if (event->type() == QEvent::ShortcutOverride) Guard::guarded([this] { updateEnabled(); });
    return QObject::eventFilter(watched, event);
}
