#pragma once
// Everything the program asks of the desktop, in one place a test can stand in for: message
// boxes and every other modal run, the beep, opening a URL or a file, the save dialog, the
// dark theme and the keyboard state. Tests install their own, so that nothing blocks on a
// modal window and beeps can be counted.

#include <QString>
#include <QUrl>
#include <memory>

class QDialog;
class QMessageBox;

namespace platform {

class Desktop {
public:
    virtual ~Desktop() = default;
    // A modal message box with an OK button.
    virtual void message(const QString& text);
    virtual void beep();
    virtual bool openUrl(const QUrl& url);
    // The save dialog: returns the chosen path, or the empty text when cancelled.
    virtual QString saveFile(const QString& defaultName, const QString& filter);
    // Whether the Control key (the Mac's Command key) is held down now.
    virtual bool commandKeyDown();
    // Whether the key of that Qt key code is held down now (as far as the desktop tells).
    virtual bool keyDown(int qtKey);
    // Runs a dialog modally and returns its result code. Every modal run of the program goes
    // through here, so that a test can answer the dialog in place of a person.
    virtual int runModal(QDialog& dialog);
    // Whether the desktop shows a dark theme. Qt 6.4 cannot ask the desktop for its colour
    // scheme; the theme's window colour tells.
    virtual bool darkTheme();
};

// The least width of a message box: room for its title beside the title bar's buttons.
int messageBoxMinimumWidth(const QMessageBox& box);

Desktop& desktop();
void setDesktop(std::shared_ptr<Desktop> desktop);

}  // namespace platform
