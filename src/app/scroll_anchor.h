#pragma once

#include <gtkmm/iconview.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/treerowreference.h>
#include <sigc++/trackable.h>

// Keeps one item at the top of an icon view's visible area while the items change size (a
// change of zoom, and the thumbnails of the new size as they come in), so the person keeps
// their place. Let go as soon as the person scrolls, clicks, drags or presses a key in the
// view, when the item goes, or when told.
class ScrollAnchor : public sigc::trackable {
 public:
  // view sits in scroller; both must outlive this object.
  ScrollAnchor(Gtk::IconView& view, Gtk::ScrolledWindow& scroller);
  ScrollAnchor(const ScrollAnchor&) = delete;
  ScrollAnchor& operator=(const ScrollAnchor&) = delete;

  // Holds the first item in view from now on (nothing when no item is in view) and scrolls it
  // to the top once the view has laid its items out anew.
  void hold_first_in_view();
  // Stops holding.
  void release();
  // True while an item is held.
  bool holding() const { return bool(anchor); }

 private:
  // The view's layout changed the scrolled range: the held item goes back to the top.
  void on_layout_changed();
  bool on_person_acts(GdkEvent* event);

  Gtk::IconView& view;
  Gtk::ScrolledWindow& scroller;
  Gtk::TreeRowReference anchor;
  sigc::connection layout_watch;
};
