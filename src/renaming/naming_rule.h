#pragma once

#include <string>
#include <unordered_set>
#include <vector>

// Rename mode chosen in the window; none proposes no change for any row.
enum class NamingMode { numbering, find_replace, none };

// The controls that decide a proposed name, read once per pass.
struct NamingInputs {
  NamingMode mode = NamingMode::numbering;
  std::string pattern;       // numbering pattern, "#" run marks the number field
  int start = 1;             // number of the first numbered row
  std::string find_text;     // text to look for (bytes, case-sensitive)
  std::string replace_text;  // text put in its place
};

// Forms proposed names row by row in list order; one object per pass, since the number
// counter runs across the rows of the pass.
class NamingRule {
 public:
  // Prepares a pass with the given inputs and the counter at zero.
  explicit NamingRule(NamingInputs inputs);

  // Proposed name for the next row in list order; advances the counter when the row
  // takes a number.
  std::string propose(const std::string& old_name, bool include);

 private:
  NamingInputs in;
  std::string::size_type field_first = std::string::npos;
  std::string::size_type field_width = 0;
  long long counter = 0;
};

// The extension of a file name as std::filesystem::path::extension gives it (dot included,
// case kept; empty without a dot or when the only dot leads the name).
std::string name_extension(const std::string& name);

// True when a name can stand as a file name inside its folder: not empty, at most NAME_MAX
// bytes, not "." or "..", no "/" and no NUL byte.
bool is_usable_file_name(const std::string& name);

// name with its ASCII letters in lower case: how a folder that folds case compares names.
std::string fold_ascii_case(const std::string& name);

// What a pass decides for one row.
enum class NameVerdict {
  unchanged,       // proposed name equals the current one (or the row is excluded)
  renamed,         // the batch will give the row its proposed name
  kept_invalid,    // proposed name cannot be a file name; the file keeps its name
  kept_duplicate,  // another row proposes the same name; none of them gets it
  kept_taken,  // a row that keeps it, or a file with no row, holds the name; file keeps its name
};

// One row's input to a pass.
struct NamingRow {
  std::string old_name;
  bool include = true;
};

// One row's result of a pass.
struct ProposedName {
  std::string name;  // the name the rule proposes (shown even when it is refused)
  NameVerdict verdict = NameVerdict::unchanged;
};

// Runs the naming rule over the rows in list order and refuses the names that the list
// itself shows to be impossible: the single source of both the preview and the batch plan.
// folder_names, when given, holds every entry name of the folder; a name held by an entry
// that is no row (a broken image, a text file, a folder) is refused as taken. With fold_case
// (a folder that looks names up without regard to case) names are compared with their ASCII
// letters in lower case, as that folder compares them, and folder_names holds them so: a row's
// own name in another case is free, another file's in another case is taken.
std::vector<ProposedName> propose_names(
    const NamingInputs& inputs, const std::vector<NamingRow>& rows,
    const std::unordered_set<std::string>* folder_names = nullptr, bool fold_case = false);
