#pragma once
// Small builders shared by the tests of the import and export runs.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "config/forum_record.h"
#include "platform/file.h"
#include "runs/run_settings.h"
#include "runs/transfer_progress.h"
#include "testing/host_bytes.h"
#include "testing/message_bytes.h"
#include "testing/subprocess.h"
#include "testing/temp_dir.h"

namespace ondrix::exchange::test {

// A forum whose host files lie in <tmp>/HOST/ and whose FidoNet directory is <tmp>/FIDO/.
struct Board : HostFiles {
  config::ForumRecord forum;
  RunSettings settings;

  Board() {
    dir.mkdir("FIDO");
    forum.set_area_name("GENERAL");
    forum.set_msg_file_name("GENERAL.MSG");
    forum.set_host_path(dir.path() + "/HOST/");
    forum.set_fido_path(dir.path() + "/FIDO/");
    forum.set_origin_line("My Board");
    forum.set_orig_net(250);
    forum.set_orig_node(17);
    forum.set_dest_net(250);
    forum.set_dest_node(1);
    forum.set_delete_imported_byte(1);
    settings.config.sysop_name = "JOHN DOE";
    settings.config.zone = "2:";
    settings.lock_wait_ms = 100;
    // Runs as the unprivileged user get no lease: a short settle keeps them quick.
    settings.settle_ms = 200;
  }
  std::string fido(const std::string& name) const { return dir / ("FIDO/" + name); }
};

// Everything a run reported, for the tests to look at.
struct RecordingProgress : TransferProgress {
  int begins = 0, ends = 0;
  TransferKind kind = TransferKind::Import;
  std::string area;
  std::vector<ImportItem> imports;
  std::vector<ExportItem> scans;
  std::vector<std::uint32_t> exports;
  std::vector<std::string> problems;
  ForumTally tally;

  void begin(TransferKind k, std::string_view a) override {
    ++begins;
    kind = k;
    area = a;
  }
  void importing(const ImportItem& item) override { imports.push_back(item); }
  void scanning(const ExportItem& item) override { scans.push_back(item); }
  void exporting(std::uint32_t n) override { exports.push_back(n); }
  void problem(std::string_view m) override { problems.emplace_back(m); }
  void end(const ForumTally& t) override {
    ++ends;
    tally = t;
  }
};

// Lets the unprivileged user of testing::run_in_child() into the board's directories and files.
inline void open_to_all(const Board& b) {
  for (const std::string& dir : {b.dir.path(), b.dir / "HOST", b.dir / "FIDO"}) ::chmod(dir.c_str(), 0777);
  for (const std::string& file : {b.host_file(), b.index_file()}) ::chmod(file.c_str(), 0666);
}

// A child's problems, one a line, kept where the parent reads them back.
inline void save_problems(const Board& b, const RecordingProgress& p) {
  std::string out;
  for (const auto& m : p.problems) out += m + "\n";
  b.dir.write("problems", out);
}
inline std::string saved_problems(const Board& b) {
  const Bytes bytes = testing::read_bytes(b.dir / "problems");
  return std::string(bytes.begin(), bytes.end());
}

// Runs `body` in a child and kills it `after` this long; true when the kill
// came before the child had ended by itself.
inline bool killed_while_running(std::chrono::nanoseconds after, const std::function<void()>& body) {
  const pid_t pid = testing::start_child([&] {
    body();
    return 0;
  });
  std::this_thread::sleep_for(after);
  ::kill(pid, SIGKILL);
  return testing::wait_child(pid) > 128;  // ended by a signal
}


}  // namespace ondrix::exchange::test
