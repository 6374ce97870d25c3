/*
 * Takes one forum through prepare, work, commit and finish, and leaves what differs by direction
 * to a ForumSteps that gets the pass itself to work on. prepare() has to succeed first, since it
 * fills the files, the base and the record that the later steps use without asking whether they
 * are there. An IoError while preparing becomes a problem in the report and a false return, while
 * one from work() or commit() goes on to the caller.
 */
#include "runs/forum_pass.h"

#include "platform/dos_path.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {

ForumFileIds ForumFileIds::of(const ForumFiles& files) {
  ForumFileIds ids{files.message, files.fido, std::nullopt, std::nullopt};
  // A file that gives no stamp leaves its id empty, and is then compared by name alone.
  if (const auto s = platform::stamp_of(files.message)) ids.message_id.emplace(s->device, s->inode);
  if (const auto s = platform::stamp_of(files.fido)) ids.fido_id.emplace(s->device, s->inode);
  return ids;
}

bool ForumFileIds::shares_with(const ForumFileIds& other) const {
  // Two empty optionals compare equal, so each id must be present first: otherwise two forums
  // whose files gave no stamp would count as sharing.
  return message == other.message || fido == other.fido || (message_id && message_id == other.message_id) ||
         (fido_id && fido_id == other.fido_id);
}

ForumPass::ForumPass(const config::ForumRecord& forum, const RunSettings& settings, ForumReport& report,
                     std::string record_suffix, std::uint64_t record_cap, bool with_index)
    : forum_(forum), settings_(settings), report_(report), record_suffix_(std::move(record_suffix)),
      record_cap_(record_cap), with_index_(with_index) {}

bool ForumPass::find_files() {
  const std::string dos_message = forum_.host_path() + forum_.msg_file_name();
  platform::PathCache* cache = settings_.paths.get();
  const platform::PathResult message = platform::resolve_path(dos_message, cache);
  // An empty path stands in for the index, so the loop and the three dereferences below need no
  // case of their own.
  const platform::PathResult index =
      with_index_ ? platform::resolve_path(dos_message + ".NDX", cache) : platform::PathResult(std::string());
  const platform::PathResult fido = platform::resolve_path(forum_.fido_path(), cache);
  for (const platform::PathResult* found : {&message, &index, &fido}) {
    if (*found) continue;
    problem(found->error());
    return false;
  }
  files_ = ForumFiles{*message, *index, *fido};
  return true;
}

bool ForumPass::open_base(ForumSteps& steps) {
  try {
    base_.emplace(steps.open_base(files_, settings_.lock_wait_ms, [this] {
      report_.progress().waiting();
      return !settings_.stopping();
    }));
    return true;
  } catch (const platform::IoError& e) {
    if (!settings_.stopping()) problem(e.what());  // else gave up waiting to stop: nothing done
    return false;
  }
}

bool ForumPass::prepare(ForumSteps& steps) {
  if (!find_files()) return false;
  if (files_found_) files_found_(files_);
  if (!open_base(steps)) return false;
  // Comes after open_base(), so the record is taken up only under the base's lock.
  record_.emplace(files_.message + record_suffix_, record_cap_);
  try {
    steps.finish_left(*this);
  } catch (const platform::IoError& e) {
    problem(e.what() + steps.when_left_fails());
    return false;
  }
  return true;
}

void ForumPass::work(ForumSteps& steps) { steps.work(*this); }

bool ForumPass::commit(ForumSteps& steps) { return steps.commit(*this); }

void ForumPass::finish(bool clean) {
  if (clean) record_->remove();
  end_history();
}

void ForumPass::end_history() {
  if (const std::string failed = end_history_unreported(); !failed.empty()) problem(failed);
}

std::string ForumPass::end_history_unreported() {
  if (!history_) return {};
  std::string failed;
  try {
    history_->compact();
  } catch (const platform::IoError& e) {
    failed = e.what();
  }
  // Let go even when compacting failed, so a later call, such as finish() after end_history(),
  // returns at once.
  history_.reset();
  return failed;
}

void ForumPass::run(ForumSteps& steps) {
  if (!prepare(steps)) return;
  work(steps);
  // If work() or commit() throws, finish() is not reached and the record is not removed here.
  finish(commit(steps));
}

WorkerPool& ForumPass::pool() {
  if (settings_.pool) return *settings_.pool;
  if (!own_pool_) own_pool_ = std::make_unique<WorkerPool>(kPoolThreads);
  return *own_pool_;
}

FidoDirectory& ForumPass::dir() {
  if (!dir_) dir_.emplace(files_.fido);
  return *dir_;
}

void ForumPass::open_history(const std::string& without) {
  if (const std::string failed = open_history_unreported(); !failed.empty()) problem(failed + without);
}

std::string ForumPass::open_history_unreported() {
  if (history_tried_) return {};
  // Set before the attempt, so a failure is returned once; later calls return empty and history_
  // stays unset.
  history_tried_ = true;
  try {
    history_.emplace(settings_.state_dir, forum_.area_name(), settings_.dupe_history);
  } catch (const platform::IoError& e) {
    return e.what();
  }
  return {};
}

}  // namespace ondrix::exchange
