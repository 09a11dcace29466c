#include "renaming/rename_batch.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "renaming/batch_journal.h"
#include "renaming/naming_rule.h"

namespace {

// One file to move inside one folder: from its name to the wanted one; index names it to the
// failure seam.
struct Move {
  std::string from;
  std::string to;
  std::size_t index = 0;
  FileIdentity expected;  // when known, from must hold this file
};

constexpr std::size_t none = static_cast<std::size_t>(-1);

std::string file_name_of(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

std::string folder_of(const std::string& path) {
  return std::filesystem::path(path).parent_path().string();
}

std::string path_in(const std::string& folder, const std::string& name) {
  return (std::filesystem::path(folder) / name).string();
}

// Name of a temporary name: prefix, number, the extension of from.
std::string temporary_name(const std::string& from, const char* prefix, std::size_t number) {
  return prefix + std::to_string(number) + std::filesystem::path(from).extension().string();
}

// Name "<stem> (n)<ext>" made from a file name.
std::string numbered_name(const std::string& name, std::size_t n) {
  const std::filesystem::path p(name);
  return p.stem().string() + " (" + std::to_string(n) + ")" + p.extension().string();
}

// How names of the run compare in its folder: byte for byte, or case-folded where the folder
// folds case.
struct NameKey {
  bool folds = false;
  std::string operator()(const std::string& name) const {
    return folds ? fold_ascii_case(name) : name;
  }
};

NameKey learn_name_key(FolderMoves& moves, const std::vector<Move>& list) {
  NameKey key;
  for (const auto& m : list) {
    if (moves.knows_case()) break;
    moves.folds_case(m.from);
  }
  key.folds = moves.learned_folding();
  return key;
}

// Decides, before any file is touched, which moves are made: every other one gets its state
// (refused, missing, other_file). Refused are unusable targets, targets wanted twice, and
// targets held by a file that does not leave its name in this run (refusals propagate
// along chains of such holders). The identity of each file to move is stored in found.
std::vector<bool> moves_to_make(FolderMoves& moves, const NameKey& key,
                                const std::vector<Move>& list, std::vector<MoveOutcome>& out,
                                std::vector<FileIdentity>& found) {
  const std::size_t n = list.size();
  std::vector<bool> live(n, true);
  found.assign(n, FileIdentity{});
  std::vector<std::string> from_key(n), to_key(n);
  std::unordered_map<std::string_view, std::size_t> to_count, from_count;
  to_count.reserve(n);
  from_count.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    from_key[i] = key(list[i].from);
    to_key[i] = key(list[i].to);
  }
  for (std::size_t i = 0; i < n; ++i) {
    ++to_count[to_key[i]];
    ++from_count[from_key[i]];
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (list[i].from == list[i].to || !is_usable_file_name(list[i].to) || to_count[to_key[i]] > 1 ||
        from_count[from_key[i]] > 1) {
      live[i] = false;
      continue;
    }
    // The journal needs each file's identity; a file that cannot be looked at is not moved.
    const Looked seen = moves.look(list[i].from);
    if (seen.presence != Presence::present) {
      live[i] = false;
      out[i].state = seen.presence == Presence::absent ? MoveState::missing : MoveState::not_moved;
      continue;
    }
    found[i] = seen.identity;
    if (!same_file(list[i].expected, found[i])) {
      live[i] = false;
      out[i].state = MoveState::other_file;
    }
  }
  std::unordered_map<std::string_view, std::size_t> leaving;  // from name of a live move
  leaving.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (live[i]) leaving.emplace(from_key[i], i);
  std::vector<std::size_t> waiting_on(n, none);
  std::vector<std::size_t> refuse;
  for (std::size_t i = 0; i < n; ++i) {
    if (!live[i]) continue;
    const auto holder = leaving.find(to_key[i]);
    if (holder != leaving.end()) {
      // Its own name in another case (a folder that folds case) is free.
      if (holder->second != i) waiting_on[holder->second] = i;
    } else if (moves.look(list[i].to).presence == Presence::present) {
      refuse.push_back(i);
    }
    // An unknown presence is tried anyway: the no-replace rename still cannot harm it.
  }
  while (!refuse.empty()) {
    const std::size_t i = refuse.back();
    refuse.pop_back();
    if (!live[i]) continue;
    live[i] = false;
    out[i].state = MoveState::refused;
    if (waiting_on[i] != none) refuse.push_back(waiting_on[i]);
  }
  return live;
}

// Moves every file of one folder in two phases through temporary names, journaled; see
// apply_rename_plan. back_is_home says which name an interrupted run gives back: the
// starting name (a batch) or the wanted one (an undo, which the recovery finishes).
std::vector<MoveOutcome> move_in_two_phases(FolderMoves& moves, const std::string& folder,
                                            const std::vector<Move>& list, const char* prefix,
                                            bool back_is_home, const BatchOptions& options) {
  const std::size_t n = list.size();
  std::vector<MoveOutcome> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i].location = path_in(folder, list[i].from);
  if (n == 0) return out;
  const auto injected = [&](MoveStep step, std::size_t i) {
    return options.fail_step && options.fail_step(step, list[i].index);
  };
  const auto about_to = [&](MoveStep step, std::size_t i) {
    if (options.before_step) options.before_step(step, list[i].index);
  };
  const NameKey key = learn_name_key(moves, list);
  std::vector<FileIdentity> found;
  const std::vector<bool> live = moves_to_make(moves, key, list, out, found);

