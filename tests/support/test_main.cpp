// Every test program runs inside one application object, offscreen.
#include <gtest/gtest.h>

#include <QApplication>

#include "hostsfile/HostsFiles.h"
#include "support/RuntimeFolder.h"

namespace {
// Unit tests never reach the real su: root commands are refused unless a test puts its
// own runner in place.
class RefusingRunner final : public HostsFiles::RootRunner {
public:
    bool run(const QString&, qint64, QString& output) override {
        output = QStringLiteral("Error:  No administrator session in unit tests.");
        return false;
    }
    bool ensureSession(const QString&) override { return false; }
};
}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    const auto runtime = runtimeFolderIfMissing();
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    HostsFiles::setOverrideRunner(std::make_shared<RefusingRunner>());
    return RUN_ALL_TESTS();
}
