#include "itemview/item_cell_feed.h"

#include <utility>

#include "itemview/item_model.h"

namespace {

// A vertical box area that hands each row it applies to the feed attached to it.
struct FedArea {
  GtkCellAreaBox box;
  ItemCellFeed* feed;
  // The row contexts the view copied, oldest first, each with a reference of the area's own.
  GPtrArray* copies;
};

struct FedAreaClass {
  GtkCellAreaBoxClass box_class;
};

GtkCellAreaClass* box_area_class = nullptr;

// The area's own ways, each after the cells have been brought up to date.
void fed_render(GtkCellArea* area, GtkCellAreaContext* context, GtkWidget* widget, cairo_t* cr,
                const GdkRectangle* background, const GdkRectangle* cell_area,
                GtkCellRendererState flags, gboolean) {
  ItemCellFeed::catch_up(area);
  // The cells of the item the keyboard is on get the focused flag and mark the item
  // themselves; the stock outline around them would be drawn over that mark.
  box_area_class->render(area, context, widget, cr, background, cell_area, flags, FALSE);
}

gint fed_event(GtkCellArea* area, GtkCellAreaContext* context, GtkWidget* widget, GdkEvent* event,
               const GdkRectangle* cell_area, GtkCellRendererState flags) {
  ItemCellFeed::catch_up(area);
  return box_area_class->event(area, context, widget, event, cell_area, flags);
}

gboolean fed_activate(GtkCellArea* area, GtkCellAreaContext* context, GtkWidget* widget,
                      const GdkRectangle* cell_area, GtkCellRendererState flags,
                      gboolean edit_only) {
  ItemCellFeed::catch_up(area);
  return box_area_class->activate(area, context, widget, cell_area, flags, edit_only);
}

void fed_foreach(GtkCellArea* area, GtkCellCallback callback, gpointer data) {
  ItemCellFeed::catch_up(area);
  box_area_class->foreach (area, callback, data);
}

void fed_foreach_alloc(GtkCellArea* area, GtkCellAreaContext* context, GtkWidget* widget,
                       const GdkRectangle* cell_area, const GdkRectangle* background,
                       GtkCellAllocCallback callback, gpointer data) {
  ItemCellFeed::catch_up(area);
  box_area_class->foreach_alloc(area, context, widget, cell_area, background, callback, data);
}

// Lets go of the row contexts the area holds, newest first.
void release_copies(FedArea* fed) {
  GPtrArray* copies = fed->copies;
  if (!copies) return;
  fed->copies = nullptr;
  for (guint i = copies->len; i-- > 0;) g_object_unref(g_ptr_array_index(copies, i));
  g_ptr_array_free(copies, TRUE);
}

// The box keeps a list of its contexts, newest first, and takes each from it as it goes. The view
// copies a context per visual row at every layout and lets them go oldest first at the next one,
// so each went from the far end of a list of thousands. While a feed is attached, the area holds
// on to its copies and lets them go itself, newest first, once the view no longer holds them
// (each context holds its area: the feed lets them all go when it leaves).
GtkCellAreaContext* fed_copy_context(GtkCellArea* area, GtkCellAreaContext* context) {
  auto* fed = reinterpret_cast<FedArea*>(area);
  if (!fed->feed) return box_area_class->copy_context(area, context);
  if (!fed->copies) fed->copies = g_ptr_array_new();
  GPtrArray* copies = fed->copies;
  const auto only_ours = [](gpointer object) {
    return g_atomic_int_get(&G_OBJECT(object)->ref_count) == 1;
  };
  // The view lets all its row contexts go at once, before it copies the first of a layout.
  if (copies->len > 0 && only_ours(g_ptr_array_index(copies, 0))) {
    guint kept = 0;
    for (guint i = copies->len; i-- > 0;) {
      gpointer copy = g_ptr_array_index(copies, i);
      if (only_ours(copy))
        g_object_unref(copy);
      else
        g_ptr_array_index(copies, kept++) = copy;
    }
    // The ones kept were gathered newest first.
    for (guint i = 0; i < kept / 2; ++i)
      std::swap(g_ptr_array_index(copies, i), g_ptr_array_index(copies, kept - 1 - i));
    g_ptr_array_set_size(copies, kept);
  }
  // A layout carried on from a later row lets go of the contexts of the rows from there on only:
  // the newest.
  while (copies->len > 0 && only_ours(g_ptr_array_index(copies, copies->len - 1))) {
    g_object_unref(g_ptr_array_index(copies, copies->len - 1));
    g_ptr_array_set_size(copies, copies->len - 1);
  }
  GtkCellAreaContext* copy = box_area_class->copy_context(area, context);
  if (copy) g_ptr_array_add(copies, g_object_ref(copy));
  return copy;
}

void fed_dispose(GObject* object) {
  release_copies(reinterpret_cast<FedArea*>(object));
  G_OBJECT_CLASS(box_area_class)->dispose(object);
}

GType fed_area_type() {
  static const GType type = g_type_register_static_simple(
      GTK_TYPE_CELL_AREA_BOX, "QuenbrellFedCellArea", sizeof(FedAreaClass),
      [](gpointer klass, gpointer) {
        box_area_class = GTK_CELL_AREA_CLASS(g_type_class_peek_parent(klass));
        GtkCellAreaClass* area_class = GTK_CELL_AREA_CLASS(klass);
        area_class->apply_attributes = &ItemCellFeed::apply_row;
        area_class->render = &fed_render;
        area_class->event = &fed_event;
        area_class->activate = &fed_activate;
        area_class->foreach = &fed_foreach;
        area_class->foreach_alloc = &fed_foreach_alloc;
        area_class->copy_context = &fed_copy_context;
        G_OBJECT_CLASS(klass)->dispose = &fed_dispose;
      },
      sizeof(FedArea), nullptr, GTypeFlags(0));
  return type;
}

FedArea* fed_area(GtkCellArea* area) {
  return G_TYPE_CHECK_INSTANCE_TYPE(area, fed_area_type()) ? reinterpret_cast<FedArea*>(area)
                                                           : nullptr;
}

// Whether cell's size is fixed in both directions, so measuring it reads none of its values.
bool size_fixed(GtkCellRenderer* cell) {
  gint width = -1;
  gint height = -1;
  gtk_cell_renderer_get_fixed_size(cell, &width, &height);
  return width >= 0 && height >= 0;
}

}  // namespace

