// The Special menu's one-step commands in the main window, over a fixture store: Block and
// Unblock of each group, Restore and Remove of the ad-filter set and the content filters,
// their confirmations, the names two lists share, and what a failure leaves behind.

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>

#include "console/Console.h"
#include "console/HostListBox.h"
#include "app/ZolvarApp.h"
#include "core/App.h"
#include "core/AskDialog.h"
#include "core/LibraryModule.h"
#include "core/prefs/HostEntry.h"
#include "lists/HostLists.h"
#include "support/FakeDesktop.h"
#include "support/TestFiles.h"
#include "support/TestProfile.h"

namespace {

using HostLists::Table;
using Entries = QList<QPair<QString, QString>>;
using Command = bool (Console::*)();

QString key(std::string_view k) { return QString::fromLatin1(k.data(), static_cast<qsizetype>(k.size())); }
QString host(std::string_view k) { return key(k).mid(5); }

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList rows(const HostListBox* list) {
    QStringList out;
    for (int r = 0; r < list->RowCount(); ++r) out << list->Cell(r, 0);
    return out;
}

// The first row whose host contains text, as the list shows them.
int firstRowContaining(const HostListBox* list, const QString& text) {
    for (int r = 0; r < list->RowCount(); ++r)
        if (list->Cell(r, 0).contains(text, Qt::CaseInsensitive)) return r;
    return -1;
}

bool inTable(Table t, const QString& k) {
    for (std::string_view n : t)
        if (key(n).compare(k, Qt::CaseInsensitive) == 0) return true;
    return false;
}

class SpecialTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setDesktop(ui);
        QFile hosts(profile.profile().hostsFile);
        ASSERT_TRUE(hosts.open(QIODevice::WriteOnly));
        hosts.write(kHosts);
        hosts.close();
        writeFile(platform::preferencesFile(QStringLiteral("Zolvar.dat")), "inited\ntrue\nVersion\n1700\n");
        ASSERT_TRUE(app.firstrun());
    }
    void TearDown() override {
        // No command here touches the system hosts file.
        EXPECT_EQ(bytesOf(profile.profile().hostsFile), kHosts);
        platform::setDesktop(nullptr);
        HostLists::onRemoveKey = nullptr;
    }

    PreferencesItem& pref() { return *app.pref; }
    void set(const QString& k, const QString& value) { pref().SetPrefString(k, value); }
    // The main window over the store as it stands now, written.
    Console& open() {
        pref().WritePrefFile();
        Console& c = Console::instance();
        c.refreshlists();
        return c;
    }
    // The host entries in store order, in memory and as written.
    Entries hostEntries() const { return hostsOf(app.pref->Entries()); }
    Entries hostEntriesOnDisk() const {
        PreferencesItem p;
        p.InitPrefFile(QStringLiteral("Zolvar.dat"));
        return hostsOf(p.Entries());
    }
    static Entries hostsOf(const Entries& all) {
        Entries out;
        for (const auto& e : all)
            if (e.first.startsWith(HostEntry::kPrefix)) out << e;
        return out;
    }
    void clearHostEntries() {
        for (const auto& e : hostEntries()) pref().DeletePref(e.first);
    }
    int indexOf(const QString& k) const {
        const Entries all = hostEntries();
        for (int i = 0; i < all.size(); ++i)
            if (all[i].first.compare(k, Qt::CaseInsensitive) == 0) return i;
        return -1;
    }
    QByteArray storeBytes() const { return bytesOf(app.pref->prefFile); }
    // Pre-Mac OS X, where an Unblock shows the restart notice.
    void runAsMacOS9() {
        profile.version->packedAnswer = 0x922;
        LibraryModule::ResetSystemVersionCache();
    }
    // Answers the next confirmation with that button and keeps what the dialog showed.
    void answer(const QString& button) {
        ui->answerModal = [this, button](QDialog& dialog) {
            auto& d = dynamic_cast<AskDialog&>(dialog);
            asked = {d.MyIcon,
                     d.TitleText->text(),
                     d.QueryText->text(),
                     d.OKButton->text(),
                     d.CancelButton->text(),
                     d.OtherButton->isVisibleTo(&d) ? d.OtherButton->text() : QString()};
            askedWithKeys = d.keysActive();
            (button == QLatin1String("OK") ? d.OKButton : d.CancelButton)->click();
        };
    }

    static inline const QByteArray kHosts = "127.0.0.1\tlocalhost\n10.9.9.9\tuntouched.example\n";
    TestProfile profile;
    std::shared_ptr<FakeDesktop> ui = std::make_shared<FakeDesktop>();
    ZolvarApp app;
    QStringList asked;
    bool askedWithKeys = false;
};

