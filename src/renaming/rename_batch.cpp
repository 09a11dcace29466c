#include "renaming/rename_batch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "renaming/batch_journal.h"
#include "renaming/naming_rule.h"

int rename_no_replace(const std::string& from, const std::string& to, NoReplaceMethod method) {
  if (method == NoReplaceMethod::automatic) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS && err != EOPNOTSUPP && err != ENOTSUP) return err;
  }
  // Without the flag a second name is made first, so a taken name fails with EEXIST and
  // the file is never without a name.
  if (::linkat(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 0) != 0) return errno;
  if (::unlink(from.c_str()) != 0) {
    const int err = errno;
    ::unlink(to.c_str());  // keep exactly one name: the one the file had
    return err;
  }
  return 0;
}

namespace {

enum class Presence { absent, present, unknown };

// Whether anything (a dangling symbolic link included) exists at a path, and which file.
Presence presence_at(const std::string& path, FileIdentity* identity = nullptr,
                     FileTraits* traits = nullptr) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (identity)
      *identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                   true};
    if (traits)
      *traits = {static_cast<std::uint64_t>(st.st_size),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return Presence::present;
  }
  return (errno == ENOENT || errno == ENOTDIR) ? Presence::absent : Presence::unknown;
}

// One file to move: from its name to the wanted one; index names it to the failure seam.
struct Move {
  std::string from;
  std::string to;
  std::size_t index = 0;
  FileIdentity expected;  // when known, from must hold this file
};

constexpr std::size_t none = static_cast<std::size_t>(-1);

