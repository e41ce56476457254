// The editor's rules without a window: host name and address normalisation, which names may
// be stored, the values the writers store, the field filters and the search of the lists.

#include <gtest/gtest.h>

#include <QStringList>
#include <vector>

#include "console/HostEdit.h"

namespace {

struct Io {
    const char* in;
    const char* out;
};

TEST(HostEditTest, ParsehostGivesTheHostNameOfEveryFormOfWebAddress) {
    const Io cases[] = {
        {"", ""},
        {"example.com", "example.com"},
        {"  Example.COM ", "Example.COM"},  // case as typed, blanks around it gone
        {"ads.example.com\r\n", "ads.example.com"},
        {"\twww.example.org \n", "www.example.org"},
        {"example.com/", "example.com"},
        {"example.com/a/b.html", "example.com"},
        {"http://example.com:8080/path", "example.com"},
        {"http://example.com/path", "example.com"},
        {"http://example.com:8080", "example.com"},
        {"https://Example.com", "Example.com"},
        {"http://user:secret@example.com:8080/path", "example.com"},
        {"http://user@example.com:8080/path", "example.com"},
        {"ftp://user:pw@files.example.com", "files.example.com"},
        {"http://user@example.com", "example.com"},
        {"example.com:8080", "example.com"},
        {"example.com:8080/x", "example.com"},
        {"my_host:8080", "my_host"},
        {"example.com:", "example.com"},
        {"example.com//path", "example.com"},
        {"http://example.com//path", "example.com"},
        {"/example.com", ""},
        {"//example.com/path", "example.com"},
        {"///example.com", ""},
        {"a@b@c", "b"},
        {"user@example.com", "example.com"},
        {"http://example.com?q=1", "example.com"},
        {"http://example.com/?mail=a@b.com", "example.com"},
        {"http://example.com#top", "example.com"},
        {" http://example.com/", "example.com"},
        {"HTTP://example.com/x?y#z", "example.com"},
        {"http://example.com:8080#frag", "example.com"},
        {"http://localhost/", "localhost"},
        // "http:" or "https:" without the two slashes, as some links are written.
        {"http:example.com", "example.com"},
        {"https:Example.org/x", "Example.org"},
        {"HTTP:user:pw@example.com:8080/p?q", "example.com"},
        {"http:8080", "http"},  // a machine named "http" and its port
        {"Error", "Error"},
    };
    for (const Io& c : cases) EXPECT_EQ(HostEdit::parsehost(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(HostEditTest, QueryFragmentAndSchemeSyntaxCountOnlyInAWebAddress) {
    // Outside a web address such a text is no host name: it comes back whole and is refused,
    // never cut down to some other name.
    for (const char* typed : {"x#y", "x?y", "a:b", "foo.com:8080:9090", "ftp:example.com", "example.com?x=y:z",
                              "mailto:someone", "x.com#frag/path"}) {
        const QString name = HostEdit::parsehost(QString::fromUtf8(typed));
        EXPECT_EQ(name, QString::fromUtf8(typed).section(u'/', 0, 0)) << typed;
        EXPECT_FALSE(HostEdit::isStorableHostName(name)) << typed;
    }
}

TEST(HostEditTest, ValidateIpPassesDottedAddressesAndTheTwoWords) {
    const char* pass[] = {"Error", "Blocked", "127.0.0.1", "0.0.0.0", "255.255.255.255", "10.0.0.5", "1.22.133.0"};
    for (const char* p : pass) EXPECT_EQ(HostEdit::validateIP(QString::fromUtf8(p)), QString::fromUtf8(p)) << p;
    const char* fail[] = {"",         "1.2.3",     "1.2.3.4.5", ".1.2.3",   "1.2.3.4.",  "1..2.3",   "010.0.0.1",
                          "1.00.2.3", "256.1.1.1", "1.2.3.999", "-1.2.3.4", "+1.2.3.4",  " 1.2.3.4", "1.2.3.4 ",
                          "1.2.3.a",  "1.2.3.4a",  "blocked",   "error",    "0x1.2.3.4", "1.2.3.1e2"};
    for (const char* f : fail) EXPECT_EQ(HostEdit::validateIP(QString::fromUtf8(f)), "Error") << f;
}

TEST(HostEditTest, OnlyNamesThatStandAloneInAHostsLineMayBeStored) {
    // A name with letters beyond ASCII stands in a hosts file in its ASCII form, where it has one.
    const char* good[] = {"example.com", "a-b_c.d", "X1", "localhost", "müller.de", "Ωmega.example", "日本語.jp"};
    for (const char* g : good) EXPECT_TRUE(HostEdit::isStorableHostName(QString::fromUtf8(g))) << g;
    const char* bad[] = {
        "",    "Error",        "bad name", "a#comment", "a\tb", "a:b", "a\001b",          "a/b",
        "a@b", " example.com", "a,b",      "müller de", "ü#x",  "ü,x", "bücher..example", "\u00ad.example"};
    for (const char* b : bad) EXPECT_FALSE(HostEdit::isStorableHostName(QString::fromUtf8(b))) << b;
    for (const char* l : {"localhost", "LocalHost", "LOCALHOST"})
        EXPECT_TRUE(HostEdit::isLocalhost(QString::fromUtf8(l)));
    EXPECT_FALSE(HostEdit::isLocalhost(QStringLiteral("localhost.example")));
}

TEST(HostEditTest, TtlIsLimitedToNinetyDaysAndGivesTheExpiryDay) {
    struct Case {
        const char* ttl;
        const char* clamped;
        qint64 expiry;  // from day 40000
    };
    const Case cases[] = {
        {"", "", 0},
        {"0", "0", 0},
        {"1", "1", 40001},
        {"90", "90", 40090},
        {"91", "90", 40090},
        {"500", "90", 40090},
        {"abc", "abc", 0},
        {"-5", "0", 0},
        {"7days", "7days", 40007},
        {"365", "90", 40090},
        {"100000000000000000000000", "90", 40090},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostEdit::clampedTtl(QString::fromUtf8(c.ttl)), QString::fromUtf8(c.clamped)) << c.ttl;
        EXPECT_EQ(HostEdit::expiryDayFor(QString::fromUtf8(c.ttl), 40000), c.expiry) << c.ttl;
    }
}

TEST(HostEditTest, ValuesOfMapBlockCheckBoxesAndEnableAll) {
    EXPECT_EQ(HostEdit::mappedValue(QStringLiteral("10.0.0.1"), 40010), "10.0.0.1:1:0:40010");
    EXPECT_EQ(HostEdit::mappedValue(QStringLiteral("10.0.0.1"), 0), "10.0.0.1:1:0:0");
    EXPECT_EQ(HostEdit::blockedValue(), "Blocked:1:1:0");

    struct Case {
        const char* old;
        bool on;
        bool keepExpiry;
        const char* out;
    };
    const Case boxes[] = {
        {"10.0.0.5:1:0:40000", false, true, "10.0.0.5:0:0:40000"},  // the time to live stays
        {"10.0.0.5:0:0:40000", true, true, "10.0.0.5:1:0:40000"},
        {"10.0.0.5:1:0", false, true, "10.0.0.5:0:0"},
        {"10.0.0.5:1:0:", false, true, "10.0.0.5:0:0:"},
        {"Blocked:1:1:0", false, false, "Blocked:0:1"},
        {"Blocked:1:2", false, false, "Blocked:0:2"},
        {"Blocked:0:2", true, false, "Blocked:1:2"},
        {"127.0.0.1:0:1", true, false, "127.0.0.1:1:1"},
        {"x", true, true, "x:1:"},
    };
    for (const Case& c : boxes)
        EXPECT_EQ(HostEdit::checkBoxValue(QString::fromUtf8(c.old), c.on, c.keepExpiry), QString::fromUtf8(c.out))
            << c.old << " " << c.on;

    struct Bulk {
        const char* old;
        bool on;
        int list;
        const char* out;
    };
    const Bulk bulk[] = {
        {"10.0.0.1:0:0:40000", true, 0, "10.0.0.1:1:0:40000"},
        {"10.0.0.1:1:0", false, 0, "10.0.0.1:0:0:"},  // gains an empty expiry field
        {"Blocked:1:1:0", false, 1, "Blocked:0:1"},
        {"Blocked:0:2", true, 2, "Blocked:1:2"},
        {"Blocked:true:2", true, 2, "Blocked:1:2"},
        {"x", true, 0, "x:1::"},  // fields missing at the end read as empty
        {"", true, 1, ":1:"},
        {"10.0.0.1:1:0:40000:more", false, 0, "10.0.0.1:0:0:40000"},
    };
    for (const Bulk& b : bulk)
        EXPECT_EQ(HostEdit::enableAllValue(QString::fromUtf8(b.old), b.on, b.list), QString::fromUtf8(b.out)) << b.old;
}

TEST(HostEditTest, KeyFiltersPassControlKeysAndTheirOwnCharacters) {
    struct Case {
        QString key;
        bool address, ttl;
    };
    const Case cases[] = {
        {QStringLiteral("5"), true, true},   {QStringLiteral("."), true, false},
        {QStringLiteral("a"), false, false}, {QStringLiteral(" "), false, false},
        {QString(QChar(8)), true, true},     {QString(QChar(127)), false, false},
        {QString(QChar(22)), true, true},    {QString(), true, true},
        {QStringLiteral("-"), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HostEdit::keyPasses(c.key, HostEdit::kAddressChars), c.address) << c.key.toStdString();
        EXPECT_EQ(HostEdit::keyPasses(c.key, HostEdit::kTtlChars), c.ttl) << c.key.toStdString();
    }
}

TEST(HostEditTest, FieldsTakeTypedAndPastedTextAlikeWhenEverythingPutInIsAllowed) {
    struct Case {
        const char* before;
        const char* after;
        bool address, ttl;
    };
    const Case cases[] = {
        {"", "10.0.0.1", true, false},        // a pasted address
        {"", "10.0.0.1 evil", false, false},  // a paste with more than an address
        {"10.0", "10.0.", true, false},
        {"Error", "Error1", true, true},  // typing after a word the program wrote
        {"Error", "Erro", true, true},    // deleting from it
        {"Blocked", "1", true, true},     // replacing it
        {"12", "1a2", false, false},
        {"", "90", true, true},
        {"9", "91", true, true},  // Map limits a time to live, the field does not
        {"36", "365", true, true},
        {"", "00000000000000000000091", true, true},
        {"10", "1.0", true, false},
        {"1", "", true, true},
    };
    for (const Case& c : cases) {
        const QString before = QString::fromUtf8(c.before), after = QString::fromUtf8(c.after);
        EXPECT_EQ(HostEdit::editAccepted(before, after, HostEdit::kAddressChars), c.address)
            << c.before << ">" << c.after;
        EXPECT_EQ(HostEdit::editAccepted(before, after, HostEdit::kTtlChars), c.ttl) << c.before << ">" << c.after;
    }
    EXPECT_EQ(HostEdit::insertedText(QStringLiteral("abcd"), QStringLiteral("abXYcd")), "XY");
    EXPECT_EQ(HostEdit::insertedText(QStringLiteral("aaa"), QStringLiteral("aaaa")), "a");
}

// Three lists of host names, searched as the main window's lists are.
struct FakeLists {
    std::vector<QStringList> rows;
    HostEdit::Lists lists() const {
        return {[this](int l) { return static_cast<int>(rows[static_cast<size_t>(l)].size()); },
                [this](int l, int r) { return rows[static_cast<size_t>(l)][r]; }};
    }
};

TEST(HostEditTest, FindGoesThroughTheListsInTabOrderAndResumesAfterAFind) {
    FakeLists f{{{QStringLiteral("alpha.com"), QStringLiteral("beta.com")},
                 {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("ads.TRACK.net"),
                  QStringLiteral("e"), QStringLiteral("f"), QStringLiteral("g"), QStringLiteral("track.org")},
                 {QStringLiteral("x.track.io")}}};
    const HostEdit::Lists l = f.lists();
    struct Step {
        qint64 list, start;
        int foundList, foundRow;  // -1: nothing
    };
    const Step steps[] = {
        {0, 0, 1, 3}, {1, 4, 1, 7},   {1, 8, 2, 0},    {2, 1, -1, -1},
        {2, 0, 2, 0}, {3, 0, -1, -1}, {-1, 0, -1, -1}, {0, 99, 1, 3},
    };
    for (const Step& s : steps) {
        const auto found = HostEdit::findHost(l, QStringLiteral("track"), s.list, s.start);
        if (s.foundList < 0) {
            EXPECT_FALSE(found) << s.list << "," << s.start;
        } else {
            ASSERT_TRUE(found) << s.list << "," << s.start;
            EXPECT_EQ(found->list, s.foundList);
            EXPECT_EQ(found->row, s.foundRow);
        }
    }
    EXPECT_FALSE(HostEdit::findHost(l, QString(), 0, 0));
    // The row of a stored name is its own, not the first that contains it.
    FakeLists m{{{QStringLiteral("www.example.com"), QStringLiteral("Example.com")}, {}, {}}};
    EXPECT_EQ(HostEdit::findExact(m.lists(), QStringLiteral("example.com"), 0), 1);
    EXPECT_EQ(HostEdit::findHost(m.lists(), QStringLiteral("example.com"), 0, 0)->row, 0);
    EXPECT_FALSE(HostEdit::findExact(m.lists(), QStringLiteral("other.com"), 0));
}

}  // namespace
