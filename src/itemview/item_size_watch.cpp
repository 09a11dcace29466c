#include "itemview/item_size_watch.h"

#include <glibmm/main.h>
#include <gtk/gtk.h>

#include <algorithm>

namespace {

// Past this many rows of another height in one pass a relayout is cheaper than looking at
// their neighbours.
constexpr std::size_t kMostChangedRows = 32;
// How long one idle call prepares notes.
constexpr gint64 kPrepareSliceUs = 3000;

}  // namespace

ItemSizeWatch::ItemSizeWatch(Gtk::IconView& view_, CellRendererCachedText& text_cell_,
                             int markup_column_)
    : view(view_), text_cell(text_cell_), markup_column(markup_column_) {}

ItemSizeWatch::~ItemSizeWatch() { preparing.disconnect(); }

void ItemSizeWatch::prepare_notes_later() {
  next_to_prepare = 0;
  if (preparing.connected()) return;
  // Below every other idle work: drawing, relayouts and take-ins come first.
  preparing = Glib::signal_idle().connect(sigc::mem_fun(*this, &ItemSizeWatch::prepare_some),
                                          Glib::PRIORITY_LOW);
}

bool ItemSizeWatch::prepare_some() {
  GtkTreeModel* model = gtk_icon_view_get_model(view.gobj());
  GtkTreeIter iter;
  if (!model ||
      !gtk_tree_model_iter_nth_child(model, &iter, nullptr, static_cast<int>(next_to_prepare)))
    return false;
  const gint64 until = g_get_monotonic_time() + kPrepareSliceUs;
  do {
    gchar* text = nullptr;
    gtk_tree_model_get(model, &iter, markup_column, &text, -1);
    const std::string markup = text ? text : "";
    g_free(text);
    if (notes.size() <= next_to_prepare) notes.resize(next_to_prepare + 1);
    CellRendererCachedText::SizeNote& note = notes[next_to_prepare];
    if (!text_cell.note_holds(note, markup)) text_cell.prepare_note(markup, view, note);
    ++next_to_prepare;
    if (g_get_monotonic_time() >= until) return gtk_tree_model_iter_next(model, &iter);
  } while (gtk_tree_model_iter_next(model, &iter));
  return false;
}

void ItemSizeWatch::begin() {
  broken = false;
  changed.clear();
}

void ItemSizeWatch::note(int index, const std::string& old_markup, const std::string& new_markup) {
  if (broken) return;
  // Each row's note on its text spares looking that text up at its next change; a note on
  // another text (the row moved, or changed unseen) is not used.
  const auto at = static_cast<std::size_t>(index);
  if (index >= 0 && notes.size() <= at) notes.resize(at + 1);
  if (text_cell.keeps_size(old_markup, new_markup, view, index >= 0 ? &notes[at] : nullptr)) return;
  if (changed.size() >= kMostChangedRows) {
    broken = true;
    changed.clear();
    return;
  }
  changed.emplace_back(index, old_markup);
}

bool ItemSizeWatch::keeps_size(int index, const std::string& old_markup,
                               const std::string& new_markup) {
  if (index < 0) return false;
  const auto at = static_cast<std::size_t>(index);
  if (notes.size() <= at) notes.resize(at + 1);
  return text_cell.keeps_size(old_markup, new_markup, view, &notes[at]);
}

std::string ItemSizeWatch::markup_at(int index) {
  GtkTreeModel* model = gtk_icon_view_get_model(view.gobj());
  GtkTreeIter iter;
  if (!model || !gtk_tree_model_iter_nth_child(model, &iter, nullptr, index)) return {};
  gchar* text = nullptr;
  gtk_tree_model_get(model, &iter, markup_column, &text, -1);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

bool ItemSizeWatch::heights(const std::string& markup, const std::vector<int>& widths,
                            std::vector<int>& out) {
  out.clear();
  for (const int width : widths) out.push_back(text_cell.height_at(markup, view, width));
  return true;
}

bool ItemSizeWatch::layout_holds() {
  if (broken) return false;
  if (changed.empty()) return true;
  GtkIconView* icon_view = view.gobj();
  GtkTreeModel* model = gtk_icon_view_get_model(icon_view);
  if (!model) return false;
  const int count = gtk_tree_model_iter_n_children(model, nullptr);
  // Items per visual row, from the layout as it stands.
  int columns = 0;
  for (; columns < count; ++columns) {
    GtkTreePath* path = gtk_tree_path_new_from_indices(columns, -1);
    const int row = gtk_icon_view_get_item_row(icon_view, path);
    gtk_tree_path_free(path);
    if (row < 0) return false;  // not laid out
    if (row > 0) break;
  }
  if (columns == 0) return false;
  // The text cell asks for its unwrapped width (up to its wrap width) as its minimum, and the
  // view widens every item to the widest minimum: the old and the new text of every such row
  // must leave room.
  for (const auto& [index, old_markup] : changed) {
    int narrowest = -1;
    for (const int width : text_cell.measured_widths(old_markup))
      if (width >= 0 && (narrowest < 0 || width < narrowest)) narrowest = width;
    for (const std::string& markup : {old_markup, markup_at(index)}) {
      int minimum = 0;
      int natural = 0;
      text_cell.widths_of(markup, view, minimum, natural);
      if (narrowest < 0 || minimum >= narrowest || natural >= narrowest) return false;
    }
  }
  // Every visual row holding a row of another height must keep its height: the tallest item
  // before the pass (the old texts of the rows written) against the tallest after.
  std::vector<int> rows_done;
  for (const auto& [index, old_markup] : changed) {
    const int first = index - index % columns;
    if (std::find(rows_done.begin(), rows_done.end(), first) != rows_done.end()) continue;
    rows_done.push_back(first);
    // The widths the view has asked the old text's height at; the new texts are measured there.
    const std::vector<int> widths = text_cell.measured_widths(old_markup);
    if (widths.empty()) return false;
    std::vector<int> tallest_before(widths.size(), 0);
    std::vector<int> tallest_after(widths.size(), 0);
    std::vector<int> measured;
    const int last = std::min(count, first + columns);
    for (int item = first; item < last; ++item) {
      const std::string now = markup_at(item);
      const auto written = std::find_if(changed.begin(), changed.end(),
                                        [item](const auto& c) { return c.first == item; });
      heights(now, widths, measured);
      for (std::size_t w = 0; w < widths.size(); ++w)
        tallest_after[w] = std::max(tallest_after[w], measured[w]);
      if (written != changed.end()) heights(written->second, widths, measured);
      for (std::size_t w = 0; w < widths.size(); ++w)
        tallest_before[w] = std::max(tallest_before[w], measured[w]);
    }
    if (tallest_before != tallest_after) return false;
  }
  return true;
}
