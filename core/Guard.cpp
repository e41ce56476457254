#include "core/Guard.h"

#include "platform/Failure.h"
#include "platform/Desktop.h"

namespace Guard {

void report(const std::exception& failure) {
    platform::desktop().message(QStringLiteral("An error has occurred.\n\n") + QString::fromStdString(failure.what()));
}

void reportUnknown() { platform::desktop().message(QStringLiteral("An error has occurred.")); }

}  // namespace Guard

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    Guard::guarded([&] { result = QApplication::notify(receiver, event); });
    return result;
}
