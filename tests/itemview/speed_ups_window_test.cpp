// The item view's speed-ups each rest on an assumption about GTK, checked at start; with the
// installed GTK every one must hold, or the view has quietly fallen back to the slow way.
#include <gtkmm/cellrenderertoggle.h>

#include "app/cell_renderer_frame.h"
#include "itemview/item_view.h"
#include "support/window_test.h"

namespace {

TEST(SpeedUps, EveryAssumptionHoldsWithTheInstalledGtk) {
  ItemIconView view;
  CellRendererFrame thumb;
  Gtk::CellRendererToggle check;
  CellRendererCachedText text;
  ItemView item_view{view, thumb, check, text};
  for (const ItemView::SpeedUp& speed_up : item_view.speed_ups()) {
    SCOPED_TRACE(speed_up.name);
    EXPECT_TRUE(speed_up.on) << "off: " << speed_up.name;
  }
}

// What the items tell and offer (their include state, their names, their toggle) is no speed-up:
// it stays on.
TEST(SpeedUps, AllSwitchOffButTheItemStates) {
  ItemIconView view;
  CellRendererFrame thumb;
  Gtk::CellRendererToggle check;
  CellRendererCachedText text;
  ItemView item_view{view, thumb, check, text, ItemView::SpeedUps::none};
  for (const ItemView::SpeedUp& speed_up : item_view.speed_ups()) {
    SCOPED_TRACE(speed_up.name);
    const std::string name = speed_up.name;
    EXPECT_EQ(speed_up.on, name.rfind("items tell", 0) == 0 || name.rfind("items read", 0) == 0 ||
                               name.rfind("items offer", 0) == 0);
  }
}

}  // namespace
