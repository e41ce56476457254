#pragma once
// The program's one confirmation dialog. Ask() shows it modally and answers with the word
// of the pressed button: "OK", "Cancel" or "Other", whatever the captions say. A dialog
// closed without a button answers "Cancel", so closing it never confirms anything.

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QPushButton;
class QWidget;

class AskDialog : public QDialog {
    Q_OBJECT
public:
    // Empty texts keep the dialog's defaults; the third button shows only with a caption.
    // keys gives OK the Return key and Cancel the Escape key; beep sounds once first.
    static QString Ask(const QString& icon, const QString& title, const QString& message, const QString& okCaption,
                       const QString& cancelCaption, const QString& otherCaption, bool keys, bool beep);

    // The same question with its parts named, for callers that set only a few of them.
    struct Question {
        QString icon;
        QString title;
        QString message;
        QString okCaption;
        QString cancelCaption;
        QString otherCaption;
        bool keys = true;
        bool beep = false;
    };
    static QString Ask(const Question& q);

    QString MyIcon;
    QString ButtonPushed;

    QLabel* TitleText = nullptr;
    QLabel* QueryText = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* OtherButton = nullptr;
    QWidget* Canvas1 = nullptr;

    void OKButton_Action();
    void CancelButton_Action();
    void OtherButton_Action();
    void Event_Activate();
    // Whether Return and Escape answer the dialog.
    bool keysActive() const { return keys_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    explicit AskDialog(QWidget* parent = nullptr);
    void setKeys(bool keys);
    bool keys_ = true;
};
