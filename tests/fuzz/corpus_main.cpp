// Runs a fuzz target over every file of the folders (or files) given, in name order, the way
// libFuzzer runs a corpus once: each input in a buffer of exactly its size, so a read past its
// end is one past the allocation. `--skip NAME` leaves out the files of that name. Fails when
// no input was run at all.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace {

std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& where) {
  std::vector<std::filesystem::path> out;
  if (std::filesystem::is_directory(where)) {
    for (const auto& entry : std::filesystem::directory_iterator(where))
      if (entry.is_regular_file()) out.push_back(entry.path());
    std::sort(out.begin(), out.end());
  } else {
    out.push_back(where);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t runs = 0;
  std::vector<std::string> skipped;
  for (int a = 1; a < argc; ++a) {
    if (std::string(argv[a]) == "--skip" && a + 1 < argc) {
      skipped.emplace_back(argv[++a]);
      continue;
    }
    for (const auto& path : inputs_of(argv[a])) {
      if (std::find(skipped.begin(), skipped.end(), path.filename().string()) != skipped.end())
        continue;
      std::ifstream in(path, std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
      }
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
      const std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
      std::copy(bytes.begin(), bytes.end(), data.get());
      const std::string name = path.string();
      fuzz_current_input = name.c_str();
      LLVMFuzzerTestOneInput(data.get(), bytes.size());
      fuzz_current_input = nullptr;
      ++runs;
    }
  }
  if (runs == 0) {
    std::fprintf(stderr, "no input found\n");
    return 1;
  }
  return 0;
}
