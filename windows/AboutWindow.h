#pragma once
// The About window: the product's name, a line on what it does, its version and two links
// (home page and mail) under the maker's logo. A link label is underlined while the
// pointer is over it; a press in the window while one is underlined opens its link.

#include <QDialog>

class QLabel;

class AboutWindow : public QDialog {
    Q_OBJECT
public:
    // The window of the run, made (and shown) on first reference.
    static AboutWindow& instance();
    // The window, or null while none is open.
    static AboutWindow* existing();
    // Shows it without waiting (the start-up splash).
    static void Show();
    // Shows it and returns once the user has closed it.
    static void ShowModal();
    // Closes it when one is open; afterwards none is.
    static void CloseIfOpen();

    bool webflag = false;
    bool mailflag = false;

    QLabel* LogoCanvas = nullptr;
    QLabel* StaticText1 = nullptr;
    QLabel* StaticText8 = nullptr;
    QLabel* StaticText2 = nullptr;
    QLabel* webtext = nullptr;
    QLabel* StaticText5 = nullptr;
    QLabel* mailtext = nullptr;
    QLabel* StaticText9 = nullptr;

    void webtext_MouseEnter();
    void webtext_MouseExit();
    void mailtext_MouseEnter();
    void mailtext_MouseExit();
    bool Event_MouseDown(qint64 x, qint64 y);
    void Event_Deactivate();
    void Event_Activate();

    // The link a label shows, without its angle brackets.
    static QString linkOf(const QLabel* label);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    AboutWindow();
    static void underline(QLabel* label, bool on);
};
