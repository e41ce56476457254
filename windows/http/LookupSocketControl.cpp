#include "windows/http/LookupSocketControl.h"

#include <QLineEdit>
#include <QWidget>

#include "console/Console.h"

namespace {

void setAddressField(const QString& text) {
    if (Console* console = Console::existing(); console && console->addressfield) console->addressfield->setText(text);
}

}  // namespace

LookupSocketControl::LookupSocketControl(QWidget* window)
    : QObject(window), dnssocket(new myhttpSocket(this)), window_(window) {
    dnssocket->Error = [this](myhttpSocket& s, qint64 code, const QString& message) {
        dnssocket_Error(s, code, message);
    };
    dnssocket->DLFinished = [this](myhttpSocket& s, const QByteArray& body, const QString& file, const QImage& picture,
                                   const QString& type) { dnssocket_DLFinished(s, body, file, picture, type); };
}

void LookupSocketControl::dnssocket_Error(myhttpSocket&, qint64, const QString&) {
    setAddressField(QStringLiteral("Error"));
    window_->close();
}

void LookupSocketControl::dnssocket_DLFinished(myhttpSocket&, const QByteArray& body, const QString&, const QImage&,
                                               const QString&) {
    if (const std::optional<QString> address = http::lookupAddressFrom(QString::fromUtf8(body)))
        setAddressField(*address);
    window_->close();
}
