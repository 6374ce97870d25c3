#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::e2e {

// A board directory for one run of ondrix: ONDRIX.CFG, ONDRIX.DAT with the
// given forums (host bases in QBOX/, FidoNet directories under FIDO/), all
// reachable by the unprivileged user the program runs as under root.
class Board {
 public:
  Board();
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& relative) const { return dir_ / relative; }
  const std::string& program() const { return program_; }

  void write_config(const std::string& text = "Ondrix\r\nThe Sysop\r\n2\r\n");
  // Forums F01.. with FidoPath C:\FIDO\Fnn\ and host file Fnn (index Fnn.NDX) in C:\QBOX\.
  // F01.. with FidoNet directories anyone may write; `delete_imported` sets
  // each forum's DeleteImported.
  void write_forums(int count, bool delete_imported = false);
  // A forum file of raw bytes.
  void write_forum_file(const std::vector<std::uint8_t>& bytes);
  // An empty host base (the 128-byte base header and an empty index), ready to be locked.
  void write_host_base(const std::string& name);

  // Makes `path` the program user's, as the tosser's files are when ondrix
  // runs as the tosser's user (so that it gets its read leases).
  static void give_to_program_user(const std::string& path);

  // Environment for the program: drive C: is the board, PATH leads nowhere.
  std::vector<std::pair<std::string, std::string>> env() const;

 private:
  testing::TempDir bin_;
  testing::TempDir dir_;
  std::string program_;
};

std::string forum_name(int i);  // "F01", "F02", ...

using PipedRun = testing::ProgramRun;

// Runs the program with standard input from /dev/null and its output to
// pipes; with `reader_gone` nobody reads standard output.
PipedRun run_piped(const Board& board, const std::vector<std::string>& args, bool reader_gone = false);

}  // namespace ondrix::e2e
