#pragma once
// The preferences dialog: the address written for blocked hosts, the default time to live
// of new mappings, a hidden warning time, and a check box that resets the whole store to a
// fresh installation's. OK applies and writes; Cancel writes the store unchanged; the close
// box changes nothing.

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

class PrefsWindow : public QDialog {
    Q_OBJECT
public:
    // The dialog, made (filled from the application's settings, and shown) on first
    // reference; after it closed the next reference makes a new one.
    static PrefsWindow& instance();
    // The dialog, or null while none is open.
    static PrefsWindow* existing();
    // Shows it without waiting (the "pref" application event).
    static void Show();
    // Shows it and returns once it has closed (Edit > Preferences).
    static void ShowModal();

    QPushButton* PushButton1 = nullptr;  // OK
    QLabel* StaticText2 = nullptr;
    QLineEdit* filterfield = nullptr;
    QLabel* statictext3 = nullptr;
    QLineEdit* defaultttlfield = nullptr;
    QPushButton* PushButton2 = nullptr;  // Cancel
    QLineEdit* warntimefield = nullptr;
    QCheckBox* CheckBoxResetPref = nullptr;

    void filterfield_Open();
    void defaultttlfield_Open();
    void warntimefield_Open();
    // Key filters: true swallows the key. Control keys always pass.
    bool filterfield_KeyDown(const QString& key);
    bool defaultttlfield_KeyDown(const QString& key);
    bool warntimefield_KeyDown(const QString& key);
    void filterfield_LostFocus();
    void PushButton1_Action();
    void PushButton2_Action();
    void Event_Activate();
    void setcolor(qint64 color);

    // The key filter shared by the three fields.
    static bool keySwallowed(const QString& key, const QString& allowed);
    // A dotted IPv4 address (each part 0 to 255, no leading zero) and the words "Error"
    // and "Blocked" come back unchanged; every other text gives "Error".
    static QString validateIP(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    PrefsWindow();
    void CreateControls();
    // Empties the store and brings back a fresh installation's settings and lists.
    void resetPreferences();
};
