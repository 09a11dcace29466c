// The window as the user first sees it: every control at its default, the widget tree in
// place, the item list typed and empty, and nothing run yet.
#include <gtkmm/label.h>
#include <gtkmm/stylecontext.h>

#include <sstream>
#include <variant>

#include "support/window_test.h"

// Xlib defines macros that clash with gtkmm names, so it comes after every gtkmm header.
// clang-format off
#include <gdk/gdkx.h>
#include <X11/Xutil.h>
// clang-format on

namespace {

using testing_support::combo_rows;
using testing_support::run_until;

// One child of a box as packed: the widget itself, or a static label known by its text.
struct PackedChild {
  // A string literal becomes the const char* alternative and the address of a widget converts to
  // Gtk::Widget*, so the tables below can mix both. A pointer is compared by identity, a text with
  // what the label displays.
  std::variant<Gtk::Widget*, const char*> who;
  Gtk::PackType side;
  // One option stands for two of GTK's child properties, expand and fill; expect_packing splits it
  // again.
  Gtk::PackOptions option;
  guint padding;
};

// Names a widget for failure messages and for the paths built in ScrollerAndProgressAndStatus. A
// null pointer may be passed: dynamic_cast of null gives null, so it falls through the label test
// to "none".
std::string describe(Gtk::Widget* widget) {
  if (auto* label = dynamic_cast<Gtk::Label*>(widget)) return "label \"" + label->get_text() + "\"";
  if (!widget) return "none";
  // The C type without the wrapper's prefix.
  std::string type = G_OBJECT_TYPE_NAME(widget->gobj());
  const std::string prefix = "gtkmm__";
  // Searching backwards from position 0 can only match at the very start, so this is a prefix
  // test. "gtkmm__GtkBox" gives "GtkBox", while a name without the prefix comes back whole.
  return type.rfind(prefix, 0) == 0 ? type.substr(prefix.size()) : type;
}

// Compares a box's children with the expected packing, child by child.
void expect_packing(Gtk::Box& box, const std::vector<PackedChild>& expected) {
  const auto children = box.get_children();
  // The sizes must agree before the loop indexes children by expected's positions. A fatal failure
  // leaves only this helper, so the calling test goes on with its next box.
  ASSERT_EQ(children.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    Gtk::Widget* child = children[i];
    // Counted from 1 in the message, while the loop counts from 0.
    SCOPED_TRACE("child " + std::to_string(i + 1) + ": " + describe(child));
    if (std::holds_alternative<Gtk::Widget*>(expected[i].who)) {
      EXPECT_EQ(child, std::get<Gtk::Widget*>(expected[i].who));
    } else {
      auto* label = dynamic_cast<Gtk::Label*>(child);
      // Fatal, because the checks after it dereference the label. Another kind of widget in this
      // place ends the comparison of this box.
      ASSERT_NE(label, nullptr);
      EXPECT_EQ(label->get_text(), std::get<const char*>(expected[i].who));
      // With neither mnemonics nor markup, the label's characters are displayed literally, so an
      // underscore, an ampersand or an angle bracket would show as itself.
      EXPECT_FALSE(label->get_use_underline());
      EXPECT_FALSE(label->get_use_markup());
    }
    // PACK_SHRINK means neither expand nor fill, PACK_EXPAND_WIDGET means both, and
    // PACK_EXPAND_PADDING would mean expand without fill. Hence expand is tested against shrink,
    // and fill against the widget option alone.
    const bool expand = expected[i].option != Gtk::PACK_SHRINK;
    const bool fill = expected[i].option == Gtk::PACK_EXPAND_WIDGET;
    EXPECT_EQ(box.child_property_pack_type(*child).get_value(), expected[i].side);
    EXPECT_EQ(box.child_property_expand(*child).get_value(), expand);
    EXPECT_EQ(box.child_property_fill(*child).get_value(), fill);
    EXPECT_EQ(box.child_property_padding(*child).get_value(), expected[i].padding);
  }
}

// GoogleTest builds a new fixture object for each test, so each one starts from a freshly
// constructed window and may change it without affecting the others.
class WindowDefaults : public ::testing::Test {
 protected:
  RenamerWindow window{testing_support::window_speed_ups()};
  // Built from the window, so it has to stay declared after it: members are constructed in the
  // order of declaration and destroyed in reverse.
  RenamerWindowTestAccess w{window};
};

TEST_F(WindowDefaults, WindowTitleSizeAndChild) {
  EXPECT_EQ(window.get_title(), "Quenbrell 0.2");
  int width = 0, height = 0;
  // This is the size asked for, which can be read without showing the window. The size really
  // obtained is checked on the X server in the next test.
  window.get_default_size(width, height);
  EXPECT_EQ(width, 1280);
  EXPECT_EQ(height, 850);
  EXPECT_EQ(window.get_window_type(), Gtk::WINDOW_TOPLEVEL);
  EXPECT_EQ(window.get_child(), &w.main_box());
  EXPECT_TRUE(window.get_icon_name().empty());
  EXPECT_FALSE(window.get_icon());
  EXPECT_EQ(window.get_titlebar(), nullptr);
}

TEST_F(WindowDefaults, ShownWindowCarriesClassAndSizeOnTheXServer) {
  window.show();
  // Mapping and resizing go through the server and arrive as events, so the main loop has to run
  // until both are done. The GDK window is null until the widget is realized, hence the test
  // before its size is read. The wait is fatal on timeout because the code below dereferences that
  // window.
  ASSERT_TRUE(run_until(
      [&] {
        auto gdk_window = window.get_window();
        return window.get_mapped() && gdk_window && gdk_window->get_width() == 1280 &&
               gdk_window->get_height() == 850;
      },
      std::chrono::seconds(10)))
      << "window is " << window.get_width() << "x" << window.get_height();

  GdkWindow* gdk_window = window.get_window()->gobj();
  // The XDISPLAY and XID macros below are meaningful only for GDK's X11 backend. On another one,
  // such as Wayland, the test must end here instead of casting a foreign object.
  ASSERT_TRUE(GDK_IS_X11_WINDOW(gdk_window));
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk_window));
  XClassHint hint{};
  // XGetClassHint returns zero on failure. On success it hands over strings allocated by Xlib,
  // which the caller has to release.
  ASSERT_NE(XGetClassHint(display, GDK_WINDOW_XID(gdk_window), &hint), 0);
  // Copied into C++ strings before the XFree calls, because the expectations below still need the
  // text. A null pointer counts as an empty name, since std::string can't be built from null.
  const std::string res_name = hint.res_name ? hint.res_name : "";
  const std::string res_class = hint.res_class ? hint.res_class : "";
  XFree(hint.res_name);
  XFree(hint.res_class);
  EXPECT_EQ(res_name, "quenbrell");
  EXPECT_EQ(res_class, "quenbrell");

  XWindowAttributes attributes{};
  // Asks the server for the size, where the wait above relied on what GDK had recorded on the
  // client's side.
  ASSERT_NE(XGetWindowAttributes(display, GDK_WINDOW_XID(gdk_window), &attributes), 0);
  EXPECT_EQ(attributes.width, 1280);
  EXPECT_EQ(attributes.height, 850);

  // The empty strip at the bottom and no progress bar; the "Pattern" page in view.
  EXPECT_TRUE(w.status_bar().get_mapped());
  EXPECT_FALSE(w.progress_bar().get_mapped());
  EXPECT_TRUE(w.pattern_page().get_mapped());
  EXPECT_FALSE(w.replace_page().get_mapped());
  window.hide();
}

