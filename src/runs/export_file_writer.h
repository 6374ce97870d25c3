#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fido/fido_directory.h"
#include "runstate/intent_record.h"
#include "platform/atomic_file.h"
#include "runs/worker_pool.h"

namespace ondrix::exchange {

// Writes the export's .MSG files with a few threads: making a file is
// nearly all kernel work (a new inode, its pages), and that runs side by
// side. The files are named by the caller's thread alone, one at a time in
// the order they were handed in, each with its record entry written just
// before its link: numbers follow the base, and a run killed anywhere leaves
// the same record as one writing alone. An unnamed file vanishes with the
// process.
class ExportFileWriter {
 public:
  struct Message {
    std::vector<std::uint8_t> bytes;  // the whole file
    std::uint64_t host_offset = 0;
    std::array<std::uint8_t, 4> host_number{};
  };
  // What became of one message, in the order they were handed in.
  struct Outcome {
    std::uint64_t host_offset = 0;
    std::uint32_t file_number = 0;  // 0: not written, see `error`
    std::string error;
  };

  // Numbers start at `first_number`; the files are made on up to `threads`
  // threads of `pool` (at least 1).
  ExportFileWriter(FidoDirectory& dir, IntentFile& intent, std::uint64_t first_number, WorkerPool& pool,
                   unsigned threads);
  // Files made but not yet named are dropped (they have no name to leave);
  // returns once no thread of the pool works for it.
  ~ExportFileWriter();
  ExportFileWriter(const ExportFileWriter&) = delete;
  ExportFileWriter& operator=(const ExportFileWriter&) = delete;

  // A buffer to build the next file in (one given back, when there is one).
  std::vector<std::uint8_t> buffer();
  // Hands a message over, then names the files that are ready; waits for
  // the oldest while many are on the way.
  void write(Message message);
  // The outcomes so far, in order; `wait_all` names every file handed in
  // first. Rethrows what no outcome can say (out of memory).
  std::vector<Outcome> take_outcomes(bool wait_all);

 private:
  struct Slot {
    Message message;
    std::optional<platform::PendingFile> file;
    std::string error;
    std::exception_ptr failure;
    bool ready = false;
  };
  void work();
  void name_ready(std::size_t keep_waiting);
  void name(Slot& slot);

  FidoDirectory& dir_;
  IntentFile& intent_;
  std::uint64_t next_number_;
  const unsigned most_threads_;
  const std::size_t most_waiting_;
  std::deque<std::unique_ptr<Slot>> in_order_;  // the caller's alone
  std::vector<Outcome> outcomes_;               // the caller's alone

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Slot*> to_make_;
  std::vector<std::vector<std::uint8_t>> spare_;
  std::condition_variable idle_;
  bool closing_ = false;
  unsigned hands_ = 0;  // pool tasks making files (or queued to)
  WorkerPool& pool_;
};

}  // namespace ondrix::exchange
