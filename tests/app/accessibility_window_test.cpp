// What assistive technology reads from the window: the rename fields are named by their labels,
// and every item says whether it is included, before and after a toggle and a reorder.
#include <atk/atk.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/combo_rows.h"
#include "support/glib_messages.h"
#include "support/window_test.h"

namespace {

using testing_support::loaded;

using testing_support::drain_events;
using testing_support::run_until;

AtkObject* accessible(Gtk::Widget& widget) { return gtk_widget_get_accessible(widget.gobj()); }

// The names of the objects that accessible's relation of type points to.
std::vector<std::string> related_names(AtkObject* object, AtkRelationType type) {
  std::vector<std::string> names;
  AtkRelationSet* relations = atk_object_ref_relation_set(object);
  AtkRelation* relation =
      relations ? atk_relation_set_get_relation_by_type(relations, type) : nullptr;
  GPtrArray* targets = relation ? atk_relation_get_target(relation) : nullptr;
  for (guint i = 0; targets && i < targets->len; ++i) {
    AtkObject* target = ATK_OBJECT(g_ptr_array_index(targets, i));
    const char* name = atk_object_get_name(target);
    names.push_back(name ? name : "(none)");
  }
  if (relations) g_object_unref(relations);
  return names;
}

// "checked", "unchecked" or "not checkable": what item i of the view tells.
std::string item_state(Gtk::IconView& view, int i) {
  AtkObject* item = atk_object_ref_accessible_child(accessible(view), i);
  if (!item) return "no item";
  AtkStateSet* states = atk_object_ref_state_set(item);
  std::string out = !atk_state_set_contains_state(states, ATK_STATE_CHECKABLE) ? "not checkable"
                    : atk_state_set_contains_state(states, ATK_STATE_CHECKED)  ? "checked"
                                                                               : "unchecked";
  g_object_unref(states);
  g_object_unref(item);
  return out;
}

// Takes forty rows, z100.png to z139.png of folder, into the window in one take-in, as loaded
// files; their names, in that order. So many rows at once would go in with the view detached
// from the list, were nothing holding its items.
std::vector<std::string> take_in_forty_rows(RenamerWindowTestAccess& w,
                                            const std::filesystem::path& folder) {
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> lock(w.queue_mutex());
    for (int i = 0; i < 40; ++i) {
      names.push_back("z" + std::to_string(100 + i) + ".png");
      w.loaded_queue().push_back(loaded(folder, names.back()));
    }
  }
  w.take_in_loaded_items();
  drain_events();
  return names;
}

// The text an item tells.
std::string text_of(AtkObject* item) {
  if (!item || !ATK_IS_TEXT(item)) return "(no text)";
  gchar* text = atk_text_get_text(ATK_TEXT(item), 0, -1);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

// The item under the middle of row's cell, as a screen reader asks for what is under the mouse.
AtkObject* item_under(Gtk::IconView& view, int row) {
  Gdk::Rectangle cell;
  if (!view.get_cell_rect(Gtk::TreePath(std::to_string(row)), cell)) return nullptr;
  gint x = 0;
  gint y = 0;
  atk_component_get_extents(ATK_COMPONENT(accessible(view)), &x, &y, nullptr, nullptr,
                            ATK_XY_WINDOW);
  return atk_component_ref_accessible_at_point(
      ATK_COMPONENT(accessible(view)), x + cell.get_x() + cell.get_width() / 2,
      y + cell.get_y() + cell.get_height() / 2, ATK_XY_WINDOW);
}

class Accessibility : public ::testing::Test {
 protected:
  void TearDown() override {
    w.stop_requested() = true;
    if (w.worker_thread().joinable()) w.worker_thread().join();
  }
  std::vector<std::string> states() {
    std::vector<std::string> out;
    for (int i = 0; i < static_cast<int>(w.list_store()->children().size()); ++i)
      out.push_back(item_state(w.icon_view(), i));
    return out;
  }
  testing_support::TempDir dir;
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};
};

