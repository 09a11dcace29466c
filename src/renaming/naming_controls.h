#pragma once

#include <gtkmm/combobox.h>
#include <gtkmm/entry.h>
#include <gtkmm/spinbutton.h>

#include <optional>

#include "app/combo_rows.h"
#include "renaming/naming_rule.h"
#include "renaming/typed_number.h"

// The number typed into the start spin, when it is one the spin takes.
inline std::optional<int> typed_start_number(const Gtk::SpinButton& start) {
  const auto adjustment = start.get_adjustment();
  return typed_whole_number(start.get_text().raw(), static_cast<int>(adjustment->get_lower()),
                            static_cast<int>(adjustment->get_upper()));
}

// The start number the spin shows: what is typed into it as soon as that is a number it
// takes, else its value. A number typed without Enter or Tab is taken when the spin loses the
// focus (pressing Apply does that), so the preview shows it at once.
inline int shown_start_number(const Gtk::SpinButton& start) {
  const auto typed = typed_start_number(start);
  return typed ? *typed : start.get_value_as_int();
}

// Reads the rename controls into the naming rule's inputs, the same way for the preview and
// the batch, so both see one rule.
inline NamingInputs read_naming_inputs(const Gtk::ComboBox& mode, const Gtk::Entry& pattern,
                                       const Gtk::SpinButton& start, const Gtk::Entry& find,
                                       const Gtk::Entry& replace) {
  NamingInputs in;
  in.mode = naming_mode_for_row(mode.get_active_row_number());
  in.pattern = pattern.get_text().raw();
  in.start = shown_start_number(start);
  in.find_text = find.get_text().raw();
  in.replace_text = replace.get_text().raw();
  return in;
}
