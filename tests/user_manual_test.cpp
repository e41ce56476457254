// The user manual: the build makes the PDF, Help opens it through the desktop's opener,
// and a missing manual or an opener that fails gives the message.

#include <gtest/gtest.h>

#include <QFile>
#include <QUrl>

#include "hostsfile/UserManual.h"
#include "support/FakeDesktop.h"
#include "support/TestProfile.h"

namespace {

class FailingOpener : public FakeDesktop {
public:
    bool openUrl(const QUrl& url) override {
        opened << url;
        return false;
    }
};

class UserManualTest : public ::testing::Test {
protected:
    void TearDown() override { platform::setDesktop(nullptr); }
    TestProfile profile;  // the build's own resources folder
};

TEST_F(UserManualTest, TheBuildMakesAPdfManual) {
    QFile pdf(platform::partsFile(UserManual::kFileName));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << pdf.fileName().toStdString();
    const QByteArray bytes = pdf.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    EXPECT_GT(bytes.size(), 10000);
    EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
}

TEST_F(UserManualTest, HelpOpensTheManual) {
    auto ui = std::make_shared<FakeDesktop>();
    platform::setDesktop(ui);
    EXPECT_FALSE(UserManual::HelpZolvarUsersManual_Action());
    EXPECT_EQ(ui->opened, QList<QUrl>{QUrl::fromLocalFile(platform::partsFile(UserManual::kFileName))});
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(UserManualTest, AMissingManualOrAFailedOpenerGivesTheMessage) {
    auto ui = std::make_shared<FailingOpener>();
    platform::setDesktop(ui);
    UserManual::HelpZolvarUsersManual_Action();
    EXPECT_EQ(ui->messages, QStringList{"Zolvar Users Manual is not available."});

    auto ui2 = std::make_shared<FakeDesktop>();
    platform::setDesktop(ui2);
    profile.profile().resourcesFolder = profile.folder() + "/no-bundle";
    profile.apply();
    UserManual::HelpZolvarUsersManual_Action();
    EXPECT_TRUE(ui2->opened.isEmpty());
    EXPECT_EQ(ui2->messages, QStringList{"Zolvar Users Manual is not available."});
}

}  // namespace