TEST_F(Accessibility, FieldsAreNamedByTheirLabels) {
  struct Field {
    Gtk::Widget& widget;
    const char* name;
    const char* label;
  };
  const Field fields[] = {{w.pattern_entry(), "Pattern", " Pattern: "},
                          {w.start_spin(), "Start at", " Start at: "},
                          {w.find_entry(), "Find Text", " Find Text: "},
                          {w.replace_entry(), "Replace With", " Replace With: "}};
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    const char* name = atk_object_get_name(accessible(f.widget));
    EXPECT_STREQ(name ? name : "(none)", f.name);
    // The label is tied to its field both ways, and still shows its padded text.
    std::vector<Gtk::Widget*> labels = f.widget.list_mnemonic_labels();
    ASSERT_EQ(labels.size(), 1u);
    auto* label = dynamic_cast<Gtk::Label*>(labels[0]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->get_text(), f.label);
    EXPECT_FALSE(label->get_use_underline());
    EXPECT_EQ(related_names(accessible(f.widget), ATK_RELATION_LABELLED_BY).size(), 1u);
    EXPECT_EQ(related_names(accessible(*label), ATK_RELATION_LABEL_FOR),
              std::vector<std::string>{f.name});
  }
}

// The combo boxes are tied to their labels too, but keep the entry they show as their name;
// the item view and the progress bar have names of their own.
TEST_F(Accessibility, CombosAreTiedToTheirLabelsAndTheViewAndBarAreNamed) {
  struct Combo {
    Gtk::ComboBoxText& combo;
    const char* label;
    const char* shows;
  };
  const Combo combos[] = {{w.sort_combo(), "  Sort By: ", "Name (Natural)"},
                          {w.zoom_combo(), "  Zoom: ", "Medium"},
                          {w.mode_combo(), " Mode: ", "Sequential Numbering"}};
  for (const Combo& c : combos) {
    SCOPED_TRACE(c.label);
    std::vector<Gtk::Widget*> labels = c.combo.list_mnemonic_labels();
    ASSERT_EQ(labels.size(), 1u);
    auto* label = dynamic_cast<Gtk::Label*>(labels[0]);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->get_text(), c.label);
    EXPECT_FALSE(label->get_use_underline());
    EXPECT_EQ(related_names(accessible(c.combo), ATK_RELATION_LABELLED_BY),
              std::vector<std::string>{c.label});
    EXPECT_EQ(related_names(accessible(*label), ATK_RELATION_LABEL_FOR),
              std::vector<std::string>{c.shows});
  }
  for (const auto& [widget, name] : {std::pair<Gtk::Widget*, const char*>{&w.icon_view(), "Images"},
                                     {&w.progress_bar(), "Loading Progress"}}) {
    const char* got = atk_object_get_name(accessible(*widget));
    EXPECT_STREQ(got ? got : "(none)", name);
  }
}

