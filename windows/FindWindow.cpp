#include "windows/FindWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>

#include "console/Console.h"
#include "core/App.h"
#include "core/Guard.h"
#include "core/MenuBar.h"
#include "platform/Desktop.h"

namespace {

QPointer<FindWindow>& current() {
    static QPointer<FindWindow> w;
    return w;
}

const QString kSelectAll = QStringLiteral("EditSelectAll");

// The list where a new search starts: the one of the main window's shown tab.
void resetSearchPosition() {
    if (Console* c = Console::existing()) {
        c->findlistboxpointer = c->TabPanel1->currentIndex();
        c->findlistindexpointer = 0;
    }
}

}  // namespace

FindWindow::FindWindow() {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint);
    setWindowTitle(QStringLiteral("Find"));
    resize(301, 95);
    setMinimumSize(64, 64);

    findfield = new QLineEdit(this);
    findfield->setGeometry(20, 20, 261, 22);
    QFont f = findfield->font();
    f.setPointSize(12);
    findfield->setFont(f);
    findfield->setToolTip(QStringLiteral("Enter a search term in this field."));
    FindButton = new QPushButton(QStringLiteral("Find"), this);
    FindButton->setGeometry(105, 55, 90, 24);
    FindButton->setToolTip(QStringLiteral("Click this button to find the specified item."));
    FindButton->setDefault(true);
    setTabOrder(findfield, FindButton);

    connect(FindButton, &QPushButton::clicked, this, [this] { Guard::guarded([this] { FindButton_Action(); }); });
    if (Menu* menu = Menu::instance()) {
        menu->bindWindow(this, kSelectAll, [this] { return EditSelectAll_Action(); });
        menu->bindEnabler(this, [this](Menu&) { Event_EnableMenuItems(); });
    }
}

FindWindow& FindWindow::instance() {
    if (!current()) {
        current() = new FindWindow;
        current()->Event_Open();
        current()->show();
    }
    return *current();
}

FindWindow* FindWindow::existing() { return current(); }

void FindWindow::Show() {
    FindWindow& w = instance();
    w.show();
    w.raise();
    w.activateWindow();
}

void FindWindow::Event_Open() {
    if (Console* c = Console::existing()) c->FindWindowFlag = true;
    resetSearchPosition();
    const App* app = App::instance();
    setcolor(app && app->pref ? app->pref->GetPrefNumber(QStringLiteral("consolecolor"), 0) : 0);
}

void FindWindow::FindButton_Action() {
    findfield->setText(Console::parsehost(findfield->text()));
    resetSearchPosition();
    hide();
    Console* c = Console::existing();
    if (!c || !c->FindHost(findfield->text(), c->findlistboxpointer, c->findlistindexpointer))
        platform::desktop().beep();
}

void FindWindow::Event_Close() {
    if (Console* c = Console::existing()) c->FindWindowFlag = false;
    resetSearchPosition();
}

void FindWindow::Event_EnableMenuItems() {
    if (Menu* menu = Menu::instance()) menu->enable(kSelectAll, !findfield->text().isEmpty());
}

bool FindWindow::EditSelectAll_Action() {
    findfield->setSelection(0, static_cast<int>(findfield->text().size()));
    return false;
}

void FindWindow::Event_Activate() { App::setDarkMode(this); }

void FindWindow::setcolor(qint64 color) { Console::applyPalette(this, color); }

void FindWindow::closeEvent(QCloseEvent* event) {
    event->accept();
    Guard::guarded([this] { Event_Close(); });
    // Gone now: the next Find makes a new window with an empty field.
    if (current() == this) current() = nullptr;
}

void FindWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) Guard::guarded([this] { Event_Activate(); });
}

void FindWindow::keyPressEvent(QKeyEvent* event) {
    // Return presses the default button, as in a dialog.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        FindButton->click();
        return;
    }
    QWidget::keyPressEvent(event);
}
