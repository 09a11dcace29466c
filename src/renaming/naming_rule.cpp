#include "renaming/naming_rule.h"

#include <climits>
#include <filesystem>
#include <string_view>
#include <unordered_map>
#include <utility>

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
    std::string number = std::to_string(static_cast<long long>(in.start) + counter);
    if (number.size() < field_width) number.insert(0, field_width - number.size(), '0');
    std::string body;
    if (field_first != std::string::npos) {
      body = in.pattern;
      body.replace(field_first, field_width, number);
    } else {
      body = in.pattern + "_" + number;
    }
    ++counter;
    return body + name_extension(old_name);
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
  return std::filesystem::path(name).extension().string();
}

bool is_usable_file_name(const std::string& name) {
  return !name.empty() && name.size() <= NAME_MAX && name != "." && name != ".." &&
         name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::vector<ProposedName> propose_names(const NamingInputs& inputs,
                                        const std::vector<NamingRow>& rows,
                                        const std::unordered_set<std::string>* folder_names) {
  NamingRule rule(inputs);
  std::vector<ProposedName> out(rows.size());
  std::unordered_map<std::string_view, std::size_t> target_count;
  target_count.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    out[i].name = rule.propose(rows[i].old_name, rows[i].include);
    if (out[i].name == rows[i].old_name) {
      out[i].verdict = NameVerdict::unchanged;
    } else if (!is_usable_file_name(out[i].name)) {
      out[i].verdict = NameVerdict::kept_invalid;
    } else {
      out[i].verdict = NameVerdict::renamed;
      ++target_count[out[i].name];
    }
  }
  // A name proposed twice goes to neither row: giving it to the first would make the
  // outcome depend on the order of the list, not on anything the user sees.
  for (auto& p : out)
    if (p.verdict == NameVerdict::renamed && target_count[p.name] > 1)
      p.verdict = NameVerdict::kept_duplicate;

  // A row may take a name another row now holds only if that row gives it up; a name held
  // by an entry without a row is never given up. Rows that keep their names can block
  // others in a chain, so refusals propagate to a fixed point.
  std::unordered_map<std::string_view, std::size_t> holder;
  holder.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) holder.emplace(rows[i].old_name, i);
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> waiting_on(rows.size(), none);  // row that needs this row's name
  std::vector<std::size_t> refused;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (out[i].verdict != NameVerdict::renamed) continue;
    const auto h = holder.find(out[i].name);
    if (h == holder.end()) {
      // A file the list does not show stays where it is, as Apply will find.
      if (folder_names && folder_names->count(out[i].name)) refused.push_back(i);
      continue;
    }
    if (out[h->second].verdict == NameVerdict::renamed)
      waiting_on[h->second] = i;
    else
      refused.push_back(i);
  }
  while (!refused.empty()) {
    const std::size_t i = refused.back();
    refused.pop_back();
    if (out[i].verdict != NameVerdict::renamed) continue;
    out[i].verdict = NameVerdict::kept_taken;
    if (waiting_on[i] != none) refused.push_back(waiting_on[i]);
  }
  return out;
}
