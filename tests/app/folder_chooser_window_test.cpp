// "Open Folder" through its real handler: the chooser is found among the open windows while
// its modal loop runs, read, and cancelled.
#include <glibmm/main.h>
#include <gtkmm/filechooserdialog.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "support/window_test.h"

namespace {

class FolderChooser : public ::testing::Test {
 protected:
  void TearDown() override {
    w.stop_requested() = true;
    if (w.worker_thread().joinable()) w.worker_thread().join();
  }

  // Clicks "Open Folder" and returns the folder the chooser shows once it has one, then
  // cancels it. Empty when no chooser shows a folder within the deadline.
  std::string folder_the_chooser_opens_in() {
    std::string seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto poll = Glib::signal_timeout().connect(
        [&] {
          for (Gtk::Window* top : Gtk::Window::list_toplevels()) {
            auto* dialog = dynamic_cast<Gtk::FileChooserDialog*>(top);
            if (!dialog || dialog->get_title() != "Select Image Folder") continue;
            seen = dialog->get_current_folder();
            if (!seen.empty() || std::chrono::steady_clock::now() > deadline)
              dialog->response(Gtk::RESPONSE_CANCEL);
          }
          return true;
        },
        20);
    w.on_open_folder_clicked();
    poll.disconnect();
    return seen;
  }

  testing_support::TempDir dir;
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};
};

TEST_F(FolderChooser, OpensInThePicturesFolderBeforeAnyFolderIsOpen) {
  window.show();
  EXPECT_EQ(folder_the_chooser_opens_in(), QUENBRELL_TEST_PICTURES_DIR);
  EXPECT_TRUE(w.current_folder().empty());
  EXPECT_TRUE(w.list_store()->children().empty());
}

TEST_F(FolderChooser, OpensInTheCurrentFolderAndCancelKeepsIt) {
  testing_support::write_png(dir / "a.png", 8, 8);
  window.show();
  w.load_and_wait(dir.path());
  EXPECT_EQ(folder_the_chooser_opens_in(), dir.path());
  EXPECT_EQ(w.current_folder(), dir.path());
  EXPECT_EQ(w.filenames(), std::vector<std::string>{"a.png"});
}

// A folder renamed away since it was opened: the chooser falls back to the pictures folder.
TEST_F(FolderChooser, OpensInThePicturesFolderWhenTheCurrentOneIsGone) {
  const std::string folder = dir / "trip";
  std::filesystem::create_directory(folder);
  window.show();
  w.load_and_wait(folder);
  std::filesystem::rename(folder, dir / "trip-2024");
  EXPECT_EQ(folder_the_chooser_opens_in(), QUENBRELL_TEST_PICTURES_DIR);
}

}  // namespace
