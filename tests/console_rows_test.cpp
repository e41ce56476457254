// An edit of one entry (Map, Block, Remove, an On box) updates that entry's row in place of
// rebuilding every list. Each edit below runs twice on the same store: once with the lists
// in step, so that the row is updated alone where that is sure, and once after a change that
// forces the full rebuild. Lists, selection, fields and the store file must come out the same.

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <functional>

#include "console/Console.h"
#include "console/HostListBox.h"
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
    App app;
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
                                "Host:odd.example:extra\n10.0.0.4:0:0:0\n"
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
        {"remove a row whose key has another field", nullptr, [](Console& c) { removeRow(c, 0, "odd.example"); }, true},
        {"map a name beside a longer key line", nullptr, [](Console& c) { map(c, "odd.example", "10.1.1.6", "0"); },
         false},
        {"map a name held twice", nullptr, [](Console& c) { map(c, "twice.example", "10.1.1.7", "0"); }, false},
        {"remove a name held twice", nullptr, [](Console& c) { removeRow(c, 0, "twice.example"); }, false},
        {"map an entry shown in no list", nullptr, [](Console& c) { map(c, "hidden.example", "10.1.1.8", "0"); }, true},
        {"on box, then map", [](Console& c) { clickOn(c.hostbox, "alpha.example"); }, mapAnother, true},
        {"on box of an expired row, then map", [](Console& c) { clickOn(c.hostbox, "old.example"); }, mapAnother,
         false},
        {"on box of a row whose name the store lacks, then map", [](Console& c) { clickOn(c.hostbox, "odd.example"); },
         mapAnother, false},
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
            result[inStep] = shown(c);
            const bool rebuilt = !resets[0].isEmpty() || !resets[1].isEmpty() || !resets[2].isEmpty();
            EXPECT_EQ(rebuilt, !(inStep && k.rowsAlone)) << (inStep ? "in step" : "out of step");
        }
        EXPECT_EQ(result[true], result[false]);
    }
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
