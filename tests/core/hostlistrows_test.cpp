// The rows of the three host lists, worked out without a window, and the order of the TTL
// column.

#include <gtest/gtest.h>

#include <QFile>
#include <limits>
#include <numeric>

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
            // Expiry fields too long for plain digits: read as the store reads numbers, held
            // to the largest and smallest whole number, never summed past them.
            "Host:far.com\n10.0.0.4:1:0:12345678901234567890\n"
            "Host:twelve.com\n10.0.0.5:1:0:100000045000\n"
            "Host:past.com\n10.0.0.6:1:0:-99999999999999999999\n"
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
    EXPECT_EQ(shown(rows[0]),
              (std::vector<Shown>{{"soon.com", "2", true},
                                  {"today.com", "Expired", false},
                                  {"never.com", "Never", false},
                                  {"far.com", QString::number(std::numeric_limits<qint64>::max() - kToday), true},
                                  {"twelve.com", "100000000000", true},
                                  {"past.com", "Expired", false}}));
    EXPECT_EQ(shown(rows[1]), (std::vector<Shown>{{latin1Host, "", true}, {"gone.com", "", false}}));
    EXPECT_EQ(shown(rows[2]), (std::vector<Shown>{{"x.com", "", true}}));

    QFile::remove(pref.prefFile);
    EXPECT_THROW(hostListRows(pref, kToday), Failure);
}

