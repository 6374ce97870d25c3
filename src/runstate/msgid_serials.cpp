#include "runstate/msgid_serials.h"

#include <algorithm>

#include "platform/file.h"
#include "platform/io_error.h"
#include "runstate/state_file.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint64_t kSerials = std::uint64_t{1} << 32;

// Serials are 32 bits; the Unix time fits them until 2106.
std::uint64_t clock_value(std::time_t now) { return now > 0 ? static_cast<std::uint64_t>(now) % kSerials : 0; }

// Held while the mark is read and written: two runs never reserve the same
// block. A file lock keeps nothing apart inside one process, and closing any
// descriptor of the file ends it, so the process takes a lock of its own first.
std::mutex process_lock;

class MarkLock {
 public:
  MarkLock(const std::string& path, int wait_ms)
      : inside_(process_lock), file_(path, platform::File::Mode::CreateOrTruncate) {
    if (!file_.lock_exclusive(wait_ms))
      throw platform::IoError("cannot lock " + path + ": another run holds it");
  }

 private:
  std::scoped_lock<std::mutex> inside_;
  platform::File file_;
};

}  // namespace

std::optional<std::uint64_t> MsgidSerials::parse_mark(const std::string& text) {
  std::size_t digits = 0;
  std::uint64_t v = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    v = v * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    if (v >= kSerials) return std::nullopt;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  const std::string_view rest = std::string_view(text).substr(digits);
  if (!rest.empty() && rest != "\n") return std::nullopt;
  return v;
}

MsgidSerials::MsgidSerials(std::string state_file, std::function<std::time_t()> clock, std::uint32_t block)
    : path_(std::move(state_file)),
      copy_path_(path_ + kCopySuffix),
      lock_path_(path_ + kLockSuffix),
      clock_(std::move(clock)),
      most_block_(block == 0 ? 1 : block),
      block_(std::min(kFirstBlock, most_block_)) {}

MsgidSerials::~MsgidSerials() {
  const std::scoped_lock own(mutex_);
  // The mark this run left, and the first serial it did not hand out.
  std::uint64_t ours = reserved_, back_to = next_;
  if (ahead_.valid()) {
    try {
      const Block ahead = ahead_.get();
      ours = ahead.upto;
      // Another run's block between the two: only the one ahead comes back.
      if (ahead.start != reserved_) back_to = ahead.start;
    } catch (...) {
      // Not reserved: the mark is this block's.
    }
  }
  if (ours == 0 || back_to == ours) return;
  try {
    MarkLock lock(lock_path_, 1000);
    // Another run reserved above ours: its mark stays.
    if (read_mark() != ours) return;
    // Unflushed: should a power cut lose it, the reservation on disk is above
    // every serial handed out and just as safe.
    write_mark(back_to, false);
  } catch (const platform::IoError&) {
    // The reservation stays: still safe.
  }
}

std::string MsgidSerials::refusal(std::uint64_t start, std::uint64_t now) const {
  if (start > now + kMostLead)
    return "MSGID serials are " + std::to_string(start - now) + " seconds ahead of the clock (" + path_ +
           "): is the clock set back? Nothing more is exported until it has caught up";
  if (start + 1 >= kSerials) return "MSGID serials have run out (" + path_ + ")";
  return {};
}

MsgidSerials::Inspection MsgidSerials::inspect(const std::string& state_file, std::time_t now) {
  const MsgidSerials serials(state_file, [now] { return now; });
  Inspection out;
  const auto main = read_state_file(serials.path_);
  const auto copy = read_state_file(serials.copy_path_);
  out.present = main.has_value();
  out.copy_present = copy.has_value();
  if (main) out.mark = parse_mark(*main);
  if (copy) out.copy_mark = parse_mark(*copy);
  const std::uint64_t clock = clock_value(now);
  const std::optional<std::uint64_t> mark = serials.read_mark();
  out.start = std::max(mark ? *mark : clock + kStartLead, clock);
  out.problem = serials.refusal(out.start, clock);
  return out;
}

std::optional<std::uint64_t> MsgidSerials::read_mark() const {
  std::optional<std::uint64_t> mark;
  for (const std::string* path : {&path_, &copy_path_}) {
    const auto content = read_state_file(*path);
    const auto v = content ? parse_mark(*content) : std::nullopt;
    if (v && (!mark || *v > *mark)) mark = v;
  }
  return mark;
}

void MsgidSerials::write_mark(std::uint64_t mark, bool flushed) const {
  const std::string text = std::to_string(mark) + "\n";
  for (const std::string* path : {&path_, &copy_path_}) {
    if (flushed)
      replace_state_file(*path, text);
    else
      replace_state_file_unflushed(*path, text);
  }
}

MsgidSerials::Block MsgidSerials::reserve_block(std::uint64_t from, std::uint64_t now, std::uint32_t size) const {
  MarkLock lock(lock_path_, kLockWaitMs);
  const std::optional<std::uint64_t> mark = read_mark();
  const std::uint64_t start = std::max({mark ? *mark : now + kStartLead, from, now});
  const std::uint64_t most = now + kMostLead;  // the last serial that may be handed out now
  if (const std::string why = refusal(start, now); !why.empty()) throw platform::IoError(why);
  const std::uint64_t upto = std::min({start + size, most + 1, kSerials - 1});
  write_mark(upto, true);
  return Block{start, upto};
}

void MsgidSerials::reserve() {
  const Block b = reserve_block(next_, clock_value(clock_()), block_);
  next_ = started_ = b.start;
  reserved_ = b.upto;
  block_ = std::min(most_block_, block_ * 2);  // a large export reserves rarely
}

std::uint32_t MsgidSerials::next() {
  const std::scoped_lock lock(mutex_);
  if (next_ >= reserved_) {
    bool taken = false;
    if (ahead_.valid()) {
      try {
        const Block b = ahead_.get();
        next_ = started_ = b.start;
        reserved_ = b.upto;
        taken = true;
      } catch (const platform::IoError&) {
        // Tried again now, and told if it fails again.
      }
    }
    if (!taken) reserve();
  }
  const std::uint64_t serial = next_++;
  // Half the block handed out: the next is reserved meanwhile, from the
  // end of this one, by the clock of now.
  if (!ahead_.valid() && 2 * (reserved_ - next_) <= reserved_ - started_) {
    const std::uint32_t size = block_;
    block_ = std::min(most_block_, block_ * 2);
    ahead_ = std::async(std::launch::async, [this, from = reserved_, now = clock_value(clock_()), size] {
      return reserve_block(from, now, size);
    });
  }
  return static_cast<std::uint32_t>(serial);
}

}  // namespace ondrix::exchange
