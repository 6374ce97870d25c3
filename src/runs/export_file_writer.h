#pragma once
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fido/fido_directory.h"
#include "runstate/intent_record.h"
#include "runs/fifo.h"
#include "platform/atomic_file.h"
#include "runs/worker_pool.h"

namespace ondrix::exchange {

// Writes the export's .MSG files with a few threads: making a file is
// nearly all kernel work (a new inode, its pages), and that runs side by
// side. The files are named by the caller's thread alone, one at a time in
// the order they were handed in, numbers following the base. A file's
// record entry is on the disk before its name can be: the files made are
// held unnamed while their entries are written, then the record is flushed
// (by the writer, or by the caller's one flush for many records) and the
// files held are linked. A run killed or cut off anywhere leaves a record
// naming every file it linked; an unnamed file vanishes with the process.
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
  // threads of `pool` (at least 1). At most `most_held` files wait unnamed
  // before the writer flushes the record and names them; with `flush`
  // false nothing is flushed (the record still comes first).
  ExportFileWriter(FidoDirectory& dir, IntentFile& intent, std::uint64_t first_number, WorkerPool& pool,
                   unsigned threads, std::size_t most_held, bool flush);
  // Files made but not yet named are dropped (they have no name to leave);
  // returns once no thread of the pool works for it.
  ~ExportFileWriter();
  ExportFileWriter(const ExportFileWriter&) = delete;
  ExportFileWriter& operator=(const ExportFileWriter&) = delete;

  // A buffer to build the next file in (one given back, when there is one).
  std::vector<std::uint8_t> buffer();
  // Hands a message over, then takes in the files that are ready; waits for
  // the oldest while many are on the way.
  void write(Message message);
  // The outcomes of the files named so far, in order; `wait_all` waits for
  // every file handed in first (held, or named when the hold is full).
  // Rethrows what no outcome can say (out of memory).
  std::vector<Outcome> take_outcomes(bool wait_all);
  // The files handed in and not yet named: on the way, or made and held.
  std::size_t unnamed() const { return in_order_.size() + held_.size(); }
  // Of those, the files not made yet (their bytes wait in memory), and a
  // wait until there are none.
  std::size_t unmade();
  void wait_made();
  // Files held unnamed at most: as many make the writer name them itself.
  std::size_t most_held() const { return most_held_; }
  // From the next hold on, up to `most` (the caller's forum goes on alone):
  // fewer flushes of the record for as many files.
  void hold_up_to(std::size_t most) { hold_ = std::max<std::size_t>(most, 1); }
  // Names the files held, after flushing the record unless
  // `record_on_disk` (the caller flushed it, name and all). Throws
  // platform::IoError when the record cannot be flushed: nothing is named.
  void name_held(bool record_on_disk);
  // The spare buffers go, and each file's buffer as it is made, while the
  // files wait for the caller's flush.
  void release_buffers();

 private:
  struct Slot {
    Message message;
    std::optional<platform::PendingFile> file;
    std::string error;
    std::exception_ptr failure;
    bool ready = false;
    std::uint32_t number = 0;  // the number its record entry names
  };
  void work();
  void take_ready(std::size_t keep_waiting);
  void hold(Slot& slot);
  void put_on_record();
  void name(Slot& slot);

  FidoDirectory& dir_;
  IntentFile& intent_;
  std::uint64_t next_number_;
  const unsigned most_threads_;
  const std::size_t most_waiting_;
  const std::size_t most_held_;
  std::size_t hold_;  // the files a hold may take
  const bool flush_;
  std::uint64_t next_entry_;  // the number the next file held is put on record as
  bool record_name_flushed_ = false;
  // The caller's alone: the files on the way, then the ones made and on
  // record that wait for a flush to be named, then the outcomes.
  Fifo<std::unique_ptr<Slot>> in_order_;
  std::vector<std::unique_ptr<Slot>> held_;
  std::vector<Outcome> outcomes_;
  // The entries of files held that are not yet on record, and their files.
  std::vector<std::uint8_t> entries_;
  std::vector<Slot*> entries_of_;

  std::mutex mutex_;
  std::condition_variable ready_;
  Fifo<Slot*> to_make_;
  std::vector<std::vector<std::uint8_t>> spare_;
  bool keep_spares_ = true;  // until release_buffers()
  std::condition_variable idle_;
  bool closing_ = false;
  unsigned hands_ = 0;  // pool tasks making files (or queued to)
  WorkerPool& pool_;
};

}  // namespace ondrix::exchange
