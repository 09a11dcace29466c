#pragma once

#include <gtkmm/iconview.h>
#include <gtkmm/liststore.h>
#include <sigc++/sigc++.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "itemview/item_telling_queue.h"
#include "itemview/toolkit_reaches.h"

// What the accessible items of an icon view read as their name and description, and their
// "toggle" action: the owner gives the texts row by row during a pass and the toggle's work;
// this keeps the texts with their rows through insertions, removals and reorders, answers for
// the items, and tells the items handed out to assistive technology of the texts that changed,
// those on screen at once, the others a few per idle turn of the main loop. Items nobody asked
// for do not exist, and hear nothing.
class ItemAccessibles : public toolkit_reaches::ItemVoice {
 public:
  // The items of view answer to this from follow on.
  explicit ItemAccessibles(Gtk::IconView& view);
  ~ItemAccessibles() override;
  ItemAccessibles(const ItemAccessibles&) = delete;
  ItemAccessibles& operator=(const ItemAccessibles&) = delete;

  // Whether the installed GTK lets items be given names and descriptions, and the toggle.
  static bool names_usable() { return toolkit_reaches::voice_assumptions().names_wrappable; }
  static bool toggle_usable() { return toolkit_reaches::voice_assumptions().toggle_addable; }

  // Follows the rows of store, the view's list, from now on, and makes the items answer; must
  // be called before any handler of store's row signals that runs a pass. toggle runs for the
  // "toggle" action of the item at index, which assistive technology shows with description
  // and keybinding.
  void follow(const Glib::RefPtr<Gtk::ListStore>& store, const sigc::slot<void, int>& toggle,
              const std::string& description, const std::string& keybinding);
  // The item at index reads name and description from now on.
  void describe(int index, const std::string& name, const std::string& description);
  // A pass has given its texts: the items handed out are told of those that changed.
  void pass_ends();

  // ItemVoice.
  const char* item_name(int index) const override;
  const char* item_description(int index) const override;
  const char* toggle_description() const override { return toggle_text.c_str(); }
  const char* toggle_keybinding() const override { return toggle_key.c_str(); }
  void toggle_item(int index) override;

 private:
  struct Texts {
    std::string name;
    std::string description;
  };
  enum Change : unsigned char { kName = 1, kDescription = 2 };

  static void on_row_inserted(GtkTreeModel*, GtkTreePath* path, GtkTreeIter*, gpointer self);
  static void on_row_deleted(GtkTreeModel*, GtkTreePath* path, gpointer self);
  static void on_rows_reordered(GtkTreeModel*, GtkTreePath*, GtkTreeIter*, gpointer new_order,
                                gpointer self);
  // Tells item that what of its texts changed.
  static void announce(AtkObject* item, unsigned char what);

  Gtk::IconView& view;
  GtkTreeModel* store = nullptr;  // referenced while followed
  gulong handlers[3] = {};
  std::deque<Texts> texts;                             // by row, in list order
  std::vector<std::pair<int, unsigned char>> changed;  // rows whose texts changed in this pass
  sigc::slot<void, int> toggle;
  std::string toggle_text;
  std::string toggle_key;
  ItemTellingQueue items_to_tell;  // of what changed of their texts
};