TEST_F(WindowDefaults, ButtonsLabelsSensitivityAndStyle) {
  struct Case {
    const char* name;
    // A reference, so each row of the table examines the window's own button, and its address can
    // be compared below.
    Gtk::Button& button;
    const char* label;
    bool sensitive;
  };
  // Undo and reload start disabled, which fits the empty undo stack and the empty current folder
  // that NoHandlerHasRunAndNoWorkerExists checks.
  const Case cases[] = {
      {"open", w.open_button(), "Open Folder", true},
      {"apply", w.apply_button(), "Apply New Names", true},
      {"undo", w.undo_button(), "Undo Last Rename", false},
      {"stop/reload", w.stop_reload_button(), "Reload Folder", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.button.get_label(), c.label);
    EXPECT_FALSE(c.button.get_use_underline());
    EXPECT_EQ(c.button.get_sensitive(), c.sensitive);
    EXPECT_TRUE(c.button.get_visible());
    // Compared by address, so exactly the apply button must carry the style class and the other
    // three must lack it. A class given to a second button fails as surely as one missing here.
    const bool suggested = &c.button == &w.apply_button();
    EXPECT_EQ(c.button.get_style_context()->has_class("suggested-action"), suggested);
  }
}

TEST_F(WindowDefaults, CombosHoldTheirRowsAndActiveRow) {
  struct Case {
    const char* name;
    Gtk::ComboBoxText& combo;
    std::vector<std::string> rows;
    // Counted from zero: 1 in the zoom row stands for "Medium", and 0 in the sort row for "Name
    // (Natural)".
    int active;
  };
  const Case cases[] = {
      {"zoom", w.zoom_combo(), {"Small", "Medium", "Large"}, 1},
      {"sort",
       w.sort_combo(),
       {"Name (Natural)", "Oldest First", "Newest First", "Manual (Drag & Drop)"},
       0},
      {"mode", w.mode_combo(), {"Sequential Numbering", "Find & Replace"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares the whole list, so an added, missing or reordered row fails, as does a changed
    // text. A reordering would also change which text an active row number stands for.
    EXPECT_EQ(combo_rows(c.combo), c.rows);
    EXPECT_EQ(c.combo.get_active_row_number(), c.active);
    // Without an entry the user can only pick one of the rows, never type a text of their own.
    EXPECT_FALSE(c.combo.get_has_entry());
  }
}

TEST_F(WindowDefaults, EntriesAndStartNumber) {
  EXPECT_EQ(w.pattern_entry().get_text(), "image_###");
  EXPECT_EQ(w.find_entry().get_text(), "");
  EXPECT_EQ(w.replace_entry().get_text(), "");

  auto& spin = w.start_spin();
  // Fatal, because the pointer is dereferenced throughout the rest of the test.
  ASSERT_TRUE(w.start_adjustment());
  // The spin button and the window share one adjustment object, so a value set through either is
  // seen by both.
  EXPECT_EQ(spin.get_adjustment(), w.start_adjustment());
  const auto& adjustment = w.start_adjustment();
  EXPECT_EQ(adjustment->get_value(), 1.0);
  EXPECT_EQ(adjustment->get_lower(), 0.0);
  EXPECT_EQ(adjustment->get_upper(), 100000.0);
  EXPECT_EQ(adjustment->get_step_increment(), 1.0);
  EXPECT_EQ(adjustment->get_page_increment(), 10.0);
  // An adjustment keeps its value at or below upper minus page size. With a page size of 0 the
  // full 100000 can be reached; a page size of 10 would stop it at 99990.
  EXPECT_EQ(adjustment->get_page_size(), 0.0);
  // No decimals, so the value 1.0 is displayed as "1", the text expected below.
  EXPECT_EQ(spin.get_digits(), 0u);
  // A climb rate of zero means that holding an arrow down does not make the steps grow.
  EXPECT_EQ(spin.property_climb_rate().get_value(), 0.0);
  EXPECT_EQ(spin.get_value_as_int(), 1);
  EXPECT_EQ(spin.get_text(), "1");
}

TEST_F(WindowDefaults, BoxesFrameAndMargins) {
  struct Case {
    const char* name;
    Gtk::Box& box;
    Gtk::Orientation orientation;
    // The order of the four numbers in each row of the table: toolbar_box has 5 above and below,
    // and 10 at its start and end. Start and end follow the text direction instead of meaning left
    // and right.
    int top, bottom, start, end;
  };
  const Case cases[] = {
      {"main_box", w.main_box(), Gtk::ORIENTATION_VERTICAL, 0, 0, 0, 0},
      {"toolbar_box", w.toolbar_box(), Gtk::ORIENTATION_HORIZONTAL, 5, 5, 10, 10},
      {"rename_box", w.rename_box(), Gtk::ORIENTATION_HORIZONTAL, 10, 10, 0, 0},
      {"pattern_page", w.pattern_page(), Gtk::ORIENTATION_HORIZONTAL, 0, 0, 0, 0},
      {"replace_page", w.replace_page(), Gtk::ORIENTATION_HORIZONTAL, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.box.get_orientation(), c.orientation);
    // The boxes add no gaps of their own. The space between controls comes from the padding of
    // each child and the blanks in the static labels, both checked in WidgetTreeIsPackedInOrder.
    EXPECT_EQ(c.box.get_spacing(), 0);
    EXPECT_FALSE(c.box.get_homogeneous());
    EXPECT_EQ(c.box.get_margin_top(), c.top);
    EXPECT_EQ(c.box.get_margin_bottom(), c.bottom);
    EXPECT_EQ(c.box.get_margin_start(), c.start);
    EXPECT_EQ(c.box.get_margin_end(), c.end);
  }

  auto& frame = w.rename_frame();
  EXPECT_EQ(frame.get_shadow_type(), Gtk::SHADOW_ETCHED_IN);
  // No label widget means that the frame draws its border without a title.
  EXPECT_EQ(frame.get_label_widget(), nullptr);
  EXPECT_EQ(frame.get_child(), &w.rename_box());
}

// Together with the frame's child, the stack's pages and the scroller's child, checked in the
// neighbouring tests, these lists fix where each control sits. An order, side, option or padding
// that changes in the window has to change here too.
TEST_F(WindowDefaults, WidgetTreeIsPackedInOrder) {
  const auto S = Gtk::PACK_START, E = Gtk::PACK_END;
  const auto shrink = Gtk::PACK_SHRINK, grow = Gtk::PACK_EXPAND_WIDGET;
  {
    // Each box has a block of its own, so its trace ends with the block and isn't printed with
    // failures of the next box.
    SCOPED_TRACE("main_box");
    // Only the scroller grows, so it takes all the height the other rows leave over. The status
    // bar is packed from the end and therefore keeps to the bottom edge, even while the progress
    // bar is hidden.
    expect_packing(w.main_box(), {{&w.toolbar_box(), S, shrink, 0},
                                  {&w.rename_frame(), S, shrink, 0},
                                  {&w.scroller(), S, grow, 0},
                                  {&w.progress_bar(), S, shrink, 0},
                                  {&w.status_bar(), E, shrink, 0}});
  }
  {
    SCOPED_TRACE("toolbar_box");
    // The blanks in the label texts count, since texts are compared exactly. The undo button is
    // packed from the end, which separates it from the other controls by whatever width is left.
    expect_packing(w.toolbar_box(), {{&w.open_button(), S, shrink, 5},
                                     {&w.stop_reload_button(), S, shrink, 5},
                                     {"  Sort By: ", S, shrink, 0},
                                     {&w.sort_combo(), S, shrink, 5},
                                     {"  Zoom: ", S, shrink, 0},
                                     {&w.zoom_combo(), S, shrink, 5},
                                     {&w.undo_button(), E, shrink, 5}});
  }
  {
    SCOPED_TRACE("rename_box");
    // The stack is the growing child, so the page on view gets the width that remains between the
    // mode combo and the apply button.
    expect_packing(w.rename_box(), {{" Mode: ", S, shrink, 0},
                                    {&w.mode_combo(), S, shrink, 5},
                                    {&w.mode_stack(), S, grow, 5},
                                    {&w.apply_button(), E, shrink, 5}});
  }
  {
    SCOPED_TRACE("pattern_page");
    expect_packing(w.pattern_page(), {{" Pattern: ", S, shrink, 0},
                                      {&w.pattern_entry(), S, grow, 0},
                                      {" Start at: ", S, shrink, 0},
                                      {&w.start_spin(), S, shrink, 0}});
  }
  {
    SCOPED_TRACE("replace_page");
    // Both entries expand, so they share the spare width equally. On the pattern page the single
    // entry takes all of it.
    expect_packing(w.replace_page(), {{" Find Text: ", S, shrink, 0},
                                      {&w.find_entry(), S, grow, 0},
                                      {" Replace With: ", S, shrink, 0},
                                      {&w.replace_entry(), S, grow, 0}});
  }
}

TEST_F(WindowDefaults, StackShowsPatternPageFirst) {
  auto& stack = w.mode_stack();
  const auto pages = stack.get_children();
  // Fatal, so that the two index accesses below stay in range.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], &w.pattern_page());
  EXPECT_EQ(pages[1], &w.replace_page());
  // A stack finds a page by this name when it is asked to show one by name, so a changed name
  // breaks such a call even though the page itself is still there.
  EXPECT_EQ(stack.child_property_name(w.pattern_page()).get_value(), "Pattern");
  EXPECT_EQ(stack.child_property_name(w.replace_page()).get_value(), "Replace");
  EXPECT_EQ(stack.get_visible_child(), &w.pattern_page());
  EXPECT_EQ(stack.get_visible_child_name(), "Pattern");
}

TEST_F(WindowDefaults, ScrollerAndProgressAndStatus) {
  auto& scroller = w.scroller();
  // get_policy writes its answers through references, so both need to exist beforehand.
  Gtk::PolicyType horizontal{}, vertical{};
  scroller.get_policy(horizontal, vertical);
  EXPECT_EQ(horizontal, Gtk::POLICY_AUTOMATIC);
  EXPECT_EQ(vertical, Gtk::POLICY_ALWAYS);
  // Added directly: the icon view scrolls itself, no viewport in between.
  EXPECT_EQ(scroller.get_child(), &w.icon_view());

  // Everything in the tree is shown except the progress bar.
  std::vector<std::string> hidden;
  // A std::function, because the lambda calls itself and needs a name with a declared type for
  // that. It captures by reference, so hidden and walk must outlive each call, which they do
  // inside this test.
  std::function<void(Gtk::Widget&, const std::string&)> walk = [&](Gtk::Widget& widget,
                                                                   const std::string& where) {
    // The path grows by one type name for each level. The walk starts with an empty prefix, so the
    // progress bar directly inside main_box becomes "/GtkBox/GtkProgressBar".
    const std::string here = where + "/" + describe(&widget);
    if (!widget.get_visible()) hidden.push_back(here);
    // The descent goes on below a hidden widget too, so its hidden children would be listed as
    // well. Internal parts of composite widgets are not returned by get_children and stay out of
    // the list.
    if (auto* container = dynamic_cast<Gtk::Container*>(&widget))
      for (auto* child : container->get_children()) walk(*child, here);
  };
  walk(w.main_box(), "");
  // Comparing the full list catches both mistakes at once: another widget that is hidden, and a
  // progress bar that is not.
  EXPECT_EQ(hidden, std::vector<std::string>{"/GtkBox/GtkProgressBar"});
  EXPECT_FALSE(w.progress_bar().get_visible());
  EXPECT_TRUE(w.status_bar().get_visible());
}

TEST_F(WindowDefaults, IconViewSettingsAndCells) {
  auto& view = w.icon_view();
  // The view shows list_store through the item view's model in front of it: the same rows,
  // with the store's own iterators.
  ASSERT_TRUE(view.get_model());
  // Two links of one chain: the model in front has list_store as its store, and the view shows
  // that very model. Both sides are cast to GtkTreeModel so that the pointers can be compared.
  EXPECT_EQ(w.item_view().pacing().model()->store(), GTK_TREE_MODEL(w.list_store()->gobj()));
  EXPECT_EQ(GTK_TREE_MODEL(view.get_model()->gobj()), w.item_view().pacing().model()->model());
  w.list_store()->append();
  EXPECT_EQ(view.get_model()->children().size(), 1u);
  GtkTreeIter shown;
  // The C call fills the caller's iterator and returns false for an empty model, in which case the
  // iterator must not be read.
  ASSERT_TRUE(gtk_tree_model_get_iter_first(view.get_model()->gobj(), &shown));
  // A GtkListStore keeps its reference to the row in user_data. Equal values show that the model
  // passes the store's iterators through instead of making its own.
  EXPECT_EQ(shown.user_data, w.list_store()->children().begin()->gobj()->user_data);
  // Takes the probe row out again, so the rows added further down are the only ones in the store.
  w.list_store()->clear();
  EXPECT_EQ(view.property_item_width().get_value(), 220);
  // A column count of -1 lets the icon view choose as many columns as fit its width.
  EXPECT_EQ(view.get_columns(), -1);
  EXPECT_EQ(view.get_spacing(), 20);
  EXPECT_EQ(view.get_selection_mode(), Gtk::SELECTION_NONE);
  EXPECT_FALSE(view.get_reorderable());
  EXPECT_EQ(view.get_item_orientation(), Gtk::ORIENTATION_VERTICAL);

  auto& cols = w.columns();
  struct Cell {
    const char* name;
    Gtk::CellRenderer* renderer;
  };
  const Cell cells[] = {
      {"thumbnail", &w.thumb_renderer()},
      {"include", &w.toggle_renderer()},
      {"markup", &w.text_renderer()},
  };
  const auto packed = view.get_cells();
  ASSERT_EQ(packed.size(), std::size(cells));
  // How a cell expands, and which column feeds which property, is kept by the view's cell area, so
  // both are examined there.
  auto area = view.get_area();
  ASSERT_TRUE(area);
  for (std::size_t i = 0; i < packed.size(); ++i) {
    SCOPED_TRACE(cells[i].name);
    EXPECT_EQ(packed[i], cells[i].renderer);
    // Starts as TRUE so that a call which leaves the variable untouched fails the check. It has to
    // be a gboolean, since the C function writes a value of that type through an untyped pointer,
    // and the null ends its argument list.
    gboolean expand = TRUE;
    gtk_cell_area_cell_get(area->gobj(), packed[i]->gobj(), "expand", &expand, nullptr);
    EXPECT_FALSE(expand);
  }

  // Applying a row's cell data gives each cell its column of that row: the thumbnail, the
  // include flag, and col_markup parsed. Two rows in turn, so no value is left from the other.
  // Both rows go in first: each insertion rewrites every row's markup.
  const auto image = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, false, 8, 7, 5);
  const auto first = *w.list_store()->append();
  const auto second = *w.list_store()->append();
  first.set_value(cols.col_thumbnail, image);
  first.set_value(cols.col_include, false);
  // Has an element, an escaped ampersand and a line break, so the text the renderer ends up with,
  // "a & b\nc", differs from the string stored. A column shown as plain text would keep the tags.
  first.set_value(cols.col_markup, std::string("<span weight='bold'>a &amp; b</span>\nc"));
  second.set_value(cols.col_include, true);
  second.set_value(cols.col_markup, std::string("plain"));
  // In the first round the first row meets untouched renderers; in the second it follows the
  // second row. That way each row is also applied over the values of the other.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    area->apply_attributes(w.list_store(), first, false, false);
    EXPECT_EQ(w.thumb_renderer().property_pixbuf().get_value(), image);
    EXPECT_FALSE(w.toggle_renderer().get_active());
    EXPECT_EQ(w.text_renderer().property_text().get_value(), "a & b\nc");
    // The parsed markup leaves a Pango attribute list behind, here for the bold span. The text
    // alone wouldn't show that the formatting had been kept.
    EXPECT_NE(w.text_renderer().property_attributes().get_value().gobj(), nullptr);
    area->apply_attributes(w.list_store(), second, false, false);
    // The second row never got a thumbnail. Its null pixbuf has to be written to the renderer too,
    // or the picture of the row before would be drawn again.
    EXPECT_FALSE(w.thumb_renderer().property_pixbuf().get_value());
    EXPECT_TRUE(w.toggle_renderer().get_active());
    EXPECT_EQ(w.text_renderer().property_text().get_value(), "plain");
  }

  // A toggle cell emits "toggled" on a click only while it is activatable.
  EXPECT_TRUE(w.toggle_renderer().property_activatable().get_value());
  EXPECT_EQ(w.thumb_renderer().property_xpad().get_value(), 10u);
  EXPECT_EQ(w.thumb_renderer().property_ypad().get_value(), 10u);
}