struct Group {
    const char* name;
    Command block, unblock;
    Table names;
    // The host the Block command searches Blocked Hosts for, or nothing.
    QString found;
    // The row it selects then: the first Blocked Hosts host that contains the name.
    QString selected;
    // Unblock's order, by position (from 1) in the block order; empty for the block order.
    std::vector<int> unblockOrder;
    // A Blocked Hosts entry of the user's that contains `found` and sorts ahead of the
    // group's own names, or nothing.
    QString decoy;
};

std::vector<Group> groups() {
    using namespace HostLists;
    return {
        {"software update",
         &Console::SpecialBlockSoftwareUpdate_Action,
         &Console::SpecialMapSoftwareUpdate_Action,
         softwareUpdate(),
         host(softwareUpdate()[0]),
         host(softwareUpdate()[0]),
         {},
         {}},
        // The store's main host, fourth in block order: the search lands on the user's own
        // host under it, which sorts ahead of the group's three sub-domains.
        {"iTunes Store",
         &Console::SpecialBlockiTunesPurchasing_Action,
         &Console::SpecialMapiTunesPurchasing_Action,
         iTunesStore(),
         host(iTunesStore()[3]),
         "a." + host(iTunesStore()[3]),
         {3, 1, 2, 4},
         "a." + host(iTunesStore()[3])},
        {"social media",
         &Console::SpecialBlockSocialMedia_Action,
         &Console::SpecialUnblockSocialMedia_Action,
         socialMedia(),
         {},
         {},
         {},
         {}},
        {"penny auctions",
         &Console::SpecialBlockPennyAuctionSites_Action,
         &Console::SpecialUnblockPennyAuctionSites_Action,
         pennyAuctions(),
         {},
         {},
         {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 9, 12, 13, 14},
         {}},
        {"Google",
         &Console::SpecialBlockGoogle_Action,
         &Console::SpecialUnblockGoogle_Action,
         google(),
         {},
         {},
         {},
         {}},
    };
}

