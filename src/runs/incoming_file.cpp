#include "runs/incoming_file.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "convert/text_conversion.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

std::int64_t wall_clock_ns() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
}

}  // namespace

IncomingFile::Opened IncomingFile::open(const std::string& path) {
  try {
    return open_and_check(path);
  } catch (const platform::NotRegularFile& e) {
    report_.problem(std::string(e.what()) + "; left alone");
  } catch (const platform::IoError& e) {
    report_.problem(std::string(e.what()) + "; left as it is");
  }
  return Opened::Failed;
}

IncomingFile::Opened IncomingFile::open_and_check(const std::string& path) {
  platform::WriterCheck writer = platform::WriterCheck::Unknown;
  int lease_error = 0;
  file_.reset();
  file_.emplace(platform::File::open_regular_leased(path, writer, stamp_, &lease_error));
  unleased_ = writer == platform::WriterCheck::Unknown;
  if (unleased_) tell_no_lease(path, lease_error);
  if (writer == platform::WriterCheck::Writing || (unleased_ && !settled())) return Opened::Left;
  if (stamp_.size < FidoHeader::kSize) {
    report_.problem(path + " is shorter than its 190-byte header; left as it is");
    return Opened::Failed;
  }
  // The one read of the header and the head.
  if (!read_start()) {
    report_.problem(path + " could not be read whole; left as it is");
    return Opened::Failed;
  }
  return unchanged() ? Opened::Ready : Opened::Left;
}

// Where no lease can be had, whether the file may be read now: it has
// stood unchanged for the settle time. A closing NUL proves nothing (a
// writer may put it first). A file that is nearly old enough is waited
// for, within one settle time of waiting for the forum: after a tosser
// that has just ended, its files are all taken by this run.
bool IncomingFile::settled() {
  const std::int64_t settle_ns = std::int64_t{settings_.settle_ms} * 1000000;
  const std::int64_t now = wall_clock_ns();
  // A time ahead of the clock counts as a change just now.
  const std::int64_t ready_at = std::min(std::max(stamp_.modified_ns, stamp_.changed_ns), now) + settle_ns;
  if (now >= ready_at) return true;
  if (wait_until_ns_ == 0) wait_until_ns_ = now + settle_ns;
  if (ready_at > wait_until_ns_) return false;
  std::this_thread::sleep_for(std::chrono::nanoseconds(ready_at - now));
  return still_as_opened();
}

bool IncomingFile::still_as_opened() const {
  try {
    return file_->stamp().unchanged_from(stamp_);
  } catch (const platform::IoError&) {
    return false;
  }
}

// The header and the head of the body in one read: the start of the text,
// up to its NUL, enough for the kludges and for the whole of anything we
// wrote. False when the file is shorter than its header after all.
bool IncomingFile::read_start() {
  const std::uint64_t size = stamp_.size;
  const std::size_t want = static_cast<std::size_t>(std::min(size - FidoHeader::kSize, kLongestOwnBody));
  // Only ever grown: the room is used again, and not cleared, for each file.
  if (start_.size() < FidoHeader::kSize + want) start_.resize(FidoHeader::kSize + want);
  const std::size_t read = file_->read_at(0, std::span(start_).first(FidoHeader::kSize + want));
  if (read < FidoHeader::kSize) return false;
  header_ = FidoHeader::from_bytes(std::span(start_).first<FidoHeader::kSize>());
  const std::span<const std::uint8_t> got = std::span(start_).subspan(FidoHeader::kSize, read - FidoHeader::kSize);
  // The one search for the NUL: all that comes later takes head_ as cut.
  head_ = body_before_nul(got);
  const bool nul_in_head = head_.size() < got.size();
  // The whole body is in hand when it ended early or all of it was read.
  head_complete_ = nul_in_head || (got.size() == want && want == size - FidoHeader::kSize);
  return true;
}

// Said once a run: without leases every file waits for its settle time.
void IncomingFile::tell_no_lease(const std::string& path, int error) {
  if (settings_.no_lease_told->exchange(true)) return;
  std::string why = std::strerror(error);
  if (error == EACCES || error == EPERM) why += ": ondrix runs as another user than the one owning the files";
  report_.note("no read lease on " + path + " (" + why + "); a .MSG file is taken only once it has stood unchanged for " +
               std::to_string(settings_.settle_ms / 1000) + " s. Run ondrix as the tosser's user");
}

}  // namespace ondrix::exchange