  // Temporary names are chosen before the journal is written. One that is taken, or that is
  // some move's wanted name, gives way to a number past the plan's positions, so no other
  // move's temporary name is used up.
  std::unordered_set<std::string> taken;  // wanted and temporary names of this run
  taken.reserve(2 * n);
  for (const auto& m : list) taken.insert(key(m.to));
  std::size_t spare = n;
  std::vector<std::string> temp(n);
  std::vector<std::size_t> entry_of(n, none);
  std::vector<JournalEntry> entries;
  for (std::size_t i = 0; i < n; ++i) {
    if (!live[i]) continue;
    out[i].state = MoveState::not_moved;
    std::string t = temporary_name(list[i].from, prefix, i);
    for (int attempts = 0; attempts < 1000 && temp[i].empty(); ++attempts) {
      if (!taken.count(key(t)) && moves.look(t).presence == Presence::absent)
        temp[i] = t;
      else
        t = temporary_name(list[i].from, prefix, spare++);
    }
    if (temp[i].empty()) continue;
    taken.insert(key(temp[i]));
    entry_of[i] = entries.size();
    const std::string& home = back_is_home ? list[i].to : list[i].from;
    const std::string& other = back_is_home ? list[i].from : list[i].to;
    // The change time is not the journal's: the first rename changes it.
    FileIdentity id = found[i];
    id.with_change = false;
    entries.push_back({home, temp[i], other, id, {}, {found[i].size, found[i].mtime_ns}});
  }
  if (entries.empty()) return out;
  BatchJournal journal(moves.fd(), options.journal_calls);
  if (!journal.open(entries)) return out;

  // Phase 1.
  std::vector<bool> pending(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (entry_of[i] == none) continue;
    about_to(MoveStep::to_temporary, i);
    if (injected(MoveStep::to_temporary, i)) continue;
    // A temporary name taken since it was chosen is not the journal's: the file stays.
    if (moves.move(list[i].from, temp[i]) == 0) {
      pending[i] = true;
      out[i].location = path_in(folder, temp[i]);
    }
  }
  journal.flush_folder();

  // A file that could not leave still holds its name, so a move that wanted that name must
  // go back to its own, which in turn stays held; follow such chains before phase 2.
  std::unordered_map<std::string, std::size_t> pending_by_target;
  pending_by_target.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (pending[i]) pending_by_target.emplace(key(list[i].to), i);
  std::vector<bool> go_back(n, false);
  std::vector<std::size_t> held;
  for (std::size_t i = 0; i < n; ++i)
    if (live[i] && !pending[i]) held.push_back(i);
  while (!held.empty()) {
    const std::size_t h = held.back();
    held.pop_back();
    const auto j = pending_by_target.find(key(list[h].from));
    if (j == pending_by_target.end() || go_back[j->second]) continue;
    go_back[j->second] = true;
    held.push_back(j->second);
  }

  // Phase 2, with the way back where the wanted name cannot be taken, and a name of its own
  // next to the old one where neither can.
  std::vector<JournalEntry> stranded;
  const auto settle_back = [&](std::size_t i) {
    const int back = injected(MoveStep::back, i) ? EIO : moves.move(temp[i], list[i].from);
    if (back == 0) {
      out[i].state = MoveState::returned;
      out[i].location = path_in(folder, list[i].from);
      return;
    }
    out[i].state = MoveState::stranded;
    JournalEntry entry = entries[entry_of[i]];
    // A name of its own next to the old one only when another file really holds the old
    // name; after any other failure (a full disk, an I/O error) the file waits under its
    // temporary name, and its journal brings it home at the next opening.
    if ((back == EEXIST || back == ENOTEMPTY) && !injected(MoveStep::aside, i)) {
      const std::string& home = back_is_home ? list[i].to : list[i].from;
      for (std::size_t k = 2; k < 1002; ++k) {
        const std::string name = numbered_name(home, k);
        if (taken.count(key(name)) || moves.look(name).presence != Presence::absent) continue;
        if (!journal.note_aside(entry_of[i], name)) break;
        entry.aside_names.push_back(name);
        about_to(MoveStep::aside, i);
        const int err = moves.move(temp[i], name);
        if (err == 0) {
          out[i].location = path_in(folder, name);
          break;
        }
        if (err != EEXIST && err != ENOTEMPTY) break;
      }
    }
    stranded.push_back(std::move(entry));
  };
  const auto to_final = [&](std::size_t i) {
    if (injected(MoveStep::to_final, i) || moves.move(temp[i], list[i].to) != 0) return false;
    out[i].state = MoveState::moved;
    out[i].location = path_in(folder, list[i].to);
    return true;
  };
  // A file whose wanted name fails at first keeps its temporary name until every other file
  // has had its turn, so that its old name stays free for a file that wants it; then it tries
  // once more before it goes back.
  std::vector<std::size_t> second_try;
  for (std::size_t i = 0; i < n; ++i) {
    if (!pending[i]) continue;
    if (go_back[i]) {
      settle_back(i);
      continue;
    }
    about_to(MoveStep::to_final, i);
    if (!to_final(i)) second_try.push_back(i);
  }
  for (std::size_t i : second_try)
    if (!to_final(i)) settle_back(i);
  journal.flush_folder();
  for (std::size_t i = 0; i < n; ++i) {
    if (out[i].state != MoveState::moved && out[i].state != MoveState::stranded &&
        out[i].state != MoveState::returned)
      continue;
    const Looked seen = moves.look(file_name_of(out[i].location));
    if (seen.presence == Presence::present) out[i].identity = seen.identity;
  }
  // A file still under a temporary or aside name stays in a journal of its own, so that the
  // next opening of the folder brings it home once its name is free; the rest is done.
  if (!stranded.empty()) {
    try {
      std::string kept;
      const int fd = create_journal(moves.fd(), journal_text(stranded), kept);
      if (fd < 0) return out;  // the whole journal stays: the next opening sorts it out
      ::close(fd);
    } catch (...) {
      return out;
    }
  }
  journal.finish();
  return out;
}