// Decides, before any file is touched, which moves are made: every other one gets its state
// (refused, missing, other_file). Refused are unusable targets, targets wanted twice, and
// targets held by a file that does not leave its name in this batch (refusals propagate
// along chains of such holders). The identity of each file to move is stored in found, its
// size and modification time in traits.
std::vector<bool> moves_to_make(const std::vector<Move>& moves, std::vector<MoveOutcome>& out,
                                std::vector<FileIdentity>& found, std::vector<FileTraits>& traits) {
  namespace fs = std::filesystem;
  const std::size_t n = moves.size();
  std::vector<bool> live(n, true);
  found.assign(n, FileIdentity{});
  traits.assign(n, FileTraits{});
  std::unordered_map<std::string_view, std::size_t> to_count, from_count;
  to_count.reserve(n);
  from_count.reserve(n);
  for (const auto& m : moves) {
    ++to_count[m.to];
    ++from_count[m.from];
  }
  for (std::size_t i = 0; i < n; ++i) {
    const fs::path from(moves[i].from), to(moves[i].to);
    if (moves[i].from == moves[i].to || !is_usable_file_name(to.filename().string()) ||
        from.parent_path() != to.parent_path() || to_count[moves[i].to] > 1 ||
        from_count[moves[i].from] > 1) {
      live[i] = false;
      continue;
    }
    // The journal needs each file's identity; a file that cannot be looked at is not moved.
    const Presence p = presence_at(moves[i].from, &found[i], &traits[i]);
    if (p != Presence::present) {
      live[i] = false;
      out[i].state = p == Presence::absent ? MoveState::missing : MoveState::not_moved;
    } else if (moves[i].expected.known && moves[i].expected != found[i]) {
      live[i] = false;
      out[i].state = MoveState::other_file;
    }
  }
  std::unordered_map<std::string_view, std::size_t> leaving;  // from path of a live move
  leaving.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (live[i]) leaving.emplace(moves[i].from, i);
  std::vector<std::size_t> waiting_on(n, none);
  std::vector<std::size_t> refuse;
  for (std::size_t i = 0; i < n; ++i) {
    if (!live[i]) continue;
    const auto holder = leaving.find(moves[i].to);
    if (holder != leaving.end()) {
      waiting_on[holder->second] = i;
    } else if (presence_at(moves[i].to) == Presence::present) {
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

// Path of a temporary name next to from: prefix, number, from's extension.
std::string temporary_path(const std::string& from, const char* prefix, std::size_t number) {
  const std::filesystem::path p(from);
  return (p.parent_path() / (prefix + std::to_string(number) + p.extension().string())).string();
}

// Name "<stem> (n)<ext>" made from a file name.
std::string numbered_name(const std::string& name, std::size_t n) {
  const std::filesystem::path p(name);
  return p.stem().string() + " (" + std::to_string(n) + ")" + p.extension().string();
}

std::string file_name_of(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

// Moves every file of one folder in two phases through temporary names, journaled; see
// apply_rename_plan. back_is_home says which name an interrupted run gives back: the
// starting name (a batch) or the wanted one (an undo, which the recovery finishes).
std::vector<MoveOutcome> move_in_two_phases(const std::vector<Move>& moves, const char* prefix,
                                            bool back_is_home, const BatchOptions& options) {
  const std::size_t n = moves.size();
  std::vector<MoveOutcome> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i].location = moves[i].from;
  if (n == 0) return out;
  const auto injected = [&](MoveStep step, std::size_t i) {
    return options.fail_step && options.fail_step(step, moves[i].index);
  };
  const auto about_to = [&](MoveStep step, std::size_t i) {
    if (options.before_step) options.before_step(step, moves[i].index);
  };
  std::vector<FileIdentity> found;
  std::vector<FileTraits> traits;
  const std::vector<bool> live = moves_to_make(moves, out, found, traits);

  // Temporary names are chosen before the journal is written. One that is taken, or that is
  // some move's wanted name, gives way to a number past the plan's positions, so no other
  // move's temporary name is used up.
  std::unordered_set<std::string> taken;  // wanted and temporary names of this run
  taken.reserve(2 * n);
  for (const auto& m : moves) taken.insert(m.to);
  std::size_t spare = n;
  std::vector<std::string> temp(n);
  std::vector<std::size_t> entry_of(n, none);
  std::vector<JournalEntry> entries;
  for (std::size_t i = 0; i < n; ++i) {
    if (!live[i]) continue;
    out[i].state = MoveState::not_moved;
    std::string t = temporary_path(moves[i].from, prefix, i);
    for (int attempts = 0; attempts < 1000 && temp[i].empty(); ++attempts) {
      if (!taken.count(t) && presence_at(t) == Presence::absent)
        temp[i] = t;
      else
        t = temporary_path(moves[i].from, prefix, spare++);
    }
    if (temp[i].empty()) continue;
    taken.insert(temp[i]);
    entry_of[i] = entries.size();
    const std::string home = back_is_home ? moves[i].to : moves[i].from;
    const std::string other = back_is_home ? moves[i].from : moves[i].to;
    entries.push_back(
        {file_name_of(home), file_name_of(temp[i]), file_name_of(other), found[i], {}, traits[i]});
  }
  if (entries.empty()) return out;
  BatchJournal journal;
  const std::string folder = std::filesystem::path(moves[0].from).parent_path().string();
  if (!journal.open(folder, entries)) return out;

  // Phase 1.
  std::vector<bool> pending(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (entry_of[i] == none) continue;
    about_to(MoveStep::to_temporary, i);
    if (injected(MoveStep::to_temporary, i)) continue;
    // A temporary name taken since it was chosen is not the journal's: the file stays.
    if (rename_no_replace(moves[i].from, temp[i], options.method) == 0) {
      pending[i] = true;
      out[i].location = temp[i];
    }
  }
  journal.flush_folder();

  // A file that could not leave still holds its name, so a move that wanted that name must
  // go back to its own, which in turn stays held; follow such chains before phase 2.
  std::unordered_map<std::string_view, std::size_t> pending_by_target;
  pending_by_target.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    if (pending[i]) pending_by_target.emplace(moves[i].to, i);
  std::vector<bool> go_back(n, false);
  std::vector<std::size_t> held;
  for (std::size_t i = 0; i < n; ++i)
    if (live[i] && !pending[i]) held.push_back(i);
  while (!held.empty()) {
    const std::size_t h = held.back();
    held.pop_back();
    const auto j = pending_by_target.find(moves[h].from);
    if (j == pending_by_target.end() || go_back[j->second]) continue;
    go_back[j->second] = true;
    held.push_back(j->second);
  }

  // Phase 2, with the way back where the wanted name cannot be taken, and a name of its own
  // next to the old one where neither can.
  for (std::size_t i = 0; i < n; ++i) {
    if (!pending[i]) continue;
    if (!go_back[i]) about_to(MoveStep::to_final, i);
    if (!go_back[i] && !injected(MoveStep::to_final, i) &&
        rename_no_replace(temp[i], moves[i].to, options.method) == 0) {
      out[i] = {MoveState::moved, moves[i].to};
    } else if (!injected(MoveStep::back, i) &&
               rename_no_replace(temp[i], moves[i].from, options.method) == 0) {
      out[i] = {MoveState::returned, moves[i].from};
    } else {
      out[i] = {MoveState::stranded, temp[i]};
      if (injected(MoveStep::aside, i)) continue;
      const std::string& home = back_is_home ? moves[i].to : moves[i].from;
      const std::filesystem::path dir = std::filesystem::path(home).parent_path();
      for (std::size_t k = 2; k < 1002; ++k) {
        const std::string name = numbered_name(file_name_of(home), k);
        const std::string aside = (dir / name).string();
        if (taken.count(aside) || presence_at(aside) != Presence::absent) continue;
        if (!journal.note_aside(entry_of[i], name)) break;
        const int err = rename_no_replace(temp[i], aside, options.method);
        if (err == 0) {
          out[i].location = aside;
          break;
        }
        if (err != EEXIST && err != ENOTEMPTY) break;
      }
    }
  }
  journal.flush_folder();
  journal.finish();
  return out;
}

// Runs move_in_two_phases once per folder the moves lie in (each with a journal of its own),
// numbering temporary names within each folder.
std::vector<MoveOutcome> move_by_folder(const std::vector<Move>& moves, const char* prefix,
                                        bool back_is_home, const BatchOptions& options) {
  std::vector<MoveOutcome> out(moves.size());
  std::vector<std::string> folders;
  std::unordered_map<std::string, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < moves.size(); ++i) {
    const std::string folder = std::filesystem::path(moves[i].from).parent_path().string();
    auto& list = members[folder];
    if (list.empty()) folders.push_back(folder);
    list.push_back(i);
  }
  for (const auto& folder : folders) {
    const auto& list = members[folder];
    std::vector<Move> group;
    group.reserve(list.size());
    for (std::size_t i : list) group.push_back(moves[i]);
    const auto moved = move_in_two_phases(group, prefix, back_is_home, options);
    for (std::size_t j = 0; j < list.size(); ++j) out[list[j]] = moved[j];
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
    FileIdentity id;
    presence_at(o.location, &id);
    result.recorded.actions.push_back({plan[i].old_path, o.location, id});
  }
  return result;
}

std::vector<MoveOutcome> undo_rename_step(const std::vector<RenameAction>& actions,
                                          const BatchOptions& options) {
  std::vector<MoveOutcome> out(actions.size());
  std::vector<Move> moves;
  moves.reserve(actions.size());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    out[i].location = actions[i].new_path;
    // Only files still found advance the temporary number; an unknown presence is tried.
    if (presence_at(actions[i].new_path) == Presence::absent) {
      out[i].state = MoveState::missing;
      continue;
    }
    moves.push_back({actions[i].new_path, actions[i].old_path, i, actions[i].identity});
  }
  const auto moved = move_by_folder(moves, "__u_", true, options);
  for (std::size_t j = 0; j < moves.size(); ++j) out[moves[j].index] = moved[j];
  return out;
}

UndoStep undo_left_over(const std::vector<RenameAction>& actions,
                        const std::vector<MoveOutcome>& outcomes) {
  UndoStep left;
  for (std::size_t i = 0; i < actions.size() && i < outcomes.size(); ++i) {
    const auto state = outcomes[i].state;
    if (state == MoveState::moved || state == MoveState::missing) continue;
    RenameAction rest = actions[i];
    if (state == MoveState::stranded) {
      rest.new_path = outcomes[i].location;
      FileIdentity id;
      if (presence_at(rest.new_path, &id) == Presence::present && !rest.identity.known)
        rest.identity = id;
    }
    left.actions.push_back(std::move(rest));
  }
  return left;
}
