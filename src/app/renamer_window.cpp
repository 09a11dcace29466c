#include "app/renamer_window.h"

#include <glib/gi18n.h>
#include <glibmm/miscutils.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/label.h>
#include <gtkmm/settings.h>
#include <gtkmm/stylecontext.h>

#include "app/accessibility.h"
#include "app/chooser_folder.h"
#include "app/combo_rows.h"
#include "app/steady_button.h"
#include "itemview/item_model.h"
#include "loading/thumbnail.h"

RenamerWindow::ModelColumns::ModelColumns() {
  add(col_path);
  add(col_filename);
  add(col_thumbnail);
  add(col_include);
  add(col_markup);
  add(col_mtime);
  add(col_info);
}

RenamerWindow::ModelColumns::~ModelColumns() = default;

namespace {

// A plain static label handed to its box.
Gtk::Label* static_label(const char* text) { return Gtk::manage(new Gtk::Label(text)); }

// A static label that names field for assistive technology.
Gtk::Label* field_label(const char* text, Gtk::Widget& field) {
  Gtk::Label* label = static_label(text);
  tie_label(*label, field);
  return label;
}

// A static label that tells assistive technology which combo box it stands for; the combo box
// keeps its own name, the entry it shows.
Gtk::Label* combo_label(const char* text, Gtk::ComboBox& combo) {
  Gtk::Label* label = static_label(text);
  label->set_mnemonic_widget(combo);
  return label;
}

}  // namespace

RenamerWindow::RenamerWindow() : RenamerWindow(ItemView::SpeedUps::where_they_hold) {}