// Block over a user's mapping and a switched-off entry turns both into the group's blocked
// entry in place and appends the rest in block order; the file, tab, selection and lists
// follow. Blocking again changes nothing. Unblock deletes every name in its own order, a
// user's own mapping included, leaves the tab, shows the restart notice, and writes even
// when nothing changed.
TEST_F(SpecialTest, BlockAndUnblockEachGroup) {
    runAsMacOS9();
    const QString blocked = HostLists::kBlockedValue;
    for (const Group& g : groups()) {
        SCOPED_TRACE(g.name);
        clearHostEntries();
        const QString mapped = key(g.names[g.names.size() > 1 ? 1 : 0]);
        const QString switchedOff = g.names.size() > 2 ? key(g.names[2]) : QString();
        set(QStringLiteral("Host:before.example"), QStringLiteral("10.0.0.1:1:0:0"));
        set(mapped, QStringLiteral("10.0.0.2:1:0:%1").arg(App::rightnow() + 5));
        set(QStringLiteral("Host:between.example"), QStringLiteral("Blocked:0:1"));
        if (!switchedOff.isEmpty()) set(switchedOff, QStringLiteral("Blocked:0:1"));
        set(QStringLiteral("Host:after.example"), QStringLiteral("10.0.0.3:0:0:0"));
        if (!g.decoy.isEmpty()) set(HostEntry::kPrefix + g.decoy, blocked);
        Entries expected = hostEntries();
        for (auto& e : expected)
            if (e.first == mapped || e.first == switchedOff) e.second = blocked;
        for (std::string_view n : g.names)
            if (!std::any_of(expected.begin(), expected.end(), [&](const auto& e) { return e.first == key(n); }))
                expected.append({key(n), blocked});

        Console& c = open();
        c.dirtytext->hide();
        c.TabPanel1->setCurrentIndex(0);
        c.hostbox->setListIndex(0);
        c.filterbox->setListIndex(0);
        // Block clears the selections before it shows Blocked Hosts. The rebuild after the
        // switch would clear them anyway, so the test looks when the tab switches (which
        // itself clears the other two lists).
        int blockedRowAtSwitch = -2;
        const auto watch = QObject::connect(c.TabPanel1, &QTabWidget::currentChanged,
                                            [&] { blockedRowAtSwitch = c.filterbox->ListIndex(); });
        EXPECT_FALSE((c.*g.block)());
        QObject::disconnect(watch);
        EXPECT_EQ(blockedRowAtSwitch, -1);
        EXPECT_EQ(hostEntries(), expected);
        EXPECT_EQ(hostEntriesOnDisk(), expected);
        EXPECT_EQ(c.TabPanel1->currentIndex(), 1);
        EXPECT_EQ(rows(c.hostbox), (QStringList{"after.example", "before.example"}));
        EXPECT_EQ(c.filterbox->RowCount(), expected.size() - 2);
        EXPECT_EQ(c.hostbox->ListIndex(), -1);
        EXPECT_EQ(c.adbox->ListIndex(), -1);
        if (g.found.isEmpty()) {
            EXPECT_EQ(c.filterbox->ListIndex(), -1);
        } else {
            const int row = c.filterbox->ListIndex();
            ASSERT_GE(row, 0);
            EXPECT_EQ(row, firstRowContaining(c.filterbox, g.found));
            EXPECT_EQ(c.filterbox->Cell(row, 0).toStdString(), g.selected.toStdString());
        }
        EXPECT_FALSE(c.dirtytext->isVisibleTo(&c));

        const QByteArray once = storeBytes();
        c.TabPanel1->setCurrentIndex(2);
        c.TabPanel1->setCurrentIndex(1);
        c.filterbox->setListIndex(c.filterbox->RowCount() - 1);
        EXPECT_FALSE((c.*g.block)());
        EXPECT_EQ(storeBytes(), once);
        EXPECT_EQ(c.TabPanel1->currentIndex(), 1);
        EXPECT_EQ(c.filterbox->ListIndex(), g.found.isEmpty() ? -1 : firstRowContaining(c.filterbox, g.found));

        set(mapped, QStringLiteral("10.0.0.9:1:0:0"));  // the user maps one of the names again
        c.TabPanel1->setCurrentIndex(2);
        QStringList deleted, deleteOrder;
        HostLists::onRemoveKey = [&](const QString& k) { deleted << k; };
        EXPECT_FALSE((c.*g.unblock)());
        HostLists::onRemoveKey = nullptr;
        for (size_t i = 0; i < g.names.size(); ++i)
            deleteOrder << key(g.names[g.unblockOrder.empty() ? i : static_cast<size_t>(g.unblockOrder[i] - 1)]);
        EXPECT_EQ(deleted, deleteOrder);
        Entries left{{"Host:before.example", "10.0.0.1:1:0:0"},
                     {"Host:between.example", "Blocked:0:1"},
                     {"Host:after.example", "10.0.0.3:0:0:0"}};
        QStringList blockedLeft{"between.example"};
        if (!g.decoy.isEmpty()) {
            left << QPair<QString, QString>(HostEntry::kPrefix + g.decoy, blocked);
            blockedLeft.prepend(g.decoy);
        }
        EXPECT_EQ(hostEntries(), left);
        EXPECT_EQ(hostEntriesOnDisk(), left);
        EXPECT_EQ(c.TabPanel1->currentIndex(), 2);
        EXPECT_EQ(rows(c.filterbox), blockedLeft);
        EXPECT_TRUE(c.dirtytext->isVisibleTo(&c));

        // Nothing of the group left: the store is still written and the lists rebuilt.
        set(QStringLiteral("Host:memory-only.example"), blocked);
        EXPECT_FALSE((c.*g.unblock)());
        EXPECT_EQ(hostEntriesOnDisk().size(), left.size() + 1);
        EXPECT_EQ(rows(c.filterbox), blockedLeft + QStringList{"memory-only.example"});
        EXPECT_EQ(ui->beeps, 0);
    }
    EXPECT_TRUE(ui->messages.isEmpty());
}

struct ListCommand {
    const char* name;
    Command run;
    const char *icon, *title, *question;
    int tab;
    Table names;
    QString value;  // what a listed name holds afterwards, or empty when it is gone
};

