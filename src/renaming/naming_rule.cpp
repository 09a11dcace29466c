#include "renaming/naming_rule.h"

#include <climits>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

NamingRule::NamingRule(NamingInputs inputs) : in(std::move(inputs)) {
  const auto first = in.pattern.find('#');
  if (first != std::string::npos) {
    field_first = first;
    field_width = in.pattern.rfind('#') - first + 1;
  }
}

std::string NamingRule::propose(const std::string& old_name, bool include) {
  if (!include) return old_name;
  if (in.mode == NamingMode::numbering) {
    if (in.pattern.empty()) return old_name;
    const std::string number = std::to_string(static_cast<long long>(in.start) + counter);
    const std::size_t padding = number.size() < field_width ? field_width - number.size() : 0;
    // Built in one string: the pattern before the field, the padded number, the rest of the
    // pattern (or "_" and the number without a field), and the old name's extension.
    std::string name;
    const std::string extension = name_extension(old_name);
    name.reserve(in.pattern.size() + 1 + padding + number.size() + extension.size());
    if (field_first != std::string::npos) {
      name.append(in.pattern, 0, field_first);
      name.append(padding, '0');
      name += number;
      name.append(in.pattern, field_first + field_width, std::string::npos);
    } else {
      name += in.pattern;
      name += '_';
      name += number;
    }
    ++counter;
    name += extension;
    return name;
  }
  if (in.mode == NamingMode::find_replace) {
    if (in.find_text.empty()) return old_name;
    const auto at = old_name.find(in.find_text);
    if (at == std::string::npos) return old_name;
    std::string renamed = old_name;
    renamed.replace(at, in.find_text.size(), in.replace_text);
    return renamed;
  }
  return old_name;
}

std::string name_extension(const std::string& name) {
  // A plain file name, as every row holds, is its own last component; anything else is left
  // to the path class itself.
  if (name.find('/') != std::string::npos) return std::filesystem::path(name).extension().string();
  if (name == "." || name == "..") return std::string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return name.substr(dot);
}

