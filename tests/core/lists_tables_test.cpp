// The rules every built-in host table keeps: counts, distinct names, order, form, the
// positions that matter, and exactly the overlaps between lists that are meant.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "lists/HostLists.h"

namespace {

using HostLists::Table;

enum class Order { FoldedAscending, ByteAscending, Unsorted, Any };

struct ListSpec {
    const char* name;
    Table table;
    size_t count;
    Order order;
    size_t minLen, maxLen;  // host name, without "Host:"
    int minLabels, maxLabels;
};

std::vector<ListSpec> specs() {
    using namespace HostLists;
    return {
        {"ads", ads(), 1257, Order::FoldedAscending, 6, 34, 2, 6},
        {"ads2", ads2(), 1369, Order::ByteAscending, 5, 35, 2, 5},
        {"adsUpdate", adsUpdate(), 4, Order::Any, 13, 24, 2, 3},
        {"malware", malware(), 1129, Order::FoldedAscending, 6, 73, 2, 7},
        {"porn", porn(), 336, Order::Unsorted, 1, 253, 2, 127},
        {"socialMedia", socialMedia(), 273, Order::Any, 5, 35, 2, 127},
        {"google", google(), 231, Order::Unsorted, 7, 36, 2, 4},
        {"softwareUpdate", softwareUpdate(), 1, Order::Any, 1, 253, 2, 127},
        {"iTunesStore", iTunesStore(), 4, Order::Any, 1, 253, 2, 127},
        {"pennyAuctions", pennyAuctions(), 14, Order::Any, 1, 253, 2, 127},
    };
}

std::string host(std::string_view key) { return std::string(key.substr(5)); }

std::string fold(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::vector<std::string> hosts(Table t) {
    std::vector<std::string> out;
    for (std::string_view k : t) out.push_back(host(k));
    return out;
}

std::vector<std::string> labelsOf(const std::string& name) {
    std::vector<std::string> out(1);
    for (char c : name) {
        if (c == '.')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

bool hasUpper(const std::string& s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
}

// Positions (from 1) of the names that hold capitals, per list.
const std::map<std::string, std::vector<size_t>>& capitalised() {
    static const std::map<std::string, std::vector<size_t>> m = [] {
        std::map<std::string, std::vector<size_t>> out;
        for (const ListSpec& s : specs()) {
            const auto names = hosts(s.table);
            for (size_t i = 0; i < names.size(); ++i)
                if (hasUpper(names[i])) out[s.name].push_back(i + 1);
        }
        return out;
    }();
    return m;
}

TEST(HostTables, EveryKeyIsAPlainHostNameOfTheListsForm) {
    for (const ListSpec& s : specs()) {
        SCOPED_TRACE(s.name);
        ASSERT_EQ(s.table.size(), s.count);
        for (std::string_view key : s.table) {
            ASSERT_TRUE(key.starts_with("Host:")) << key;
            const std::string name = host(key);
            SCOPED_TRACE(name);
            EXPECT_GE(name.size(), s.minLen);
            EXPECT_LE(name.size(), s.maxLen);
            const auto labels = labelsOf(name);
            EXPECT_GE(static_cast<int>(labels.size()), s.minLabels);
            EXPECT_LE(static_cast<int>(labels.size()), s.maxLabels);
            for (const std::string& l : labels) {
                ASSERT_FALSE(l.empty());
                EXPECT_NE(l.front(), '-');
                EXPECT_NE(l.back(), '-');
                for (char c : l) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-') << c;
            }
            for (char c : labels.back()) EXPECT_TRUE(std::isalpha(static_cast<unsigned char>(c)));
        }
    }
}

TEST(HostTables, CapitalsStandOnlyWhereTheyAreMeant) {
    const std::map<std::string, std::vector<size_t>> expected = {{"ads", {690, 693}}, {"malware", {776}}};
    EXPECT_EQ(capitalised(), expected);

    // Two ad-server hosts of one site, each opening with a capital; one also has an
    // upper-case run in its second label.
    const auto ads = hosts(HostLists::ads());
    ASSERT_EQ(capitalised().at("ads").size(), 2u);
    const std::string a = ads[capitalised().at("ads")[0] - 1], b = ads[capitalised().at("ads")[1] - 1];
    for (const std::string& n : {a, b}) {
        EXPECT_TRUE(std::isupper(static_cast<unsigned char>(n[0]))) << n;
        EXPECT_EQ(fold(n).substr(0, 2), "ad") << n;
    }
    const auto site = [](const std::string& n) {
        auto l = labelsOf(fold(n));
        return l[l.size() - 2] + "." + l.back();
    };
    EXPECT_EQ(site(a), site(b));
    EXPECT_TRUE(hasUpper(labelsOf(a)[1]) || hasUpper(labelsOf(b)[1]));

    // The malware list's capitalised name is written wholly in capitals and begins with T.
    const std::string m = hosts(HostLists::malware())[775];
    EXPECT_EQ(m[0], 'T');
    EXPECT_FALSE(std::any_of(m.begin(), m.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); }));
}

// How many labels the names have, how many hold a "-", and how long the shortest and longest
// name and the longest label are: the ad lists as near their make-up as the pools allow, the
// malware list's labels exactly.
TEST(HostTables, LabelCountsAndNameLengths) {
    struct Case {
        const char* name;
        Table table;
        std::map<size_t, int> labels;
        int hyphens;
        size_t shortestName, longestName, longestLabel;
    };
    const Case cases[] = {
        {"ads", HostLists::ads(), {{2, 1058}, {3, 187}, {4, 12}}, 106, 6, 34, 31},
        {"ads2", HostLists::ads2(), {{2, 1083}, {3, 267}, {4, 17}, {5, 2}}, 95, 5, 35, 28},
        {"malware", HostLists::malware(), {{2, 423}, {3, 646}, {4, 51}, {5, 6}, {6, 2}, {7, 1}}, 353, 6, 68, 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<size_t, int> labels;
        int hyphens = 0;
        size_t shortestName = 253, longestName = 0, longestLabel = 0;
        for (const std::string& n : hosts(c.table)) {
            const auto l = labelsOf(n);
            ++labels[l.size()];
            hyphens += n.find('-') != std::string::npos;
            shortestName = std::min(shortestName, n.size());
            longestName = std::max(longestName, n.size());
            for (const std::string& part : l) longestLabel = std::max(longestLabel, part.size());
        }
        EXPECT_EQ(labels, c.labels);
        EXPECT_EQ(hyphens, c.hyphens);
        EXPECT_EQ(shortestName, c.shortestName);
        EXPECT_EQ(longestName, c.longestName);
        EXPECT_EQ(longestLabel, c.longestLabel);
    }
}

// A name that begins a longer one stands right before it: three such pairs in the first ad
// list, none elsewhere in it.
TEST(HostTables, PrefixPairsOfTheFirstAdList) {
    const auto ads = hosts(HostLists::ads());
    std::vector<std::pair<std::string, std::string>> pairs;
    for (size_t i = 0; i < ads.size(); ++i)
        for (size_t j = i + 1; j < ads.size() && fold(ads[j]).starts_with(fold(ads[i])); ++j)
            pairs.push_back({ads[i], ads[j]});
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"adk2.co", "adk2.com"}, {"adku.co", "adku.com"}, {"alitems.co", "alitems.com"}};
    EXPECT_EQ(pairs, expected);
    for (const auto& [shorter, longer] : expected)
        EXPECT_EQ(std::find(ads.begin(), ads.end(), longer) - std::find(ads.begin(), ads.end(), shorter), 1) << shorter;
}

// A hosts file blocks a name and not its sub-domains, so every "www" name of the malware list
// and of the second ad list stands beside its bare domain; in each list one other name lies
// under a listed name.
TEST(HostTables, WwwNamesKeepTheirBareDomain) {
    struct Case {
        const char* name;
        Table table;
        size_t www, otherBelow;
    };
    const Case cases[] = {{"malware", HostLists::malware(), 174, 1}, {"ads2", HostLists::ads2(), 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::string> names;
        for (const std::string& n : hosts(c.table)) names.insert(fold(n));
        size_t www = 0;
        std::vector<std::string> otherBelow;
        for (const std::string& n : names) {
            const bool below =
                std::any_of(names.begin(), names.end(), [&](const std::string& m) { return n.ends_with("." + m); });
            if (n.starts_with("www.")) {
                ++www;
                EXPECT_TRUE(names.count(n.substr(4))) << n;
            } else if (below) {
                otherBelow.push_back(n);
            }
        }
        EXPECT_EQ(www, c.www);
        EXPECT_EQ(otherBelow.size(), c.otherBelow);
    }
}

// Penny auctions: eleven sites' web-server hosts ("www" and a two-label domain) and three
// bare domains, each of them one of those sites, so that blocking the site blocks both.
TEST(HostTables, PennyAuctionGroupIsWebHostsAndBareDomainsOfTheSameSites) {
    const auto penny = hosts(HostLists::pennyAuctions());
    std::vector<std::string> web, bare;
    for (const std::string& n : penny) {
        EXPECT_EQ(labelsOf(n).size(), n.starts_with("www.") ? 3u : 2u) << n;
        (n.starts_with("www.") ? web : bare).push_back(n);
    }
    EXPECT_EQ(web.size(), 11u);
    ASSERT_EQ(bare.size(), 3u);
    for (const std::string& n : bare) EXPECT_EQ(std::count(web.begin(), web.end(), "www." + n), 1) << n;
}

TEST(HostTables, NamesAreDistinctIgnoringCaseExceptTheSocialRepeats) {
    for (const ListSpec& s : specs()) {
        SCOPED_TRACE(s.name);
        std::map<std::string, std::vector<size_t>> seen;
        const auto names = hosts(s.table);
        for (size_t i = 0; i < names.size(); ++i) seen[fold(names[i])].push_back(i + 1);
        std::set<std::pair<size_t, size_t>> repeats;
        for (const auto& [name, at] : seen) {
            ASSERT_LE(at.size(), 2u) << name;
            if (at.size() == 2) repeats.insert({at[0], at[1]});
        }
        const std::set<std::pair<size_t, size_t>> socialRepeats = {
            {1, 166},  {41, 246},  {42, 248},  {44, 264},  {47, 250},  {60, 267},  {66, 253},
            {71, 273}, {127, 265}, {137, 261}, {160, 251}, {165, 256}, {179, 254}, {181, 263}};
        const std::set<std::pair<size_t, size_t>> none;
        EXPECT_EQ(repeats, std::string(s.name) == "socialMedia" ? socialRepeats : none);
    }
}

TEST(HostTables, OrderRules) {
    const auto ascending = [](const std::vector<std::string>& v, bool folded) {
        for (size_t i = 1; i < v.size(); ++i) {
            const std::string a = folded ? fold(v[i - 1]) : v[i - 1], b = folded ? fold(v[i]) : v[i];
            if (!(a < b)) return false;
        }
        return true;
    };
    for (const ListSpec& s : specs()) {
        SCOPED_TRACE(s.name);
        const auto names = hosts(s.table);
        switch (s.order) {
        case Order::FoldedAscending: EXPECT_TRUE(ascending(names, true)); break;
        case Order::ByteAscending: EXPECT_TRUE(ascending(names, false)); break;
        case Order::Unsorted:
            EXPECT_FALSE(ascending(names, true));
            EXPECT_FALSE(ascending(names, false));
            break;
        case Order::Any: break;
        }
    }
    // The two ad lists form one ascending sequence; byte order alone breaks on the capitals.
    auto both = hosts(HostLists::ads());
    const auto second = hosts(HostLists::ads2());
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_TRUE(ascending(both, true));
    EXPECT_FALSE(ascending(hosts(HostLists::ads()), false));
    EXPECT_EQ(fold(hosts(HostLists::ads()).back()).substr(0, 2), "co");

    // Malware: the ten names that begin with a digit come first; byte order would move the
    // capitalised name up behind them.
    const auto mal = hosts(HostLists::malware());
    for (size_t i = 0; i < mal.size(); ++i)
        EXPECT_EQ(std::isdigit(static_cast<unsigned char>(mal[i][0])) != 0, i < 10) << mal[i];
    EXPECT_FALSE(ascending(mal, false));

    // Social media: unsorted up to 243, then a strictly ascending tail of 30.
    const auto social = hosts(HostLists::socialMedia());
    EXPECT_TRUE(ascending({social.begin() + 243, social.end()}, false));
    EXPECT_FALSE(ascending({social.begin(), social.begin() + 243}, false));

    // Ad update list: three ascending names, then one that sorts before all of them.
    const auto upd = hosts(HostLists::adsUpdate());
    EXPECT_TRUE(ascending({upd.begin(), upd.begin() + 3}, false));
    EXPECT_LT(upd[3], upd[0]);
}

TEST(HostTables, SmallListsKeepTheirShape) {
    const auto upd = hosts(HostLists::adsUpdate());
    EXPECT_EQ((std::vector<size_t>{upd[0].size(), upd[1].size(), upd[2].size(), upd[3].size()}),
              (std::vector<size_t>{24, 15, 13, 21}));
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(labelsOf(upd[i]).size(), i < 3 ? 3u : 2u);
        EXPECT_TRUE(std::none_of(upd[i].begin(), upd[i].end(),
                                 [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }));
    }
    const auto parent = [](const std::string& n) { return n.substr(n.find('.') + 1); };
    EXPECT_EQ(parent(upd[1]), parent(upd[2]));
    const auto ads2 = hosts(HostLists::ads2());
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(std::binary_search(ads2.begin(), ads2.end(), parent(upd[i]))) << upd[i];

    // iTunes Store: the first three lie under the fourth and sort ahead of it.
    const auto it = hosts(HostLists::iTunesStore());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(it[i].ends_with("." + it[3])) << it[i];
        EXPECT_LT(it[i], it[3]);
    }