std::vector<ListCommand> listCommands() {
    using namespace HostLists;
    return {
        {"Restore Ad Filters", &Console::ZolvarRestoreAdFilters_Action, "Note", "Zolvar Ad Filters",
         "Are you sure you wish to reinstall the ad filters?", 2, ads(), kAdFilterValue},
        {"Remove Ad Filters",
         &Console::ZolvarRemoveAdFilters_Action,
         "Stop",
         "Zolvar Ad Filters",
         "Are you sure you wish to delete the ad filters?",
         2,
         malware(),
         {}},
        {"Restore Content Filters", &Console::ZolvarRestoreContentFilters_Action, "Note", "Zolvar Content Filters",
         "Are you sure you wish to reinstall the content filters?", 1, porn(), kBlockedValue},
        {"Remove Content Filters",
         &Console::ZolvarRemoveContentFilters_Action,
         "Stop",
         "Zolvar Content Filters",
         "Are you sure you wish to delete the content filters?",
         1,
         porn(),
         {}},
    };
}

// Each list command asks its own question; Cancel changes nothing at all, OK applies the
// list over a user's mapping of one of its names, writes, shows the list's tab and rebuilds.
TEST_F(SpecialTest, ListCommandsAskFirstAndCancelChangesNothing) {
    runAsMacOS9();
    for (const ListCommand& lc : listCommands()) {
        SCOPED_TRACE(lc.name);
        clearHostEntries();
        HostLists::initadfilters(pref());
        HostLists::initsmutfilters(pref());
        const QString mine = key(lc.names[3]);
        set(mine, QStringLiteral("10.0.0.4:1:0:0"));
        Console& c = open();
        c.dirtytext->hide();
        c.TabPanel1->setCurrentIndex(0);
        c.hostbox->setListIndex(0);
        const Entries before = hostEntries();
        const QByteArray written = storeBytes();
        const int rowCounts[] = {c.hostbox->RowCount(), c.filterbox->RowCount(), c.adbox->RowCount()};

        answer(QStringLiteral("Cancel"));
        EXPECT_FALSE((c.*lc.run)());
        EXPECT_EQ(asked, (QStringList{lc.icon, lc.title, lc.question, "OK", "Cancel", ""}));
        EXPECT_TRUE(askedWithKeys);
        EXPECT_EQ(hostEntries(), before);
        EXPECT_EQ(storeBytes(), written);
        EXPECT_EQ(c.TabPanel1->currentIndex(), 0);
        EXPECT_EQ(c.hostbox->ListIndex(), 0);
        EXPECT_EQ(c.hostbox->RowCount(), rowCounts[0]);
        EXPECT_EQ(c.filterbox->RowCount(), rowCounts[1]);
        EXPECT_EQ(c.adbox->RowCount(), rowCounts[2]);
        EXPECT_FALSE(c.dirtytext->isVisibleTo(&c));

        answer(QStringLiteral("OK"));
        EXPECT_FALSE((c.*lc.run)());
        EXPECT_EQ(c.TabPanel1->currentIndex(), lc.tab);
        EXPECT_EQ(hostEntriesOnDisk(), hostEntries());
        for (std::string_view n : lc.names) ASSERT_EQ(pref().GetPrefString(key(n), QString()), lc.value) << n;
        EXPECT_FALSE(rows(c.hostbox).contains(host(lc.names[3])));
        EXPECT_EQ(rows(lc.tab == 2 ? c.adbox : c.filterbox).contains(host(lc.names[3])), !lc.value.isEmpty());
        EXPECT_EQ(pref().GetPrefString(HostLists::kLocalhostKey, QString()), HostLists::kLocalhostValue);
        EXPECT_TRUE(c.dirtytext->isVisibleTo(&c));
    }
    EXPECT_EQ(ui->beeps, 0);
}

