#pragma once
// The Find window: a field for a part of a host name and a Find button. Find reduces the
// text to a host name, hides the window and selects the first matching row of the main
// window's lists, starting in the list of the shown tab; Find Again in the main window goes
// on from there with the text the field keeps. One window at a time; closing it ends it.

#include <QWidget>

class QLineEdit;
class QPushButton;

class FindWindow : public QWidget {
    Q_OBJECT
public:
    // The window, made and shown on first reference.
    static FindWindow& instance();
    // The window, or null while none exists.
    static FindWindow* existing();
    // Shows it (making it when needed) in front, as a modeless window.
    static void Show();

    QLineEdit* findfield = nullptr;
    QPushButton* FindButton = nullptr;

    void Event_Open();
    void FindButton_Action();
    void Event_Close();
    // The window's menu enabling step: Edit > Select All exactly while the field holds text.
    void Event_EnableMenuItems();
    bool EditSelectAll_Action();
    void Event_Activate();
    void setcolor(qint64 color);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    FindWindow();
};
