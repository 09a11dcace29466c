#pragma once

#include <string>

// The folder of the program's translations: the one at relative_to_program from the folder
// of the running program (program_path) when it is there, so an install moved to another
// prefix, or given its prefix only at install time, still finds them; otherwise configured,
// the folder named when the program was built.
std::string locale_folder(const std::string& program_path, const std::string& relative_to_program,
                          const std::string& configured);
