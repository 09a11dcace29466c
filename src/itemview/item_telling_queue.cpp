/*
 * Tells accessible items what changed for them, some at once and the rest up to 32 at a time from
 * an idle callback. tell() queues the rest behind weak references and connects the callback unless
 * it is already connected; tell_some() takes entries from the front and ends the callback once the
 * queue is empty.
 */
#include "itemview/item_telling_queue.h"

#include <glibmm/main.h>

#include "itemview/toolkit_reaches.h"

namespace {

// Items told per idle call: a few milliseconds with a listener on the bus.
constexpr std::size_t kItemsPerIdle = 32;

}  // namespace

ItemTellingQueue::ItemTellingQueue(const sigc::slot<void, AtkObject*, unsigned char>& tell)
    : tell_item(tell) {}

ItemTellingQueue::~ItemTellingQueue() { clear(); }

void ItemTellingQueue::tell(const std::vector<Item>& now, const std::vector<Item>& later_ones) {
  for (const Item& told : now) g_object_ref(told.item);
  for (const Item& told : now)
    if (!toolkit_reaches::item_defunct(told.item)) tell_item(told.item, told.what);
  for (const Item& told : now) g_object_unref(told.item);
  for (const Item& told : later_ones) {
    queue.emplace_back();
    Waiting& waiting_one = queue.back();
    g_weak_ref_init(&waiting_one.ref, told.item);
    waiting_one.item = told.item;
    waiting_one.what = told.what;
  }
  if (!queue.empty() && !later.connected())
    later = Glib::signal_idle().connect(sigc::mem_fun(*this, &ItemTellingQueue::tell_some));
}

bool ItemTellingQueue::waiting(AtkObject* item) const {
  for (const Waiting& waiting_one : queue) {
    if (waiting_one.item != item) continue;
    // The same address may be a new item's: the one waiting must still be alive.
    auto* alive = static_cast<GObject*>(g_weak_ref_get(&waiting_one.ref));
    if (alive) g_object_unref(alive);
    if (alive == G_OBJECT(item)) return true;
  }
  return false;
}

void ItemTellingQueue::clear() {
  // Disconnected first, so that no idle call reaches a destroyed queue; each weak reference must
  // be unregistered before the deque frees its memory.
  later.disconnect();
  for (Waiting& waiting_one : queue) g_weak_ref_clear(&waiting_one.ref);
  queue.clear();
}

bool ItemTellingQueue::tell_some() {
  std::size_t told = 0;
  while (told < kItemsPerIdle && !queue.empty()) {
    auto* item = static_cast<AtkObject*>(g_weak_ref_get(&queue.front().ref));
    const unsigned char what = queue.front().what;
    // The entry leaves the queue before the slot runs, so a handler may call tell() or clear()
    // meanwhile.
    g_weak_ref_clear(&queue.front().ref);
    queue.pop_front();
    if (!item) continue;
    if (!toolkit_reaches::item_defunct(item)) {
      tell_item(item, what);
      // Items passed over do not count: with 5 gone ahead of 35 live ones, one call tells 32 and
      // leaves 3.
      ++told;
    }
    g_object_unref(item);
  }
  return !queue.empty();
}
