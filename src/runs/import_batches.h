#pragma once
#include <cstdint>
#include <exception>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "hostbase/host_format.h"
#include "platform/file.h"
#include "runs/forum_pass.h"

namespace ondrix::exchange {

// One .MSG file stored in the open batch.
struct Stored {
  std::uint32_t number = 0;
  std::uint64_t identity = 0;  // for the dupe history (dupes on)
  platform::FileStamp stamp;
  std::uint64_t start = 0;  // where its first header went
  BaseHeader before;        // the numbers before it
};

// A batch handed to its commit.
struct Committing {
  std::vector<Stored> files;
  std::vector<std::string> paths;     // the files to erase (DeleteImported)
  std::vector<std::string> failures;  // why one could not be erased
  BaseHeader numbers;                 // block 0 once the batch counts
  std::uint64_t end = 0;              // where the batch ends
  bool erase = false;
  bool record_name_left = false;      // the record's name waits for a flush of its directory
  std::string dir;                    // the FidoNet directory, synced after the erases
  std::string history_failure;        // the dupe history could not take its identities
  std::string record_failure;         // the erases could not be flushed, or the record emptied
};

// How far a commit held for its pass has gone, each step after the one before.
enum class HeldStep { Written, Durable, Counted, Known, Erased, Settled };

// The import's messages in batches: each batch is committed on a thread of
// its own while the next is stored (its blocks and index records onto the
// disk, then block 0 counting it, then its files erased, then its record
// cleared). Holds the base's numbers with the open batch and as block 0 has
// them.
class ImportBatches {
 public:
  explicit ImportBatches(ForumPass& pass);
  // Whatever ends the run, a commit under way ends before the record goes.
  ~ImportBatches();
  ImportBatches(const ImportBatches&) = delete;
  ImportBatches& operator=(const ImportBatches&) = delete;

  // The numbers as the base has them at the start.
  void start(const BaseHeader& numbers) { committed_ = numbers_ = numbers; }
  const BaseHeader& numbers() const { return numbers_; }
  BaseHeader next_numbers() const { return next_after(numbers_); }
  // One more message stored, counted in the open batch.
  void advance(const BaseHeader& next) { numbers_ = next; }
  // As block 0 has them.
  const BaseHeader& committed() const { return committed_; }
  // A commit failed: the record stays for the next run.
  bool failed() const { return commit_failed_; }

  // A file stored whole joins the open batch.
  void add(const Stored& stored);
  // Whether the open batch is to be committed now.
  bool full() const;
  // The identity is in the dupe history, or stored this run.
  bool seen(std::uint64_t identity);

  // Cuts the messages stored from `from` on.
  void take_back(const Stored& from);
  // `last`: the forum's last batch, which is held for the pass (see
  // hold_last()) instead of committed on a thread of its own.
  void commit_batch(FidoDirectory& dir, bool last = false);
  // Ends the commit under way, or the one held (its steps left done here,
  // each with its own flush), and takes in what it did.
  void finish_commit(FidoDirectory& dir);
  void give_back_batch();

  // A pass that commits many forums together asks that the last batch be
  // held, so long as the forum has committed none on its own.
  void hold_last(bool hold) { hold_last_ = hold; }
  bool holding() const { return held_.has_value(); }
  // The held commit's steps, for the pass. Each flushes nothing: the pass
  // flushes each file system once for all its forums, and calls the step's
  // own flush for a forum whose file system it could not flush. A step that
  // throws ends the held commit (held_failed()).
  Committing& held_commit() { return *committing_; }
  HeldStep held_step() const { return *held_; }
  void held_durable(bool own_flush);  // blocks, index and record on the disk
  void held_count(bool own_flush);    // block 0 counts the batch
  void held_known();                  // the identities in the dupe history
  void held_erased() { held_ = HeldStep::Erased; }  // the pass erased the files
  void held_settled(bool own_flush);  // the erases on the disk, the record cleared
  void held_failed(std::exception_ptr e) { held_error_ = e; }
  bool held_broke() const { return held_error_ != nullptr; }
  // Erases file `i` of the commit, still the very file stored, or says in
  // its failures why not. Never throws; may run beside others.
  static void erase_imported(Committing& c, std::size_t i);

  // The base header after one more message.
  static BaseHeader next_after(const BaseHeader& now);

 private:
  HostBase& base() const { return pass_.base(); }
  IntentFile& record() { return pass_.record(); }
  std::optional<DupeHistory>& history() { return pass_.history(); }
  void problem(const std::string& what) { report_.problem(what); }
  void forget_pending(std::size_t from);
  std::uint64_t batch_start() const;
  std::exception_ptr write_batch();
  void run_commit(Committing& c);
  void make_durable(const Committing& c);
  void write_count(const Committing& c, bool sync);
  void add_identities(Committing& c);
  void erase_files(Committing& c);
  void settle(Committing& c, bool sync);
  void finish_held();
  void take_in(FidoDirectory& dir);

  ForumPass& pass_;
  const config::ForumRecord& forum_;
  const RunSettings& settings_;
  ForumReport& report_;
  BaseHeader numbers_;    // with the open batch
  BaseHeader committed_;  // as block 0 has them
  std::vector<Stored> batch_;
  std::optional<Committing> committing_;  // handed to commit_
  std::future<void> commit_;
  bool commit_failed_ = false;
  bool hold_last_ = false;
  std::optional<HeldStep> held_;  // committing_ is held for the pass
  std::exception_ptr held_error_;
  // The commit thread adds to the dupe history while the run asks it.
  std::mutex history_mutex_;
  std::unordered_set<std::uint64_t> pending_;  // stored this run, not yet committed
};

}  // namespace ondrix::exchange
