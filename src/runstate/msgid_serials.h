#pragma once
#include <cstdint>
#include <ctime>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string>

namespace ondrix::exchange {

// MSGID serials that no run gives twice. The high mark (the first serial not
// yet reserved) is kept in two files; a run reserves a block under a lock,
// above the higher of the two and never below the clock, and has the block
// on disk before it hands out a serial of it. The mark never runs more than
// kMostLead seconds ahead of the clock, so when both files are lost, a start
// kStartLead ahead of the clock is above every serial given before, as long
// as the clock has not gone back.
class MsgidSerials {
 public:
  // Where a run starts when neither file holds a mark: about 12 days ahead.
  static constexpr std::uint32_t kStartLead = 1u << 20;
  // Above this lead nothing is handed out: about 24 days. Room for a start
  // without a mark plus a million serials more than the clock has seconds.
  static constexpr std::uint32_t kMostLead = 1u << 21;
  // Most serials reserved at a time: each reservation is two flushed writes,
  // and what a killed run had reserved is never used.
  static constexpr std::uint32_t kBlock = 4096;
  static constexpr std::uint32_t kFirstBlock = 64;
  static constexpr const char* kFileName = "ondrix.msgid";
  // Beside `state_file`: the second copy of the mark, and the lock.
  static constexpr const char* kCopySuffix = ".copy";
  static constexpr const char* kLockSuffix = ".lock";
  // How long a reservation waits for another run's.
  static constexpr int kLockWaitMs = 10000;

  explicit MsgidSerials(std::string state_file, std::function<std::time_t()> clock = [] { return std::time(nullptr); },
                        std::uint32_t block = kBlock);
  // Gives back what this run reserved and did not hand out, unless another
  // run reserved after it; quietly keeps the reservation when that fails.
  ~MsgidSerials();
  MsgidSerials(const MsgidSerials&) = delete;
  MsgidSerials& operator=(const MsgidSerials&) = delete;

  // The next serial. Throws platform::IoError when the mark cannot be read
  // or the reservation cannot be written, or when the mark is more than
  // kMostLead ahead of the clock; nothing is handed out then.
  std::uint32_t next();

  // The mark a state file holds: digits and a line end, below 2^32.
  static std::optional<std::uint64_t> parse_mark(const std::string& text);

  // Both marks as a run would read them, without writing or locking: each
  // file's mark (nothing when the file is missing or holds no mark), where
  // the next reservation would start at `now`, and why it would fail (the
  // very message next() throws), or empty. Throws platform::IoError when a
  // file is there but cannot be read.
  struct Inspection {
    std::optional<std::uint64_t> mark, copy_mark;
    bool present = false, copy_present = false;
    std::uint64_t start = 0;
    std::string problem;
  };
  static Inspection inspect(const std::string& state_file, std::time_t now);

 private:
  struct Block {
    std::uint64_t start = 0, upto = 0;  // serials from start, below upto
  };
  // Reserves a block of `size` from `from` on, at the clock's `now`:
  // on the disk when it returns. Touches nothing of this object's that
  // changes, so it may run on another thread.
  Block reserve_block(std::uint64_t from, std::uint64_t now, std::uint32_t size) const;
  void reserve();
  // Why a reservation from `start` at `now` must not be made, or empty.
  std::string refusal(std::uint64_t start, std::uint64_t now) const;
  std::optional<std::uint64_t> read_mark() const;
  void write_mark(std::uint64_t mark, bool flushed) const;

  std::string path_;
  std::string copy_path_;
  std::string lock_path_;
  std::function<std::time_t()> clock_;
  std::uint32_t most_block_;
  std::uint32_t block_;
  std::mutex mutex_;
  // The block after this one, reserved on a thread of its own while this
  // one is handed out: a reservation waits for two flushes.
  std::future<Block> ahead_;
  std::uint64_t started_ = 0;  // the first serial of the block handed out
  std::uint64_t next_ = 0;
  std::uint64_t reserved_ = 0;  // serials below this are on disk as used
};

}  // namespace ondrix::exchange
