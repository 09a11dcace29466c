#pragma once

#include <glibmm/main.h>
#include <glibmm/ustring.h>
#include <gtkmm/button.h>
#include <sigc++/trackable.h>

#include <vector>

// Keeps a button that shows one of several labels at a time as wide as the widest of them
// needs, in the style it has now and after every change of style (a theme, a font), so the
// widgets beside it stay where they are when its label changes.
class SteadyButtonWidth : public sigc::trackable {
 public:
  // Sizes button now; button must outlive this object.
  SteadyButtonWidth(Gtk::Button& button, std::vector<Glib::ustring> labels);
  ~SteadyButtonWidth();
  SteadyButtonWidth(const SteadyButtonWidth&) = delete;
  SteadyButtonWidth& operator=(const SteadyButtonWidth&) = delete;

 private:
  // Sets the button's width request from its label's layouts of every label.
  void fit();
  // After a change of style, once the label inside has its new style too.
  void fit_when_styled();

  Gtk::Button& button;
  std::vector<Glib::ustring> labels;
  sigc::connection pending;
};