Glib::RefPtr<Gtk::CellArea> ItemCellFeed::new_area() {
  GObject* area =
      G_OBJECT(g_object_new(fed_area_type(), "orientation", GTK_ORIENTATION_VERTICAL, nullptr));
  return Glib::wrap(GTK_CELL_AREA(g_object_ref_sink(area)));
}

void ItemCellFeed::apply_row(GtkCellArea* area, GtkTreeModel* model, GtkTreeIter* iter,
                             gboolean is_expander, gboolean is_expanded) {
  // The box's own handling of a row keeps the current path and which of its cells show.
  box_area_class->apply_attributes(area, model, iter, is_expander, is_expanded);
  if (ItemCellFeed* feed = reinterpret_cast<FedArea*>(area)->feed) feed->note_row(model, iter);
}

void ItemCellFeed::catch_up(GtkCellArea* area) {
  ItemCellFeed* feed = reinterpret_cast<FedArea*>(area)->feed;
  if (!feed || !feed->behind.model) return;
  GtkTreeModel* model = feed->behind.model;
  feed->behind.model = nullptr;
  feed->feed(model, &feed->behind.iter);
}

void ItemCellFeed::note_row(GtkTreeModel* model, GtkTreeIter* iter) {
  // A list store keeps a row's first iterator pointer for as long as the row lives. The text is
  // read where the store keeps it when it can be: a layout reads every row's text twice.
  const char* markup = nullptr;
  if (read_in_place && ItemModel::peek_string(model, iter, markup_column, &markup)) {
    text_cell.pick_row(iter->user_data, markup);
  } else {
    GValue value = G_VALUE_INIT;
    gtk_tree_model_get_value(model, iter, markup_column, &value);
    text_cell.pick_row(iter->user_data, g_value_get_string(&value));
    g_value_unset(&value);
  }
  if (followed != model) follow(model);
  behind = {model, *iter};
  // A cell measured by its values must have them now.
  if (!size_fixed(GTK_CELL_RENDERER(thumb_cell.gobj())) ||
      !size_fixed(GTK_CELL_RENDERER(check_cell.gobj())))
    catch_up(area);
}

