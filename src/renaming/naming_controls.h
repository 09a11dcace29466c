#pragma once

#include <gtkmm/combobox.h>
#include <gtkmm/entry.h>
#include <gtkmm/spinbutton.h>

#include "app/combo_rows.h"
#include "renaming/naming_rule.h"

// Reads the rename controls into the naming rule's inputs, the same way for the preview and
// the batch, so both see one rule.
inline NamingInputs read_naming_inputs(const Gtk::ComboBox& mode, const Gtk::Entry& pattern,
                                       const Gtk::SpinButton& start, const Gtk::Entry& find,
                                       const Gtk::Entry& replace) {
  NamingInputs in;
  in.mode = naming_mode_for_row(mode.get_active_row_number());
  in.pattern = pattern.get_text().raw();
  in.start = start.get_value_as_int();
  in.find_text = find.get_text().raw();
  in.replace_text = replace.get_text().raw();
  return in;
}