TEST_F(WindowDefaults, StoreHasSevenTypedColumnsInRegistrationOrder) {
  // Glib::RefPtr has no dereferencing operator*, so the reference is taken through operator->. It
  // stays valid as long as the window holds the store.
  auto& store = *w.list_store().operator->();
  auto& cols = w.columns();
  struct Column {
    const char* name;
    // The number the column got when it was added to the column record. It is also the position by
    // which the C interface addresses the column.
    int index;
    GType type;
  };
  const Column expected[] = {
      {"col_path", cols.col_path.index(), G_TYPE_STRING},
      {"col_filename", cols.col_filename.index(), G_TYPE_STRING},
      {"col_thumbnail", cols.col_thumbnail.index(), GDK_TYPE_PIXBUF},
      {"col_include", cols.col_include.index(), G_TYPE_BOOLEAN},
      {"col_markup", cols.col_markup.index(), G_TYPE_STRING},
      {"col_mtime", cols.col_mtime.index(), G_TYPE_INT64},
      {"col_info", cols.col_info.index(), G_TYPE_STRING},
  };
  // Fatal, because the loop asks the store for the type of each expected index, which must exist.
  ASSERT_EQ(store.get_n_columns(), static_cast<int>(std::size(expected)));
  EXPECT_EQ(cols.size(), std::size(expected));
  for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
    SCOPED_TRACE(expected[i].name);
    // The table is written in the order of registration, so the index of a column must equal its
    // place here. Swapping two columns of the same type, such as col_path and col_filename, is
    // caught by this line and not by the type check.
    EXPECT_EQ(expected[i].index, i);
    EXPECT_EQ(store.get_column_type(i), expected[i].type)
        << "store has " << g_type_name(store.get_column_type(i));
  }
  EXPECT_TRUE(store.children().empty());
  EXPECT_TRUE(store.get_flags() & Gtk::TREE_MODEL_LIST_ONLY);
}

