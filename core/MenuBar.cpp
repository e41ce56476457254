#include "core/MenuBar.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>

#include "core/Guard.h"

namespace {
Menu* theMenu = nullptr;
}

Menu::Menu() {
    theMenu = this;
    // Only the entries in use so far; the menus keep their names as titles' keys.
    QMenu* file = addMenu(QStringLiteral("UntitledMenu8"), QStringLiteral("File"));
    addItem(file, QStringLiteral("FileQuit"), QStringLiteral("Quit"), QStringLiteral("Ctrl+Q"), true)
        ->setMenuRole(QAction::QuitRole);

    QMenu* special = addMenu(QStringLiteral("UntitledMenu0"), QStringLiteral("Special"));
    addItem(special, QStringLiteral("SpecialRestartLookupDaemon"), QStringLiteral("Restart Lookup Daemon"), QString(),
            true);

    // This desktop has no application menu: the entries it would hold go to Help, and,
    // being always available there, enable themselves while their handler is bound.
    QMenu* help = addMenu(QStringLiteral("HelpMenu"), QStringLiteral("Help"));
    addItem(help, QStringLiteral("About"), QStringLiteral("About Zolvar..."), QString(), true)
        ->setMenuRole(QAction::AboutRole);
    addItem(help, QStringLiteral("SpecialFollowusonTwitter"), QStringLiteral("Follow us on Twitter..."), QString(),
            true);
    addItem(help, QStringLiteral("Visit"), QStringLiteral("Visit Our Website..."), QString(), true);
    updateAutoEnabled();
}

Menu::~Menu() {
    if (theMenu == this) theMenu = nullptr;
}

Menu* Menu::instance() { return theMenu; }

QMenu* Menu::addMenu(const QString& name, const QString& title) {
    auto menu = std::make_unique<QMenu>(title);
    menu->setObjectName(name);
    connect(menu.get(), &QMenu::aboutToShow, this, [this] { updateAutoEnabled(); });
    menus_.push_back(std::move(menu));
    return menus_.back().get();
}

QAction* Menu::addItem(QMenu* menu, const QString& name, const QString& caption, const QString& shortcut,
                       bool autoEnable) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    if (!shortcut.isEmpty()) a->setShortcut(QKeySequence(shortcut));
    a->setShortcutContext(Qt::ApplicationShortcut);
    items_.insert(name, a);
    autoEnable_.insert(name, autoEnable);
    connect(a, &QAction::triggered, this, [this, name] { Guard::guarded([&] { dispatch(name); }); });
    return a;
}

QAction* Menu::item(const QString& name) const { return items_.value(name, nullptr); }

void Menu::bindApp(const QString& name, Handler handler) {
    appHandlers_.insert(name, std::move(handler));
    updateAutoEnabled();
}

void Menu::bindWindow(QWidget* window, const QString& name, Handler handler) {
    windowHandlers_.push_back({window, name, std::move(handler)});
    updateAutoEnabled();
}

Menu::Handler Menu::handlerFor(const QString& name) const {
    const QWidget* active = QApplication::activeWindow();
    for (const WindowHandler& w : windowHandlers_)
        if (w.window && w.window == active && w.name == name) return w.handler;
    return appHandlers_.value(name);
}

bool Menu::dispatch(const QString& name) {
    const Handler h = handlerFor(name);
    if (!h) return false;
    h();
    return true;
}

void Menu::installInto(QMenuBar* bar) const {
    for (const auto& m : menus_) bar->addMenu(m.get());
}

void Menu::updateAutoEnabled() {
    for (auto it = items_.cbegin(); it != items_.cend(); ++it) {
        if (!autoEnable_.value(it.key())) continue;
        bool bound = appHandlers_.contains(it.key());
        for (const WindowHandler& w : windowHandlers_) bound = bound || (w.window && w.name == it.key());
        it.value()->setEnabled(bound);
    }
}