// Runs move_in_two_phases once per folder the moves lie in (each with a handle and a journal of
// its own). moves hold full paths; a move to another folder than its own is refused. With
// leave_out_missing, a move whose file is gone is missing before anything else is decided, so
// that only files still found advance the temporary number (an unknown presence is tried).
std::vector<MoveOutcome> move_by_folder(const std::vector<Move>& paths, const char* prefix,
                                        bool back_is_home, const BatchOptions& options,
                                        bool leave_out_missing = false) {
  std::vector<MoveOutcome> out(paths.size());
  std::vector<std::string> folders;
  std::unordered_map<std::string, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    out[i].location = paths[i].from;
    const std::string folder = folder_of(paths[i].from);
    if (folder_of(paths[i].to) != folder) continue;  // refused
    auto& list = members[folder];
    if (list.empty()) folders.push_back(folder);
    list.push_back(i);
  }
  for (const auto& folder : folders) {
    const auto& list = members[folder];
    FolderMoves moves(options.method);
    if (!moves.open(folder.empty() ? "." : folder)) {
      // A folder that is gone takes its files with it; one that cannot be opened keeps them.
      const bool gone = errno == ENOENT || errno == ENOTDIR;
      for (std::size_t i : list) out[i].state = gone ? MoveState::missing : MoveState::not_moved;
      continue;
    }
    std::vector<Move> group;
    std::vector<std::size_t> member;
    group.reserve(list.size());
    for (std::size_t i : list) {
      const std::string from = file_name_of(paths[i].from);
      if (leave_out_missing && moves.look(from).presence == Presence::absent) {
        out[i].state = MoveState::missing;
        continue;
      }
      group.push_back({from, file_name_of(paths[i].to), paths[i].index, paths[i].expected});
      member.push_back(i);
    }
    const auto moved = move_in_two_phases(moves, folder, group, prefix, back_is_home, options);
    for (std::size_t j = 0; j < member.size(); ++j) out[member[j]] = moved[j];
  }
  return out;
}

}  // namespace

BatchResult apply_rename_plan(const std::vector<RenameAction>& plan, const BatchOptions& options) {
  std::vector<Move> moves;
  moves.reserve(plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i)
    moves.push_back({plan[i].old_path, plan[i].new_path, i, plan[i].identity});
  BatchResult result;
  result.outcomes = move_by_folder(moves, "__tmp_", false, options);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto& o = result.outcomes[i];
    // A stranded file is recorded where it is, so the undo can still bring it home.
    if (o.state != MoveState::moved && o.state != MoveState::stranded) continue;
    result.recorded.actions.push_back({plan[i].old_path, o.location, o.identity});
  }
  return result;
}

std::vector<MoveOutcome> undo_rename_step(const std::vector<RenameAction>& actions,
                                          const BatchOptions& options) {
  std::vector<Move> moves;
  moves.reserve(actions.size());
  for (std::size_t i = 0; i < actions.size(); ++i)
    moves.push_back({actions[i].new_path, actions[i].old_path, i, actions[i].identity});
  return move_by_folder(moves, "__u_", true, options, true);
}

UndoStep undo_left_over(const std::vector<RenameAction>& actions,
                        const std::vector<MoveOutcome>& outcomes) {
  UndoStep left;
  for (std::size_t i = 0; i < actions.size() && i < outcomes.size(); ++i) {
    const auto& o = outcomes[i];
    if (o.state == MoveState::moved || o.state == MoveState::missing) continue;
    RenameAction rest = actions[i];
    if (o.state == MoveState::stranded || o.state == MoveState::returned) {
      // The undo moved the file (and so changed its change time): it is recorded anew.
      rest.new_path = o.location;
      if (o.identity.known) rest.identity = o.identity;
    }
    left.actions.push_back(std::move(rest));
  }
  return left;
}
