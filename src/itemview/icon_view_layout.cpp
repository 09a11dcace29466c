/*
 * Carries a GtkIconView's layout on by reading and writing the view's private structure through
 * mirrored declarations. A probe first compares that mirror and its results with GTK on a small
 * offscreen view, and usable() keeps the verdict. record() snapshots the grid after GTK's own
 * allocation. allocate() then finds the first item out of place, measures from that item's row on
 * and finishes the allocation. keep_places() and restore_places() bracket the time the view spends
 * without its model. The row tables, columns and item width describe the view as long as laid_out
 * is true; while it is false, allocate() declines.
 */
#include "itemview/icon_view_layout.h"

#include <algorithm>
#include <limits>

namespace {

// GTK 3.24's private parts of an icon view, as far as a layout reads and writes them. The probe
// checks every field it can against the public getters before any is used.
struct ViewItem {
  // The cells' box without the item's padding. A width of -1 means the size is forgotten, which is
  // how items_in_place recognises an item to measure again.
  GdkRectangle cell_area;
  gint index;
  gint row, col;
  guint selected : 1;
  guint selected_before_rubberbanding : 1;
};

// Fields are reached by their offset, so order and types must match the library's own structure: a
// field added, dropped or resized here shifts all those after it.
struct ViewPrivate {
  GtkCellArea* cell_area;
  GtkCellAreaContext* cell_area_context;
  gulong add_editable_id;
  gulong remove_editable_id;
  gulong context_changed_id;
  // One context per row of the grid, not per row of the model. allocate cuts the array at the
  // first row it lays out again and appends from there.
  GPtrArray* row_contexts;
  // The size of the content, raised to the allocation where the content is smaller.
  gint width, height;
  GtkSelectionMode selection_mode;
  GdkWindow* bin_window;
  GList* children;
  GtkTreeModel* model;
  GList* items;
  GtkAdjustment* hadjustment;
  GtkAdjustment* vadjustment;
  gint rubberband_x1, rubberband_y1;
  gint rubberband_x2, rubberband_y2;
  GdkDevice* rubberband_device;
  gpointer rubberband_node;
  guint scroll_timeout_id;
  gint scroll_value_diff;
  gint event_last_x, event_last_y;
  ViewItem* anchor_item;
  ViewItem* cursor_item;
  ViewItem* last_single_clicked;
  ViewItem* last_prelight;
  GtkOrientation item_orientation;
  gint columns;
  gint item_width;
  gint spacing;
  gint row_spacing;
  gint column_spacing;
  gint margin;
  gint item_padding;
  gint text_column;
  gint markup_column;
  gint pixbuf_column;
  gint tooltip_column;
  GtkCellRenderer* pixbuf_cell;
  GtkCellRenderer* text_cell;
  GdkModifierType start_button_mask;
  gint pressed_button;
  gint press_start_x;
  gint press_start_y;
  GdkDragAction source_actions;
  GdkDragAction dest_actions;
  GtkTreeRowReference* dest_item;
  GtkIconViewDropPosition dest_pos;
  GtkTreeRowReference* scroll_to_path;
};

// The public instance begins with its parent and then the private pointer, so a cast to this shape
// reaches priv.
struct ViewInstance {
  GtkContainer parent;
  ViewPrivate* priv;
};

ViewPrivate* private_of(GtkIconView* view) { return reinterpret_cast<ViewInstance*>(view)->priv; }

ViewItem* item_of(GList* link) { return static_cast<ViewItem*>(link->data); }

// The item's cells show the row at iter, as the view sets them before it measures an item.
void show_row(ViewPrivate* priv, GtkTreeIter* iter) {
  // The two FALSE arguments say that the row is neither an expander nor expanded.
  gtk_cell_area_apply_attributes(priv->cell_area, priv->model, iter, FALSE, FALSE);
}

// GTK's own allocation, whatever class the view is of.
void gtk_allocate(GtkIconView* view, GtkAllocation* allocation) {
  // Calling through GtkIconView's class bypasses a size_allocate that a derived class may have put
  // in its place. The peek takes no reference; the class exists as long as an instance does.
  auto* klass = static_cast<GtkWidgetClass*>(g_type_class_peek(GTK_TYPE_ICON_VIEW));
  klass->size_allocate(GTK_WIDGET(view), allocation);
}

// A view in a window that is never on screen, shorter than its items, for the probe.
struct ProbeView {
  ProbeView() {
    store = gtk_list_store_new(1, G_TYPE_STRING);
    // The probe holds its own reference, so the view outlives the window's destruction and is
    // released separately in the destructor.
    view = GTK_ICON_VIEW(g_object_ref_sink(gtk_icon_view_new()));
    GtkCellRenderer* text = gtk_cell_renderer_text_new();
    gtk_cell_layout_pack_start(GTK_CELL_LAYOUT(view), text, FALSE);
    gtk_cell_layout_add_attribute(GTK_CELL_LAYOUT(view), text, "text", 0);
    // The numeric settings differ from one another (30, 3, 2, 5, 4, 1), so a field read from its
    // neighbour's place does not match its getter by chance.
    gtk_icon_view_set_item_width(view, 30);
    gtk_icon_view_set_margin(view, 3);
    gtk_icon_view_set_item_padding(view, 2);
    gtk_icon_view_set_column_spacing(view, 5);
    gtk_icon_view_set_row_spacing(view, 4);
    gtk_icon_view_set_spacing(view, 1);
    gtk_icon_view_set_tooltip_column(view, 0);
    append(9);
    gtk_icon_view_set_model(view, GTK_TREE_MODEL(store));
    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    // With the vertical policy fixed, adding rows does not change the width the view is given, and
    // a changed width would make allocate decline.
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                   GTK_POLICY_ALWAYS);
    gtk_widget_set_size_request(scroller, 150, 40);
    gtk_container_add(GTK_CONTAINER(scroller), GTK_WIDGET(view));
    window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), scroller);
    gtk_widget_show_all(window);
  }
  ~ProbeView() {
    gtk_widget_destroy(window);
    g_object_unref(view);
    g_object_unref(store);
  }
  ProbeView(const ProbeView&) = delete;
  ProbeView& operator=(const ProbeView&) = delete;

  // Appends rows rows of one to three lines each.
  void append(int rows) {
    // Texts of different heights give rows of different heights, so a wrong row top or height
    // shows in the comparison. count runs on across calls: after the first 9 rows the next text is
    // number 9 % 5 = 4, "h\ni".
    static const char* const texts[] = {"a", "b\nc", "d\ne\nf", "g", "h\ni"};
    for (int i = 0; i < rows; ++i) {
      GtkTreeIter iter;
      // Position -1 appends, and the text is set in the same call, so the row already has its text
      // when the view hears of it.
      gtk_list_store_insert_with_values(store, &iter, -1, 0, texts[count++ % 5], -1);
    }
  }
  GtkAllocation allocation() const {
    GtkAllocation out{};
    gtk_widget_get_allocation(GTK_WIDGET(view), &out);
    return out;
  }

  GtkListStore* store;
  GtkIconView* view;
  GtkWidget* window;
  int count = 0;
};