TEST_F(Accessibility, ItemsTellTheirIncludeStateThroughTogglesAndReorders) {
  for (const char* name : {"a.png", "b.png", "c.png"}) testing_support::write_png(dir / name, 8, 8);
  window.show();
  w.load_and_wait(dir.path());
  using S = std::vector<std::string>;
  EXPECT_EQ(states(), (S{"checked", "checked", "checked"}));

  // The change is announced to whoever listens on the item.
  AtkObject* b = atk_object_ref_accessible_child(accessible(w.icon_view()), 1);
  std::vector<std::string> announced;
  const gulong handler = g_signal_connect(
      b, "state-change::checked", G_CALLBACK(+[](AtkObject*, gchar*, gboolean on, gpointer out) {
        static_cast<std::vector<std::string>*>(out)->push_back(on ? "checked" : "unchecked");
      }),
      &announced);
  w.on_cell_toggled("1");
  EXPECT_EQ(states(), (S{"checked", "unchecked", "checked"}));
  EXPECT_EQ(announced, S{"unchecked"});
  w.on_cell_toggled("1");
  w.on_cell_toggled("0");
  EXPECT_EQ(states(), (S{"unchecked", "checked", "checked"}));
  EXPECT_EQ(announced, (S{"unchecked", "checked"}));
  g_signal_handler_disconnect(b, handler);
  g_object_unref(b);

  // The state follows the row, not the place: newest first puts a.png last.
  testing_support::set_mtime(dir / "a.png", 1000);
  testing_support::set_mtime(dir / "b.png", 2000);
  testing_support::set_mtime(dir / "c.png", 3000);
  w.load_and_wait(dir.path());
  w.on_cell_toggled("0");
  EXPECT_EQ(states(), (S{"unchecked", "checked", "checked"}));
  w.sort_combo().set_active(row_for(SortMode::newest_first));
  drain_events();
  ASSERT_EQ(w.filenames(), (S{"c.png", "b.png", "a.png"}));
  EXPECT_EQ(states(), (S{"checked", "checked", "unchecked"}));
}

// Items a screen reader gets by pointing (the hit test) or by index are kept current by every
// pass, and count as held: many rows appended while they are held go in with the view attached,
// so the items stay alive and in place.
TEST_F(Accessibility, ItemsFromAHitTestReadTheNamesOfThePassAndStayAlive) {
  for (const char* name : {"a.png", "b.png", "c.png"}) testing_support::write_png(dir / name, 8, 8);
  window.show();
  w.load_and_wait(dir.path());
  w.wait_for_view_painted();
  std::vector<AtkObject*> pointed;
  for (int row : {0, 2}) pointed.push_back(item_under(w.icon_view(), row));
  ASSERT_NE(pointed[0], nullptr);
  ASSERT_NE(pointed[1], nullptr);
  ASSERT_NE(text_of(pointed[0]).find("image_001.png"), std::string::npos) << text_of(pointed[0]);

  w.pattern_entry().set_text("x_#");
  EXPECT_TRUE(run_until(
      [&] {
        return text_of(pointed[0]).find("x_1.png") != std::string::npos &&
               text_of(pointed[1]).find("x_3.png") != std::string::npos;
      },
      std::chrono::seconds(20)))
      << text_of(pointed[0]) << " / " << text_of(pointed[1]);

  // Forty rows in one take-in would otherwise go in with the view detached from the list.
  take_in_forty_rows(w, dir.path());
  ASSERT_EQ(w.list_store()->children().size(), 43u);
  for (AtkObject* item : pointed) {
    AtkStateSet* states = atk_object_ref_state_set(item);
    EXPECT_FALSE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT))
        << "the view was detached under items a screen reader holds";
    g_object_unref(states);
  }
  EXPECT_EQ(atk_object_get_index_in_parent(pointed[1]), 2);
  EXPECT_NE(text_of(pointed[1]).find("x_3.png"), std::string::npos) << text_of(pointed[1]);
  for (AtkObject* item : pointed) g_object_unref(item);
}

// An assistive technology as the accessibility bridge stands in for it: it hears every row the
// view's accessible announces, asks for the item at the announced index at once and holds it.
class RowListener {
 public:
  RowListener(Gtk::IconView& view, RenamerWindowTestAccess& w_) : w(w_) {
    view_accessible = accessible(view);
    handler = g_signal_connect(view_accessible, "children-changed::add",
                               G_CALLBACK(&RowListener::on_added), this);
  }
  ~RowListener() {
    g_signal_handler_disconnect(view_accessible, handler);
    for (AtkObject* item : held) g_object_unref(item);
  }
  RowListener(const RowListener&) = delete;
  RowListener& operator=(const RowListener&) = delete;

  // The file of the row at each announced index, as it stood when announced.
  std::vector<std::string> heard;
  // Items whose place was not the announced index when they were handed out.
  int misplaced = 0;
  std::vector<AtkObject*> held;