std::string fold_ascii_case(const std::string& name) {
  std::string out = name;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool is_usable_file_name(const std::string& name) {
  return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

namespace {

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// The names a pass deals with: one record per name that a row holds now or is proposed, with
// the first row holding it and how many rows are proposed it. An open-addressing table over
// one array: a pass looks up two names per row, and a list of thousands of rows would
// otherwise allocate a node for each.
class NameTable {
 public:
  struct Record {
    std::string_view name;
    std::size_t hash = 0;
    std::size_t holder = kNone;
    std::size_t proposed = 0;
  };

  // Room for at most names distinct names.
  explicit NameTable(std::size_t names) {
    std::size_t size = 16;
    while (size < 2 * names) size *= 2;
    slots.assign(size, 0);
    records.reserve(names);
  }

  // The record of name, made empty on first sight. name must outlive the table; the index
  // stays valid.
  std::size_t find_or_add(std::string_view name) {
    const std::size_t hash = std::hash<std::string_view>()(name);
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      const std::uint32_t slot = slots[at];
      if (slot == 0) {
        records.push_back({name, hash});
        slots[at] = static_cast<std::uint32_t>(records.size());
        return records.size() - 1;
      }
      const Record& r = records[slot - 1];
      if (r.hash == hash && r.name == name) return slot - 1;
    }
  }

  Record& operator[](std::size_t index) { return records[index]; }

 private:
  std::vector<std::uint32_t> slots;  // 1 + index of a record, 0 for a free slot
  std::vector<Record> records;
};

// A quick no for names a set does not hold: one bit per folded hash value, set for every name
// of the set. A clear bit proves the name absent; a set bit leaves it to the set itself, whose
// look-ups cost a walk to a node far away in memory.
class AbsentNames {
 public:
  explicit AbsentNames(const std::unordered_set<std::string>& names) {
    std::size_t size = 1024;
    while (size < 16 * names.size()) size *= 2;
    bits.assign(size / 64, 0);
    mask = size - 1;
    for (const std::string& name : names) {
      const std::size_t bit = std::hash<std::string_view>()(name) & mask;
      bits[bit / 64] |= std::uint64_t{1} << (bit % 64);
    }
  }
  // True when no name of the set has hash (that of std::hash<std::string_view>).
  bool surely_absent(std::size_t hash) const {
    const std::size_t bit = hash & mask;
    return !(bits[bit / 64] & (std::uint64_t{1} << (bit % 64)));
  }

 private:
  std::vector<std::uint64_t> bits;
  std::size_t mask = 0;
};

}  // namespace

std::vector<ProposedName> propose_names(const NamingInputs& inputs,
                                        const std::vector<NamingRow>& rows,
                                        const std::unordered_set<std::string>* folder_names,
                                        bool fold_case) {
  // The names as the folder compares them; folded copies live as long as the table.
  std::vector<std::string> folded_old, folded_new;
  if (fold_case) {
    folded_old.reserve(rows.size());
    folded_new.resize(rows.size());
    for (const auto& row : rows) folded_old.push_back(fold_ascii_case(row.old_name));
  }
  const auto old_key = [&](std::size_t i) -> std::string_view {
    return fold_case ? std::string_view(folded_old[i]) : std::string_view(rows[i].old_name);
  };
  NameTable names(2 * rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    NameTable::Record& record = names[names.find_or_add(old_key(i))];
    if (record.holder == kNone) record.holder = i;
  }
  NamingRule rule(inputs);
  std::vector<ProposedName> out(rows.size());
  std::vector<std::size_t> target(rows.size(), kNone);  // the record of a renamed row's new name
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out[i].name = rule.propose(rows[i].old_name, rows[i].include);
    if (out[i].name == rows[i].old_name) {
      out[i].verdict = NameVerdict::unchanged;
    } else if (!is_usable_file_name(out[i].name)) {
      out[i].verdict = NameVerdict::kept_invalid;
    } else {
      out[i].verdict = NameVerdict::renamed;
      if (fold_case) folded_new[i] = fold_ascii_case(out[i].name);
      target[i] = names.find_or_add(fold_case ? std::string_view(folded_new[i])
                                              : std::string_view(out[i].name));
      ++names[target[i]].proposed;
    }
  }
  // A name proposed twice goes to neither row: giving it to the first would make the
  // outcome depend on the order of the list, not on anything the user sees.
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (out[i].verdict == NameVerdict::renamed && names[target[i]].proposed > 1)
      out[i].verdict = NameVerdict::kept_duplicate;

  // A row may take a name another row now holds only if that row gives it up; a name held
  // by an entry without a row is never given up. Rows that keep their names can block
  // others in a chain, so refusals propagate to a fixed point.
  std::vector<std::size_t> waiting_on(rows.size(), kNone);  // row that needs this row's name
  std::vector<std::size_t> refused;
  std::optional<AbsentNames> absent;
  if (folder_names) absent.emplace(*folder_names);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (out[i].verdict != NameVerdict::renamed) continue;
    const NameTable::Record& record = names[target[i]];
    const std::size_t h = record.holder;
    if (h == kNone) {
      // A file the list does not show stays where it is, as Apply will find.
      if (absent && !absent->surely_absent(record.hash) &&
          folder_names->count(std::string(record.name)))
        refused.push_back(i);
      continue;
    }
    if (h == i) continue;  // its own name in another case, on a folder that folds case
    if (out[h].verdict == NameVerdict::renamed)
      waiting_on[h] = i;
    else
      refused.push_back(i);
  }
  while (!refused.empty()) {
    const std::size_t i = refused.back();
    refused.pop_back();
    if (out[i].verdict != NameVerdict::renamed) continue;
    out[i].verdict = NameVerdict::kept_taken;
    if (waiting_on[i] != kNone) refused.push_back(waiting_on[i]);
  }
  return out;
}
