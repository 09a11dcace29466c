#include <gdk/gdkkeysyms.h>
#include <gtkmm/stylecontext.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/combo_rows.h"
#include "app/renamer_window.h"
#include "renaming/item_reading.h"
#include "renaming/naming_controls.h"
#include "renaming/naming_rule.h"
#include "renaming/preview_markup.h"
#include "renaming/preview_rows.h"

namespace {

// The palette for the background the view draws its items on.
PreviewPalette palette_of(Gtk::Widget& view) {
  // The thumbnail frame reads the same colour to tell a light theme from a dark one.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const Gdk::RGBA bg = view.get_style_context()->get_background_color(Gtk::STATE_FLAG_NORMAL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return preview_palette_for_background(bg.get_red(), bg.get_green(), bg.get_blue());
}

}  // namespace

void RenamerWindow::update_preview() {
  if (taking_down || !list_store || list_store->children().empty()) return;
  ++preview_pass_count;
  // A new palette (the theme changed) changes every row's markup, whatever its name does.
  PreviewPalette palette = palette_of(icon_view);
  const bool recolour = palette != preview_palette;
  if (recolour) {
    preview_palette = std::move(palette);
    preview_rows.use_palette(preview_palette);
  }
  const NamingInputs inputs =
      read_naming_inputs(mode_combo, pattern_entry, start_spin, find_entry, replace_entry);
  previewed_start = inputs.start;

  // The rows come from the store as it is now, but only the rows changed since the last pass
  // are read again, and only rows whose proposed name or values have changed get their markup
  // built anew: a pass touches every row, and for most of them nothing changes.
  const std::vector<PreviewRows::Row*>& rows = preview_rows.walk();
  std::vector<NamingRow> naming;
  naming.reserve(rows.size());
  for (const PreviewRows::Row* row : rows) naming.push_back(row->naming);
  const std::vector<ProposedName> names =
      propose_names(inputs, naming, &folder_entry_names, folder_folds_case);

  // Rows below the screen whose markup changes get it in idle calls after the pass (or when
  // anyone reads it first), once the rows on screen are shown.
  const std::size_t first_unseen = item_view.first_row_below_screen();
  item_view.begin_pass();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PreviewRows::Row& row = *rows[i];
    if (!recolour && row.proposal_known && row.proposal.verdict == names[i].verdict &&
        row.proposal.name == names[i].name)
      continue;
    // What the item reads follows the same inputs as its markup (a row dragged to its place
    // comes with the markup, not with what its item reads).
    const ItemReading reading = item_reading(row.naming.old_name, names[i], row.info);
    item_view.describe(static_cast<int>(i), reading.name, reading.description);
    if (i >= first_unseen && row.proposal_known) {
      preview_rows.defer_markup(i, names[i]);
      item_view.defer_rewrite(static_cast<int>(i));
      continue;
    }
    std::string markup = preview_markup(row.naming.old_name, names[i], row.info, preview_palette);
    if (markup == row.markup) {
      preview_rows.note_markup_kept(i, names[i]);
      continue;
    }
    item_view.rewrite(static_cast<int>(i), row.markup, markup);
    preview_rows.write_markup(i, std::move(markup), names[i]);
  }
  // A pass that lays the view out anew has every row measured at the next frame: the rows left
  // for later are written at once.
  if (item_view.end_pass())
    preview_rows.write_deferred_now();
  else
    preview_rows.write_deferred_later();
}

int RenamerWindow::on_start_input(double* value) {
  const auto typed = typed_start_number(start_spin);
  if (!typed) return Gtk::INPUT_ERROR;
  *value = *typed;
  return true;
}

void RenamerWindow::on_start_changed() {
  if (shown_start_number(start_spin) != previewed_start) update_preview();
}

void RenamerWindow::on_mode_changed() {
  const NamingMode mode = naming_mode_for_row(mode_combo.get_active_row_number());
  mode_stack.set_visible_child(mode == NamingMode::numbering ? "Pattern" : "Replace");
  update_preview();
}

void RenamerWindow::on_view_style_updated() {
  if (palette_of(icon_view) != preview_palette) update_preview();
}

bool RenamerWindow::on_view_key_pressed(GdkEventKey* event) {
  // The keys that tick a check box, without Ctrl, Alt or Super (Ctrl+Space selects items in
  // the manual order), tick the box of the item the keyboard is on, whichever of its cells.
  const guint chord = GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK;
  if (event->state & chord) return false;
  switch (event->keyval) {
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      break;
    default:
      return false;
  }
  Gtk::TreeModel::Path path;
  Gtk::CellRenderer* cell = nullptr;
  if (!icon_view.get_cursor(path, cell) || path.empty()) return false;
  on_cell_toggled(path.to_string());
  return true;
}

void RenamerWindow::on_cell_toggled(const Glib::ustring& path) {
  if (!list_store) return;
  // The list is flat: only a plain row number names a row. GTK warns about malformed path
  // text, and its list store reads just the first index of a deeper path.
  const std::string& text = path.raw();
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return;
  const Gtk::TreePath tree_path(path);
  const auto it = list_store->get_iter(tree_path);
  if (!it) return;
  // The tick never changes an item's size: the view only draws the box again.
  const bool included = !it->get_value(columns.col_include);
  item_view.redraw_only([&] { it->set_value(columns.col_include, included); });
  item_view.announce_include_state(tree_path[0], included);
  update_preview();
}
