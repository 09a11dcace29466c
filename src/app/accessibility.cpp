/*
 * Passes names to ATK through each widget's accessible object, skipping widgets that return none,
 * and builds the key binding text for item toggles.
 */
#include "app/accessibility.h"

#include <gtk/gtk.h>

#include "app/accessible_names.h"

void tie_label(Gtk::Label& label, Gtk::Widget& field) {
  label.set_mnemonic_widget(field);
  AtkObject* accessible = gtk_widget_get_accessible(field.gobj());
  if (accessible) atk_object_set_name(accessible, field_name(label.get_text().raw()).c_str());
}

void name_for_assistive_technology(Gtk::Widget& widget, const char* name) {
  AtkObject* accessible = gtk_widget_get_accessible(widget.gobj());
  if (accessible) atk_object_set_name(accessible, name);
}

std::string item_toggle_keybinding() {
  gchar* label = gtk_accelerator_get_label(GDK_KEY_space, static_cast<GdkModifierType>(0));
  // Both semicolons stay in front, leaving the first two parts empty, as in ;;Space.
  std::string binding = std::string(";;") + (label ? label : "Space");
  g_free(label);
  return binding;
}
