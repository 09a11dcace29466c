// What a screen reader in another process, on a real accessibility bus, reads of the items and
// what their "toggle" action does: the window runs here, the reader (item_reader.py) is a client
// of the bus that answers what it read, while this test's main loop serves its calls.
#include <atk/atk.h>
#include <fcntl.h>
#include <glib/gi18n.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "app/combo_rows.h"
#include "support/window_test.h"

extern char** environ;

namespace {

using testing_support::loaded;

using testing_support::run_until;

// The reader process, spoken to through its standard input and output.
class Reader {
 public:
  Reader() {
    int to_child[2];
    int from_child[2];
    if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);
    const std::string pid = std::to_string(getpid());
    char* args[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(QUENBRELL_ITEM_READER),
                    const_cast<char*>(pid.c_str()), nullptr};
    if (posix_spawn(&child, args[0], &actions, nullptr, args, environ) != 0) child = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(to_child[0]);
    close(from_child[1]);
    input = to_child[1];
    output = from_child[0];
    fcntl(output, F_SETFL, O_NONBLOCK);
    ready = child != 0 && line() == "ready";
  }
  ~Reader() {
    if (input >= 0) close(input);  // the reader ends at the end of its input
    if (child) {
      if (!run_until([&] { return waitpid(child, nullptr, WNOHANG) == child; },
                     std::chrono::seconds(10))) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
      }
    }
    if (output >= 0) close(output);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Sends command and runs the main loop (which serves the reader's calls) until its answer.
  std::string ask(const std::string& command) {
    const std::string sent = command + "\n";
    if (write(input, sent.data(), sent.size()) != static_cast<ssize_t>(sent.size())) return "";
    return line();
  }
  // An answer of the form a{ss}, as a map.
  std::map<std::string, std::string> ask_map(const std::string& command) {
    std::map<std::string, std::string> out;
    const std::string answer = ask(command);
    GVariant* value =
        g_variant_parse(G_VARIANT_TYPE("a{ss}"), answer.c_str(), nullptr, nullptr, nullptr);
    if (!value) {
      out["error"] = "unreadable answer to " + command + ": " + answer;
      return out;
    }
    GVariantIter iter;
    const gchar* key = nullptr;
    const gchar* text = nullptr;
    g_variant_iter_init(&iter, value);
    while (g_variant_iter_next(&iter, "{&s&s}", &key, &text)) out[key] = text;
    g_variant_unref(value);
    return out;
  }
  // The events the reader received since the last call: (kind, item index, value).
  std::vector<std::tuple<std::string, int, std::string>> events() {
    std::vector<std::tuple<std::string, int, std::string>> out;
    const std::string answer = ask("events");
    GVariant* value =
        g_variant_parse(G_VARIANT_TYPE("a(sis)"), answer.c_str(), nullptr, nullptr, nullptr);
    if (!value) {
      ADD_FAILURE() << "unreadable events: " << answer;
      return out;
    }
    GVariantIter iter;
    const gchar* kind = nullptr;
    gint32 index = 0;
    const gchar* text = nullptr;
    g_variant_iter_init(&iter, value);
    while (g_variant_iter_next(&iter, "(&si&s)", &kind, &index, &text))
      out.emplace_back(kind, index, text);
    g_variant_unref(value);
    return out;
  }

  bool ready = false;

 private:
  // The next line of the reader's output, read while the main loop runs; empty after 60 s.
  std::string line() {
    std::string got;
    run_until(
        [&] {
          char c;
          while (read(output, &c, 1) == 1) {
            if (c == '\n') return true;
            got += c;
          }
          return errno != EAGAIN && errno != EINTR;
        },
        std::chrono::seconds(60));
    return got;
  }

  pid_t child = 0;
  int input = -1;
  int output = -1;
};

using Events = std::vector<std::tuple<std::string, int, std::string>>;

class ItemActions : public ::testing::Test {
 protected:
  void TearDown() override {
    w.stop_requested() = true;
    if (w.worker_thread().joinable()) w.worker_thread().join();
  }
  // The facts line of row i.
  std::string info(int i) {
    return w.list_store()->children()[static_cast<unsigned>(i)].get_value(w.columns().col_info);
  }
  // Waits until the reader has received every one of expected (and perhaps more); returns all
  // it received.
  Events wait_for_events(Reader& reader, const Events& expected) {
    Events got;
    run_until(
        [&] {
          for (auto& event : reader.events()) got.push_back(event);
          for (const auto& event : expected)
            if (std::find(got.begin(), got.end(), event) == got.end()) return false;
          return true;
        },
        std::chrono::seconds(60));
    for (const auto& event : expected)
      EXPECT_NE(std::find(got.begin(), got.end(), event), got.end())
          << "not told: " << std::get<0>(event) << " " << std::get<1>(event) << " '"
          << std::get<2>(event) << "'";
    return got;
  }

