#pragma once
// The lookup window's HTTP control `dnssocket` and its two handlers: an error puts "Error"
// in the main window's IP Address field, a finished answer puts the address it names
// there; both then close the window. The window never starts a request on the control:
// it looks addresses up with the host command.
//
// Attaching it to a window is one line in the window's constructor:
//     dnssocketControl = new LookupSocketControl(this);
// and the window reaches the control as dnssocketControl->dnssocket.

#include <QObject>

#include "windows/http/myhttpSocket.h"

class QWidget;

class LookupSocketControl : public QObject {
    Q_OBJECT
public:
    // The window is the one that closes; it also owns this object.
    explicit LookupSocketControl(QWidget* window);

    // Left as made: the class's set-up is not run and no request goes out.
    myhttpSocket* dnssocket = nullptr;

    void dnssocket_Error(myhttpSocket& socket, qint64 code, const QString& message);
    void dnssocket_DLFinished(myhttpSocket& socket, const QByteArray& body, const QString& file, const QImage& picture,
                              const QString& contentType);

private:
    QWidget* window_;
};