// Whether the private fields read where the getters say they are.
bool fields_found(GtkIconView* view) {
  const ViewPrivate* priv = private_of(view);
  // The order matters: the type check reads through its pointer, and it is reached only once the
  // field before it has matched its getter. children and scroll_to_path have no getter to compare
  // with; both must be null in a view that has been allocated and has no cell being edited.
  return priv->cell_area == gtk_cell_layout_get_area(GTK_CELL_LAYOUT(view)) &&
         GTK_IS_CELL_AREA_CONTEXT(priv->cell_area_context) && priv->row_contexts &&
         priv->model == gtk_icon_view_get_model(view) && priv->items &&
         priv->hadjustment == gtk_scrollable_get_hadjustment(GTK_SCROLLABLE(view)) &&
         priv->vadjustment == gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view)) &&
         priv->item_orientation == gtk_icon_view_get_item_orientation(view) &&
         priv->columns == gtk_icon_view_get_columns(view) &&
         priv->item_width == gtk_icon_view_get_item_width(view) &&
         priv->spacing == gtk_icon_view_get_spacing(view) &&
         priv->row_spacing == gtk_icon_view_get_row_spacing(view) &&
         priv->column_spacing == gtk_icon_view_get_column_spacing(view) &&
         priv->margin == gtk_icon_view_get_margin(view) &&
         priv->item_padding == gtk_icon_view_get_item_padding(view) &&
         priv->text_column == gtk_icon_view_get_text_column(view) &&
         priv->markup_column == gtk_icon_view_get_markup_column(view) &&
         priv->pixbuf_column == gtk_icon_view_get_pixbuf_column(view) &&
         priv->tooltip_column == gtk_icon_view_get_tooltip_column(view) && !priv->children &&
         !priv->scroll_to_path;
}