  testing_support::TempDir dir;
  RenamerWindow window{testing_support::window_speed_ups()};
  RenamerWindowTestAccess w{window};
};

std::string describe(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += name + " ";
  return out;
}

TEST_F(ItemActions, AReaderReadsNamesAndTogglesAnItemLikeAClickOnItsBox) {
  for (const char* name : {"a.png", "b.png", "c.png"}) testing_support::write_png(dir / name, 8, 8);
  window.show();
  w.load_and_wait(dir.path());
  Reader reader;
  ASSERT_TRUE(reader.ready);
  ASSERT_EQ(reader.ask_map("find")["count"], "3");

  struct Case {
    int index;
    const char* name;
    std::string description;
  };
  const Case before[] = {{0, "a.png", "New name: image_001.png\n" + info(0)},
                         {1, "b.png", "New name: image_002.png\n" + info(1)},
                         {2, "c.png", "New name: image_003.png\n" + info(2)}};
  for (const Case& c : before) {
    SCOPED_TRACE(c.index);
    auto item = reader.ask_map("read " + std::to_string(c.index));
    EXPECT_EQ(item["name"], c.name) << item["error"];
    EXPECT_EQ(item["description"], c.description);
    EXPECT_EQ(item["checked"], "true");
    EXPECT_EQ(item["actions"], "activate,toggle");
    EXPECT_EQ(item["toggle"], _("Includes the image in the renaming or leaves it out"));
    EXPECT_EQ(item["keybinding"], ";;Space");
  }
  reader.events();  // what loading told

  // The toggle unticks the row and renumbers the rows after it, as a click on the box does.
  EXPECT_EQ(reader.ask_map("act 1 toggle")["done"], "true");
  EXPECT_TRUE(run_until([&] { return w.includes() == std::vector<bool>{true, false, true}; }));
  ASSERT_EQ(w.markups().size(), 3u);
  EXPECT_NE(w.markups()[2].find("image_002.png"), std::string::npos) << describe(w.markups());
  wait_for_events(reader, {{"checked", 1, "false"},
                           {"description", 1, info(1)},
                           {"description", 2, "New name: image_002.png\n" + info(2)}});
  const Case after[] = {{0, "a.png", "New name: image_001.png\n" + info(0)},
                        {1, "b.png", info(1)},
                        {2, "c.png", "New name: image_002.png\n" + info(2)}};
  for (const Case& c : after) {
    SCOPED_TRACE(c.index);
    auto item = reader.ask_map("read " + std::to_string(c.index));
    EXPECT_EQ(item["name"], c.name) << item["error"];
    EXPECT_EQ(item["description"], c.description);
    EXPECT_EQ(item["checked"], c.index == 1 ? "false" : "true");
  }

  // And ticks it again; GTK's own action still runs.
  EXPECT_EQ(reader.ask_map("act 1 toggle")["done"], "true");
  EXPECT_TRUE(run_until([&] { return w.includes() == std::vector<bool>{true, true, true}; }));
  wait_for_events(
      reader, {{"checked", 1, "true"}, {"description", 2, "New name: image_003.png\n" + info(2)}});
  bool activated = false;
  w.icon_view().signal_item_activated().connect(
      [&](const Gtk::TreeModel::Path& path) { activated = path.to_string() == "2"; });
  EXPECT_EQ(reader.ask_map("act 2 activate")["done"], "true");
  EXPECT_TRUE(run_until([&] { return activated; }));
  EXPECT_EQ(w.includes(), (std::vector<bool>{true, true, true}));
}

// An item far below the part of the list on screen reads and toggles the same, and hears of
// the names the pass gives it.
TEST_F(ItemActions, AnItemOffScreenReadsAndTogglesToo) {
  constexpr int kRows = 90;
  for (int i = 0; i < kRows; ++i)
    testing_support::write_png(dir / ("p" + std::to_string(100 + i) + ".png"), 8, 8);
  window.show();
  w.load_and_wait(dir.path());
  w.wait_for_view_painted();
  Gtk::TreeModel::Path first;
  Gtk::TreeModel::Path last;
  ASSERT_TRUE(w.icon_view().get_visible_range(first, last));
  const int far = kRows - 1;
  ASSERT_LT(last[0] + 10, far) << "the whole list is on screen";

  Reader reader;
  ASSERT_TRUE(reader.ready);
  ASSERT_EQ(reader.ask_map("find")["count"], std::to_string(kRows));
  auto item = reader.ask_map("read " + std::to_string(far));
  EXPECT_EQ(item["name"], "p189.png") << item["error"];
  EXPECT_EQ(item["description"], "New name: image_090.png\n" + info(far));
  EXPECT_EQ(item["showing"], "false");
  // A row near it, which the reader holds too.
  item = reader.ask_map("read " + std::to_string(far - 1));
  EXPECT_EQ(item["description"], "New name: image_089.png\n" + info(far - 1));
  reader.events();

  auto done = reader.ask_map("act " + std::to_string(far - 1) + " toggle");
  EXPECT_EQ(done["done"], "true") << done["error"];
  std::vector<bool> expected(kRows, true);
  expected[static_cast<std::size_t>(far - 1)] = false;
  EXPECT_TRUE(run_until([&] { return w.includes() == expected; }));
  wait_for_events(reader, {{"checked", far - 1, "false"},
                           {"description", far - 1, info(far - 1)},
                           {"description", far, "New name: image_089.png\n" + info(far)}});
  item = reader.ask_map("read " + std::to_string(far));
  EXPECT_EQ(item["description"], "New name: image_089.png\n" + info(far));
  EXPECT_EQ(reader.ask_map("read " + std::to_string(far - 1))["checked"], "false");
}

// The name item tells.
std::string name_of(AtkObject* item) {
  const char* name = item ? atk_object_get_name(item) : nullptr;
  return name ? name : "(none)";
}

// Items held as soon as their rows are announced, as the bridge holds them for a listener, hear
// the names their rows get after they were made; an item's name stays with its row when the
// rows are sorted anew.
TEST_F(ItemActions, HeldItemsHearTheirNamesAndKeepThemThroughAReorder) {
  for (const char* name : {"a.png", "b.png", "c.png"}) testing_support::write_png(dir / name, 8, 8);
  testing_support::set_mtime(dir / "a.png", 1000);
  testing_support::set_mtime(dir / "b.png", 2000);
  testing_support::set_mtime(dir / "c.png", 3000);
  window.show();
  w.load_and_wait(dir.path());
  AtkObject* view = gtk_widget_get_accessible(GTK_WIDGET(w.icon_view().gobj()));

  struct Holder {
    AtkObject* view;
    std::vector<AtkObject*> held;
    std::vector<std::string> made_with;  // the name of each held item when it was handed out
    std::vector<std::string> heard;      // the names told, in order
  } holder{view, {}, {}, {}};
  const gulong announced = g_signal_connect(
      view, "children-changed::add", G_CALLBACK(+[](AtkObject*, guint index, gpointer, Holder* h) {
        AtkObject* item = atk_object_ref_accessible_child(h->view, static_cast<gint>(index));
        if (!item) return;
        h->held.push_back(item);
        h->made_with.push_back(name_of(item));
        g_signal_connect(item, "property-change::accessible-name",
                         G_CALLBACK(+[](AtkObject*, AtkPropertyValues* values, Holder* hh) {
                           hh->heard.push_back(G_VALUE_HOLDS_STRING(&values->new_value)
                                                   ? g_value_get_string(&values->new_value)
                                                   : "(no text)");
                         }),
                         h);
      }),
      &holder);
  std::vector<std::string> expected;
  {
    std::lock_guard<std::mutex> lock(w.queue_mutex());
    for (int i = 0; i < 40; ++i) {
      expected.push_back("z" + std::to_string(100 + i) + ".png");
      w.loaded_queue().push_back(loaded(dir.path(), expected.back()));
    }
  }
  w.take_in_loaded_items();
  testing_support::drain_events();
  g_signal_handler_disconnect(view, announced);
  ASSERT_EQ(w.list_store()->children().size(), 43u);
  ASSERT_EQ(holder.held.size(), 40u);
  std::vector<std::string> names;
  for (AtkObject* item : holder.held) names.push_back(name_of(item));
  EXPECT_EQ(names, expected);
  // An item announced before its row's name was written hears the name; one announced after
  // has it from the start.
  std::vector<std::string> told_later;
  for (std::size_t i = 0; i < holder.held.size(); ++i)
    if (holder.made_with[i] != expected[i]) told_later.push_back(expected[i]);
  std::sort(holder.heard.begin(), holder.heard.end());
  EXPECT_EQ(holder.heard, told_later);
  for (AtkObject* item : holder.held) g_object_unref(item);

  // Newest first, and the names follow their rows.
  const std::vector<std::string> before = w.filenames();
  w.sort_combo().set_active(row_for(SortMode::newest_first));
  testing_support::drain_events();
  const std::vector<std::string> order = w.filenames();
  ASSERT_EQ(order.size(), 43u);
  const auto at = [&](const char* name) { return std::find(order.begin(), order.end(), name); };
  ASSERT_TRUE(at("c.png") < at("b.png") && at("b.png") < at("a.png"));
  ASSERT_NE(order, before);
  for (int i = 0; i < 43; ++i) {
    SCOPED_TRACE(i);
    AtkObject* item = atk_object_ref_accessible_child(view, i);
    EXPECT_EQ(name_of(item), order[static_cast<std::size_t>(i)]);
    if (item) g_object_unref(item);
  }
}

}  // namespace
