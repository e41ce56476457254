// Control and window state kept in the store, and the text scrambler pair.

#include <gtest/gtest.h>

#include <QColor>
#include <QComboBox>
#include <QTableWidget>
#include <QWidget>

#include "core/prefs/PreferencesItem.h"
#include "support/TestProfile.h"

namespace {

class ControlsTest : public ::testing::Test {
protected:
    TestProfile profile;
    PreferencesItem p;
    void SetUp() override { p.InitPrefFile(QStringLiteral("Zolvar.dat")); }
    QStringList names() const {
        QStringList n;
        for (const auto& e : p.Entries()) n << e.first;
        return n;
    }
};

TEST_F(ControlsTest, Colours) {
    p.SetPrefColor(QStringLiteral("c"), QColor(255, 145, 23, 10));
    EXPECT_EQ(p.GetPrefString(QStringLiteral("c"), QString()), QStringLiteral("255,145,23"));
    EXPECT_EQ(p.GetPrefColor(QStringLiteral("c"), Qt::black), QColor(255, 145, 23));
    p.SetPrefString(QStringLiteral("c"), QStringLiteral("255,145"));
    EXPECT_EQ(p.GetPrefColor(QStringLiteral("c"), Qt::black), QColor(255, 145, 0));
    EXPECT_EQ(p.GetPrefColor(QStringLiteral("none"), QColor(1, 2, 3, 4)), QColor(1, 2, 3)) << "transparency dropped";
}

TEST_F(ControlsTest, WindowBoundsAndFolderItems) {
    QWidget w;
    w.setGeometry(10, 20, 300, 200);
    p.SetPrefWindow(QStringLiteral("win"), &w);
    EXPECT_EQ(p.GetPrefString(QStringLiteral("win"), QString()), QStringLiteral("10,20,300,200"));
    p.SetPrefString(QStringLiteral("win"), QStringLiteral("5,6"));
    p.GetPrefWindow(QStringLiteral("win"), &w);
    EXPECT_EQ(w.geometry(), QRect(5, 6, 0, 0));
    p.SetPrefWindow(QStringLiteral("win"), nullptr);
    EXPECT_FALSE(p.Contains(QStringLiteral("win")));

    p.SetPrefFolderItem(QStringLiteral("f"), QStringLiteral("/tmp/x"));
    EXPECT_EQ(p.getPrefFolderItem(QStringLiteral("f"), std::nullopt), QStringLiteral("/tmp/x"));
    p.SetPrefFolderItem(QStringLiteral("f"), std::nullopt);
    EXPECT_FALSE(p.Contains(QStringLiteral("f")));
    EXPECT_EQ(p.getPrefFolderItem(QStringLiteral("f"), std::nullopt), std::nullopt);
}

TEST_F(ControlsTest, ListboxReplacesOldRowsAndKeepsKeyOrder) {
    QTableWidget old(4, 1);
    for (int r = 0; r < 4; ++r) old.setItem(r, 0, new QTableWidgetItem(QStringLiteral("old%1").arg(r)));
    old.setSelectionBehavior(QAbstractItemView::SelectRows);
    old.selectRow(3);
    p.SetPrefListbox(QStringLiteral("List"), &old);
    EXPECT_EQ(p.GetPrefString(QStringLiteral("List Sel 3"), QString()), QStringLiteral("true"));

    QTableWidget list(2, 3);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) list.setItem(r, c, new QTableWidgetItem(QStringLiteral("%1%2").arg(r).arg(c)));
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.selectRow(1);
    p.SetPrefListbox(QStringLiteral("List"), &list);
    EXPECT_EQ(names(),
              (QStringList{"List NRows", "List NCols", "List CWidths", "List Cell(0,0)", "List Cell(0,1)",
                           "List Cell(0,2)", "List Cell(1,0)", "List Cell(1,1)", "List Cell(1,2)", "List Sel 1"}));

    QTableWidget back;
    back.setSelectionBehavior(QAbstractItemView::SelectRows);
    p.GetPrefListbox(QStringLiteral("List"), &back);
    ASSERT_EQ(back.rowCount(), 2);
    ASSERT_EQ(back.columnCount(), 3);
    EXPECT_EQ(back.item(1, 2)->text(), QStringLiteral("12"));
    EXPECT_TRUE(back.selectionModel()->isRowSelected(1, QModelIndex()));
    EXPECT_FALSE(back.selectionModel()->isRowSelected(0, QModelIndex()));
}

TEST_F(ControlsTest, PopupMenus) {
    QComboBox menu;
    menu.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    menu.setCurrentIndex(2);
    p.SetPrefPopupMenu(QStringLiteral("M"), &menu);
    QComboBox shorter;
    shorter.addItem(QStringLiteral("z"));
    p.SetPrefPopupMenu(QStringLiteral("M"), &shorter);
    EXPECT_EQ(names(), (QStringList{"M Items", "M Item 0", "M Selection"}));
    p.SetPrefPopupMenu(QStringLiteral("M"), &menu);
    QComboBox back;
    p.GetPrefPopupmenu(QStringLiteral("M"), &back);
    EXPECT_EQ(back.count(), 3);
    EXPECT_EQ(back.currentText(), QStringLiteral("c"));
}

TEST(ScramblerTest, DecodeUndoesEncodeBelow255) {
    QString all;
    for (char32_t c = 1; c <= 254; ++c) all.append(QString::fromUcs4(&c, 1));
    EXPECT_NE(PreferencesItem::encode(all), all);
    EXPECT_EQ(PreferencesItem::decode(PreferencesItem::encode(all)), all);
    EXPECT_EQ(PreferencesItem::decode(PreferencesItem::encode(QString(QChar(0)))), QString(QChar(0)));
    EXPECT_EQ(PreferencesItem::decode(PreferencesItem::encode(QString(QChar(255)))), QString(QChar(0)));
    EXPECT_NE(PreferencesItem::decode(PreferencesItem::encode(QString(QChar(0x263A)))), QString(QChar(0x263A)));
    EXPECT_EQ(PreferencesItem::encode(QString()), QString());
}

}  // namespace
