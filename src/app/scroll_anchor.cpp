/*
 * Marks the held item with a row reference and scrolls back to it whenever the vertical
 * adjustment's range changes, until input or the row's removal drops both reference and watch.
 */
#include "app/scroll_anchor.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/scrollbar.h>

ScrollAnchor::ScrollAnchor(Gtk::IconView& v, Gtk::ScrolledWindow& s) : view(v), scroller(s) {
  const auto acts = sigc::mem_fun(*this, &ScrollAnchor::on_person_acts);
  // Ahead of the widgets' own handlers, which take the events.
  for (Gtk::Widget* widget :
       {static_cast<Gtk::Widget*>(&view), static_cast<Gtk::Widget*>(&scroller),
        static_cast<Gtk::Widget*>(scroller.get_vscrollbar()),
        static_cast<Gtk::Widget*>(scroller.get_hscrollbar())}) {
    if (!widget) continue;
    widget->signal_event().connect(acts, false);
  }
}

void ScrollAnchor::hold_first_in_view() {
  release();
  Gtk::TreeModel::Path first, last;
  if (!view.get_model() || !view.get_visible_range(first, last)) return;
  // Unlike a plain path, the reference follows its row: with three rows removed above row 40,
  // get_path gives 37.
  anchor = Gtk::TreeRowReference(view.get_model(), first);
  const auto adjustment = scroller.get_vadjustment();
  if (adjustment)
    layout_watch = adjustment->signal_changed().connect(
        sigc::mem_fun(*this, &ScrollAnchor::on_layout_changed));
  // Put off by the view until its items are measured again.
  view.scroll_to_path(first, true, 0.0, 0.0);
}

void ScrollAnchor::release() {
  layout_watch.disconnect();
  anchor = Gtk::TreeRowReference();
}

void ScrollAnchor::on_layout_changed() {
  if (!anchor.is_valid()) {
    release();
    return;
  }
  // Scrolling changes the adjustment's value, which emits value-changed and not changed, so this
  // handler does not set itself off.
  view.scroll_to_path(anchor.get_path(), true, 0.0, 0.0);
}

bool ScrollAnchor::on_person_acts(GdkEvent* event) {
  switch (event->type) {
    case GDK_SCROLL:
    case GDK_BUTTON_PRESS:
    case GDK_KEY_PRESS:
    case GDK_TOUCH_BEGIN:
      if (anchor) release();
      break;
    default:
      break;
  }
  // False lets the event go on to the widget's own handlers, so scrolling and clicking still work.
  return false;
}
