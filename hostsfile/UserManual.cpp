#include "hostsfile/UserManual.h"

#include <QFileInfo>
#include <QUrl>

#include "platform/Profile.h"
#include "platform/Ui.h"

namespace UserManual {

bool HelpZolvarUsersManual_Action() {
    bool opened = false;
    try {
        const QString manual = platform::partsFile(kFileName);
        opened = QFileInfo(manual).isFile() && platform::ui().openUrl(QUrl::fromLocalFile(manual));
    } catch (...) {
        opened = false;
    }
    if (!opened) platform::ui().message(kNotAvailable);
    return false;
}

}  // namespace UserManual
