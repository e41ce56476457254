// An edit of one entry (Map, Block, Remove, an On box, Enable All and Disable All) updates
// rows in place of rebuilding every list. Each edit below runs twice on the same store: once
// with the lists in step, so that the rows are updated alone where that is sure, and once
// after another change to the store. Both must show the rows a whole rebuild from the file
// gives, worked out here on its own, and agree in selection, fields and the store file.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <array>
#include <functional>
#include <random>

#include "console/Console.h"
#include "console/HostListBox.h"
#include "app/ZolvarApp.h"
#include "core/App.h"
#include "core/AskDialog.h"
#include "core/prefs/HostEntry.h"
#include "platform/Failure.h"
#include "support/FakeDesktop.h"
#include "support/TestFiles.h"
#include "support/TestProfile.h"

namespace {

const QString kStore = QStringLiteral("Zolvar.dat");

// Everything an edit can leave different on the screen or on disk.
struct Shown {
    QStringList rows[3];
    int selected[3] = {-1, -1, -1};
    int tab = -1;
    QString fields;
    qint64 findList = 0, findRow = 0;
    QByteArray store;
    bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
    for (int l = 0; l < 3; ++l)
        *os << "list " << l << " [" << s.selected[l] << "] " << s.rows[l].join(" | ").toStdString() << "\n";
    *os << "tab " << s.tab << " fields " << s.fields.toStdString() << " find " << s.findList << "," << s.findRow << "\n"
        << s.store.toStdString();
}

// A row as the user sees it.
struct Row {
    QString host, ttl;
    bool on = false;
    bool operator==(const Row&) const = default;
};
using Lists = std::array<std::vector<Row>, 3>;

void PrintTo(const Row& r, std::ostream* os) {
    *os << r.host.toStdString() << "/" << r.ttl.toStdString() << "/" << (r.on ? "on" : "off");
}

Lists listed(const Console& c) {
    Lists out;
    const HostListBox* lists[3] = {c.hostbox, c.filterbox, c.adbox};
    for (size_t l = 0; l < 3; ++l) {
        const HostListModel* m = lists[l]->rows();
        for (int r = 0; r < m->rowCount(); ++r) out[l].push_back({m->row(r).host, m->row(r).ttl(), m->row(r).on});
    }
    return out;
}

// What a whole rebuild shows: every line of the store file on disk that begins with "Host:"
// is a key, with the value the store holds for it ("Unmapped:0:1" where it holds none); its
// host name is the text up to the next ":", its list the value's third field, its box the
// second field being "1", and a Mapped Hosts row tells the days left to its expiry day. Each
// list in the lists' own name order.
Lists wholeRebuild(const PreferencesItem& pref, qint64 today) {
    std::array<std::vector<HostRow>, 3> rows;
    for (const QString& line : PreferencesItem::SplitLines(readFile(pref.prefFile))) {
        if (!line.startsWith(QStringLiteral("Host:"), Qt::CaseInsensitive)) continue;
        const QString value = pref.GetPrefString(line, QStringLiteral("Unmapped:0:1"));
        const QString code = value.section(u':', 2, 2);
        if (code != u"0" && code != u"1" && code != u"2") continue;
        HostRow row;
        row.host = line.section(u':', 1, 1);
        row.on = value.section(u':', 1, 1) == u"1";
        if (code == u"0") {
            row.timed = true;
            const qint64 expiry = PreferencesItem::LeadingInteger(value.section(u':', 3, 3));
            if (expiry != 0 && today >= expiry) {
                row.ttlOrder = HostRow::kExpired;
                row.on = false;
            } else if (expiry != 0) {
                row.ttlOrder = expiry - today;
            }
        }
        std::vector<HostRow>& list = rows[static_cast<size_t>(code.toInt())];
        row.fileOrder = static_cast<int>(list.size());
        list.push_back(row);
    }
    Lists out;
    for (size_t l = 0; l < 3; ++l) {
        HostListModel::sortByName(rows[l], l == 0);
        for (const HostRow& r : rows[l]) out[l].push_back({r.host, r.ttl(), r.on});
    }
    return out;
}

class ConsoleRowsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setDesktop(ui);
        ui->answerModal = [](QDialog& d) {
            if (auto* ask = qobject_cast<AskDialog*>(&d)) ask->OKButton->click();
        };
    }
    void TearDown() override {
        delete Console::existing();
        PreferencesItem::onWriteStep = nullptr;
        platform::setDesktop(nullptr);
    }

    Console& start(const QByteArray& storeText) {
        delete Console::existing();
        writeFile(platform::preferencesFile(kStore), "inited\ntrue\nVersion\n1700\n" + storeText);
        EXPECT_TRUE(app.firstrun());
        app.pref->WritePrefFile();
        return Console::instance();
    }
    Shown shown(Console& c) const {
        Shown s;
        const HostListBox* lists[3] = {c.hostbox, c.filterbox, c.adbox};
        for (int l = 0; l < 3; ++l) {
            const HostListModel* m = lists[l]->rows();
            for (int r = 0; r < m->rowCount(); ++r)
                s.rows[l] << m->row(r).host + "/" + m->row(r).ttl() + "/" + (m->row(r).on ? "on" : "off") + "/" +
                                 QString::number(m->row(r).ttlOrder);
            s.selected[l] = lists[l]->ListIndex();
        }
        s.tab = c.TabPanel1->currentIndex();
        s.fields = c.hostfield->text() + "|" + c.addressfield->text() + "|" + c.ttlfield->text() + "|" +
                   (c.Removebutton->isEnabled() ? "remove" : "");
        s.findList = c.findlistboxpointer;
        s.findRow = c.findlistindexpointer;
        s.store = readFile(platform::preferencesFile(kStore));
        return s;
    }

    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    ZolvarApp app;
};