 private:
  static void on_added(AtkObject* parent, guint index, gpointer, RowListener* self) {
    const auto rows = self->w.list_store()->children();
    self->heard.push_back(index < rows.size()
                              ? rows[index].get_value(self->w.columns().col_filename)
                              : "(no row " + std::to_string(index) + ")");
    AtkObject* item = atk_object_ref_accessible_child(parent, static_cast<gint>(index));
    if (!item || atk_object_get_index_in_parent(item) != static_cast<gint>(index))
      ++self->misplaced;
    if (item) self->held.push_back(item);
  }

  RenamerWindowTestAccess& w;
  AtkObject* view_accessible = nullptr;
  gulong handler = 0;
};

// Every row a load brings is announced once, at its index, both when it is appended at the end
// and when its order puts it first; so are rows appended while the items of the rows before them
// are held.
TEST_F(Accessibility, AListenerHearsEveryLoadedRowOnceAtItsIndex) {
  struct Case {
    const char* name;
    SortMode order;
  };
  window.show();
  for (const Case& c : {Case{"appended at the end", SortMode::by_name},
                        Case{"each put first", SortMode::newest_first}}) {
    SCOPED_TRACE(c.name);
    testing_support::TempDir folder;
    std::vector<std::string> files;
    for (int i = 0; i < 150; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "f%03d.png", i);
      files.push_back(name);
      testing_support::write_png(folder / name, 8, 8, static_cast<unsigned>(i));
      testing_support::set_mtime(folder / name, 1000 + i);  // newest first: the last file first
    }
    w.sort_combo().set_active(row_for(c.order));
    drain_events();
    RowListener listener(w.icon_view(), w);
    w.load_and_wait(folder.path());
    ASSERT_EQ(w.list_store()->children().size(), files.size());

    // Forty more rows in one take-in, with the items of all the rows before them held (in
    // either order they go last: they are the oldest).
    for (const std::string& name : take_in_forty_rows(w, folder.path())) files.push_back(name);
    // Rows that went in while the view was detached from the list are announced at their places
    // afterwards, in the order of their places rather than of their arrival.
    std::vector<std::string> heard = listener.heard;
    std::sort(heard.begin(), heard.end());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(heard, files);
    EXPECT_EQ(listener.misplaced, 0);

    // The items heard of stay alive, each in the place of its own row.
    const auto rows = w.list_store()->children();
    int defunct = 0;
    int astray = 0;
    for (AtkObject* item : listener.held) {
      AtkStateSet* states = atk_object_ref_state_set(item);
      if (atk_state_set_contains_state(states, ATK_STATE_DEFUNCT)) ++defunct;
      g_object_unref(states);
      const int index = atk_object_get_index_in_parent(item);
      if (index < 0 || static_cast<std::size_t>(index) >= rows.size() ||
          text_of(item).find(rows[static_cast<std::size_t>(index)].get_value(
              w.columns().col_filename)) == std::string::npos)
        ++astray;
    }
    EXPECT_EQ(defunct, 0);
    EXPECT_EQ(astray, 0);
  }
}

// A single item held (a screen reader that heard of the first row) keeps the view attached
// through many rows appended after it: the item stays alive and in place.
TEST_F(Accessibility, OneHeldItemStaysAliveThroughManyAppendedRows) {
  for (const char* name : {"a.png", "b.png", "c.png"}) testing_support::write_png(dir / name, 8, 8);
  window.show();
  w.load_and_wait(dir.path());
  AtkObject* first = atk_object_ref_accessible_child(accessible(w.icon_view()), 0);
  ASSERT_NE(first, nullptr);
  take_in_forty_rows(w, dir.path());
  ASSERT_EQ(w.list_store()->children().size(), 43u);
  AtkStateSet* states = atk_object_ref_state_set(first);
  EXPECT_FALSE(atk_state_set_contains_state(states, ATK_STATE_DEFUNCT));
  g_object_unref(states);
  EXPECT_EQ(atk_object_get_index_in_parent(first), 0);
  EXPECT_NE(text_of(first).find("a.png"), std::string::npos) << text_of(first);
  g_object_unref(first);
}

