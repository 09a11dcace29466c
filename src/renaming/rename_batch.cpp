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

// Whether anything (a dangling symbolic link included) exists at a path.
Presence presence_at(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) return Presence::present;
  return (errno == ENOENT || errno == ENOTDIR) ? Presence::absent : Presence::unknown;
}

// One file to move: from its name to the wanted one; index names it to the failure seam.
struct Move {
  std::string from;
  std::string to;
  std::size_t index = 0;
};

constexpr std::size_t none = static_cast<std::size_t>(-1);

// Marks as refused every move that cannot be made without touching a file that stays:
// unusable targets, targets wanted twice, files gone, and targets held by a file that does
// not leave its name in this batch (refusals propagate along chains of such holders).
std::vector<bool> moves_to_make(const std::vector<Move>& moves) {
  namespace fs = std::filesystem;
  const std::size_t n = moves.size();
  std::vector<bool> live(n, true);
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
        from_count[moves[i].from] > 1 || presence_at(moves[i].from) == Presence::absent)
      live[i] = false;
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
    if (waiting_on[i] != none) refuse.push_back(waiting_on[i]);
  }
  return live;
}

// Path of a temporary name next to from: prefix, number, from's extension.
std::string temporary_path(const std::string& from, const char* prefix, std::size_t number) {
  const std::filesystem::path p(from);
  return (p.parent_path() / (prefix + std::to_string(number) + p.extension().string())).string();
}

// Moves every file in two phases through temporary names; see apply_rename_plan.
std::vector<MoveOutcome> move_in_two_phases(const std::vector<Move>& moves, const char* prefix,
                                            const BatchOptions& options) {
  const std::size_t n = moves.size();
  std::vector<MoveOutcome> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i].location = moves[i].from;
  const auto injected = [&](MoveStep step, std::size_t i) {
    return options.fail_step && options.fail_step(step, moves[i].index);
  };
  const std::vector<bool> live = moves_to_make(moves);

  // Phase 1. A temporary name that is taken, or that is some move's wanted name, gives way
  // to a number past the plan's positions, so no other move's temporary name is used up.
  std::unordered_set<std::string_view> wanted;
  wanted.reserve(n);
  for (const auto& m : moves) wanted.insert(m.to);
  std::size_t spare = n;
  std::vector<bool> pending(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (!live[i]) continue;
    out[i].state = MoveState::not_moved;
    if (injected(MoveStep::to_temporary, i)) continue;
    std::string temp = temporary_path(moves[i].from, prefix, i);
    for (int attempts = 0; attempts < 1000; ++attempts) {
      if (wanted.count(temp)) {
        temp = temporary_path(moves[i].from, prefix, spare++);
        continue;
      }
      const int err = rename_no_replace(moves[i].from, temp, options.method);
      if (err == 0) {
        pending[i] = true;
        out[i].location = temp;
        break;
      }
      if (err != EEXIST && err != ENOTEMPTY) break;
      temp = temporary_path(moves[i].from, prefix, spare++);
    }
  }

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

  // Phase 2, with the way back where the wanted name cannot be taken.
  for (std::size_t i = 0; i < n; ++i) {
    if (!pending[i]) continue;
    const std::string temp = out[i].location;
    if (!go_back[i] && !injected(MoveStep::to_final, i) &&
        rename_no_replace(temp, moves[i].to, options.method) == 0) {
      out[i] = {MoveState::moved, moves[i].to};
    } else if (!injected(MoveStep::back, i) &&
               rename_no_replace(temp, moves[i].from, options.method) == 0) {
      out[i] = {MoveState::returned, moves[i].from};
    } else {
      out[i] = {MoveState::stranded, temp};
    }
  }
  return out;
}

}  // namespace

BatchResult apply_rename_plan(const std::vector<RenameAction>& plan, const BatchOptions& options) {
  std::vector<Move> moves;
  moves.reserve(plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i)
    moves.push_back({plan[i].old_path, plan[i].new_path, i});
  BatchResult result;
  result.outcomes = move_in_two_phases(moves, "__tmp_", options);
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const auto& o = result.outcomes[i];
    // A stranded file is recorded where it is, so the undo can still bring it home.
    if (o.state == MoveState::moved || o.state == MoveState::stranded)
      result.recorded.actions.push_back({plan[i].old_path, o.location});
  }
  return result;
}

std::vector<MoveOutcome> undo_rename_step(const std::vector<RenameAction>& actions,
                                          const BatchOptions& options) {
  std::vector<MoveOutcome> out(actions.size());
  std::vector<Move> moves;
  moves.reserve(actions.size());
  for (std::size_t i = 0; i < actions.size(); ++i) {
    out[i].location.clear();
    // Only files still found advance the temporary number; an unknown presence is tried.
    if (presence_at(actions[i].new_path) == Presence::absent) continue;
    moves.push_back({actions[i].new_path, actions[i].old_path, i});
  }
  const auto moved = move_in_two_phases(moves, "__u_", options);
  for (std::size_t j = 0; j < moves.size(); ++j) out[moves[j].index] = moved[j];
  return out;
}
