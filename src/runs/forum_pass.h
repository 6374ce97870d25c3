#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "config/forum_record.h"
#include "fido/fido_directory.h"
#include "hostbase/host_base.h"
#include "runs/run_settings.h"
#include "runs/forum_run.h"
#include "runs/worker_pool.h"
#include "runstate/dupe_history.h"
#include "runstate/intent_record.h"

namespace ondrix::exchange {

// The files of one forum, found from its record.
struct ForumFiles {
  std::string message;  // the host message file
  std::string index;    // its .NDX (import only)
  std::string fido;     // the FidoNet directory
};

// What tells two forums' files apart, though their names differ: a pass
// that holds forums for one commit must not hold two that share a base or
// a FidoNet directory (the second would see the first's work undone).
struct ForumFileIds {
  std::string message, fido;  // as found
  std::optional<std::pair<std::uint64_t, std::uint64_t>> message_id, fido_id;  // device and inode

  static ForumFileIds of(const ForumFiles& files);
  bool shares_with(const ForumFileIds& other) const;
};

class ForumPass;

// The steps only one direction knows, called by ForumPass in order. A step
// that throws platform::IoError is reported by the pass.
class ForumSteps {
 public:
  virtual ~ForumSteps() = default;
  // Opens and locks the base, calling `keep_waiting` while another run holds it.
  virtual HostBase open_base(const ForumFiles& files, int wait_ms, const HostBase::KeepWaiting& keep_waiting) = 0;
  // Finishes the step a killed run's record names. A failure stops the forum.
  virtual void finish_left(ForumPass& pass) = 0;
  // Said after the failure of finish_left().
  virtual std::string when_left_fails() const { return ""; }
  // The messages. Batches may go to background commits while it runs.
  virtual void work(ForumPass& pass) = 0;
  // Ends the commits under way and makes the last; true when the record
  // has nothing left to tell the next run.
  virtual bool commit(ForumPass& pass) = 0;
};

// One forum's run, in the steps both directions take: prepare the forum
// (files, lock, record, listing, what a killed run left), do the work,
// commit, then let the record go. Kept apart so that a pass over many
// forums can prepare and work each, commit them together, then finish each.
class ForumPass {
 public:
  // `record_suffix` names the intent record beside the host file, and
  // `record_cap` is the most it can hold; the index is looked for only `with_index`.
  ForumPass(const config::ForumRecord& forum, const RunSettings& settings, ForumReport& report,
            std::string record_suffix, std::uint64_t record_cap, bool with_index);

  // False when the forum goes no further (reported, or asked to stop).
  bool prepare(ForumSteps& steps);
  void work(ForumSteps& steps);
  bool commit(ForumSteps& steps);
  // Erases the record when `clean`; compacts the dupe history.
  void finish(bool clean);
  // Compacts the dupe history and lets it go (finish() does, if not yet).
  void end_history();
  // The same, for a thread other than the pass's: what went wrong is
  // returned for the pass to report, or empty.
  std::string end_history_unreported();
  // All four, for one forum alone.
  void run(ForumSteps& steps);

  const config::ForumRecord& forum() const { return forum_; }
  const RunSettings& settings() const { return settings_; }
  ForumReport& report() { return report_; }
  void problem(const std::string& what) { report_.problem(what); }
  const ForumFiles& files() const { return files_; }
  HostBase& base() { return *base_; }
  // Listed on first ask: an export with nothing flagged never needs it.
  FidoDirectory& dir();
  // What the forum's end still needs once its pass is done: the base,
  // locked until the record goes, and the record.
  struct Leftover {
    std::optional<HostBase> base;
    std::optional<IntentFile> record;
  };
  Leftover take_leftover() { return Leftover{std::move(base_), std::move(record_)}; }
  IntentFile& record() { return *record_; }
  // The run's threads for background work (the settings' pool, else one of
  // the forum's own, made on first ask).
  WorkerPool& pool();

  // The forum's dupe history, opened on first ask (a forum with nothing to
  // do never opens it); `without` tells what a failure to open it means,
  // said once: a history that failed to open is not tried again.
  void open_history(const std::string& without);
  std::string open_history_unreported();

  // `hook` runs once, just before the forum starts a flush of its own: a
  // pass holding forums for a flush together ends the ones before it then.
  void on_first_flush(std::function<void()> hook) { first_flush_ = std::move(hook); }
  void first_flush() {
    if (!first_flush_) return;
    const std::function<void()> hook = std::move(first_flush_);
    first_flush_ = nullptr;
    hook();
  }
  std::optional<DupeHistory>& history() { return history_; }
  // `hook` runs once the forum's files are found, before its base is opened.
  void on_files_found(std::function<void(const ForumFiles&)> hook) { files_found_ = std::move(hook); }

 private:
  bool find_files();
  bool open_base(ForumSteps& steps);

  const config::ForumRecord& forum_;
  const RunSettings& settings_;
  ForumReport& report_;
  std::string record_suffix_;
  std::uint64_t record_cap_;
  bool with_index_;
  ForumFiles files_;
  std::optional<HostBase> base_;
  std::optional<IntentFile> record_;
  std::optional<FidoDirectory> dir_;
  std::optional<DupeHistory> history_;
  bool history_tried_ = false;
  std::function<void()> first_flush_;
  std::function<void(const ForumFiles&)> files_found_;
  std::unique_ptr<WorkerPool> own_pool_;  // without a pool in the settings
};

}  // namespace ondrix::exchange
