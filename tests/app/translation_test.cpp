// Every text the window shows goes through the text domain. The test catalogue holds every
// text of the sources, bracketed ("[Open Folder]"), in a locale folder of the build. One run
// is made under the catalogue's language, where every text must come out bracketed, and one
// under LANG=C, where every text must be exactly the English one even with that catalogue
// bound and named in LANGUAGE (C ignores LANGUAGE).
#include <glib/gi18n.h>
#include <gtkmm/button.h>
#include <gtkmm/filechooserdialog.h>
#include <gtkmm/label.h>

#include <chrono>
#include <clocale>
#include <string>
#include <vector>

#include "app/combo_rows.h"
#include "support/pango_text.h"
#include "support/window_test.h"

namespace {

using testing_support::combo_rows;
using testing_support::run_until;

// One text of the window: where it is shown and its English text.
struct ShownText {
  std::string where;
  std::string english;
  std::string shown;
};

// The static labels of a box, in packing order.
std::vector<std::string> label_texts(Gtk::Box& box) {
  std::vector<std::string> out;
  for (Gtk::Widget* child : box.get_children())
    if (auto* label = dynamic_cast<Gtk::Label*>(child)) out.push_back(label->get_text());
  return out;
}

void add_all(std::vector<ShownText>& out, const std::string& where,
             const std::vector<std::string>& english, const std::vector<std::string>& shown) {
  ASSERT_EQ(english.size(), shown.size()) << where;
  for (std::size_t i = 0; i < english.size(); ++i)
    out.push_back({where + " " + std::to_string(i + 1), english[i], shown[i]});
}

// The folder chooser's title and button labels, read while it runs, then cancelled.
std::vector<std::string> chooser_texts(RenamerWindowTestAccess& w) {
  std::vector<std::string> texts;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto poll = Glib::signal_timeout().connect(
      [&] {
        for (Gtk::Window* top : Gtk::Window::list_toplevels()) {
          auto* dialog = dynamic_cast<Gtk::FileChooserDialog*>(top);
          if (!dialog) continue;
          if (!dialog->get_mapped() && std::chrono::steady_clock::now() < deadline) return true;
          texts.push_back(dialog->get_title());
          for (auto response : {Gtk::RESPONSE_CANCEL, Gtk::RESPONSE_OK}) {
            auto* button = dynamic_cast<Gtk::Button*>(dialog->get_widget_for_response(response));
            texts.push_back(button ? button->get_label().raw() : "(no button)");
          }
          dialog->response(Gtk::RESPONSE_CANCEL);
          return false;
        }
        return true;
      },
      20);
  w.on_open_folder_clicked();
  poll.disconnect();
  return texts;
}

class Translation : public ::testing::Test {
 protected:
  void SetUp() override {
    bindtextdomain(GETTEXT_PACKAGE, QUENBRELL_TEST_LOCALEDIR);
    bind_textdomain_codeset(GETTEXT_PACKAGE, "UTF-8");
    textdomain(GETTEXT_PACKAGE);
  }

  // Every text of a fresh window, with a two-file folder loaded to show the preview's note
  // and both labels of the stop/reload button.
  std::vector<ShownText> window_texts() {
    RenamerWindow window{testing_support::window_speed_ups()};
    RenamerWindowTestAccess w{window};
    std::vector<ShownText> out;
    add_all(out, "button", {"Open Folder", "Apply New Names", "Undo Last Rename", "Reload Folder"},
            {w.open_button().get_label(), w.apply_button().get_label(), w.undo_button().get_label(),
             w.stop_reload_button().get_label()});
    add_all(out, "toolbar label", {"  Sort By: ", "  Zoom: "}, label_texts(w.toolbar_box()));
    add_all(out, "rename row label", {" Mode: "}, label_texts(w.rename_box()));
    add_all(out, "pattern page label", {" Pattern: ", " Start at: "},
            label_texts(w.pattern_page()));
    add_all(out, "replace page label", {" Find Text: ", " Replace With: "},
            label_texts(w.replace_page()));
    add_all(out, "sort row",
            {"Name (Natural)", "Oldest First", "Newest First", "Manual (Drag & Drop)"},
            combo_rows(w.sort_combo()));
    add_all(out, "zoom row", {"Small", "Medium", "Large"}, combo_rows(w.zoom_combo()));
    add_all(out, "mode row", {"Sequential Numbering", "Find & Replace"},
            combo_rows(w.mode_combo()));
    add_all(out, "chooser", {"Select Image Folder", "Cancel", "Select"}, chooser_texts(w));

    testing_support::TempDir dir;
    testing_support::write_png(dir / "a1.png", 8, 6, 1);
    testing_support::write_png(dir / "a2.png", 8, 6, 2);
    w.load_and_wait(dir.path());
    // a1.png would become a2.png, which keeps its name.
    w.find_entry().set_text("1");
    w.replace_entry().set_text("2");
    w.mode_combo().set_active(row_for(NamingMode::find_replace));
    const auto markups = w.markups();
    EXPECT_EQ(markups.size(), 2u);
    if (!markups.empty()) {
      const std::string first = testing_support::pango_text(markups[0]);
      const std::string names = first.substr(0, first.rfind('\n'));
      const std::string proposed = "a2.png";
      const auto at = names.find(proposed);
      out.push_back({"preview note", " (kept: name taken)",
                     at == std::string::npos ? names : names.substr(at + proposed.size())});
    }
    out.push_back(
        {"stop/reload button after a load", "Reload Folder", w.stop_reload_button().get_label()});
    // The label the intake gives the button while files remain.
    w.total_count() = 2;
    w.take_in_loaded_items();  // at once: a notification during a run may be deferred
    out.push_back(
        {"stop/reload button while loading", "Stop Loading", w.stop_reload_button().get_label()});
    w.total_count() = 0;
    w.on_worker_notification();
    return out;
  }
};

TEST_F(Translation, TestLanguageTranslatesEveryText) {
  const auto texts = window_texts();
  for (const auto& t : texts) EXPECT_EQ(t.shown, "[" + t.english + "]") << t.where;
}

TEST_F(Translation, CLocaleShowsEveryTextAsDesigned) {
  ASSERT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C");
  const auto texts = window_texts();
  for (const auto& t : texts) EXPECT_EQ(t.shown, t.english) << t.where;
}

}  // namespace
