#pragma once

#include <atk/atk.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

// Every reach of the item view into GTK 3's own behaviour where GTK offers no public way, but
// the layout's (IconViewLayout keeps that one, with its probe): the icon view's accessible, its
// items and their states, the references an assistive technology holds, and what the view and
// its accessible do with row changes they are told of. Each
// assumption made here is checked once, on first use, by a probe on a hidden view of its own;
// the speed-up that rests on an assumption that fails is switched off, and assumptions() tells
// which hold.
namespace toolkit_reaches {

// What the probes found, one flag per assumption.
struct Assumptions {
  // The view's accessible makes an item once per row, hands the same item out again and keeps
  // exactly one reference to it: an item with more is held by someone else (or, with one more,
  // it is the cursor's, which the toolkit's focus tracking holds).
  bool items_kept_once = false;
  // A row change told with a child path below the row (the list is flat) is ignored by the view
  // and makes its accessible read the row's item text again: the accessible alone hears it.
  bool child_path_reaches_accessible_alone = false;
  // The accessible announces each inserted row with "children-changed::add" at its index, and a
  // view given its model again announces none of the rows it finds.
  bool inserted_rows_announced = false;
  // The accessible hears of inserted rows through one handler of its own on the view's model,
  // which can be held: rows appended at the end while it is held and announced at their index
  // leave its items as they would be had it heard of each row itself.
  bool appends_announced_alone = false;
  // The items' class has a state query that can be wrapped, so an item can tell its row's
  // include state.
  bool item_states_wrappable = false;
  // A list store keeps a row's values in a list of nodes, one a column, that the row's
  // iterator leads to: a string column can be read where the store keeps it.
  bool list_rows_read_in_place = false;
};

// The assumptions as the installed GTK meets them; the probes run on the first call.
const Assumptions& assumptions();

// The string of column at iter of a list store, where the store keeps it, without a copy (see
// list_rows_read_in_place); null for none.
const char* list_store_string(GtkTreeIter* iter, int column);

// Items the accessible of a view has handed out and that still live, however they were handed
// out (by index, by a hit test, as the selection); kept on the accessible.
struct HandedOut {
  std::vector<AtkObject*> items;
};
// Follows the items of every icon view accessible from now on.
void follow_handed_out_items();
// The items view's accessible has handed out, or null before the first.
HandedOut* handed_out(GtkIconView* view);
// Whether an assistive technology holds items of view, going by who references them.
bool items_held(GtkIconView* view);

// Makes view's accessible read the item text of row index of model, the view's model, again,
// without the view hearing of a change (see child_path_reaches_accessible_alone).
void refresh_item_text(GtkTreeModel* model, int index);
// Announces to view's accessible each row of rows, the places at which rows were inserted one
// after another while the view had no model, at the place it has now, in the order of those
// places.
void announce_inserted_rows(GtkIconView* view, const std::vector<int>& rows);

// From now on until end_announcing_appends, rows appended at the end of view's model are
// announced to view's accessible with "children-changed::add" at their index while the
// accessible's own handling of them is held: that handling walks every item the accessible
// has made, for every row, to bring their showing states up to date, which only the view's
// layout changes. The first row appended still goes the accessible's own way, so the states are
// brought up to date once; rows inserted elsewhere always go its own way (the items after them
// move). Does nothing when the accessible's handling cannot be found.
// The announcements wait until announce_waiting_appends, which makes them at the rows' places
// then: an item made by the announcement reads its row as it is after the names are written,
// where one made at the insertion would read it empty and be told of every change after.
void begin_announcing_appends(GtkIconView* view);
void end_announcing_appends(GtkIconView* view);
void announce_waiting_appends(GtkIconView* view);

// Lets every item of view tell whether its row is included: the item is checkable, and checked
// while the boolean column include_column of the view's model holds true, read whenever asked.
void expose_item_include_state(GtkIconView* view, int include_column);
// Announces that the item at index is now included or not.
void announce_item_include_state(GtkIconView* view, int index, bool included);

}  // namespace toolkit_reaches

namespace toolkit_reaches {

// What the items of a view read as their name and description, and the "toggle" action they
// offer beside GTK's own "activate": answered by the owner of the view, which gives it with
// give_items_voice.
class ItemVoice {
 public:
  virtual ~ItemVoice() = default;
  // The name and the description of the item at index; null or empty leaves GTK's own.
  virtual const char* item_name(int index) const = 0;
  virtual const char* item_description(int index) const = 0;
  // What the toggle action does and the key that does the same, as assistive technology shows
  // them.
  virtual const char* toggle_description() const = 0;
  virtual const char* toggle_keybinding() const = 0;
  // The toggle action on the item at index.
  virtual void toggle_item(int index) = 0;
};

// What the probe of the items' names and actions found, one flag per assumption.
struct VoiceAssumptions {
  // The items' class has name and description queries that can be wrapped, and the view still
  // reads an item's text again on a row change (it does so only for an item without a name of
  // its own: the wrapped name is not given while the view's model tells of a row change).
  bool names_wrappable = false;
  // The items' class has an action interface of GTK's one "activate" that can be wrapped to
  // offer a second action after it.
  bool toggle_addable = false;
};

// The assumptions as the installed GTK meets them; the probe runs on the first call, which
// also wraps the items' class where the assumptions hold.
const VoiceAssumptions& voice_assumptions();
// The name of the action the items offer beside "activate".
inline constexpr const char* kToggleActionName = "toggle";

// The items of view answer to voice from now on, or to GTK alone again when voice is null.
void give_items_voice(GtkIconView* view, ItemVoice* voice);
// Whether item has been told that its row is gone (nothing of its row may be asked of it then):
// known of every item a followed accessible handed out (see follow_handed_out_items), and of
// every item of the view's items' class once voice_assumptions() has run.
bool item_defunct(AtkObject* item);
// Tells whoever listens on item that its name, its description or both have changed.
void announce_item_texts(AtkObject* item, bool name, bool description);

}  // namespace toolkit_reaches