RenamerWindow::RenamerWindow(ItemView::SpeedUps speed_ups)
    : Gtk::Window(Gtk::WINDOW_TOPLEVEL),
      main_box(Gtk::ORIENTATION_HORIZONTAL, 0),
      toolbar_box(Gtk::ORIENTATION_HORIZONTAL, 0),
      rename_box(Gtk::ORIENTATION_HORIZONTAL, 0),
      pattern_page(Gtk::ORIENTATION_HORIZONTAL, 0),
      replace_page(Gtk::ORIENTATION_HORIZONTAL, 0),
      open_button(_("Open Folder")),
      apply_button(_("Apply New Names")),
      undo_button(_("Undo Last Rename")),
      stop_reload_button(_("Reload Folder")),
      start_spin(0.0, 0),
      item_view(icon_view, thumb_renderer, toggle_renderer, text_renderer, speed_ups),
      stop_reload_width(stop_reload_button, {_("Reload Folder"), _("Stop Loading")}) {
  main_box.set_orientation(Gtk::ORIENTATION_VERTICAL);
  toolbar_box.set_margin_top(5);
  toolbar_box.set_margin_bottom(5);
  toolbar_box.set_margin_start(10);
  toolbar_box.set_margin_end(10);
  rename_box.set_margin_top(10);
  rename_box.set_margin_bottom(10);
  rename_frame.set_shadow_type(Gtk::SHADOW_ETCHED_IN);
  apply_button.get_style_context()->add_class("suggested-action");
  undo_button.set_sensitive(false);
  stop_reload_button.set_sensitive(false);
  scroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_ALWAYS);

  set_title("Quenbrell 0.2");
  set_default_size(1280, 850);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  set_wmclass("quenbrell", "quenbrell");
  G_GNUC_END_IGNORE_DEPRECATIONS

  dispatcher.connect(sigc::mem_fun(*this, &RenamerWindow::on_worker_notification));

  add(main_box);

  // Toolbar row.
  main_box.pack_start(toolbar_box, Gtk::PACK_SHRINK, 0);
  toolbar_box.pack_start(open_button, Gtk::PACK_SHRINK, 5);
  open_button.signal_clicked().connect(
      sigc::mem_fun(*this, &RenamerWindow::on_open_folder_clicked));
  toolbar_box.pack_start(stop_reload_button, Gtk::PACK_SHRINK, 5);
  stop_reload_button.signal_clicked().connect(
      sigc::mem_fun(*this, &RenamerWindow::on_stop_reload_clicked));
  // TRANSLATORS: the blanks around a label are part of the layout; keep them.
  toolbar_box.pack_start(*combo_label(_("  Sort By: "), sort_combo), Gtk::PACK_SHRINK, 0);
  sort_combo.append(_("Name (Natural)"));
  sort_combo.append(_("Oldest First"));
  sort_combo.append(_("Newest First"));
  sort_combo.append(_("Manual (Drag & Drop)"));
  sort_combo.set_active(row_for(SortMode::by_name));
  toolbar_box.pack_start(sort_combo, Gtk::PACK_SHRINK, 5);
  sort_combo.signal_changed().connect(sigc::mem_fun(*this, &RenamerWindow::on_sort_changed));
  // TRANSLATORS: the blanks around a label are part of the layout; keep them.
  toolbar_box.pack_start(*combo_label(_("  Zoom: "), zoom_combo), Gtk::PACK_SHRINK, 0);
  zoom_combo.append(C_("thumbnail size", "Small"));
  zoom_combo.append(C_("thumbnail size", "Medium"));
  zoom_combo.append(C_("thumbnail size", "Large"));
  zoom_combo.set_active(row_for(Zoom::medium));
  toolbar_box.pack_start(zoom_combo, Gtk::PACK_SHRINK, 5);
  zoom_combo.signal_changed().connect(sigc::mem_fun(*this, &RenamerWindow::on_size_changed));
  icon_view.property_scale_factor().signal_changed().connect(
      sigc::mem_fun(*this, &RenamerWindow::on_scale_factor_changed));
  toolbar_box.pack_end(undo_button, Gtk::PACK_SHRINK, 5);
  undo_button.signal_clicked().connect(sigc::mem_fun(*this, &RenamerWindow::on_undo_clicked));

  // Rename row.
  main_box.pack_start(rename_frame, Gtk::PACK_SHRINK, 0);
  rename_frame.add(rename_box);
  // TRANSLATORS: the blanks around a label are part of the layout; keep them.
  rename_box.pack_start(*combo_label(_(" Mode: "), mode_combo), Gtk::PACK_SHRINK, 0);
  mode_combo.append(_("Sequential Numbering"));
  mode_combo.append(_("Find & Replace"));
  mode_combo.set_active(row_for(NamingMode::numbering));
  rename_box.pack_start(mode_combo, Gtk::PACK_SHRINK, 5);
  mode_combo.signal_changed().connect(sigc::mem_fun(*this, &RenamerWindow::on_mode_changed));
  rename_box.pack_start(mode_stack, Gtk::PACK_EXPAND_WIDGET, 5);
  rename_box.pack_end(apply_button, Gtk::PACK_SHRINK, 5);
  mode_stack.add(pattern_page, "Pattern");
  mode_stack.add(replace_page, "Replace");

  // TRANSLATORS: the blanks around a label are part of the layout; keep them.
  pattern_page.pack_start(*field_label(_(" Pattern: "), pattern_entry), Gtk::PACK_SHRINK, 0);
  pattern_entry.set_text("image_###");
  pattern_page.pack_start(pattern_entry, Gtk::PACK_EXPAND_WIDGET, 0);
  pattern_entry.signal_changed().connect(sigc::mem_fun(*this, &RenamerWindow::update_preview));
  // TRANSLATORS: the blanks around a label are part of the layout; keep them.
  pattern_page.pack_start(*field_label(_(" Start at: "), start_spin), Gtk::PACK_SHRINK, 0);
  start_adjustment = Gtk::Adjustment::create(1.0, 0.0, 100000.0, 1.0, 10.0, 0.0);
  start_spin.set_adjustment(start_adjustment);
  pattern_page.pack_start(start_spin, Gtk::PACK_SHRINK, 0);
  // Only whole numbers in range are taken; anything else typed (an empty field too) leaves
  // the number it had.
  start_spin.set_numeric(true);
  start_spin.set_update_policy(Gtk::UPDATE_IF_VALID);
  start_spin.signal_input().connect(sigc::mem_fun(*this, &RenamerWindow::on_start_input));
  // The text changes as a number is typed, and before value-changed when the value is set.
  start_spin.signal_value_changed().connect(sigc::mem_fun(*this, &RenamerWindow::on_start_changed));
  start_spin.signal_changed().connect(sigc::mem_fun(*this, &RenamerWindow::on_start_changed));

  // TRANSLATORS: the blanks around a label are part of the layout; keep them.
  replace_page.pack_start(*field_label(_(" Find Text: "), find_entry), Gtk::PACK_SHRINK, 0);
  replace_page.pack_start(find_entry, Gtk::PACK_EXPAND_WIDGET, 0);
  find_entry.signal_changed().connect(sigc::mem_fun(*this, &RenamerWindow::update_preview));
  // TRANSLATORS: the blanks around a label are part of the layout; keep them.
  replace_page.pack_start(*field_label(_(" Replace With: "), replace_entry), Gtk::PACK_SHRINK, 0);
  replace_page.pack_start(replace_entry, Gtk::PACK_EXPAND_WIDGET, 0);
  replace_entry.signal_changed().connect(sigc::mem_fun(*this, &RenamerWindow::update_preview));

  apply_button.signal_clicked().connect(sigc::mem_fun(*this, &RenamerWindow::on_rename_execute));

  // Item area; the icon view goes in once it has its model and cells.
  main_box.pack_start(scroller, Gtk::PACK_EXPAND_WIDGET, 0);

  // Item list.
  // A store of GTK's own kind: the store type gtkmm registers for Gtk::ListStore::create() sends
  // every call the view makes on the model through a C++ trampoline. It lets the preview write a
  // row's markup before anyone reads it.
  list_store = Glib::wrap(
      ItemModel::new_store(static_cast<gint>(columns.size()), const_cast<GType*>(columns.types())));
  // First of the store's handlers: a pass run from a row-inserted handler finds the row new.
  preview_rows.follow(list_store->gobj(), columns.col_filename.index(), columns.col_include.index(),
                      columns.col_info.index(), columns.col_markup.index());
  // The items' names for assistive technology move with their rows, before any pass runs; the
  // items' toggle action ticks and unticks as a click on the box does.
  item_view.voice_items(
      list_store, [this](int row) { on_cell_toggled(std::to_string(row)); },
      // TRANSLATORS: what the "toggle" action of an image does, for screen readers.
      _("Includes the image in the renaming or leaves it out"), item_toggle_keybinding());
  // Markup a pass left for later is written before anyone reads it.
  ItemModel::watch_reads(list_store->gobj(), columns.col_markup.index(), &PreviewRows::before_read,
                         &preview_rows);
  preview_rows.write_late_through(
      [this](int index, const std::string& old_markup, const std::string& new_markup,
             const std::function<void()>& write, bool prove) {
        return item_view.write_unseen(index, old_markup, new_markup, write, prove);
      },
      [this](int index) { item_view.relayout_from(index); });
  list_store->signal_row_inserted().connect(
      [this](const Gtk::TreeModel::Path&, const Gtk::TreeModel::iterator&) {
        if (!item_view.rows_arriving()) update_preview();
      });
  list_store->signal_row_deleted().connect(sigc::mem_fun(*this, &RenamerWindow::on_row_deleted));

  item_view.attach(list_store, columns.col_thumbnail, columns.col_include.index(),
                   columns.col_markup.index());
  icon_view.pack_start(thumb_renderer, false);
  icon_view.pack_start(toggle_renderer, false);
  toggle_renderer.property_activatable() = true;
  toggle_renderer.signal_toggled().connect(sigc::mem_fun(*this, &RenamerWindow::on_cell_toggled));
  // Ahead of the view's own key bindings, which would tick the box only after a hidden move
  // to it within the item.
  icon_view.signal_key_press_event().connect(
      sigc::mem_fun(*this, &RenamerWindow::on_view_key_pressed), false);
  icon_view.signal_style_updated().connect(
      sigc::mem_fun(*this, &RenamerWindow::on_view_style_updated));
  icon_view.pack_start(text_renderer, false);
  // One keyboard stop per item: the check box takes the focus for the whole item, and the
  // thumbnail and the text are marked with it.
  icon_view.get_area()->add_focus_sibling(toggle_renderer, thumb_renderer);
  icon_view.get_area()->add_focus_sibling(toggle_renderer, text_renderer);
  set_item_width(zoom_size(Zoom::medium));
  icon_view.set_columns(-1);
  icon_view.set_spacing(20);
  icon_view.set_selection_mode(Gtk::SELECTION_NONE);
  icon_view.set_reorderable(false);

  scroller.add(icon_view);
  // Named for assistive technology, which otherwise finds a pane and a bar without a name.
  name_for_assistive_technology(icon_view, _("Images"));
  name_for_assistive_technology(progress_bar, _("Loading Progress"));
  main_box.pack_start(progress_bar, Gtk::PACK_SHRINK, 0);
  main_box.pack_end(status_bar, Gtk::PACK_SHRINK, 0);

  drag_dest_set({Gtk::TargetEntry("text/uri-list", Gtk::TargetFlags(0), 0)}, Gtk::DEST_DEFAULT_ALL,
                Gdk::ACTION_COPY);
  signal_state_flags_changed().connect(
      sigc::mem_fun(*this, &RenamerWindow::on_window_state_flags_changed));

  item_view.time_frames_of(*this);

  show_all_children(true);
  progress_bar.hide();
}

RenamerWindow::~RenamerWindow() {
  // No pass runs on a window being taken down. A field that still has the focus commits what
  // was typed into it as it loses the focus: it loses it now, while every member is whole.
  taking_down = true;
  unset_focus();
  stop_worker();
  // Whoever reads the store from now on gets what it holds.
  ItemModel::watch_reads(list_store->gobj(), -1, nullptr, nullptr);
}

int RenamerWindow::double_click_time() {
  return get_settings()->property_gtk_double_click_time().get_value();
}

void RenamerWindow::on_open_folder_clicked() {
  Gtk::FileChooserDialog dialog(*this, _("Select Image Folder"),
                                Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER);
  dialog.add_button(_("Cancel"), Gtk::RESPONSE_CANCEL);
  dialog.add_button(_("Select"), Gtk::RESPONSE_OK);
  // Left alone, the chooser opens on "Recent", where a folder can be neither chosen nor
  // typed in one go.
  const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  const std::string start =
      chooser_start_folder(current_folder, pictures ? pictures : "", Glib::get_home_dir());
  if (!start.empty()) dialog.set_current_folder(start);
  if (dialog.run() == Gtk::RESPONSE_OK) start_loading_folder(dialog.get_filename());
}
