#pragma once

#include <atk/atk.h>
#include <sigc++/sigc++.h>

#include <deque>
#include <vector>

// Tells items an icon view's accessible has handed out of what a pass changed: those on screen
// at once, the others a few per idle turn of the main loop, so that a pass does not wait for an
// event per item. What an item is told and which items are on screen are the owner's to say.
// An item waiting for its turn is not referenced (who references an item tells whether an
// assistive technology holds it), and one that is gone or defunct when its turn comes is
// passed over.
class ItemTellingQueue {
 public:
  // An item to tell and what to tell it, in the owner's own terms.
  struct Item {
    AtkObject* item;
    unsigned char what;
  };

  // tell(item, what) tells item of what.
  explicit ItemTellingQueue(const sigc::slot<void, AtkObject*, unsigned char>& tell);
  ~ItemTellingQueue();
  ItemTellingQueue(const ItemTellingQueue&) = delete;
  ItemTellingQueue& operator=(const ItemTellingQueue&) = delete;

  // Tells each item of now that is not defunct, in order, holding them all meanwhile, since
  // telling may run handlers; then leaves each of later to be told after those already waiting.
  void tell(const std::vector<Item>& now, const std::vector<Item>& later);
  // Whether item waits for its turn.
  bool waiting(AtkObject* item) const;
  // Forgets the items waiting: none of them is told.
  void clear();

 private:
  struct Waiting {
    mutable GWeakRef ref;  // registered at its address: the deque never moves an element
    AtkObject* item;       // what ref was made from, to be compared only
    unsigned char what;
  };

  // Tells some of the items waiting; true while some remain.
  bool tell_some();

  sigc::slot<void, AtkObject*, unsigned char> tell_item;
  std::deque<Waiting> queue;
  sigc::connection later;  // the idle call of tell_some, while items wait
};