// A store still as it was loaded gives the rows its file's lines give, field for field and
// in step alike, whatever the file holds: lines that only a reading of the file tells apart
// from the entries (a value line that reads as a key line, a name that matches "Host:" only
// once folded, names held twice, other line ends, a name with no value) included.
TEST(HostListRowsTest, RowsOfAStoreAsLoadedAreThoseOfItsFileLines) {
    struct Row {
        QString host;
        qint64 ttlOrder;
        int fileOrder;
        bool on, wholeKey, timed;
        bool operator==(const Row&) const = default;
    };
    const auto all = [](const std::vector<HostRow>& rows) {
        std::vector<Row> out;
        for (const HostRow& r : rows) out.push_back({r.host, r.ttlOrder, r.fileOrder, r.on, r.wholeKey, r.timed});
        return out;
    };
    const QByteArray lists =
        "Version\n1700\n"
        "Host:soon.com\n10.0.0.1:1:0:45002\n"
        "Host:today.com\n10.0.0.2:1:0:45000\n"
        "Host:never.com\n10.0.0.3:0:0:0\n"
        "HOST:Upper.com\nBlocked:1:1\n"
        "Host:caf\xe9.fr\nBlocked:0:1\n"
        "Host:x.com:8080\nBlocked:1:2\n"
        "Host:hidden.com\nBlocked:1:3\n"
        "other\nvalue:1:1\n";
    const struct {
        const char* what;
        QByteArray file;
    } cases[] = {
        {"every list", lists},
        {"a value line that reads as a key line", lists + "Host:a.com\nHost:b.com\nHost:b.com\n10.0.0.9:1:0:0\n"},
        {"a name that matches once folded", lists + "Ho\xc5\xbft:folded.com\n10.0.0.9:1:0:0\n"},
        {"a name held twice", lists + "Host:soon.com\n10.0.0.8:1:0:45009\n"},
        {"lines ended by CR LF", "Host:a.com\r\n10.0.0.1:1:0:0\r\nHost:b.com\r\nBlocked:1:1\r\n"},
        {"a name with no value", lists + "Host:last.com\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestProfile profile;
        {
            QFile f(platform::preferencesFile(QStringLiteral("Zolvar.dat")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.file);
        }
        PreferencesItem pref;
        pref.InitPrefFile(QStringLiteral("Zolvar.dat"));
        bool inStep = false, linesInStep = false;
        const HostListRows rows = hostListRows(pref, kToday, &inStep);
        const HostListRows fromLines = hostListRows(c.file, pref, kToday, &linesInStep, false);
        EXPECT_EQ(inStep, linesInStep);
        for (size_t l = 0; l < rows.size(); ++l) EXPECT_EQ(all(rows[l]), all(fromLines[l])) << "list " << l;
    }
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

// The walk Enable All takes through a list: its rows by where their key lines stand, rows of
// equal places in list order, as a stable sort by the place gives them. After edits the
// places have gaps, repeats (rows moved from another list, numbered there), rows added since
// (after every other) and, in a list of few rows, places far past its size.
TEST(HostListRowsTest, RowsInFileOrderAreThoseOfAStableSortByPlace) {
    constexpr int kAdded = std::numeric_limits<int>::max();
    const std::vector<std::vector<int>> cases = {
        {},
        {2, 0, 1},                                 // as read from one file
        {3, 0, kAdded, 5},                         // gaps and a row added
        {kAdded, 2, kAdded, 0, 2, 1},              // added rows and a place held twice
        {7, 1, 1, 0, kAdded, 9, 3, 3, kAdded, 2},  // several of each
        {40, 2, kAdded, 0},                        // a place past the list's size, moved in
        {100000, 5, kAdded, 99999, 0},             // places far past it: sorted otherwise
    };
    for (const std::vector<int>& places : cases) {
        std::vector<HostRow> rows;
        for (size_t i = 0; i < places.size(); ++i) {
            HostRow r;
            r.host = QStringLiteral("host%1.example").arg(i, 3, 10, QLatin1Char('0'));
            r.fileOrder = places[i];
            rows.push_back(r);
        }
        std::vector<int> want(places.size());
        std::iota(want.begin(), want.end(), 0);
        std::stable_sort(want.begin(), want.end(),
                         [&](int a, int b) { return places[static_cast<size_t>(a)] < places[static_cast<size_t>(b)]; });
        HostListModel model(true);
        model.setRows(rows, true);
        EXPECT_EQ(model.rowsInFileOrder(), want) << "places " << ::testing::PrintToString(places);
    }
}

// The rows' names share the store's texts: they read the same after the store let go of
// them, and changing one changes neither the store nor another row.
TEST(HostListRowsTest, RowNamesOutliveTheStoreAndStandAlone) {
    TestProfile profile;
    std::vector<HostRow> rows;
    {
        PreferencesItem p;
        p.InitPrefFile(QStringLiteral("Zolvar.dat"));
        p.SetPrefString(QStringLiteral("Host:alpha.example"), QStringLiteral("10.0.0.1:1:0:0"));
        p.SetPrefString(QStringLiteral("Host:beta.example:x"), QStringLiteral("Blocked:1:1"));
        p.WritePrefFile();
        HostListRows all = hostListRows(p, kToday);
        rows = all[0];
        rows.insert(rows.end(), all[1].begin(), all[1].end());
        ASSERT_EQ(rows.size(), 2u);
        rows[0].host[0] = u'A';
        EXPECT_EQ(p.NamesOf(QStringLiteral("Host:alpha.example")).value(0), QStringLiteral("Host:alpha.example"));
    }
    EXPECT_EQ(rows[0].host, QStringLiteral("Alpha.example"));
    EXPECT_EQ(rows[1].host, QStringLiteral("beta.example"));
    rows[1].host += QStringLiteral(".net");
    EXPECT_EQ(rows[1].host, QStringLiteral("beta.example.net"));
}

void put(PreferencesItem& p, const char* key, const char* value) {
    p.SetPrefString(QString::fromUtf8(key), QString::fromUtf8(value));
}

// After a command changed some entries and wrote the store, the rows worked out from those
// changes alone must be the rows a rebuild gives, or the answer must be that this is not sure.
TEST(HostListRowsTest, RowsWorkedOutFromTheChangesAreTheRowsOfARebuild) {
    TestProfile profile;
    const QByteArray seed =
        "Version\n1700\n"
        "Host:alpha.example\n10.0.0.1:1:0:0\n"
        "Host:Mixed.Example\n10.0.0.2:0:0:45030\n"
        "Host:old.example\n10.0.0.3:1:0:44990\n"
        "Host:blocked.example\nBlocked:1:1\n"
        "Host:ad.example\n127.0.0.1:1:2\n"
        "Host:odd.example:extra\n10.0.0.4:0:0:0\n"
        "Host:twice.example\n10.0.0.5:1:0:0\n"
        "Host:twice.example\n10.0.0.6:1:0:0\n"
        "Host:STRASSE.de\nBlocked:1:1\n"
        "Host:hidden.example\n10.0.0.7:1:7\n"
        "Host:zulu.example\n10.0.0.8:1:0:45100\n";
    using Change = void (*)(PreferencesItem&);
    struct Case {
        const char* name;
        Change change;
        bool sure;
    };
    const Case cases[] = {
        {"nothing", [](PreferencesItem&) {}, true},
        {"a setting and a value set to what it was",
         [](PreferencesItem& p) {
             put(p, "Version", "1800");
             put(p, "Host:alpha.example", "10.0.0.1:1:0:0");
         },
         true},
        {"values changed in place, moved to other lists, expired, new, removed and shown in none",
         [](PreferencesItem& p) {
             put(p, "Host:alpha.example", "10.9.0.1:0:0:45010");
             put(p, "Host:blocked.example", "10.9.0.2:1:0:0");
             put(p, "Host:ad.example", "Blocked:1:1");
             put(p, "Host:zulu.example", "10.0.0.8:1:0:44000");
             put(p, "Host:aaa-first.example", "10.9.0.3:1:0:0");
             put(p, "Host:zzz-last.example", "Blocked:1:2");
             put(p, "Host:beta.example", "Blocked:1:1");
             put(p, "Host:beta2.example", "Blocked:0:1");
             put(p, "Host:hidden.example", "10.0.0.7:0:9");
             p.DeletePref("Host:old.example");
             p.DeletePref("Host:nothing.example");
         },
         true},
        {"removed, then added again elsewhere",
         [](PreferencesItem& p) {
             p.DeletePref("Host:zulu.example");
             put(p, "Host:zulu.example", "Blocked:1:2");
         },
         true},
        {"an entry set in other letter case",
         [](PreferencesItem& p) { put(p, "Host:MIXED.example", "10.9.0.4:1:0:0"); }, true},
        {"an entry set in two letter cases",
         [](PreferencesItem& p) {
             put(p, "Host:alpha.example", "10.9.0.4:1:0:0");
             put(p, "Host:ALPHA.example", "10.9.0.5:1:0:0");
         },
         true},
        {"removed in one letter case and added in another",
         [](PreferencesItem& p) {
             p.DeletePref("Host:ALPHA.example");
             put(p, "Host:Alpha.example", "10.9.0.5:1:0:0");
         },
         false},
        {"a name held twice", [](PreferencesItem& p) { put(p, "Host:twice.example", "10.9.0.6:1:0:0"); }, false},
        {"a key with another field", [](PreferencesItem& p) { put(p, "Host:odd.example:extra", "Blocked:1:1"); },
         false},
        {"a new name that folds like one shown",
         [](PreferencesItem& p) { put(p, "Host:\u017ftrasse.de", "Blocked:1:1"); }, false},
        {"two new names that fold alike",
         [](PreferencesItem& p) {
             put(p, "Host:new-\u212a.de", "Blocked:1:1");
             put(p, "Host:NEW-k.de", "Blocked:1:1");
         },
         false},
        {"a key in other letter case than its prefix",
         [](PreferencesItem& p) { put(p, "HOST:capital.example", "Blocked:1:1"); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        {
            QFile f(platform::preferencesFile(QStringLiteral("Zolvar.dat")));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(seed);
        }
        PreferencesItem pref;
        pref.InitPrefFile(QStringLiteral("Zolvar.dat"));
        pref.WritePrefFile();
        HostListRows before = hostListRows(pref, kToday);
        HostListModel lists[3] = {HostListModel(true), HostListModel(false), HostListModel(false)};
        for (size_t l = 0; l < 3; ++l) lists[l].setRows(std::move(before[l]));
        const quint64 generation = pref.Generation();

        k.change(pref);
        pref.WritePrefFile();
        std::vector<QString> names;
        ASSERT_TRUE(pref.ChangedSince(generation, names));
        std::optional<HostListEdits> edits = HostListEdits::of({&lists[0], &lists[1], &lists[2]}, pref, names, kToday);
        EXPECT_EQ(edits.has_value(), k.sure);
        if (!edits) continue;
        HostListRows rows;
        for (size_t l = 0; l < 3; ++l) {
            std::vector<HostRow> shownRows;
            for (int r = 0; r < lists[l].rowCount(); ++r) shownRows.push_back(lists[l].row(r));
            rows[l] = edits->applied(l, std::move(shownRows));
        }
        HostListRows rebuilt = hostListRows(pref, kToday);
        for (size_t l = 0; l < 3; ++l) {
            HostListModel::sortByName(rebuilt[l], l == 0);
            EXPECT_EQ(shown(rows[l]), shown(rebuilt[l])) << "list " << l;
            for (size_t r = 0; r < std::min(rows[l].size(), rebuilt[l].size()); ++r) {
                EXPECT_EQ(rows[l][r].wholeKey, rebuilt[l][r].wholeKey);
                EXPECT_EQ(rows[l][r].ttlOrder, rebuilt[l][r].ttlOrder);
                EXPECT_EQ(rows[l][r].timed, rebuilt[l][r].timed);
            }
        }
    }
}

}  // namespace