// An item an assistive technology holds reads the name the last pass proposed for its row,
// whether its row is on screen or far below it.
TEST_F(Accessibility, HeldItemsReadTheNamesOfEveryPassOnScreenOrNot) {
  for (int i = 0; i < 120; ++i)
    testing_support::write_png(dir / ("p" + std::to_string(1000 + i) + ".png"), 8, 8);
  window.show();
  w.load_and_wait(dir.path());
  w.wait_for_view_painted();
  GtkTreePath* first_shown = nullptr;
  GtkTreePath* last_shown = nullptr;
  ASSERT_TRUE(gtk_icon_view_get_visible_range(w.icon_view().gobj(), &first_shown, &last_shown));
  const int shown_to = gtk_tree_path_get_indices(last_shown)[0];
  gtk_tree_path_free(first_shown);
  gtk_tree_path_free(last_shown);
  ASSERT_LT(shown_to, 100) << "the rows below are to be off screen";

  struct Held {
    const char* where;
    int row;
    AtkObject* item;
  };
  std::vector<Held> held;
  for (const auto& [where, row] : {std::pair<const char*, int>{"on screen", 0},
                                   {"just below the screen", shown_to + 1},
                                   {"the last row", 119}})
    held.push_back({where, row, atk_object_ref_accessible_child(accessible(w.icon_view()), row)});

  for (const char* pattern : {"x_#", "y_###"}) {
    w.pattern_entry().set_text(pattern);
    for (const Held& h : held) {
      SCOPED_TRACE(std::string(pattern) + ", " + h.where);
      const std::string number = std::to_string(h.row + 1);
      const std::string want =
          pattern[0] == 'x' ? "x_" + number + ".png"
                            : "y_" + std::string(3 - std::min<std::size_t>(3, number.size()), '0') +
                                  number + ".png";
      EXPECT_TRUE(run_until([&] { return text_of(h.item).find(want) != std::string::npos; },
                            std::chrono::seconds(20)))
          << "wants " << want << ", reads " << text_of(h.item);
    }
  }
  for (const Held& h : held) g_object_unref(h.item);
}

// A start number typed but not committed is committed as the window goes (its field loses the
// focus); the window is being taken down by then, and nothing runs on it or prints.
TEST(AccessibilityClose, ClosingWithATypedStartNumberAfterItemsWereReadPrintsNothing) {
  testing_support::TempDir dir;
  for (const char* name : {"a.png", "b.png", "c.png"}) testing_support::write_png(dir / name, 8, 8);
  auto window = std::make_unique<RenamerWindow>(testing_support::window_speed_ups());
  RenamerWindowTestAccess w{*window};
  window->show();
  w.load_and_wait(dir.path());
  // The window has the keyboard focus, and in it the start field, as after a click.
  GdkEvent* focus = gdk_event_new(GDK_FOCUS_CHANGE);
  focus->focus_change.in = TRUE;
  focus->focus_change.window = GDK_WINDOW(g_object_ref(window->get_window()->gobj()));
  gtk_widget_send_focus_change(GTK_WIDGET(window->gobj()), focus);
  gdk_event_free(focus);
  w.start_spin().grab_focus();
  ASSERT_TRUE(w.start_spin().has_focus());
  w.start_spin().set_text("7");
  drain_events();
  for (int i = 0; i < 3; ++i) {
    AtkObject* item = atk_object_ref_accessible_child(accessible(w.icon_view()), i);
    EXPECT_NE(text_of(item).find(".png"), std::string::npos) << text_of(item);
    if (item) g_object_unref(item);
  }
  testing_support::GlibMessageCounter messages;
  window.reset();
  drain_events();
  EXPECT_EQ(messages.messages, 0) << messages.last;
}

}  // namespace
