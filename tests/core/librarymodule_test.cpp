// The system version number and the shell escaping table.

#include <gtest/gtest.h>

#include "core/LibraryModule.h"
#include "support/TestProfile.h"

namespace {

TEST(SystemVersionTest, PartAnswersTable) {
    struct Case {
        qint64 major, minor, bugfix, expected;
    };
    const Case cases[] = {{10, 14, 0, 101400}, {10, 10, 0, 101000}, {10, 9, 5, 10905},
                          {11, 2, 3, 11203},   {10, 3, 9, 10309},   {12, 10, 1, 121001}};
    for (const Case& c : cases) {
        TestProfile profile;
        profile.version->majorAnswer = c.major;
        profile.version->minorAnswer = c.minor;
        profile.version->bugfixAnswer = c.bugfix;
        EXPECT_EQ(LibraryModule::GetSystemVersion(), c.expected) << c.major << "." << c.minor << "." << c.bugfix;
    }
}

TEST(SystemVersionTest, CachesOnlyPartAnswers) {
    TestProfile profile;
    profile.version->packedAnswer = 0x1038;
    EXPECT_EQ(LibraryModule::GetSystemVersion(), 1038);
    const int calls = profile.version->calls;
    EXPECT_EQ(LibraryModule::GetSystemVersion(), 1038);
    EXPECT_GT(profile.version->calls, calls) << "a packed answer is not cached";

    profile.version->packedAnswer = 0x922;
    EXPECT_EQ(LibraryModule::GetSystemVersion(), 922);

    profile.version->packedAnswer = 0x1039;
    EXPECT_EQ(LibraryModule::GetSystemVersion(), 101406);
    const int after = profile.version->calls;
    EXPECT_EQ(LibraryModule::GetSystemVersion(), 101406);
    EXPECT_EQ(profile.version->calls, after) << "served from the cache";
}

TEST(SystemVersionTest, FailureGivesMinusOneAndRetries) {
    TestProfile profile;
    profile.version->fail = true;
    EXPECT_EQ(LibraryModule::GetSystemVersion(), -1);
    profile.version->fail = false;
    EXPECT_EQ(LibraryModule::GetSystemVersion(), 101406);
}

TEST(SystemVersionTest, LinuxReportsAModernSystem) {
    LibraryModule::ResetSystemVersionCache();
    EXPECT_GE(LibraryModule::GetSystemVersion(), 101400);
    LibraryModule::ResetSystemVersionCache();
}

TEST(EscapeTest, Table) {
    const QString rsquo = QString(QChar(0x2019));
    const QList<QPair<QString, QString>> cases = {
        {"", ""},
        {"/Users/me/My File", "/Users/me/My\\ File"},
        {"a\\b", "a\\\\b"},
        {"line\nfeed\rret\ttab", "line\\nfeed\\rret\\ttab"},
        {"\"'$<>(){}[];|?`#&", "\\\"\\'\\$\\<\\>\\(\\)\\{\\}\\[\\]\\;\\|\\?\\`\\#\\&"},
        {"/*~!.-_", "/*~!.-_"},
        {"it" + rsquo + "s", "it$'\\342\\200\\231's"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(LibraryModule::EscapeUnixMetaCharacter(in), out) << in.toStdString();
    EXPECT_EQ(LibraryModule::CR(), QStringLiteral("\r"));
    EXPECT_EQ(LibraryModule::LF(), QStringLiteral("\n"));
}

TEST(EscapeTest, ShellQuoteMakesOneInertWord) {
    EXPECT_EQ(LibraryModule::ShellQuote(QStringLiteral("a b")), QStringLiteral("'a b'"));
    EXPECT_EQ(LibraryModule::ShellQuote(QStringLiteral("it's $(x)")), QStringLiteral("'it'\\''s $(x)'"));
    EXPECT_EQ(LibraryModule::ShellQuote(QString()), QStringLiteral("''"));
}

}  // namespace
