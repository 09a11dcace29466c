/*
 * Chooses the translations folder by checking the disk beside the program first.
 */
#include "app/locale_folder.h"

#include <filesystem>
#include <system_error>

std::string locale_folder(const std::string& program_path, const std::string& relative_to_program,
                          const std::string& configured) {
  namespace fs = std::filesystem;
  if (program_path.empty() || relative_to_program.empty()) return configured;
  const fs::path near = fs::path(program_path).parent_path() / relative_to_program;
  // With error passed in, a failed lookup yields false instead of throwing, and configured is
  // returned.
  std::error_code error;
  if (fs::is_directory(near, error)) return near.lexically_normal().string();
  return configured;
}
