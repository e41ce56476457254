// Applying and removing the built-in lists, and the two installers the first run calls.

#include <gtest/gtest.h>

#include <QFile>
#include <algorithm>
#include <array>
#include <functional>

#include "platform/Failure.h"
#include "core/prefs/PreferencesItem.h"
#include "lists/HostLists.h"
#include "support/TestProfile.h"

namespace {

using HostLists::Table;

QString key(std::string_view k) { return QString::fromLatin1(k.data(), static_cast<qsizetype>(k.size())); }

QList<QPair<QString, QString>> onDisk() {
    PreferencesItem p;
    p.InitPrefFile(QStringLiteral("Zolvar.dat"));
    return p.Entries();
}

QByteArray fileBytes(const PreferencesItem& p) {
    QFile f(p.prefFile);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class ListsTest : public ::testing::Test {
protected:
    ListsTest() { pref.InitPrefFile(QStringLiteral("Zolvar.dat")); }
    TestProfile profile;
    PreferencesItem pref;
};

struct ListCase {
    const char* name;
    Table table;
    std::function<void(PreferencesItem&)> apply, remove;
    QString value;
};

std::vector<ListCase> listCases() {
    using namespace HostLists;
    return {
        {"ads", ads(), coreAds, deleteCoreAds, kAdFilterValue},
        {"ads2", ads2(), coreAds2, deleteCoreAds2, kAdFilterValue},
        {"adsUpdate", adsUpdate(), coreAdsUpdate, deleteCoreAdsUpdate, kAdFilterValue},
        {"malware", malware(), coreMalware, deleteCoreMalware, kAdFilterValue},
        {"porn", porn(), corePorn, deleteCorePorn, kBlockedValue},
        {"socialMedia", socialMedia(), coreSocialMedia, deleteCoreSocialMedia, kBlockedValue},
        {"google", google(), blockGoogle, unblockGoogle, kBlockedValue},
        {"softwareUpdate", softwareUpdate(), blockSoftwareUpdate, unblockSoftwareUpdate, kBlockedValue},
        {"iTunesStore", iTunesStore(), blockiTunesStore, unblockiTunesStore, kBlockedValue},
        {"pennyAuctions", pennyAuctions(), blockPennyAuctions, unblockPennyAuctions, kBlockedValue},
    };
}

// Each list on a store that holds a user's own entry, a user's mapping of the list's
// second name and nothing else: new names are appended in order of first occurrence, the
// mapping is overwritten in place, a second run changes nothing, the twin takes out every
// list name and nothing else, and no step writes the file.
TEST_F(ListsTest, EachListAppliesInOrderAndItsTwinRemovesExactlyIt) {
    for (const ListCase& c : listCases()) {
        SCOPED_TRACE(c.name);
        pref.DeleteAllPref();
        pref.WritePrefFile();
        const QByteArray written = fileBytes(pref);
        const QString mine = QStringLiteral("Host:my.own.host");
        const QString mapped = QStringLiteral("Host:") + key(c.table[c.table.size() > 1 ? 1 : 0]).mid(5).toUpper();
        pref.SetPrefString(mine, QStringLiteral("10.0.0.1:1:0:0"));
        pref.SetPrefString(mapped, QStringLiteral("10.0.0.2:0:0:8000"));

        c.apply(pref);
        QList<QPair<QString, QString>> expected = {{mine, QStringLiteral("10.0.0.1:1:0:0")}, {mapped, c.value}};
        for (std::string_view k : c.table) {
            const QString name = key(k);
            const bool seen = std::any_of(expected.begin(), expected.end(), [&](const auto& e) {
                return e.first.compare(name, Qt::CaseInsensitive) == 0;
            });
            if (!seen) expected.append({name, c.value});
        }
        EXPECT_EQ(pref.Entries(), expected);
        c.apply(pref);
        EXPECT_EQ(pref.Entries(), expected);

        c.remove(pref);
        EXPECT_EQ(pref.Entries(), (QList<QPair<QString, QString>>{{mine, QStringLiteral("10.0.0.1:1:0:0")}}));
        EXPECT_EQ(fileBytes(pref), written);
    }
}

TEST_F(ListsTest, FirstRunInstallsBothSetsInOrderAndWritesThem) {
    HostLists::initadfilters(pref);
    HostLists::initsmutfilters(pref);

    QList<QPair<QString, QString>> expected = {{HostLists::kLocalhostKey, HostLists::kLocalhostValue}};
    for (Table t : {HostLists::ads(), HostLists::ads2(), HostLists::adsUpdate(), HostLists::malware()})
        for (std::string_view k : t) expected.append({key(k), HostLists::kAdFilterValue});
    EXPECT_EQ(expected.size(), 3760);
    for (std::string_view k : HostLists::porn()) {
        auto at = std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == key(k); });
        if (at != expected.end())
            at->second = HostLists::kBlockedValue;  // the installer that ran last decides
        else
            expected.append({key(k), HostLists::kBlockedValue});
    }
    EXPECT_EQ(expected.size(), 4095);
    EXPECT_EQ(pref.Entries(), expected);
    EXPECT_EQ(onDisk(), expected);

