#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fido/fido_header.h"
#include "platform/file.h"
#include "runs/run_settings.h"
#include "runs/forum_run.h"

namespace ondrix::exchange {

// Nothing the export writes is longer, so a larger file is never one of ours;
// also how much of a text is searched for its kludges.
inline constexpr std::uint64_t kLongestOwnBody = 64 * 1024;

// The .MSG file being imported, taken only once its writer is done: under a
// read lease where one can be had (held until close()), else once it has
// stood unchanged for the settle time and is unchanged after the read.
class IncomingFile {
 public:
  IncomingFile(const RunSettings& settings, ForumReport& report) : settings_(settings), report_(report) {}

  enum class Opened {
    Ready,   // header and head read
    Left,    // a writer may be at it: for a later run
    Failed,  // reported
  };
  // Opens `path` and reads its header and the head of its body.
  Opened open(const std::string& path);
  // Still the very version opened (always so under a lease).
  bool unchanged() const { return !unleased_ || still_as_opened(); }
  void close() { file_.reset(); }
  // Gives back the room of the last file read, once no more are to come.
  void release_buffers() {
    close();
    std::vector<std::uint8_t>().swap(start_);
    head_ = {};
  }

  const platform::File& file() const { return *file_; }
  const platform::FileStamp& stamp() const { return stamp_; }
  const FidoHeader& header() const { return header_; }
  // The body as far as it was read, cut at its NUL.
  std::span<const std::uint8_t> head() const { return head_; }
  // The whole body when the head holds all of it, else nullptr.
  const std::span<const std::uint8_t>* whole_body() const { return head_complete_ ? &head_ : nullptr; }

 private:
  Opened open_and_check(const std::string& path);
  bool settled();
  bool still_as_opened() const;
  bool read_start();
  void tell_no_lease(const std::string& path, int error);

  const RunSettings& settings_;
  ForumReport& report_;
  std::optional<platform::File> file_;
  platform::FileStamp stamp_;
  bool unleased_ = false;            // a writer may come in while it is read
  std::int64_t wait_until_ns_ = 0;   // no file is waited for past this (0: none waited for yet)
  FidoHeader header_;
  std::vector<std::uint8_t> start_;      // the header and the head of the body as read
  std::span<const std::uint8_t> head_;  // the body in start_, cut at its NUL
  bool head_complete_ = false;
};

}  // namespace ondrix::exchange
