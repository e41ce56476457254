#pragma once
// The program's menus, reached by entry name. The application binds handlers to entry
// names, and so can each window; choosing an entry runs the active window's handler for
// it, else the application's. Each window that shows a menu bar installs these menus in
// its own bar.
//
// Enabling: before a menu opens and before a shortcut is acted on, every entry that
// enables itself is enabled while a handler is bound for it; every other entry is
// disabled and then the active window's enabling step switches on what it offers. The
// standard editing entries (Undo, Cut, Copy, Paste, Clear) follow the focused text field
// and act on it.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QWidget;

class Menu : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool()>;
    using Enabler = std::function<void(Menu&)>;

    // How the desktop treats an entry: a plain entry stays where it is declared; the
    // application-menu entries go where the desktop keeps them (the Help menu here);
    // the quit and preferences entries get the desktop's roles.
    enum class Kind { Title, Plain, Submenu, Separator, AppMenu, Quit, Preferences };
    struct Entry {
        QString parent;  // name of the title or submenu it belongs to; empty for titles
        QString name;
        QString caption;
        QString shortcut;  // "Ctrl+S" (Command on the Mac), or empty
        Kind kind;
        bool autoEnable;
    };
    // The whole bar, in declaration order.
    static const std::vector<Entry>& table();

    Menu();
    ~Menu() override;
    // The menu bar of the run, or null before start-up made it.
    static Menu* instance();

    // The entry of that name (separators and titles included), or null.
    QAction* item(const QString& name) const;
    // Sets an entry's enabled state, when there is such an entry.
    void enable(const QString& name, bool enabled);
    void bindApp(const QString& name, const Handler& handler);
    void bindWindow(QWidget* window, const QString& name, Handler handler);
    // The window's enabling step, run while it is the active window.
    void bindEnabler(QWidget* window, Enabler enabler);
    // Runs the handler the active window, else the application, binds for that entry
    // (or the standard editing on the focused field). Returns false when none is bound.
    bool dispatch(const QString& name);
    // Shows these menus in a window's own menu bar.
    void installInto(QMenuBar* bar) const;
    // The enabling step described above.
    void updateEnabled();
    void updateAutoEnabled() { updateEnabled(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMenu* addMenu(const QString& name, const QString& title);
    QAction* addItem(QMenu* menu, const Entry& entry);
    // The active window, else the visible window whose enabling step is bound.
    const QWidget* frontWindow() const;
    Handler handlerFor(const QString& name) const;
    bool bound(const QString& name) const;
    static bool isStandardEdit(const QString& name);
    void updateStandardEdit();
    bool standardEdit(const QString& name);

    std::vector<std::unique_ptr<QMenu>> menus_;
    QHash<QString, QMenu*> menusByName_;
    QHash<QString, QAction*> items_;
    QHash<QString, bool> autoEnable_;
    QHash<QString, Handler> appHandlers_;
    struct WindowHandler {
        QPointer<QWidget> window;
        QString name;
        Handler handler;
    };
    std::vector<WindowHandler> windowHandlers_;
    struct WindowEnabler {
        QPointer<QWidget> window;
        Enabler enabler;
    };
    std::vector<WindowEnabler> enablers_;
};