    // Installing again over the complete set changes nothing but the values it owns.
    pref.SetPrefString(key(HostLists::malware()[5]), QStringLiteral("Blocked:0:2"));
    pref.SetPrefString(HostLists::kLocalhostKey, QStringLiteral("10.1.1.1:0:0:0"));
    HostLists::initadfilters(pref);
    HostLists::initsmutfilters(pref);
    EXPECT_EQ(pref.Entries(), expected);
}

TEST_F(ListsTest, RestoreAdFiltersTakesBackTheNamesOtherListsWrote) {
    HostLists::initadfilters(pref);
    HostLists::initsmutfilters(pref);
    HostLists::blockGoogle(pref);
    const QString sharedWithGoogle = key(HostLists::google()[63]);  // the ad network's .com
    const QString sharedWithContent = key(HostLists::ads2()[939]);
    EXPECT_EQ(pref.GetPrefString(sharedWithGoogle, {}), HostLists::kBlockedValue);
    EXPECT_EQ(pref.GetPrefString(sharedWithContent, {}), HostLists::kBlockedValue);
    const int count = pref.Count();

    HostLists::initadfilters(pref);
    EXPECT_EQ(pref.Count(), count);
    EXPECT_EQ(pref.GetPrefString(sharedWithGoogle, {}), HostLists::kAdFilterValue);
    EXPECT_EQ(pref.GetPrefString(sharedWithContent, {}), HostLists::kAdFilterValue);
    EXPECT_EQ(pref.GetPrefString(key(HostLists::google()[0]), {}), HostLists::kBlockedValue);
}

TEST_F(ListsTest, RemoveAdHostsKeepsLocalhostAndEverythingOutsideTheSet) {
    pref.SetPrefString(QStringLiteral("Version"), QStringLiteral("1700"));
    HostLists::initadfilters(pref);
    HostLists::initsmutfilters(pref);
    HostLists::blockGoogle(pref);
    const QByteArray written = fileBytes(pref);

    HostLists::RemoveAdHosts(pref);
    EXPECT_EQ(fileBytes(pref), written);  // the caller writes
    EXPECT_EQ(pref.Entries().at(0).first, QStringLiteral("Version"));
    EXPECT_EQ(pref.GetPrefString(HostLists::kLocalhostKey, {}), HostLists::kLocalhostValue);
    for (Table t : {HostLists::ads(), HostLists::ads2(), HostLists::adsUpdate(), HostLists::malware()})
        for (std::string_view k : t) ASSERT_FALSE(pref.Contains(key(k))) << k;
    // 2 + 1 + 335 content names, 231 - 7 Google names.
    EXPECT_EQ(pref.Count(), 2 + 335 + 224);
    EXPECT_FALSE(pref.Contains(key(HostLists::google()[48])));
    EXPECT_TRUE(pref.Contains(key(HostLists::google()[0])));

    // Removing twice finds nothing more; installing again appends the set behind the rest.
    HostLists::RemoveAdHosts(pref);
    EXPECT_EQ(pref.Count(), 561);
    HostLists::initadfilters(pref);
    EXPECT_EQ(pref.Entries().at(1).first, HostLists::kLocalhostKey);
    EXPECT_EQ(pref.Entries().at(561).first, key(HostLists::ads()[0]));
    EXPECT_EQ(pref.Count(), 561 + 3759 - 0);
}

TEST_F(ListsTest, AFailureAtOneKeyKeepsTheKeysBeforeItAndPassesOn) {
    const std::array<std::string_view, 4> keys = {"Host:a.example.com", "Host:b.example.com", "Host:bad\nname",
                                                  "Host:d.example.com"};
    EXPECT_THROW(HostLists::applyTable(pref, keys, HostLists::kAdFilterValue), Failure);
    EXPECT_EQ(pref.Entries(),
              (QList<QPair<QString, QString>>{{QStringLiteral("Host:a.example.com"), HostLists::kAdFilterValue},
                                              {QStringLiteral("Host:b.example.com"), HostLists::kAdFilterValue}}));
}

TEST_F(ListsTest, AFailedWriteLeavesTheInstalledEntriesInMemoryAndPassesOn) {
    pref.prefFile = profile.folder() + QStringLiteral("/no/such/folder/Zolvar.dat");
    EXPECT_THROW(HostLists::initadfilters(pref), Failure);
    EXPECT_EQ(pref.Count(), 3760);
    EXPECT_THROW(HostLists::initsmutfilters(pref), Failure);
    EXPECT_EQ(pref.Count(), 3760 + 335);
}

}  // namespace
