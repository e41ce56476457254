#include "authorize/AppAuthorize.h"

#include <QFileInfo>
#include <unistd.h>

#include "platform/Profile.h"
#include "platform/Shell.h"

namespace AppAuthorize {

bool ValidatePassword(const QString& password) {
    const auto& tools = platform::profile().tools;
    if (geteuid() == 0 || !QFileInfo(tools.sudo).isExecutable()) return false;
    // Forget every cached credential first, and ignore any for the check itself, so
    // that the password is really asked for.
    platform::runShell(tools.sudo, {QStringLiteral("-K")});
    QByteArray input = password.toUtf8() + '\n';
    const auto r =
        platform::runShell(tools.sudo,
                           {QStringLiteral("-S"), QStringLiteral("-k"), QStringLiteral("-p"),
                            QStringLiteral("Password:"), QStringLiteral("--"), tools.id, QStringLiteral("-u")},
                           input);
    input.fill('\0');
    return r.exitCode == 0;
}

void AuthorizeRefresh() {}

void AuthorizeCleanup() {}

}  // namespace AppAuthorize
