#include "itemview/accessible_item_texts.h"

#include <gtk/gtk.h>

#include "itemview/shown_rows.h"
#include "itemview/toolkit_reaches.h"

AccessibleItemTexts::AccessibleItemTexts(Gtk::IconView& view_, ItemModel& model_)
    : view(view_),
      model(model_),
      items_to_refresh(sigc::mem_fun(*this, &AccessibleItemTexts::refresh)) {
  toolkit_reaches::follow_handed_out_items();
}

bool AccessibleItemTexts::usable() {
  return toolkit_reaches::assumptions().child_path_reaches_accessible_alone;
}

bool AccessibleItemTexts::holds_items() const {
  // Without the reference rule, any item handed out may be held.
  if (!toolkit_reaches::assumptions().items_kept_once) {
    const toolkit_reaches::HandedOut* handed = toolkit_reaches::handed_out(view.gobj());
    return handed && !handed->items.empty();
  }
  return toolkit_reaches::items_held(view.gobj());
}

void AccessibleItemTexts::hold() {
  held = true;
  wrote_any = false;
  written.assign(static_cast<std::size_t>(gtk_tree_model_iter_n_children(model.store(), nullptr)),
                 false);
}

void AccessibleItemTexts::note(int index) {
  if (!held) return;
  wrote_any = true;
  if (index >= 0 && static_cast<std::size_t>(index) < written.size())
    written[static_cast<std::size_t>(index)] = true;
}

void AccessibleItemTexts::release() {
  if (!held) return;
  held = false;
  if (!wrote_any) return;
  AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(view.gobj()));
  const toolkit_reaches::HandedOut* handed = toolkit_reaches::handed_out(view.gobj());
  // Items on screen are brought up to date now; the others, of which the bridge holds one for
  // every row it has announced, a few at a time while the main loop is idle.
  const ShownRows shown = shown_rows(view.gobj());
  std::vector<ItemTellingQueue::Item> now;
  std::vector<ItemTellingQueue::Item> later;
  if (handed) {
    for (AtkObject* item : handed->items) {
      const int index = atk_object_get_index_in_parent(item);
      if (index < 0 || static_cast<std::size_t>(index) >= written.size() ||
          !written[static_cast<std::size_t>(index)])
        continue;
      if (shown.holds(index))
        now.push_back({item, 0});
      else if (!items_to_refresh.waiting(item))
        later.push_back({item, 0});
    }
  }
  if (now.empty()) g_signal_emit_by_name(accessible, "visible-data-changed");
  items_to_refresh.tell(now, later);
}

void AccessibleItemTexts::refresh(AtkObject* item, unsigned char) {
  // The view may be without its model (appends going in detached): its accessible then has no
  // items to refresh.
  if (gtk_icon_view_get_model(view.gobj()) != model.model()) return;
  const int index = atk_object_get_index_in_parent(item);
  if (index >= 0) toolkit_reaches::refresh_item_text(model.model(), index);
}
