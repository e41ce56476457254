#pragma once
// The program's menus, reached by entry name. The application binds handlers to entry
// names, and so can each window; choosing an entry runs the active window's handler for
// it, else the application's. Each window that shows a menu bar installs these menus in
// its own bar.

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

    Menu();
    ~Menu() override;
    // The menu bar of the run, or null before start-up made it.
    static Menu* instance();

    // The entry of that name, or null.
    QAction* item(const QString& name) const;
    void bindApp(const QString& name, Handler handler);
    void bindWindow(QWidget* window, const QString& name, Handler handler);
    // Runs the handler the active window, else the application, binds for that entry.
    // Returns false when none is bound.
    bool dispatch(const QString& name);
    // Shows these menus in a window's own menu bar.
    void installInto(QMenuBar* bar) const;
    // Enables each entry whose handler can run now (entries that enable themselves).
    void updateAutoEnabled();

private:
    QMenu* addMenu(const QString& name, const QString& title);
    QAction* addItem(QMenu* menu, const QString& name, const QString& caption, const QString& shortcut,
                     bool autoEnable);
    Handler handlerFor(const QString& name) const;

    std::vector<std::unique_ptr<QMenu>> menus_;
    QHash<QString, QAction*> items_;
    QHash<QString, bool> autoEnable_;
    QHash<QString, Handler> appHandlers_;
    struct WindowHandler {
        QPointer<QWidget> window;
        QString name;
        Handler handler;
    };
    std::vector<WindowHandler> windowHandlers_;
};
