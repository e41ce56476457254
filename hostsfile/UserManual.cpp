#include "hostsfile/UserManual.h"

#include <QFileInfo>
#include <QUrl>

#include "platform/Profile.h"
#include "platform/Desktop.h"

namespace UserManual {

bool HelpZolvarUsersManual_Action() {
    bool opened = false;
    try {
        const QString manual = platform::partsFile(kFileName);
        opened = QFileInfo(manual).isFile() && platform::desktop().openUrl(QUrl::fromLocalFile(manual));
    } catch (...) {
        opened = false;
    }
    if (!opened) platform::desktop().message(kNotAvailable);
    return false;
}

}  // namespace UserManual
