// The confirmation dialog: its defaults, its answers whatever the captions, the third
// button, the Return and Escape keys, the beep, and closing it without a button.

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/AskDialog.h"
#include "support/FakeDesktop.h"

namespace {

class AskTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setDesktop(ui); }
    void TearDown() override { platform::setDesktop(nullptr); }
    // Answers the next question with this action and keeps what the dialog showed.
    void answer(const std::function<void(AskDialog&)>& act) {
        ui->answerModal = [this, act](QDialog& shown) {
            auto& d = static_cast<AskDialog&>(shown);
            seen = {d.TitleText->text(), d.QueryText->text(), d.OKButton->text(), d.CancelButton->text(),
                    d.OtherButton->isVisibleTo(&d) ? d.OtherButton->text() : QString()};
            beepsBeforeShown = ui->beeps;
            act(d);
            stillOpen = d.isVisible();
            if (stillOpen) d.CancelButton->click();  // end the question the test left open
        };
    }

    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    QStringList seen;
    int beepsBeforeShown = -1;
    bool stillOpen = false;
};

TEST_F(AskTest, EmptyTextsKeepTheDefaultsAndThereIsNoThirdButton) {
    answer([](AskDialog& d) { d.OKButton->click(); });
    EXPECT_EQ(AskDialog::Ask("", "", "", "", "", "", true, false), "OK");
    EXPECT_EQ(seen, (QStringList{"Important!", "Are you sure you wish to do this?", "OK", "Cancel", ""}));
}

TEST_F(AskTest, TheTitleBarShowsNoText) {
    QString title;
    answer([&title](AskDialog& d) {
        title = d.windowTitle();
        d.OKButton->click();
    });
    AskDialog::Ask("Stop", "Remove Entry", "Remove www.example.com?", "OK", "Cancel", "", true, false);
    // Not empty: the window system would put the program's name there.
    EXPECT_FALSE(title.isEmpty());
    EXPECT_TRUE(title.trimmed().isEmpty()) << title.toStdString();
}

TEST_F(AskTest, AnswersAreTheButtonsWordsWhateverTheirCaptions) {
    struct Case {
        const char* press;  // OK, Cancel or Other
        const char* expected;
    };
    for (const Case& c : {Case{"OK", "OK"}, Case{"Cancel", "Cancel"}, Case{"Other", "Other"}}) {
        answer([&](AskDialog& d) {
            const QString which = QString::fromLatin1(c.press);
            (which == "OK" ? d.OKButton : which == "Cancel" ? d.CancelButton : d.OtherButton)->click();
        });
        EXPECT_EQ(
            AskDialog::Ask("Stop", "Remove Entry", "Remove www.example.com?", "Remove", "Keep", "Later", true, false),
            c.expected);
        EXPECT_EQ(seen, (QStringList{"Remove Entry", "Remove www.example.com?", "Remove", "Keep", "Later"}));
    }
}

TEST_F(AskTest, TheThirdButtonStandsLeftOfCancel) {
    answer([](AskDialog& d) {
        EXPECT_LT(d.OtherButton->geometry().right(), d.CancelButton->geometry().left());
        EXPECT_LT(d.CancelButton->geometry().right(), d.OKButton->geometry().left());
        d.OtherButton->click();
    });
    EXPECT_EQ(AskDialog::Ask("Note", "", "", "", "", "Other", true, false), "Other");
}

TEST_F(AskTest, ReturnAndEscapeAnswerOnlyWithTheKeysFlag) {
    struct Case {
        Qt::Key key;
        bool keys;
        const char* expected;
        bool answeredByKey;
    };
    const Case cases[] = {
        {Qt::Key_Return, true, "OK", true},
        {Qt::Key_Escape, true, "Cancel", true},
        {Qt::Key_Return, false, "Cancel", false},  // left open; the test then presses Cancel
        {Qt::Key_Escape, false, "Cancel", false},
    };
    for (const Case& c : cases) {
        answer([&](AskDialog& d) { QTest::keyClick(&d, c.key); });
        EXPECT_EQ(AskDialog::Ask("", "", "", "", "", "", c.keys, false), c.expected) << c.key << " " << c.keys;
        EXPECT_EQ(stillOpen, !c.answeredByKey) << c.key << " " << c.keys;
    }
}

TEST_F(AskTest, BeepsOnceBeforeTheDialogShowsWhenAsked) {
    answer([](AskDialog& d) { d.OKButton->click(); });
    AskDialog::Ask("Caution", "", "", "", "", "", true, true);
    EXPECT_EQ(beepsBeforeShown, 1);
    EXPECT_EQ(ui->beeps, 1);
    AskDialog::Ask("Caution", "", "", "", "", "", true, false);
    EXPECT_EQ(ui->beeps, 1);
}

TEST_F(AskTest, ClosingWithoutAButtonConfirmsNothing) {
    answer([](AskDialog& d) { d.close(); });
    EXPECT_EQ(AskDialog::Ask("Stop", "", "Delete everything?", "", "", "", true, false), "Cancel");
    EXPECT_FALSE(stillOpen);
}

TEST_F(AskTest, EachQuestionStartsFromTheDefaults) {
    answer([](AskDialog& d) { d.OtherButton->click(); });
    AskDialog::Ask("Note", "First", "", "", "", "Third", false, false);
    answer([](AskDialog& d) { d.OKButton->click(); });
    AskDialog::Ask("", "", "", "", "", "", true, false);
    EXPECT_EQ(seen, (QStringList{"Important!", "Are you sure you wish to do this?", "OK", "Cancel", ""}));
}

}  // namespace

TEST_F(AskTest, TheNamedFormPutsEachPartInItsPlace) {
    answer([](AskDialog& d) { d.OtherButton->click(); });
    EXPECT_EQ(AskDialog::Ask({.icon = "Note",
                              .title = "Title",
                              .message = "Message",
                              .okCaption = "Yes",
                              .cancelCaption = "No",
                              .otherCaption = "Maybe"}),
              "Other");
    EXPECT_EQ(seen, (QStringList{"Title", "Message", "Yes", "No", "Maybe"}));
}
