/*
 * Carries out one stamping run, from the command-line words to an exit code. run_kelvor answers
 * help and version first, then looks for KELVOR.DAT; stamp turns that file's first line into a
 * path and rewrites the first record found there. Failures travel up in two ways, as a Result for
 * names or sizes that will not do and as a platform::IoError for failed file steps, and run_kelvor
 * turns both into one message on err. The host file is written in place, as the last file step
 * before the close.
 */
#include "kelvor/kelvor_run.h"

#include <cstdint>
#include <optional>
#include <string_view>

#include "ondrix_version.h"
#include "platform/ascii.h"
#include "platform/directory.h"
#include "platform/dos_path.h"
#include "platform/dos_text.h"
#include "platform/file.h"
#include "platform/io_error.h"
#include "platform/result.h"
#include "kelvor/info_record.h"

namespace ondrix::stamper {

// Has external linkage only because kelvor_run.h declares it extern first; a const at namespace
// scope would otherwise be private to this file.
const char* const kUsageText =
    "Usage: kelvor <text> <digit>\n"
    "       kelvor --help | -h | --version\n"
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


// The "." directory adds no prefix, so messages say KELVOR.DAT rather than ./KELVOR.DAT.
std::string join(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory == ".") return name;
  return directory.back() == '/' ? directory + name : directory + "/" + name;
}

// A file without lines gives the same empty string as a blank first line, so the caller has one
// case to refuse.
std::string first_line(const std::string& path) {
  std::vector<std::string> lines = platform::read_dos_lines(path, 1);
  return lines.empty() ? std::string() : std::move(lines.front());
}

// The host information file named by KELVOR.DAT. Throws platform::IoError
// when KELVOR.DAT cannot be read.
Result<std::string> host_file_path(const std::string& data_path, const std::string& directory) {
  const std::string line = first_line(data_path);
  if (line.empty())
    return fail(data_path + ": the first line is empty, so it names no host information file");
  // A relative name is taken from the run's directory; a drive or an absolute
  // name stands on its own.
  const platform::PathResult mapped = platform::to_posix(line);
  if (!mapped) return fail(data_path + ": " + line + ": " + mapped.error());
  // A drive name such as Q:\DATA\INFO.DAT shows no leading slash until it is mapped, so the test
  // is made on the mapped form.
  const bool relative = mapped->front() != '/';
  platform::PathResult resolved = platform::resolve_path(relative ? join(directory, *mapped) : line);
  if (!resolved) return fail(data_path + ": " + line + ": " + resolved.error());
  return resolved;
}

// Throws platform::IoError when the file cannot be opened, read or written.
Result<void> stamp_file(const std::string& path, const std::string& parameter, const std::string& digit) {
  platform::File file(path, platform::File::Mode::ReadWrite);
  InfoRecord record{};
  const std::size_t got = file.read_at(0, record);
  // Only bytes 27 to 32 would be known: never write such a record.
  if (got < kInfoRecordSize)
    return fail(path + " is shorter than one " + std::to_string(kInfoRecordSize) + "-byte record (" +
                std::to_string(got) + " bytes); nothing written");
  stamp_record(record, parameter, digit);
  // The entire record goes back as read, apart from the six stamped bytes; later records lie
  // beyond the write.
  file.write_at(0, record);
  file.close();
  return {};
}

Result<void> stamp(const std::string& data_path, const std::string& directory, const std::string& parameter,
                   const std::string& digit) {
  const Result<std::string> host_file = host_file_path(data_path, directory);
  if (!host_file) return fail(host_file.error());
  return stamp_file(*host_file, parameter, digit);
}

}  // namespace

int run_kelvor(const std::vector<std::string>& parameters, const std::string& directory,
               std::ostream& out, std::ostream& err) {
  // Only a lone word counts as an option: given --help and 1, the run goes on with --help as the
  // text, which the field cuts to --hel.
  if (parameters.size() == 1 && (parameters[0] == "--help" || parameters[0] == "-h")) {
    out << kUsageText;
    return kExitDone;
  }
  if (parameters.size() == 1 && parameters[0] == "--version") {
    out << "kelvor " ONDRIX_VERSION "\n";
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
    found = platform::match_in_directory(dir, "KELVOR.DAT");
  } catch (const platform::IoError& e) {
    err << "kelvor: " << platform::ascii::printable(e.what()) << "\n";
    err.flush();
    return kExitFileFailed;
  }
  // An absent KELVOR.DAT is a message on out with an exit code of its own, while a directory that
  // cannot be searched has already been reported on err.
  if (found.empty()) {
    out << "KELVOR.DAT is not in the current directory!\n";
    out.flush();
    return kExitNoDataFile;
  }
  out << "Writing Quillbox info file...\n";
  out.flush();

  std::optional<std::string> failure;
  try {
    const Result<void> stamped = stamp(join(dir, found), dir, parameter, digit);
    if (!stamped) failure = stamped.error();
  } catch (const platform::IoError& e) {
    failure = e.what();
  }
  if (failure) {
    // The message can hold a name taken from KELVOR.DAT, so control bytes are spelled out before
    // they reach a terminal.
    err << "kelvor: " << platform::ascii::printable(*failure) << "\n";
    err.flush();
    return kExitFileFailed;
  }
  out << "\n";
  out.flush();
  return kExitDone;
}

}  // namespace ondrix::stamper