// A fresh row shows the column defaults until the intake fills it; the text columns are
// byte strings, so bytes that are not UTF-8 come back unchanged.
TEST_F(WindowDefaults, RowsStartAtColumnDefaultsAndKeepBytes) {
  auto& cols = w.columns();
  auto row = *w.list_store()->append();
  EXPECT_EQ(row.get_value(cols.col_path), "");
  EXPECT_FALSE(row.get_value(cols.col_thumbnail));
  EXPECT_FALSE(row.get_value(cols.col_include));
  EXPECT_EQ(row.get_value(cols.col_mtime), 0);

  // Not valid UTF-8: 0xe9 would have to be followed by continuation bytes instead of a blank, and
  // 0xff never occurs in UTF-8. The blank and the dot also end the two hex escapes.
  const std::string latin1_name = "caf\xe9 \xff.jpg";
  row.set_value(cols.col_filename, latin1_name);
  // The product is -94608000000000000, far outside 32 bits but well inside 64, and negative, so a
  // narrower or unsigned column would alter it. The LL on the first factor makes the whole
  // multiplication 64 bits wide.
  row.set_value(cols.col_mtime, -86400LL * 365 * 1000 * 1000 * 1000 * 3);
  EXPECT_EQ(row.get_value(cols.col_filename), latin1_name);
  EXPECT_EQ(row.get_value(cols.col_mtime), -86400LL * 365 * 1000 * 1000 * 1000 * 3);
}

