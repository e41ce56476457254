#include "platform/Power.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QString>

namespace platform {
namespace {

class LogindPower final : public Power {
public:
    void restart() override { call(QStringLiteral("Reboot")); }
    void shutDown() override { call(QStringLiteral("PowerOff")); }

private:
    static void call(const QString& method) {
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"),
                                                        QStringLiteral("/org/freedesktop/login1"),
                                                        QStringLiteral("org.freedesktop.login1.Manager"), method);
        // interactive = true: the policy agent may ask the user for authorisation.
        m << true;
        m.setInteractiveAuthorizationAllowed(true);
        // Sent without waiting: the answer (or the machine going down) comes later, and a
        // refusal changes nothing in the program.
        QDBusConnection::systemBus().asyncCall(m);
    }
};

}  // namespace

std::shared_ptr<Power> newLogindPower() { return std::make_shared<LogindPower>(); }

}  // namespace platform