// Every item's place, the rows' contexts and the content's size, as they stand.
struct Placed {
  // Seven numbers per item, in one flat run: x, y, width, height, row, column and index.
  std::vector<int> places;
  int width = 0, height = 0;
  guint row_contexts = 0;
  bool operator==(const Placed& other) const {
    return places == other.places && width == other.width && height == other.height &&
           row_contexts == other.row_contexts;
  }
};
Placed placed(GtkIconView* view) {
  const ViewPrivate* priv = private_of(view);
  Placed out;
  for (GList* link = priv->items; link; link = link->next) {
    const ViewItem* item = item_of(link);
    out.places.insert(out.places.end(),
                      {item->cell_area.x, item->cell_area.y, item->cell_area.width,
                       item->cell_area.height, item->row, item->col, item->index});
  }
  out.width = priv->width;
  out.height = priv->height;
  out.row_contexts = priv->row_contexts->len;
  return out;
}

// Whether a layout carried on puts every item where GTK's own would, after rows appended with
// the model attached and with it taken away meanwhile.
bool probe() {
  ProbeView probe;
  GtkIconView* view = probe.view;
  // A scroll asked for before the items have places waits in the view, until its allocation;
  // items made anew have none.
  const ViewPrivate* priv = private_of(view);
  gtk_icon_view_set_model(view, nullptr);
  gtk_icon_view_set_model(view, GTK_TREE_MODEL(probe.store));
  GtkTreePath* first = gtk_tree_path_new_first();
  gtk_icon_view_scroll_to_path(view, first, FALSE, 0, 0);
  gtk_tree_path_free(first);
  // Read while the scroll still waits. fields_found later wants the same field null, so it is seen
  // both set and cleared.
  const bool scroll_waited =
      priv->scroll_to_path && gtk_tree_row_reference_valid(priv->scroll_to_path);
  // Lays the window out at once, without a turn of the main loop, which gives the view its
  // allocation and lets it serve the waiting scroll.
  gtk_container_check_resize(GTK_CONTAINER(probe.window));
  if (!scroll_waited || !fields_found(view) || priv->items->next == nullptr) return false;

  // Made without asking usable(), whose static variable is still being initialised by this very
  // call.
  IconViewLayout layout(view);
  layout.record();
  bool same = true;
  // The first round appends 7 rows to the attached view, from 9 to 16. The second appends 5 with
  // the model away, from 16 to 21, and tells restore_places that the first 16 rows are unchanged.
  for (int round = 0; round < 2 && same; ++round) {
    if (round == 0) {
      probe.append(7);
    } else {
      // Must come before the model goes, because the items whose places are counted go with it.
      layout.keep_places();
      const auto before = static_cast<std::size_t>(probe.count);
      gtk_icon_view_set_model(view, nullptr);
      probe.append(5);
      gtk_icon_view_set_model(view, GTK_TREE_MODEL(probe.store));
      layout.restore_places(before);
    }
    GtkAllocation allocation = probe.allocation();
    if (!layout.allocate(allocation)) return false;
    // Copied before GTK's allocation overwrites the same fields. Both results must agree and cover
    // all rows: 16 rows give 112 numbers, 21 give 147.
    const Placed carried_on = placed(view);
    gtk_allocate(view, &allocation);
    same = carried_on == placed(view) && carried_on.places.size() == 7u * probe.count;
    layout.record();
  }
  return same;
}

// Whether the view lays out in a way allocate can carry on: its columns left to it, items
// stacked top to bottom, left to right.
bool carried_on_settings(GtkIconView* view) {
  const ViewPrivate* priv = private_of(view);
  return priv->columns <= 0 && priv->item_orientation == GTK_ORIENTATION_VERTICAL &&
         gtk_widget_get_direction(GTK_WIDGET(view)) != GTK_TEXT_DIR_RTL;
}

}  // namespace

bool IconViewLayout::usable() {
  // The probe creates widgets, so GTK must be initialised before the first call. Its answer, a
  // failure included, stands for the rest of the process.
  static const bool found = probe();
  return found;
}

