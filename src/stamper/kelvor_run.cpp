/*
 * Stamps a text and a digit into the first record of a file whose name stands on the first line of
 * KELVOR.DAT. run_kelvor finds that data file, host_file_path turns its first line into a path,
 * and stamp_file reads, changes and writes back the record. The helpers turn platform::IoError
 * into StepFailure, so run_kelvor has one place that reports a failed step and picks the exit
 * code.
 */
#include "stamper/kelvor_run.h"

#include <cstdint>
#include <string_view>

#include "platform/ascii.h"
#include "platform/directory.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "stamper/info_record.h"

namespace ondrix::stamper {

const char* const kUsageText =
    "Usage: kelvor <text> <digit>\n"
    "\n"
    "Writes <text> and <digit> into the first record of the Quillbox host\n"
    "information file named on the first line of KELVOR.DAT, which must be in\n"
    "the current directory.\n"
    "\n"
    "  <text>   up to 5 characters, padded with blanks; a longer text is cut\n"
    "           to its first 5 characters. Missing gives 5 blanks.\n"
    "  <digit>  only its first character counts: 1 to 9 is written as it is,\n"
    "           anything else (or nothing) is written as 0.\n"
    "\n"
    "Exit codes: 0 written, 2 KELVOR.DAT not in the current directory,\n"
    "3 a file could not be read or written (the message says which; the host\n"
    "information file is then left as it was).\n";

namespace {

// A failed file step: the message for standard error.
struct StepFailure {
  // May hold raw bytes from the data file, so it has to pass through printable before it is shown.
  std::string message;
};

// Leaves out "." so that paths and messages read KELVOR.DAT and not ./KELVOR.DAT, and adds no
// second slash after a directory that ends in one.
std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// An empty file and a blank first line both give an empty string; the caller rejects them alike.
std::string first_line(const std::string& path) {
  std::vector<std::string> lines = platform::read_dos_lines(path, 1);
  return lines.empty() ? std::string() : std::move(lines.front());
}

// Maps the line once just to learn whether it is relative, then resolves the full path. With
// directory /bbs, a line that maps to data/info is resolved as /bbs/data/info, while an absolute
// one goes to resolve_path as it was written.
std::string host_file_path(const std::string& data_path, const std::string& directory) {
  std::string line;
  try {
    line = first_line(data_path);
  } catch (const platform::IoError& e) {
    throw StepFailure{e.what()};
  }
  if (line.empty())
    throw StepFailure{data_path + ": the first line is empty, so it names no host information file"};
  // A relative name is taken from the run's directory; a drive or an absolute
  // name stands on its own.
  platform::PathResult mapped = platform::to_posix(line);
  if (!mapped) throw StepFailure{data_path + ": " + line + ": " + mapped.error};
  const bool relative = mapped.path.front() != '/';
  platform::PathResult resolved =
      platform::resolve_path(relative ? join(directory, mapped.path) : line);
  if (!resolved) throw StepFailure{data_path + ": " + line + ": " + resolved.error};
  return resolved.path;
}

// Reads and checks the whole record before anything is written, so a short file stays untouched.
// The StepFailure for that case passes the handler below, which catches platform::IoError.
void stamp_file(const std::string& path, const std::string& parameter, const std::string& digit) {
  try {
    platform::File file(path, platform::File::Mode::ReadWrite);
    InfoRecord record{};
    const std::size_t got = file.read_at(0, record);
    // Only bytes 27 to 32 would be known: never write such a record.
    if (got < kInfoRecordSize)
      throw StepFailure{path + " is shorter than one " + std::to_string(kInfoRecordSize) +
                        "-byte record (" + std::to_string(got) + " bytes); nothing written"};
    stamp_record(record, parameter, digit);
    // Puts the whole record back at offset 0, so the bytes stamp_record leaves alone are written
    // as they were read.
    file.write_at(0, record);
    // Closed explicitly inside the try so that an IoError raised here is reported as well.
    file.close();
  } catch (const platform::IoError& e) {
    throw StepFailure{e.what()};
  }
}

}  // namespace

// Returns kExitDone after a stamp or the help text, kExitNoDataFile when the search finds no
// KELVOR.DAT, and kExitFileFailed for a failed search or file step.
int run_kelvor(const std::vector<std::string>& parameters, const std::string& directory,
               std::ostream& out, std::ostream& err) {
  // Counts as a request for help just when it stands alone; with a second parameter, --help is
  // taken as the text to write.
  if (parameters.size() == 1 && parameters[0] == "--help") {
    out << kUsageText;
    return kExitDone;
  }
  const std::string parameter = parameters.size() > 0 ? parameters[0] : std::string();
  const std::string digit = parameters.size() > 1 ? parameters[1] : std::string();

  out << "KELVOR v2.0 - Part of the Ondrix system for Quillbox\n"
      << "Written by the Ondrix developers\n"
      << "Made by Ondrix Software for Quillbox sysops\n";

  const std::string dir = directory.empty() ? std::string(".") : directory;
  std::string found;
  try {
    // The name the search returns is what gets opened later, not the literal given here.
    found = platform::match_in_directory(dir, "KELVOR.DAT");
  } catch (const platform::IoError& e) {
    err << "kelvor: " << platform::ascii::printable(e.what()) << "\n";
    err.flush();
    return kExitFileFailed;
  }
  // A missing data file is reported on out, unlike the other failures, which go to err.
  if (found.empty()) {
    out << "KELVOR.DAT is not in the current directory!\n";
    out.flush();
    return kExitNoDataFile;
  }
  out << "Writing Quillbox info file...\n";
  // Flushed before the file work so this line is already out when an error message follows on the
  // other stream.
  out.flush();

  try {
    const std::string data_path = join(dir, found);
    // host_file_path runs first as an argument, so a bad name in KELVOR.DAT ends the run before
    // any host file is opened.
    stamp_file(host_file_path(data_path, dir), parameter, digit);
  } catch (const StepFailure& failure) {
    // KELVOR.DAT's line goes into messages; no byte of it may act on a terminal.
    err << "kelvor: " << platform::ascii::printable(failure.message) << "\n";
    err.flush();
    return kExitFileFailed;
  }
  out << "\n";
  out.flush();
  return kExitDone;
}

}  // namespace ondrix::stamper
