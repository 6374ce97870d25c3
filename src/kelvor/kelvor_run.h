#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace ondrix::stamper {

inline constexpr int kExitDone = 0;
inline constexpr int kExitNoDataFile = 2;  // KELVOR.DAT not in the directory
inline constexpr int kExitFileFailed = 3;  // a file step failed; nothing was written

// The whole KELVOR run. `parameters` are the command-line words after the
// program name; `directory` stands for the current directory: KELVOR.DAT is
// looked for there (only there) and a relative path in it is taken from
// there. Console lines go to `out`, failures to `err`. Returns the exit code.
int run_kelvor(const std::vector<std::string>& parameters, const std::string& directory,
               std::ostream& out, std::ostream& err);

// Printed for "kelvor --help".
extern const char* const kUsageText;

}  // namespace ondrix::stamper