// The names Google shares with the ad-filter set move between the lists: Block Google takes
// them in place to Blocked Hosts, Remove Ad Filters deletes them although Google stays
// blocked, Restore Ad Filters appends them to Ad Filters again, and Block Google takes them
// back.
TEST_F(SpecialTest, NamesSharedByGoogleAndTheAdFilterSetMoveBetweenLists) {
    HostLists::initadfilters(pref());
    Console& c = open();
    answer(QStringLiteral("OK"));
    QStringList shared, googleOnly;
    for (std::string_view n : HostLists::google()) {
        const bool inSet = inTable(HostLists::ads(), key(n)) || inTable(HostLists::ads2(), key(n)) ||
                           inTable(HostLists::adsUpdate(), key(n)) || inTable(HostLists::malware(), key(n));
        (inSet ? shared : googleOnly) << key(n);
    }
    ASSERT_FALSE(shared.isEmpty());
    QList<int> places;
    for (const QString& k : shared) places << indexOf(k);
    const int localhostAt = indexOf(HostLists::kLocalhostKey);
    const int adRows = c.adbox->RowCount();

    c.SpecialBlockGoogle_Action();
    for (qsizetype i = 0; i < shared.size(); ++i) {
        EXPECT_EQ(pref().GetPrefString(shared[i], QString()), HostLists::kBlockedValue) << qPrintable(shared[i]);
        EXPECT_EQ(indexOf(shared[i]), places[i]) << qPrintable(shared[i]);
    }
    EXPECT_EQ(c.adbox->RowCount(), adRows - shared.size());
    EXPECT_TRUE(rows(c.filterbox).contains(shared[0].mid(5)));

    c.ZolvarRemoveAdFilters_Action();
    for (const QString& k : shared) EXPECT_FALSE(pref().Contains(k)) << qPrintable(k);
    for (const QString& k : googleOnly)
        EXPECT_EQ(pref().GetPrefString(k, QString()), HostLists::kBlockedValue) << qPrintable(k);
    EXPECT_EQ(c.adbox->RowCount(), 0);
    EXPECT_EQ(c.filterbox->RowCount(), googleOnly.size());
    EXPECT_EQ(indexOf(HostLists::kLocalhostKey), localhostAt);

    c.ZolvarRestoreAdFilters_Action();
    const int lastGoogle = indexOf(googleOnly.last());
    for (const QString& k : shared) {
        EXPECT_EQ(pref().GetPrefString(k, QString()), HostLists::kAdFilterValue) << qPrintable(k);
        EXPECT_GT(indexOf(k), lastGoogle) << qPrintable(k);
    }
    EXPECT_EQ(c.adbox->RowCount(), adRows);
    EXPECT_EQ(indexOf(HostLists::kLocalhostKey), localhostAt);

    c.SpecialBlockGoogle_Action();
    for (const QString& k : shared)
        EXPECT_EQ(pref().GetPrefString(k, QString()), HostLists::kBlockedValue) << qPrintable(k);
    EXPECT_EQ(c.adbox->RowCount(), adRows - shared.size());
}

// A store that cannot be written: a Block command beeps once, tells nothing more, and leaves
// the file, the tab, the selection and the lists as they were; every other command passes
// the failure on (to the guard that tells the user) without a beep.
TEST_F(SpecialTest, AFailedWriteBeepsInBlockAndPassesOnElsewhere) {
    set(QStringLiteral("Host:mine.example"), QStringLiteral("10.0.0.1:1:0:0"));
    Console& c = open();
    answer(QStringLiteral("OK"));
    const QString storeFile = pref().prefFile;
    const QByteArray written = storeBytes();
    const auto unwritable = [&] { pref().prefFile = profile.folder() + QStringLiteral("/gone/Zolvar.dat"); };

    for (const Group& g : groups()) {
        SCOPED_TRACE(g.name);
        ui->beeps = 0;
        c.TabPanel1->setCurrentIndex(0);
        c.hostbox->setListIndex(0);
        unwritable();
        EXPECT_FALSE((c.*g.block)());
        pref().prefFile = storeFile;
        EXPECT_EQ(ui->beeps, 1);
        EXPECT_EQ(bytesOf(storeFile), written);
        EXPECT_EQ(c.TabPanel1->currentIndex(), 0);
        EXPECT_EQ(c.hostbox->ListIndex(), 0);
        EXPECT_EQ(c.filterbox->RowCount(), 0);
    }
    EXPECT_TRUE(ui->messages.isEmpty());

    std::vector<std::pair<const char*, Command>> others;
    for (const Group& g : groups()) others.emplace_back(g.name, g.unblock);
    for (const ListCommand& lc : listCommands()) others.emplace_back(lc.name, lc.run);
    ui->beeps = 0;
    for (const auto& [name, run] : others) {
        SCOPED_TRACE(name);
        c.TabPanel1->setCurrentIndex(0);
        unwritable();
        EXPECT_THROW((c.*run)(), std::exception);
        pref().prefFile = storeFile;
        EXPECT_EQ(bytesOf(storeFile), written);
        EXPECT_EQ(c.TabPanel1->currentIndex(), 0);
        EXPECT_EQ(rows(c.hostbox), QStringList{"mine.example"});  // not rebuilt from a file it could not write
    }
    EXPECT_EQ(ui->beeps, 0);
}

}  // namespace