bool IconViewLayout::same_settings(int allocated_width) const {
  const ViewPrivate* priv = private_of(view);
  // The allocated height is left out on purpose: allocate compares it with the content's height
  // once that is known.
  return allocated_width == width && priv->margin == margin && priv->item_padding == padding &&
         priv->row_spacing == row_spacing && priv->column_spacing == column_spacing &&
         priv->item_width == item_width_set && carried_on_settings(view);
}

void IconViewLayout::note_settings(int allocated_width) {
  const ViewPrivate* priv = private_of(view);
  width = allocated_width;
  margin = priv->margin;
  padding = priv->item_padding;
  row_spacing = priv->row_spacing;
  column_spacing = priv->column_spacing;
  // The width asked for on the view, kept apart from item_width, which is what the items were
  // really given.
  item_width_set = priv->item_width;
}

std::size_t IconViewLayout::items_in_place(std::size_t& items) const {
  const ViewPrivate* priv = private_of(view);
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  std::size_t first_changed = none;
  std::size_t i = 0;
  for (GList* link = priv->items; link; link = link->next, ++i) {
    // The walk goes on after the first change, since the caller also needs the length of the list.
    if (first_changed != none) continue;
    const ViewItem* item = item_of(link);
    // Needs columns above zero, which laid_out implies and record checks beforehand. With 4
    // columns, item 9 belongs in row 2, column 1.
    const auto row = static_cast<int>(i / static_cast<std::size_t>(columns));
    const auto col = static_cast<int>(i % static_cast<std::size_t>(columns));
    // An item counts as changed when it lies beyond the last layout, has lost its width, or no
    // longer has the index, row and column its position calls for.
    if (i >= items_laid_out || item->cell_area.width != item_width || item->index != int(i) ||
        item->row != row || item->col != col)
      first_changed = i;
  }
  items = i;
  return first_changed == none ? i : first_changed;
}

void IconViewLayout::record() {
  // Cleared first, so that each early return below leaves the next layout to GTK.
  laid_out = false;
  row_y.clear();
  row_height.clear();
  items_laid_out = 0;
  const ViewPrivate* priv = private_of(view);
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(view), &allocation);
  if (!priv->items || !carried_on_settings(view)) return;
  note_settings(allocation.width);
  const ViewItem* first = item_of(priv->items);
  item_width = first->cell_area.width;
  columns = 0;
  std::size_t i = 0;
  for (GList* link = priv->items; link; link = link->next, ++i) {
    const ViewItem* item = item_of(link);
    // Row 0 is walked from left to right, so its last item leaves the number of columns here.
    if (item->row == 0) columns = item->col + 1;
    if (item->col == 0) {
      // row_y.size() is the number of rows seen so far, so a new row must carry exactly the next
      // number.
      if (item->row != static_cast<int>(row_y.size())) return;
      row_y.push_back(item->cell_area.y);
      row_height.push_back(item->cell_area.height);
    }
    const std::size_t row = row_y.size() - 1;
    // The items must form a plain grid: one width throughout, and one top and height within each
    // row. The two tables can describe nothing else.
    if (item->cell_area.width != item_width || item->index != static_cast<int>(i) ||
        item->row != static_cast<int>(row) || item->cell_area.y != row_y[row] ||
        item->cell_area.height != row_height[row])
      return;
  }
  // The division rounds up: 21 items in 4 columns make (21 + 3) / 4 = 6 rows.
  if (columns <= 0 || (i + columns - 1) / columns != row_y.size()) return;
  // A content no taller than the view may have had the view's height spread over its rows.
  const int content = row_y.back() + row_height.back() + padding + margin;
  // Each row needs its context too, as allocate keeps those of the rows before the change.
  if (content <= allocation.height || priv->row_contexts->len != row_y.size()) return;
  // Must be set before items_in_place runs, which treats items at or beyond this number as
  // changed.
  items_laid_out = i;
  std::size_t items = 0;
  laid_out = items_in_place(items) == items;
}

void IconViewLayout::forget_sizes_from(std::size_t index) {
  // An index past the end gives a null link: no size is forgotten, but the resize is still queued.
  GList* link = g_list_nth(private_of(view)->items, static_cast<guint>(index));
  for (; link; link = link->next) {
    item_of(link)->cell_area.width = -1;
    item_of(link)->cell_area.height = -1;
  }
  gtk_widget_queue_resize(GTK_WIDGET(view));
}