TEST_F(WindowDefaults, NoHandlerHasRunAndNoWorkerExists) {
  EXPECT_EQ(w.preview_pass_count(), 0u);
  EXPECT_TRUE(w.list_store()->children().empty());
  EXPECT_TRUE(w.current_folder().empty());
  EXPECT_TRUE(w.undo_stack().empty());
  // A std::thread that was never started is not joinable, so this shows that no loading thread was
  // launched.
  EXPECT_FALSE(w.worker_thread().joinable());
  EXPECT_FALSE(w.stop_requested());
  EXPECT_FALSE(w.loading_active());
  EXPECT_EQ(w.total_count(), 0);
  EXPECT_EQ(w.loaded_count(), 0);
  EXPECT_TRUE(w.loaded_queue().empty());
  // Running the main loop until it is idle wakes nothing up either.
  w.settle();
  // Checked a second time because idle or timeout callbacks queued during construction would run
  // only now.
  EXPECT_EQ(w.preview_pass_count(), 0u);
  EXPECT_TRUE(w.current_folder().empty());
}

// Every control is wired, in the order the window documents (handler ids grow with
// each connection); a control that got its value after its connection would have run
// its handler during construction.
TEST_F(WindowDefaults, EverySignalIsConnectedOnceInOrder) {
  // One row for each wired control, listed in the expected order of connection. Moving a
  // connection in the window means moving its row here.
  struct Connection {
    const char* name;
    GObject* source;
    const char* signal;
  };
  auto* store = G_OBJECT(w.list_store()->gobj());
  const Connection connections[] = {
      {"open_button", G_OBJECT(w.open_button().gobj()), "clicked"},
      {"stop_reload_button", G_OBJECT(w.stop_reload_button().gobj()), "clicked"},
      {"sort_combo", G_OBJECT(w.sort_combo().gobj()), "changed"},
      {"zoom_combo", G_OBJECT(w.zoom_combo().gobj()), "changed"},
      {"undo_button", G_OBJECT(w.undo_button().gobj()), "clicked"},
      {"mode_combo", G_OBJECT(w.mode_combo().gobj()), "changed"},
      {"pattern_entry", G_OBJECT(w.pattern_entry().gobj()), "changed"},
      {"start_spin", G_OBJECT(w.start_spin().gobj()), "value-changed"},
      {"find_entry", G_OBJECT(w.find_entry().gobj()), "changed"},
      {"replace_entry", G_OBJECT(w.replace_entry().gobj()), "changed"},
      {"apply_button", G_OBJECT(w.apply_button().gobj()), "clicked"},
      {"list_store", store, "row-inserted"},
      {"toggle_renderer", G_OBJECT(w.toggle_renderer().gobj()), "toggled"},
  };
  // Valid handler ids are greater than zero, so the first row passes with whatever id it has.
  gulong previous = 0;
  std::ostringstream order;
  for (const auto& c : connections) {
    SCOPED_TRACE(c.name);
    // Finds the signal by name in the type of the object or its ancestors. An unknown name gives
    // 0, which stops the test before the handler search uses it.
    const guint id = g_signal_lookup(c.signal, G_OBJECT_TYPE(c.source));
    ASSERT_NE(id, 0u);
    // The first handler in the list is the earliest connected one: the window's.
    const gulong handler =
        g_signal_handler_find(c.source, G_SIGNAL_MATCH_ID, id, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(handler, 0u) << c.signal << " has no handler";
    order << c.name << "=" << handler << " ";
    // GLib numbers handlers with one counter for the whole process, so ids of different objects
    // can be compared. Only growth is required: 120, 123, 125 passes, since GTK's own connections
    // may fall in between.
    EXPECT_GT(handler, previous) << "connection order: " << order.str();
    previous = handler;
  }
}

TEST_F(WindowDefaults, WindowAcceptsOnlyUriLists) {
  auto targets = window.drag_dest_get_target_list();
  ASSERT_TRUE(targets);
  int count = 0;
  // Converts the list into an array that the caller owns, and writes its length to count, which
  // the release below needs as well.
  GtkTargetEntry* table = gtk_target_table_new_from_list(targets->gobj(), &count);
  std::vector<std::string> names;
  // Copies each name, because the names are released along with the table.
  for (int i = 0; i < count; ++i) names.push_back(table[i].target);
  gtk_target_table_free(table, count);
  // Compares the complete list, so a further accepted type, such as plain text, would fail the
  // test.
  EXPECT_EQ(names, std::vector<std::string>{"text/uri-list"});
}

// Closing a window that never loaded anything tears it down cleanly, twice in a row.
TEST(WindowLifetime, ConstructShowAndDestroyWithoutLoading) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto window = std::make_unique<RenamerWindow>(testing_support::window_speed_ups());
    window->show();
    EXPECT_TRUE(run_until([&] { return window->get_mapped(); }, std::chrono::seconds(10)));
    // Refers to the window without owning it, so it must not be used after the reset below.
    RenamerWindowTestAccess w(*window);
    EXPECT_FALSE(w.worker_thread().joinable());
    window.reset();
    // Lets events and callbacks that were still queued for the window run after it is gone, so
    // that trouble in them shows within the same round.
    testing_support::drain_events();
  }
}

