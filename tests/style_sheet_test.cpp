// The style sheet command: the commands per system version through a recording runner,
// the container branch with real files in a temporary home folder and its restart prompt,
// a missing sheet, and the answer of a system without the browser.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPushButton>

#include "hostsfile/SafariStyleSheet.h"
#include "support/FakeDesktop.h"
#include "support/TestProfile.h"
#include "support/TestFiles.h"
#include "windows/WindowRestart.h"

namespace {

class StyleSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setDesktop(ui);
        SafariStyleSheet::setCommandRunner(
            [this](const QString& program, const QStringList& args) { commands << QStringList{program} + args; });
        ui->answerModal = [this](QDialog& shown) {
            auto* w = qobject_cast<WindowRestart*>(&shown);
            ASSERT_NE(w, nullptr);
            ++prompts;
            w->PushButtonCancel->click();
        };
        // A bundle whose path holds a blank, with the sheet in its "Parts" folder.
        profile.profile().resourcesFolder = profile.folder() + "/My Bundle/Resources";
        sheet = profile.profile().resourcesFolder + "/Parts/ad_blocking.css";
        writeFile(sheet, "img { display: none; }\n");
        profile.profile().styleSheetBrowser = "Safari";
        profile.profile().tools.defaults = "/usr/bin/defaults";
        profile.profile().tools.killall = "/usr/bin/killall";
        home = profile.profile().homeFolder;
        container = home + "/Library/Containers/com.apple.Safari/Data/Library/Preferences";
        profile.apply();
    }
    void TearDown() override {
        SafariStyleSheet::setCommandRunner({});
        platform::setDesktop(nullptr);
    }
    void setMinor(qint64 minor) {
        profile.version->minorAnswer = minor;
        profile.apply();
    }

    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    QList<QStringList> commands;
    int prompts = 0;
    QString sheet, home, container;
};

TEST_F(StyleSheetTest, BeforeTheContainerTheDomainIsWrittenAndNoPromptFollows) {
    for (const qint64 minor : {9, 13}) {
        SCOPED_TRACE(minor);
        commands.clear();
        setMinor(minor);
        EXPECT_FALSE(SafariStyleSheet::SpecialInstallSafariAdblockingStylesheet_Action());
        const QList<QStringList> expected{
            {"/usr/bin/killall", "Safari"},
            {"/usr/bin/defaults", "write", "com.apple.Safari", "WebKitUserStyleSheetLocationPreferenceKey", "-string",
             sheet},
            {"/usr/bin/defaults", "write", "com.apple.Safari", "UserStyleSheetLocationURLString", "-string", sheet},
            {"/usr/bin/defaults", "write", "com.apple.Safari", "WebKitUserStyleSheetEnabledPreferenceKey", "-int", "1"},
            {"/usr/bin/defaults", "write", "com.apple.Safari", "UserStyleSheetEnabled", "-int", "1"},
        };
        EXPECT_EQ(commands, expected);
    }
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(StyleSheetTest, FromTheContainerOnTheFileIsMovedOutWrittenMovedBackAndThePromptShows) {
    setMinor(14);
    writeFile(container + "/com.apple.Safari.plist", "plist");
    // Where the file is while each command runs.
    QStringList whereDuring;
    SafariStyleSheet::setCommandRunner([&](const QString& program, const QStringList& args) {
        commands << QStringList{program} + args;
        whereDuring << (QFile::exists(home + "/com.apple.Safari.plist") ? "home" : "container");
    });
    EXPECT_FALSE(SafariStyleSheet::SpecialInstallSafariAdblockingStylesheet_Action());
    const QString moved = home + "/com.apple.Safari.plist";
    const QList<QStringList> expected{
        {"/usr/bin/killall", "Safari"},
        {"/usr/bin/defaults", "write", moved, "UserStyleSheetLocationURLString", "-string", sheet},
        {"/usr/bin/defaults", "write", moved, "UserStyleSheetEnabled", "-bool", "YES"},
    };
    EXPECT_EQ(commands, expected);
    EXPECT_EQ(whereDuring, (QStringList{"container", "home", "home"}));
    EXPECT_EQ(readFile(container + "/com.apple.Safari.plist"), "plist");
    EXPECT_FALSE(QFile::exists(moved));
    EXPECT_EQ(prompts, 1);
}

TEST_F(StyleSheetTest, AContainerFileThatCannotBeMovedEndsQuietlyWithoutThePrompt) {
    setMinor(14);
    EXPECT_FALSE(SafariStyleSheet::SpecialInstallSafariAdblockingStylesheet_Action());
    EXPECT_EQ(commands, (QList<QStringList>{{"/usr/bin/killall", "Safari"}}));
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(StyleSheetTest, WithoutTheSheetNothingRuns) {
    QFile::remove(sheet);
    for (const qint64 minor : {13, 14}) {
        setMinor(minor);
        SafariStyleSheet::SpecialInstallSafariAdblockingStylesheet_Action();
    }
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(ui->messages.isEmpty());
}

TEST_F(StyleSheetTest, ASystemWithoutTheBrowserSaysSoAndChangesNothing) {
    const platform::Profile linux = platform::linuxProfile();
    EXPECT_TRUE(linux.styleSheetBrowser.isEmpty());
    profile.profile().styleSheetBrowser = linux.styleSheetBrowser;
    profile.apply();
    EXPECT_FALSE(SafariStyleSheet::SpecialInstallSafariAdblockingStylesheet_Action());
    EXPECT_EQ(ui->messages, QStringList{SafariStyleSheet::kNotPresent});
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_EQ(prompts, 0);
}

}  // namespace