    // Social media: 51 distinct locale sub-domains, three names with digits.
    const auto social = hosts(HostLists::socialMedia());
    std::set<std::string> locales, digits;
    for (const std::string& n : social) {
        const std::string first = labelsOf(n)[0];
        if (first.size() == 5 && first[2] == '-' && std::islower(first[0]) && std::islower(first[1]) &&
            std::islower(first[3]) && std::islower(first[4]))
            locales.insert(n);
        if (std::any_of(n.begin(), n.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
            digits.insert(n);
    }
    EXPECT_EQ(locales.size(), 51u);
    EXPECT_EQ(digits.size(), 3u);

    // Google: two names begin with a digit; one to three dots.
    const auto g = hosts(HostLists::google());
    EXPECT_EQ(std::count_if(g.begin(), g.end(),
                            [](const std::string& n) { return std::isdigit(static_cast<unsigned char>(n[0])); }),
              2);
}

TEST(HostTables, RemovalOrdersOfTheCannedGroups) {
    const auto order = [](Table blockOrder, Table unblockOrder) {
        std::vector<int> out;
        for (std::string_view k : unblockOrder)
            out.push_back(static_cast<int>(std::find(blockOrder.begin(), blockOrder.end(), k) - blockOrder.begin()) +
                          1);
        return out;
    };
    EXPECT_EQ(order(HostLists::iTunesStore(), HostLists::iTunesStoreUnblockOrder()), (std::vector<int>{3, 1, 2, 4}));
    EXPECT_EQ(order(HostLists::pennyAuctions(), HostLists::pennyAuctionsUnblockOrder()),
              (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 9, 12, 13, 14}));
}

// Every name two lists share, as (list, position) pairs; nothing else may be shared,
// and "localhost" is in no list.
TEST(HostTables, ListsShareExactlyTheNamesMeant) {
    using Shared = std::set<std::pair<size_t, size_t>>;
    const auto all = specs();
    std::map<std::pair<std::string, std::string>, Shared> got;
    for (size_t a = 0; a < all.size(); ++a) {
        std::map<std::string, size_t> first;
        const auto na = hosts(all[a].table);
        for (size_t i = 0; i < na.size(); ++i) first.emplace(fold(na[i]), i + 1);
        EXPECT_EQ(first.count("localhost"), 0u) << all[a].name;
        for (size_t b = a + 1; b < all.size(); ++b) {
            const auto nb = hosts(all[b].table);
            for (size_t j = 0; j < nb.size(); ++j)
                if (auto f = first.find(fold(nb[j])); f != first.end())
                    got[{all[a].name, all[b].name}].insert({f->second, j + 1});
        }
    }
    const auto google = hosts(HostLists::google());
    const auto posIn = [](Table t, const std::string& name) {
        const auto v = hosts(t);
        return static_cast<size_t>(std::find(v.begin(), v.end(), name) - v.begin()) + 1;
    };
    const std::map<std::pair<std::string, std::string>, Shared> expected = {
        {{"ads", "google"}, {{posIn(HostLists::ads(), google[137]), 138}, {posIn(HostLists::ads(), google[138]), 139}}},
        {{"ads2", "google"}, {{93, 64}, {95, 66}, {252, 56}, {254, 49}, {1242, 41}}},
        {{"ads2", "porn"}, {{940, posIn(HostLists::porn(), hosts(HostLists::ads2())[939])}}},
        {{"socialMedia", "google"}, {{8, 12}, {16, 37}}},
    };
    EXPECT_EQ(got, expected);

    // The shared first-list names: an ad-server host and a click host under one site.
    EXPECT_TRUE(google[137].starts_with("ad"));
    EXPECT_TRUE(google[138].find("cl") == 0);
    EXPECT_EQ(google[137].substr(google[137].find('.')), google[138].substr(google[138].find('.')));
}

}  // namespace