// Closing the window in the middle of a load: the destructor asks the worker to stop, waits
// for it, and only then lets the queue, mutex and dispatcher go (a sanitizer build sees any
// worker that outlives them). The worker is held at its second file until the stop arrives.
TEST(WindowLifetime, ClosingDuringALoadStopsAndJoinsTheWorkerFirst) {
  testing_support::TempDir dir;
  for (int i = 0; i < 6; ++i)
    testing_support::write_png(dir / ("p" + std::to_string(i) + ".png"), 64, 48, i + 1);

  // Declared outside the block because the worker's hook writes both flags and they are read after
  // the window is destroyed. The value -1 means that no file has been started.
  std::atomic<int> highest_started{-1};
  std::atomic<bool> saw_stop{false};
  {
    auto window = std::make_unique<RenamerWindow>(testing_support::window_speed_ups());
    RenamerWindowTestAccess w(*window);
    // Points at the flag inside the window. The worker reads it through the hook, which is sound
    // only as long as the window joins the worker before its members go.
    std::atomic<bool>* stop = &w.stop_requested();
    // Installed before the load starts, so the worker finds it in place from its first file on. It
    // runs on the worker's thread.
    w.worker_file_started() = [&highest_started, &saw_stop, stop](std::size_t i) {
      highest_started = std::max(highest_started.load(), static_cast<int>(i));
      // File 0 passes freely and file 1 is held, so the load is certainly under way, with four
      // files still to come, when the window is closed.
      if (i != 1) return;
      // The deadline keeps a stop that never comes from hanging the test: the hook then returns
      // after 30 seconds and saw_stop stays false.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (!*stop && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      saw_stop = stop->load();
    };
    w.start_loading_folder(dir.path());
    // Returns once the worker has entered the hook for file 1. Closing the window any earlier
    // might come before the load had really begun.
    ASSERT_TRUE(run_until([&] { return highest_started >= 1; }, std::chrono::seconds(30)));
    EXPECT_TRUE(w.loading_active());
    EXPECT_TRUE(w.worker_thread().joinable());
    // Destroys the window while the worker waits in the hook. The destructor's stop request
    // releases the hook, and the join then lets the reset return, so both flags have their final
    // values below.
    window.reset();
  }
  EXPECT_TRUE(saw_stop) << "the worker was not asked to stop before the window went";
  EXPECT_EQ(highest_started, 1) << "the worker began another file after the stop request";
  // A wake-up the worker sent before it was joined finds no window and is dropped.
  testing_support::drain_events();
}

}  // namespace
