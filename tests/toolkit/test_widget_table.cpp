// The widget table a window keeps for each kind: slots 1 to 100 with slot 0 never used, the first
// free slot found by its zero id and ending every walk, free slots reading as empty records,
// widgets that keep their place while others are added, and a window record that stays small.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "toolkit/window.h"
#include "toolkit/widgets/scrollarea.h"

namespace {

// An empty window is a small record: the tables hold nothing until widgets are added.
static_assert(sizeof(GuiWindow) <= 1024);

std::vector<int32_t> walkIds(const WidgetTable<Button>& table) {
    std::vector<int32_t> ids;
    for (const Button& b : table) ids.push_back(b.id);
    return ids;
}

TEST(WidgetTable, FreeSlotsAndNumbersOutsideTheTableReadAsEmptyRecords) {
    WidgetTable<Button> table;
    Button* first = table.add();
    first->id = 7;
    first->text = "kept";
    for (const int slot : {-1, 0, 2, 100, 101}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(table[slot].id, 0);
        EXPECT_EQ(table[slot].text, "");
        EXPECT_EQ(table.find(slot), nullptr);
    }
    EXPECT_EQ(table[1].text, "kept");
    EXPECT_EQ(table.find(1), first);
}

TEST(WidgetTable, ASlotWithoutAnIdStaysFreeAndIsTakenByTheNextAdd) {
    WidgetTable<Button> table;
    table.add()->id = 1;
    Button* unnamed = table.add();  // never given an id
    unnamed->text = "left over";
    EXPECT_EQ(table.size(), 1);
    EXPECT_EQ(walkIds(table), std::vector<int32_t>{1});
    Button* next = table.add();
    EXPECT_EQ(next, unnamed);
    EXPECT_EQ(next->text, "");  // a fresh record, not what the slot held
    next->id = 2;
    EXPECT_EQ(walkIds(table), (std::vector<int32_t>{1, 2}));
}

TEST(WidgetTable, AHundredSlotsInOrderThenNothingAndWidgetsKeepTheirPlace) {
    WidgetTable<Button> table;
    Button* first = table.add();
    first->id = 1;
    for (int id = 2; id <= 100; ++id) table.add()->id = id;
    EXPECT_EQ(table.add(), nullptr);
    EXPECT_EQ(table.size(), 100);
    EXPECT_EQ(table.find(1), first);  // not moved by the 99 adds after it
    std::vector<int32_t> expected;
    for (int id = 1; id <= 100; ++id) expected.push_back(id);
    EXPECT_EQ(walkIds(table), expected);
}

TEST(WidgetTable, ClearingAListGivesItsMemoryBack) {
    ScrollArea area;
    for (int i = 0; i < kMaxListItems; ++i) addListItem(area, "entry " + std::to_string(i));
    clearListItems(area);
    EXPECT_EQ(area.itemCount(), 0);
    EXPECT_EQ(area.items.capacity(), 0u);
    EXPECT_EQ(itemText(area, 1), "");
    EXPECT_TRUE(addListItem(area, "again"));
    EXPECT_EQ(itemText(area, 1), "again");
}

}  // namespace