void IconViewLayout::keep_places() {
  std::size_t items = 0;
  // Zero when no layout is known, which turns restore_places into a no-op.
  kept = laid_out ? items_in_place(items) : 0;
}

void IconViewLayout::restore_places(std::size_t rows) {
  // An item goes back only if its row is unchanged and it stood in place before: with 16 kept and
  // the first insertion at 10, the first 10 return.
  const std::size_t restored = std::min(rows, kept);
  kept = 0;
  if (!laid_out || restored == 0) return;
  const ViewPrivate* priv = private_of(view);
  std::size_t i = 0;
  for (GList* link = priv->items; link && i < restored; link = link->next, ++i) {
    ViewItem* item = item_of(link);
    const auto row = static_cast<int>(i / static_cast<std::size_t>(columns));
    const auto col = static_cast<int>(i % static_cast<std::size_t>(columns));
    // Each column is an item, its padding on both sides and the column spacing. With margin 3,
    // padding 2, spacing 5 and items 30 wide, the columns start at 5, 44 and 83.
    item->cell_area = {margin + (col * 2 + 1) * padding + col * (column_spacing + item_width),
                       row_y[static_cast<std::size_t>(row)], item_width,
                       row_height[static_cast<std::size_t>(row)]};
    item->row = row;
    item->col = col;
  }
}

