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
    for (const HostRow& r : rows) out.push_back({r.host, r.ttl(), r.on});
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
    auto row = [](const char* host, qint64 order) {
        HostRow r;
        r.host = QString::fromLatin1(host);
        r.on = true;
        r.timed = true;
        r.ttlOrder = order;
        return r;
    };
    model.setRows({row("a", 10), row("b", HostRow::kNever), row("c", 2), row("d", HostRow::kExpired), row("e", 1),
                   row("f", HostRow::kNever)});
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

// The name sort against a plain stable sort of the folded names, over names that share long
// beginnings (so that the sort must look past its first 16 letters, many times over), end
// where others go on, differ only in case, or hold letters beyond Latin-1 at any depth.
TEST(HostListRowsTest, NameSortMatchesAPlainStableSortOfFoldedNames) {
    const QString labels[] = {
        QString(49, u'a') + ".",      QString(49, u'a') + "-",     "www.", "WWW.", "w", QString(20, u'b') + ".",
        QString::fromUtf8("\u0101."), QString::fromUtf8("\u212A.")};
    std::vector<HostRow> rows;
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 3000; ++i) {
        QString name;
        const int parts = 1 + static_cast<int>(next() % 5);
        for (int p = 0; p < parts; ++p) name += labels[next() % std::size(labels)];
        name += QString::number(next() % 40);
        HostRow r;
        r.host = name;
        r.fileOrder = i;
        rows.push_back(r);
    }
    auto folded = [](const QString& name) { return name.toCaseFolded(); };
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        std::vector<HostRow> want = rows;
        std::stable_sort(want.begin(), want.end(), [&](const HostRow& a, const HostRow& b) {
            const int c = folded(a.host).compare(folded(b.host));
            return order == Qt::AscendingOrder ? c < 0 : c > 0;
        });
        HostListModel model(false);
        model.setRows(rows);
        if (order == Qt::DescendingOrder) model.sort(0, order);
        ASSERT_EQ(model.rowCount(), static_cast<int>(want.size()));
        for (int r = 0; r < model.rowCount(); ++r)
            ASSERT_EQ(model.row(r).fileOrder, want[static_cast<size_t>(r)].fileOrder)
                << "row " << r << ": " << model.row(r).host.toStdString() << " against "
                << want[static_cast<size_t>(r)].host.toStdString();
    }
}

}  // namespace
