// The queue that tells an icon view's accessible items of a pass's changes: the items given as
// on screen at once, the others a few per idle turn, none that is gone, defunct or cleared.
#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <vector>

#include "itemview/item_telling_queue.h"
#include "itemview/toolkit_reaches.h"
#include "support/window_test.h"

namespace {

using testing_support::drain_events;
using testing_support::run_until;

constexpr int kRows = 100;

// A view of kRows rows that is never shown, its accessible's items followed as the item view
// follows them, and a queue that notes each item it tells: the item's row then, and what.
class ItemTelling : public ::testing::Test {
 protected:
  void SetUp() override {
    toolkit_reaches::follow_handed_out_items();
    store = gtk_list_store_new(1, G_TYPE_STRING);
    for (int i = 0; i < kRows; ++i)
      gtk_list_store_insert_with_values(store, nullptr, -1, 0,
                                        ("item " + std::to_string(i)).c_str(), -1);
    view = GTK_WIDGET(g_object_ref_sink(gtk_icon_view_new_with_model(GTK_TREE_MODEL(store))));
    gtk_icon_view_set_text_column(GTK_ICON_VIEW(view), 0);
    accessible = gtk_widget_get_accessible(view);
  }

  void TearDown() override {
    for (AtkObject* item : held) g_object_unref(item);
    gtk_widget_destroy(view);
    g_object_unref(view);
    g_object_unref(store);
  }

  // The item of row index, held by the test until the end.
  AtkObject* item(int index) {
    AtkObject* made = atk_object_ref_accessible_child(accessible, index);
    held.push_back(made);
    return made;
  }

  // Items of the rows from first to last, each to be told what (its row modulo 3, plus one).
  std::vector<ItemTellingQueue::Item> items(int first, int last) {
    std::vector<ItemTellingQueue::Item> made;
    for (int i = first; i <= last; ++i)
      made.push_back({item(i), static_cast<unsigned char>(i % 3 + 1)});
    return made;
  }

  // What the queue told so far, as (row, what).
  static std::vector<std::pair<int, int>> told_as(const std::vector<ItemTellingQueue::Item>& list) {
    std::vector<std::pair<int, int>> rows;
    for (const auto& told : list)
      rows.emplace_back(atk_object_get_index_in_parent(told.item), told.what);
    return rows;
  }

  void remove_row(int index) {
    GtkTreeIter iter;
    ASSERT_TRUE(gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store), &iter, nullptr, index));
    gtk_list_store_remove(store, &iter);
  }

  GtkListStore* store = nullptr;
  GtkWidget* view = nullptr;
  AtkObject* accessible = nullptr;
  std::vector<AtkObject*> held;
  std::vector<std::pair<int, int>> told;
  ItemTellingQueue queue{[this](AtkObject* told_item, unsigned char what) {
    told.emplace_back(atk_object_get_index_in_parent(told_item), what);
  }};
};

TEST_F(ItemTelling, OnScreenItemsAreToldAtOnceAndTheOthersAFewPerIdleTurnInOrder) {
  const std::vector<ItemTellingQueue::Item> now = items(40, 44);
  std::vector<ItemTellingQueue::Item> later = items(45, 99);
  const std::vector<ItemTellingQueue::Item> before = items(0, 39);
  later.insert(later.end(), before.begin(), before.end());

  queue.tell(now, later);
  EXPECT_EQ(told, told_as(now)) << "the items on screen are told before tell returns";
  EXPECT_TRUE(queue.waiting(later.front().item));
  EXPECT_TRUE(queue.waiting(later.back().item));
  EXPECT_FALSE(queue.waiting(now.front().item));

  // One idle turn tells some of the others, not all.
  ASSERT_TRUE(run_until([&] { return told.size() > now.size(); }));
  EXPECT_LT(told.size(), now.size() + later.size()) << "every item told in one idle turn";

  ASSERT_TRUE(run_until([&] { return told.size() >= now.size() + later.size(); }));
  drain_events();
  std::vector<std::pair<int, int>> want = told_as(now);
  for (const auto& row : told_as(later)) want.push_back(row);
  EXPECT_EQ(told, want) << "the others are told once each, in the order given";
  EXPECT_FALSE(queue.waiting(later.back().item));
}

TEST_F(ItemTelling, AnItemGoneOrDefunctBeforeItsTurnIsPassedOver) {
  // Row 20's item is referenced by its accessible alone once told, and goes with its row; row
  // 10's is held by the test and outlives its row, defunct; row 5's is defunct before it is
  // told as on screen.
  AtkObject* gone = atk_object_ref_accessible_child(accessible, 20);
  AtkObject* defunct = item(10);
  AtkObject* defunct_on_screen = item(5);
  AtkObject* on_screen = item(6);
  AtkObject* row_30 = item(30);
  AtkObject* row_31 = item(31);
  remove_row(5);
  queue.tell({{defunct_on_screen, 2}, {on_screen, 3}},
             {{defunct, 1}, {gone, 2}, {row_30, 3}, {row_31, 1}});
  const std::vector<std::pair<int, int>> at_once = {{5, 3}};  // row 6 is 5 now
  EXPECT_EQ(told, at_once);

  remove_row(atk_object_get_index_in_parent(defunct));
  const int gone_row = atk_object_get_index_in_parent(gone);
  GWeakRef gone_ref;
  g_weak_ref_init(&gone_ref, gone);
  g_object_unref(gone);
  remove_row(gone_row);
  auto* still = static_cast<GObject*>(g_weak_ref_get(&gone_ref));
  EXPECT_EQ(still, nullptr) << "the item of a removed row outlived it";
  if (still) g_object_unref(still);
  g_weak_ref_clear(&gone_ref);

  ASSERT_TRUE(run_until([&] { return told.size() >= 3; }));
  drain_events();
  // Rows 30 and 31 are 27 and 28 once three rows before them are gone.
  const std::vector<std::pair<int, int>> want = {{5, 3}, {27, 3}, {28, 1}};
  EXPECT_EQ(told, want);
}

TEST_F(ItemTelling, ItemsClearedOrLeftWithTheQueueAreNeverTold) {
  const std::vector<ItemTellingQueue::Item> later = items(0, 79);
  queue.tell({}, later);
  ASSERT_TRUE(queue.waiting(later[50].item));
  queue.clear();
  EXPECT_FALSE(queue.waiting(later[50].item));
  drain_events();
  EXPECT_TRUE(told.empty());

  // A queue that goes with items waiting leaves no idle call behind.
  std::vector<int> told_by_gone_queue;
  {
    ItemTellingQueue short_lived{[&](AtkObject* told_item, unsigned char) {
      told_by_gone_queue.push_back(atk_object_get_index_in_parent(told_item));
    }};
    short_lived.tell({}, later);
  }
  drain_events();
  EXPECT_TRUE(told_by_gone_queue.empty());

  // The queue is still usable after clear.
  queue.tell({}, items(90, 91));
  ASSERT_TRUE(run_until([&] { return told.size() >= 2; }));
  const std::vector<std::pair<int, int>> want = {{90, 1}, {91, 2}};
  EXPECT_EQ(told, want);
}

}  // namespace