bool IconViewLayout::allocate(const GtkAllocation& allocation) {
  if (!laid_out) return false;
  ViewPrivate* priv = private_of(view);
  if (priv->children || priv->scroll_to_path || !priv->model || !priv->items ||
      !same_settings(allocation.width))
    return false;
  std::size_t items = 0;
  const std::size_t first_changed = items_in_place(items);
  // With fewer items than were laid out, rows have gone, and GTK lays out anew.
  if (items < items_laid_out) return false;
  const auto per_row = static_cast<std::size_t>(columns);
  // Work starts at the beginning of the changed item's row, because the row's height depends on
  // all its items: with 4 columns and item 9 changed, it starts at item 8.
  const std::size_t first_row = first_changed / per_row;
  // At least one row must stay, since the new rows are stacked below row_y.back().
  if (first_row == 0 || priv->row_contexts->len < first_row) return false;
  GtkWidget* widget = GTK_WIDGET(view);
  GtkCellArea* area = priv->cell_area;

  // The items from the first changed one on: none may be wider than the items are.
  GList* link = g_list_nth(priv->items, static_cast<guint>(first_row * per_row));
  GtkTreeIter iter;
  // Model rows and view items run in the same order, so iter and link start at the same row and
  // are advanced together.
  if (!gtk_tree_model_iter_nth_child(priv->model, &iter, nullptr,
                                     static_cast<gint>(first_row * per_row)))
    return false;
  if (first_changed < items) {
    // A context of its own collects the widths of the changed items alone. The view's shared
    // context is measured as well, because the new rows' contexts are copied from it below.
    GtkCellAreaContext* widths = gtk_cell_area_create_context(area);
    GtkTreeIter changed = iter;
    bool found = true;
    for (std::size_t i = first_row * per_row; i < first_changed && found; ++i)
      found = gtk_tree_model_iter_next(priv->model, &changed);
    for (std::size_t i = first_changed; i < items && found; ++i) {
      show_row(priv, &changed);
      gtk_cell_area_get_preferred_width(area, widths, widget, nullptr, nullptr);
      gtk_cell_area_get_preferred_width(area, priv->cell_area_context, widget, nullptr, nullptr);
      // Running out of rows is expected after the last item; any earlier, model and items disagree
      // and the layout is left to GTK.
      found = gtk_tree_model_iter_next(priv->model, &changed) || i + 1 == items;
    }
    int widest = 0;
    gtk_cell_area_context_get_preferred_width(widths, &widest, nullptr);
    g_object_unref(widths);
    if (!found || std::max(widest, priv->item_width) > item_width) return false;
  }

  // The rows from the first changed one's on, measured as GTK measures them.
  g_ptr_array_set_size(priv->row_contexts, static_cast<guint>(first_row));
  // The tables are cut to the same length as the contexts and grow with them below. From here on
  // they are being rewritten, so a failing exit must clear laid_out.
  row_y.resize(first_row);
  row_height.resize(first_row);
  // Where the next row begins, above its own padding. A last row at 5 and 20 high, with padding 2
  // and row spacing 4, gives 31, and the new items then start at 33.
  int top = row_y.back() + row_height.back() + padding + row_spacing;
  const std::size_t rows = (items + per_row - 1) / per_row;
  for (std::size_t row = first_row; row < rows; ++row) {
    GtkCellAreaContext* context = gtk_cell_area_copy_context(area, priv->cell_area_context);
    // The array takes over the reference to the copy.
    g_ptr_array_add(priv->row_contexts, context);
    GList* row_start = link;
    // The last row may be short; the end of the list stops it.
    for (std::size_t col = 0; col < per_row && link; ++col, link = link->next) {
      show_row(priv, &iter);
      gtk_cell_area_get_preferred_height_for_width(area, context, widget, item_width, nullptr,
                                                   nullptr);
      gtk_tree_model_iter_next(priv->model, &iter);
    }
    int height = 0;
    // The context has gathered the heights of the row's items, so this is the height that suits
    // them all.
    gtk_cell_area_context_get_preferred_height_for_width(context, item_width, &height, nullptr);
    gtk_cell_area_context_allocate(context, item_width, height);
    top += padding;
    int col = 0;
    // A second walk over the row, as its height is known only after its last item is measured.
    for (GList* placed = row_start; placed != link; placed = placed->next, ++col) {
      ViewItem* item = item_of(placed);
      item->cell_area = {margin + (col * 2 + 1) * padding + col * (column_spacing + item_width),
                         top, item_width, height};
      item->row = static_cast<int>(row);
      item->col = col;
    }
    row_y.push_back(top);
    row_height.push_back(height);
    top += height + padding + row_spacing;
  }
  items_laid_out = items;
  // A content no taller than the view has the view's height spread over its rows by GTK.
  const int content = top - row_spacing + margin;
  // The tables now describe a layout that GTK is about to replace, so they are disowned until
  // record() reads the new one.
  if (content <= allocation.height) {
    laid_out = false;
    return false;
  }

  // The rest of GTK's size allocation.
  GtkAllocation given = allocation;
  gtk_widget_set_allocation(widget, &given);
  // Spacing lies between columns, so one is taken off: 3 columns of 30 with padding 2, spacing 5
  // and margin 3 make 3 * 39 - 5 + 6 = 118.
  priv->width = std::max(static_cast<int>(per_row) * (item_width + 2 * padding + column_spacing) -
                             column_spacing + 2 * margin,
                         allocation.width);
  priv->height = std::max(content, allocation.height);
  // The windows exist only once the widget is realized. The outer one takes the allocation, the
  // inner one the content's size; the inner one is resized without being moved, which keeps its
  // scroll offset.
  if (gtk_widget_get_realized(widget)) {
    gdk_window_move_resize(gtk_widget_get_window(widget), allocation.x, allocation.y,
                           allocation.width, allocation.height);
    gdk_window_resize(priv->bin_window, std::max(priv->width, allocation.width),
                      std::max(priv->height, allocation.height));
  }
  // Property notifications are held until both adjustments have their new values, so a listener
  // does not see one updated and the other stale.
  g_object_freeze_notify(G_OBJECT(priv->hadjustment));
  g_object_freeze_notify(G_OBJECT(priv->vadjustment));
  const double upper = std::max(allocation.width, priv->width);
  // upper is at least the allocated width, so the clamp's range cannot be reversed. Content 118
  // wide in a view of 100 can scroll to 18 at most.
  const double left =
      std::clamp(gtk_adjustment_get_value(priv->hadjustment), 0.0, upper - allocation.width);
  gtk_adjustment_configure(priv->hadjustment, left, 0.0, upper, allocation.width * 0.1,
                           allocation.width * 0.9, allocation.width);
  // The current value is passed on, so the view stays at its scroll position while rows are added
  // below. A step is a tenth of the view's height and a page nine tenths: 40 and 360 for a height
  // of 400.
  gtk_adjustment_configure(priv->vadjustment, gtk_adjustment_get_value(priv->vadjustment), 0.0,
                           std::max(allocation.height, priv->height), allocation.height * 0.1,
                           allocation.height * 0.9, allocation.height);
  g_object_thaw_notify(G_OBJECT(priv->hadjustment));
  g_object_thaw_notify(G_OBJECT(priv->vadjustment));
  return true;
}