void map(Console& c, const QString& host, const QString& address, const QString& ttl) {
    c.hostfield->setText(host);
    c.addressfield->setText(address);
    c.ttlfield->setText(ttl);
    c.mapbutton_Action();
}

void block(Console& c, const QString& host) {
    c.hostfield->setText(host);
    c.blockbutton_Action();
}

void removeRow(Console& c, int tab, const QString& host) {
    c.TabPanel1->setCurrentIndex(tab);
    HostListBox* list = tab == 0 ? c.hostbox : tab == 1 ? c.filterbox : c.adbox;
    for (int r = 0; r < list->RowCount(); ++r)
        if (list->Cell(r, 0) == host) list->setListIndex(r);
    c.Removebutton_Action();
}

void clickOn(HostListBox* list, const QString& host) {
    HostListModel* m = list->rows();
    m->userChecks = true;
    for (int r = 0; r < m->rowCount(); ++r)
        if (m->row(r).host == host) {
            const QModelIndex box = m->index(r, m->onColumn());
            m->setData(box, m->row(r).on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            return;
        }
    ADD_FAILURE() << "no row " << host.toStdString();
}

void clickAt(HostListBox* list, int row) {
    HostListModel* m = list->rows();
    m->userChecks = true;
    m->setData(m->index(row, m->onColumn()), m->row(row).on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

void setAll(Console& c, int tab, bool on) {
    c.TabPanel1->setCurrentIndex(tab);
    on ? c.Enablebutton_Action() : c.Disablebutton_Action();
}

void mapAnother(Console& c) { map(c, "gamma.example", "10.1.1.9", "0"); }

void mapWithAFailedWrite(Console& c) {
    PreferencesItem::onWriteStep = [](PreferencesItem::WriteStep) { throw Failure("disk full"); };
    EXPECT_ANY_THROW(map(c, "lost.example", "10.1.1.10", "0"));
    PreferencesItem::onWriteStep = nullptr;
}

TEST_F(ConsoleRowsTest, AnEditShowsWhatARebuildShows) {
    const qint64 past = App::rightnow() - 3;
    const QByteArray seed = QStringLiteral(
                                "Host:alpha.example\n10.0.0.1:1:0:0\n"
                                "Host:Mixed.Example\n10.0.0.2:0:0:%1\n"
                                "Host:old.example\n10.0.0.3:1:0:%2\n"
                                "Host:blocked.example\nBlocked:1:1\n"
                                "Host:ad.example\n127.0.0.1:1:2\n"
                                "Host:odd.example:extra\n10.0.0.4:0:2:0\n"
                                "Host:twice.example\n10.0.0.5:1:0:0\n"
                                "Host:TWICE.example\n10.0.0.6:1:0:0\n"
                                "Host:hidden.example\n10.0.0.7:1:7\n")
                                .arg(App::rightnow() + 30)
                                .arg(past)
                                .toUtf8();
    using Step = void (*)(Console&);
    struct Case {
        const char* name;
        Step before;  // what happens first, if anything
        Step edit;
        bool rowsAlone;  // the edit updates rows without a rebuild when the lists are in step
    };
    const Case cases[] = {
        {"map a new name", nullptr, [](Console& c) { map(c, "beta.example", "10.1.1.1", "5"); }, true},
        {"map a new name that sorts first", nullptr, [](Console& c) { map(c, "Aaa.example", "10.1.1.1", "0"); }, true},
        {"map an entry again", nullptr, [](Console& c) { map(c, "alpha.example", "10.1.1.2", "9"); }, true},
        {"map in other letter case", nullptr, [](Console& c) { map(c, "MIXED.example", "10.1.1.3", "0"); }, true},
        {"map an expired entry again", nullptr, [](Console& c) { map(c, "old.example", "10.1.1.4", "2"); }, true},
        {"block a mapped entry", nullptr, [](Console& c) { block(c, "alpha.example"); }, true},
        {"map a blocked entry", nullptr, [](Console& c) { map(c, "blocked.example", "10.1.1.5", "0"); }, true},
        {"block an ad filter", nullptr, [](Console& c) { block(c, "ad.example"); }, true},
        {"remove a mapped row", nullptr, [](Console& c) { removeRow(c, 0, "alpha.example"); }, true},
        {"remove a blocked row", nullptr, [](Console& c) { removeRow(c, 1, "blocked.example"); }, true},
        {"remove a row whose key has another field", nullptr, [](Console& c) { removeRow(c, 2, "odd.example"); }, true},
        {"map a name shown from a longer key line in another list", nullptr,
         [](Console& c) { map(c, "odd.example", "10.1.1.6", "0"); }, true},
        {"map a name held twice", nullptr, [](Console& c) { map(c, "twice.example", "10.1.1.7", "0"); }, false},
        {"remove a name held twice", nullptr, [](Console& c) { removeRow(c, 0, "twice.example"); }, false},
        {"map an entry shown in no list", nullptr, [](Console& c) { map(c, "hidden.example", "10.1.1.8", "0"); }, true},
        {"on box, then map", [](Console& c) { clickOn(c.hostbox, "alpha.example"); }, mapAnother, true},
        {"on box of an expired row, then map", [](Console& c) { clickOn(c.hostbox, "old.example"); }, mapAnother, true},
        {"on box of a row whose key line has a further field, then map",
         [](Console& c) { clickOn(c.adbox, "odd.example"); }, mapAnother, false},
        {"Enable All, then map", [](Console& c) { setAll(c, 0, true); }, mapAnother, true},
        {"Enable All over an expired row, then block it", [](Console& c) { setAll(c, 0, true); },
         [](Console& c) { block(c, "old.example"); }, true},
        {"Disable All, then map", [](Console& c) { setAll(c, 0, false); }, mapAnother, true},
        {"Enable All on Blocked Hosts, then remove", [](Console& c) { setAll(c, 1, true); },
         [](Console& c) { removeRow(c, 0, "alpha.example"); }, true},
        {"Disable All over a row whose key line has a further field, then map", [](Console& c) { setAll(c, 2, false); },
         mapAnother, false},
        {"on box, Enable All and on box again, then map",
         [](Console& c) {
             clickOn(c.hostbox, "old.example");
             setAll(c, 0, true);
             clickOn(c.hostbox, "alpha.example");
         },
         mapAnother, true},
        {"lists sorted by the user, then map", [](Console& c) { c.hostbox->sortByColumn(1, Qt::DescendingOrder); },
         mapAnother, false},
        {"a failed store write, then map", mapWithAFailedWrite, mapAnother, false},
        {"a store change never written, a rebuild, then map",
         [](Console& c) {
             mapWithAFailedWrite(c);
             c.refreshlists();
         },
         mapAnother, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Shown result[2];
        for (const bool inStep : {true, false}) {
            Console& c = start(seed);
            // The lists start in step with the store, and an edit keeps them so.
            map(c, "warm.example", "10.9.9.9", "0");
            if (k.before) k.before(c);
            // Any other change to the store puts them out of step: the edit then rebuilds.
            if (!inStep) app.pref->SetPrefString("Version", app.pref->GetPrefString("Version", ""));
            QSignalSpy resets[3] = {QSignalSpy(c.hostbox->rows(), &QAbstractItemModel::modelReset),
                                    QSignalSpy(c.filterbox->rows(), &QAbstractItemModel::modelReset),
                                    QSignalSpy(c.adbox->rows(), &QAbstractItemModel::modelReset)};
            k.edit(c);
            EXPECT_EQ(listed(c), wholeRebuild(*app.pref, App::rightnow())) << (inStep ? "in step" : "out of step");
            result[inStep] = shown(c);
            const bool rebuilt = !resets[0].isEmpty() || !resets[1].isEmpty() || !resets[2].isEmpty();
            EXPECT_EQ(rebuilt, !(inStep && k.rowsAlone)) << (inStep ? "in step" : "out of step");
        }
        EXPECT_EQ(result[true], result[false]);
    }
}

// Random runs of the program's commands over stores that hold key lines with a further ":"
// field, names held twice or in two letter cases, entries shown in no list, expired ones and
// a value that reads as a key line, with new days and outside rewrites of the store file
// between them. After every command that refreshes the lists they show what a whole rebuild
// from the file shows; a click on an On box, Enable All and Disable All change only the boxes
// they set, which keep that state until the next refresh.
TEST_F(ConsoleRowsTest, RandomCommandsShowWhatAWholeRebuildShows) {
    const qint64 today = App::rightnow();
    const QString common = QStringLiteral(
                               "Host:alpha.example\n10.0.0.1:1:0:0\n"
                               "Host:old.example\n10.0.0.3:1:0:%1\n"
                               "Host:tomorrow.example\n10.0.0.4:1:0:%2\n"
                               "Host:blocked.example\nBlocked:1:1\n")
                               .arg(today - 2)
                               .arg(today + 1);
    const QByteArray seeds[] = {
        (common +
         QStringLiteral("Host:ad.example\n127.0.0.1:0:2\nHost:later.example\n10.0.0.9:0:0:%1\n").arg(today + 40))
            .toUtf8(),
        (common + QStringLiteral("Host:foo:bar\nBlocked:1:2\n"
                                 "Host:foo\n10.0.0.2:0:0:0\n"
                                 "Host:twice.example\n10.0.0.5:1:0:0\n"
                                 "Host:TWICE.example\nBlocked:0:1\n"
                                 "Host:hidden.example\n10.0.0.7:1:7\n"
                                 "Host:far.example\n10.0.0.8:1:0:12345678901234567890\n"))
            .toUtf8(),
        (common + QStringLiteral("Host:dup.example\n10.0.0.1:1:0:0\n"
                                 "note\nHost:sneaky.example\n"
                                 "Host:dup.example\nBlocked:1:1\n"
                                 "Host:ad.example:80:x\n127.0.0.1:0:2\n"
                                 "Host:ad.example\n127.0.0.1:1:2\n"))
            .toUtf8(),
    };
    const char* const names[] = {"alpha.example", "foo",         "twice.example", "TWICE.example",   "dup.example",
                                 "ad.example",    "new.example", "old.example",   "tomorrow.example"};
    const char* const ttls[] = {"0", "1", "3"};
    // Outside rewrites of the file: in place or by a new file renamed over it, some of the
    // same size.
    const auto rewrite = [](const QString& file, std::mt19937& random) {
        QByteArray bytes = readFile(file);
        switch (random() % 4) {
        case 0: bytes += "Host:outside.example\nBlocked:1:2\nHost:alpha.example:x\n10.0.0.1:1:0:0\n"; break;
        case 1: bytes.replace("Host:alpha.example\n", "Host:ALPHA.example\n"); break;  // the same size
        case 2: bytes.replace("Host:blocked.example\nBlocked:1:1\n", ""); break;
        default: bytes.replace("Host:old.example", "Host:old.exampl:"); break;  // the same size
        }
        if (random() % 2) {
            writeFile(file, bytes);
        } else {
            writeFile(file + ".outside", bytes);
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QFile::rename(file + ".outside", file));
        }
    };
    const QDateTime startTime = profile.clock->current;
    for (unsigned run = 0; run < 36; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::mt19937 random(run);
        const auto pick = [&random](size_t n) { return static_cast<int>(random() % n); };
        profile.clock->current = startTime;
        Console& c = start(seeds[run % 3]);
        c.TimerTTL->stop();
        HostListBox* const lists[3] = {c.hostbox, c.filterbox, c.adbox};
        Lists expected = wholeRebuild(*app.pref, App::rightnow());
        std::string steps;
        for (int step = 0; step < 30; ++step) {
            bool refreshes = true;
            const int list = pick(3);
            const QString name = QString::fromLatin1(names[pick(std::size(names))]);
            switch (pick(10)) {
            case 0:
            case 1:
                map(c, name, "10.1.1." + QString::number(pick(9) + 1), ttls[pick(3)]);
                steps += " map " + name.toStdString();
                break;
            case 2:
                block(c, name);
                steps += " block " + name.toStdString();
                break;
            case 3: {
                const int rows = lists[list]->RowCount();
                const QString host = rows > 0 ? lists[list]->Cell(pick(static_cast<size_t>(rows)), 0) : QString();
                removeRow(c, list, host);
                steps += " remove " + host.toStdString();
                break;
            }
            case 4:
            case 5: {
                refreshes = false;
                const int rows = lists[list]->RowCount();
                if (rows == 0) break;
                const int row = pick(static_cast<size_t>(rows));
                clickAt(lists[list], row);
                Row& shown = expected[static_cast<size_t>(list)][static_cast<size_t>(row)];
                shown.on = !shown.on;
                steps += " click " + shown.host.toStdString();
                break;
            }
            case 6: {
                refreshes = false;
                const bool on = pick(2) == 0;
                setAll(c, list, on);
                for (Row& shown : expected[static_cast<size_t>(list)]) shown.on = on;
                steps += on ? " enable-all " : " disable-all ";
                steps += std::to_string(list);
                break;
            }
            case 7:
                c.TimerTTL_Action();
                c.TimerTTL->stop();
                ASSERT_TRUE(QTest::qWaitFor([&] { return !c.refreshPending(); }, 120000));
                steps += " hourly";
                break;
            case 8:
                refreshes = false;
                profile.clock->current = profile.clock->current.addDays(1);
                steps += " new-day";
                break;
            default:
                refreshes = false;
                rewrite(app.pref->prefFile, random);
                steps += " outside-rewrite";
                break;
            }
            if (refreshes) expected = wholeRebuild(*app.pref, App::rightnow());
            const Lists now = listed(c);
            if (now != expected) {
                for (size_t l = 0; l < 3; ++l) EXPECT_EQ(now[l], expected[l]) << "list " << l;
                ADD_FAILURE() << "after" << steps;
                break;
            }
        }
    }
    profile.clock->current = startTime;
}

// Within one day, and with nothing changed, the hourly refresh leaves the rows as they are,
// which is what a rebuild gives; but it clears the selection as a rebuild does. The store
// changed behind the lists, or a new day, rebuilds them on another thread.
// Map and Block select the first row of the stored name, letter case aside, in list order:
// among rows of names that differ only in letter case too.
TEST_F(ConsoleRowsTest, MapAndBlockSelectTheFirstRowOfTheStoredName) {
    struct Case {
        const char* typed;
        bool block;
    };
    const Case cases[] = {{"alpha.example", false}, {"ALPHA.example", false}, {"Beta.example", true},
                          {"zeta.example", false},  {"aaa.example", false},   {"mid.example", true}};
    for (const Case& k : cases) {
        Console& c = start(
            "Host:beta.example\nBlocked:1:1\nHost:Alpha.example\n10.0.0.1:1:0:0\nHost:alpha.example\n10.0.0.2:1:0:0\n"
            "Host:BETA.example\nBlocked:1:1\nHost:m.example\n10.0.0.3:1:0:0\nHost:zz.example\n10.0.0.4:1:0:0\n");
        const QString name = QString::fromUtf8(k.typed);
        k.block ? block(c, name) : map(c, name, "10.9.9.9", "0");
        HostListBox* list = k.block ? c.filterbox : c.hostbox;
        int first = -1;
        for (int r = 0; r < list->RowCount() && first < 0; ++r)
            if (list->Cell(r, 0).compare(name, Qt::CaseInsensitive) == 0) first = r;
        ASSERT_GE(first, 0) << k.typed;
        EXPECT_EQ(list->ListIndex(), first) << k.typed;
        EXPECT_EQ(c.findlistindexpointer, first + 1) << k.typed;
    }
}

// After an edit writes the store, the program settles the file's stamp by itself once the
// file's times can tell a rewrite (three seconds on a file system that keeps whole seconds),
// so that the next command need not compare the file's bytes.
TEST_F(ConsoleRowsTest, TheStoreFilesStampSettlesAfterAnEdit) {
    PreferencesItem::fileTimesResolution = 1000000000;
    struct Restore {
        ~Restore() { PreferencesItem::fileTimesResolution = 1; }
    } restore;
    Console& c = start("Host:alpha.example\n10.0.0.1:1:0:0\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return app.pref->MsUntilStampSettles() == -1; }, 60000)) << "the start's";
    map(c, "beta.example", "10.1.1.1", "5");
    ASSERT_GT(app.pref->MsUntilStampSettles(), 0) << "the edit's write is not yet told by its stamp";
    EXPECT_TRUE(QTest::qWaitFor([&] { return app.pref->MsUntilStampSettles() == -1; }, 60000));
    EXPECT_TRUE(app.pref->FileHoldsEntries());
}

TEST_F(ConsoleRowsTest, TheHourlyRefreshRebuildsOnlyWhatWouldChange) {
    struct Case {
        const char* name;
        std::function<void(Console&)> before;
        bool rebuilds;
        void (*during)(Console&) = nullptr;  // while the lists are worked out
    };
    const auto newDay = [this](Console&) { profile.clock->current = profile.clock->current.addDays(1); };
    const Case cases[] = {
        {"a new day", newDay, true},
        {"a new day and an edit meanwhile", newDay, true, [](Console& c) { map(c, "beta.example", "10.1.1.1", "5"); }},
        {"a new day and a change meanwhile", newDay, true,
         [](Console&) { App::instance()->pref->SetPrefString("Version", "1701"); }},
        {"nothing changed", [](Console&) {}, false},
        {"a row selected", [](Console& c) { c.hostbox->setListIndex(0); }, false},
        {"an edit since", [](Console& c) { map(c, "beta.example", "10.1.1.1", "5"); }, false},
        {"a failed store write since", mapWithAFailedWrite, true},
        {"the lists sorted by the user", [](Console& c) { c.hostbox->sortByColumn(2, Qt::AscendingOrder); }, true},
        {"the store file changed behind the program",
         [](Console&) {
             const QString file = App::instance()->pref->prefFile;
             writeFile(file, readFile(file) + "Host:outside.example\nBlocked:1:2\n");
         },
         true},
        {"the store file rewritten to the same size",
         [](Console&) {
             const QString file = App::instance()->pref->prefFile;
             writeFile(file, readFile(file).replace("Host:alpha", "Host:ALPHA"));
         },
         true},
    };
    const QByteArray seed = "Host:alpha.example\n10.0.0.1:1:0:0\nHost:blocked.example\nBlocked:1:1\n";
    const QDateTime startTime = profile.clock->current;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The same steps with the lists rebuilt at once, as a rebuild on the spot would.
        profile.clock->current = startTime;
        Console& r = start(seed);
        r.TimerTTL->stop();
        k.before(r);
        r.refreshlists();
        if (k.during) k.during(r);
        const Shown rebuilt = shown(r);

        profile.clock->current = startTime;
        Console& c = start(seed);
        c.TimerTTL->stop();
        k.before(c);
        QSignalSpy reset(c.hostbox->rows(), &QAbstractItemModel::modelReset);
        c.TimerTTL_Action();
        c.TimerTTL->stop();
        EXPECT_EQ(c.refreshPending(), k.rebuilds);
        if (k.during) k.during(c);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !c.refreshPending(); }, 120000));
        EXPECT_EQ(!reset.isEmpty(), k.rebuilds);
        EXPECT_EQ(shown(c), rebuilt);
    }
}

}  // namespace