void ItemCellFeed::follow(GtkTreeModel* model) {
  behind.model = nullptr;
  if (followed) {
    g_signal_handler_disconnect(followed, deleted_handler_id);
    g_object_unref(followed);
  }
  followed = model ? GTK_TREE_MODEL(g_object_ref(model)) : nullptr;
  // A row noted but not yet given may go before it is: its iterator then points nowhere.
  deleted_handler_id =
      model ? g_signal_connect_swapped(
                  model, "row-deleted",
                  G_CALLBACK(+[](ItemCellFeed* self) { self->behind.model = nullptr; }), this)
            : 0;
}

ItemCellFeed::ItemCellFeed(Gtk::CellRendererPixbuf& thumbnail_cell,
                           Gtk::CellRendererToggle& check_box_cell,
                           CellRendererCachedText& text_renderer, bool read_in_place_)
    : thumb_cell(thumbnail_cell),
      check_cell(check_box_cell),
      text_cell(text_renderer),
      read_in_place(read_in_place_) {}

ItemCellFeed::~ItemCellFeed() { detach(); }

void ItemCellFeed::detach() {
  follow(nullptr);
  if (!area) return;
  if (handler_id != 0) g_signal_handler_disconnect(area, handler_id);
  if (FedArea* fed = fed_area(area); fed && fed->feed == this) {
    fed->feed = nullptr;
    release_copies(fed);
  }
  handler_id = 0;
  g_object_unref(area);
  area = nullptr;
}

void ItemCellFeed::attach(Gtk::IconView& view, int thumbnails, int includes, int markups) {
  thumbnail_column = thumbnails;
  include_column = includes;
  markup_column = markups;
  GtkCellArea* view_area = gtk_cell_layout_get_area(GTK_CELL_LAYOUT(view.gobj()));
  if (!view_area || view_area == area) return;
  detach();
  area = GTK_CELL_AREA(g_object_ref(view_area));
  if (FedArea* fed = fed_area(area))
    fed->feed = this;
  else
    handler_id = g_signal_connect(area, "apply-attributes", G_CALLBACK(&on_apply_attributes), this);
}

void ItemCellFeed::on_apply_attributes(GtkCellArea*, GtkTreeModel* model, GtkTreeIter* iter,
                                       gboolean, gboolean, gpointer self) {
  static_cast<ItemCellFeed*>(self)->feed(model, iter);
}

void ItemCellFeed::feed(GtkTreeModel* model, GtkTreeIter* iter) {
  GValue value = G_VALUE_INIT;

  gtk_tree_model_get_value(model, iter, thumbnail_column, &value);
  g_object_set(thumb_cell.gobj(), "pixbuf", g_value_get_object(&value), nullptr);
  g_value_unset(&value);

  gtk_tree_model_get_value(model, iter, include_column, &value);
  const gboolean include = g_value_get_boolean(&value);
  g_value_unset(&value);
  GtkCellRendererToggle* check = check_cell.gobj();
  if ((gtk_cell_renderer_toggle_get_active(check) != FALSE) != (include != FALSE))
    gtk_cell_renderer_toggle_set_active(check, include);

  gtk_tree_model_get_value(model, iter, markup_column, &value);
  // A list store keeps a row's first iterator pointer for as long as the row lives.
  text_cell.show_row(iter->user_data, g_value_get_string(&value));
  g_value_unset(&value);
}
