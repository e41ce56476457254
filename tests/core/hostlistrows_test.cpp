// The rows of the three host lists, worked out without a window, and the order of the TTL
// column.

#include <gtest/gtest.h>

#include <QFile>

#include "console/HostListModel.h"
#include "platform/Failure.h"
#include "core/prefs/PreferencesItem.h"
#include "platform/Profile.h"
#include "support/TestProfile.h"

namespace {

constexpr qint64 kToday = 45000;

struct Shown {
    QString host, ttl;
    bool on;
    bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& s, std::ostream* os) {
    *os << s.host.toStdString() << '|' << s.ttl.toStdString() << '|' << s.on;
}

std::vector<Shown> shown(const std::vector<HostRow>& rows) {
    std::vector<Shown> out;
    for (const HostRow& r : rows) out.push_back({r.host, r.ttl, r.on});
    return out;
}

TEST(HostListRowsTest, RowsComeFromTheKeyLinesOnDiskWithValuesFromMemory) {
    TestProfile profile;
    {
        QFile f(platform::preferencesFile(QStringLiteral("Zolvar.dat")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(
            "Version\n1700\n"
            "Host:soon.com\n10.0.0.1:1:0:45002\n"
            "Host:today.com\n10.0.0.2:1:0:45000\n"
            "Host:never.com\n10.0.0.3:0:0:0\n"
            "Host:caf\xe9.fr\nBlocked:1:1\n"  // a Latin-1 name finds its own entry
            "Host:x.com:8080\nBlocked:1:2\n"
            "Host:hidden.com\nBlocked:1:3\n"
            "Host:gone.com\nBlocked:1:2\n");
    }
    PreferencesItem pref;
    pref.InitPrefFile(QStringLiteral("Zolvar.dat"));
    pref.DeletePref(QStringLiteral("Host:gone.com"));  // still on disk: shown as unmapped
    const HostListRows rows = hostListRows(pref, kToday);

    const QString latin1Host = QStringLiteral("caf") + QChar(0xDCE9) + QStringLiteral(".fr");
    EXPECT_EQ(
        shown(rows[0]),
        (std::vector<Shown>{{"soon.com", "2", true}, {"today.com", "Expired", false}, {"never.com", "Never", false}}));
    EXPECT_EQ(shown(rows[1]), (std::vector<Shown>{{latin1Host, "", true}, {"gone.com", "", false}}));
    EXPECT_EQ(shown(rows[2]), (std::vector<Shown>{{"x.com", "", true}}));

    QFile::remove(pref.prefFile);
    EXPECT_THROW(hostListRows(pref, kToday), Failure);
}

// Days left sort as numbers; "Expired" comes before every number and "Never" after.
TEST(HostListRowsTest, TtlColumnSortsDaysLeftAsNumbers) {
    HostListModel model(true);
    auto row = [](const char* host, const char* ttl, qint64 order) {
        return HostRow{QString::fromLatin1(host), QString::fromLatin1(ttl), true, order};
    };
    model.setRows({row("a", "10", 10), row("b", "Never", HostRow::kNever), row("c", "2", 2),
                   row("d", "Expired", HostRow::kExpired), row("e", "1", 1), row("f", "Never", HostRow::kNever)});
    auto ttls = [&] {
        QStringList out;
        for (int r = 0; r < model.rowCount(); ++r) out << model.cellText(r, 1);
        return out.join(QLatin1Char(' '));
    };
    model.sort(1, Qt::AscendingOrder);
    EXPECT_EQ(ttls(), QStringLiteral("Expired 1 2 10 Never Never"));
    EXPECT_EQ(model.cellText(4, 0), QStringLiteral("b")) << "equal TTLs keep their order";
    model.sort(1, Qt::DescendingOrder);
    EXPECT_EQ(ttls(), QStringLiteral("Never Never 10 2 1 Expired"));
}

}  // namespace
