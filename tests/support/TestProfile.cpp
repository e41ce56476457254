#include "support/TestProfile.h"

#include <QDir>
#include <stdexcept>

#include "core/LibraryModule.h"

qint64 FakeVersion::answer(qint64 v) {
    ++calls;
    if (fail) throw std::runtime_error("no answer");
    return v;
}

TestProfile::TestProfile() {
    profile_ = platform::linuxProfile();
    profile_.preferencesFolder = dir_.filePath(QStringLiteral("Preferences"));
    profile_.hostsFile = dir_.filePath(QStringLiteral("hosts"));
    profile_.version = version;
    profile_.clock = clock;
    // No test ever restarts this machine or sends a query beyond the loopback interface.
    profile_.power = power;
    profile_.resolvers = {QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")};
    profile_.resolverPort = 9;
    profile_.homeFolder = dir_.filePath(QStringLiteral("home"));
    // The temporary folders count as local wherever they are, so that the store file's times
    // settle its stamp as the tests of those times expect; a test says otherwise.
    profile_.localFileSystem = [](const QString&) { return true; };
    apply();
}

TestProfile::~TestProfile() {
    platform::setProfile(platform::linuxProfile());
    LibraryModule::ResetSystemVersionCache();
}

QString TestProfile::prefsPath(const QString& name) const { return QDir(profile_.preferencesFolder).filePath(name); }

void TestProfile::apply() {
    platform::setProfile(profile_);
    LibraryModule::ResetSystemVersionCache();
}
