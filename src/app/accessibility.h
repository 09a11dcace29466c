#pragma once

#include <gtkmm/label.h>

#include <string>

// Ties label to the field it names, for assistive technology: the label-for and labelled-by
// relations, and the field's accessible name from the label's text (field_name). Nothing
// changes on screen.
void tie_label(Gtk::Label& label, Gtk::Widget& field);

// Gives widget the name assistive technology reads for it.
void name_for_assistive_technology(Gtk::Widget& widget, const char* name);

// The key binding assistive technology shows for an item's toggle action: Space, the key that
// ticks the box of the item the keyboard is on, as the toolkit labels it, in ATK's
// "mnemonic;sequence;shortcut" form.
std::string item_toggle_keybinding();
