#pragma once

#include <gtkmm/iconview.h>
#include <gtkmm/label.h>

// Lets every item of view tell assistive technology whether its row is included: the item's
// accessible is checkable, and checked while the row's boolean model column include_column
// holds true. The state is read from the model whenever it is asked for, so it follows every
// change of the rows and their order. Call once, after the view has its model.
void expose_item_include_state(Gtk::IconView& view, int include_column);

// Announces to assistive technology that the item at index is now included or not.
void announce_item_include_state(Gtk::IconView& view, int index, bool included);

// Ties label to the field it names, for assistive technology: the label-for and labelled-by
// relations, and the field's accessible name from the label's text (field_name). Nothing
// changes on screen.
void tie_label(Gtk::Label& label, Gtk::Widget& field);
