#include "runstate/msgid_serials.h"

#include <algorithm>

#include "runstate/state_file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint64_t kSerials = std::uint64_t{1} << 32;

std::uint64_t parse(const std::string& text) {
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v >= kSerials) return 0;  // garbage: the clock floor still holds
  }
  return v;
}

}  // namespace

MsgidSerials::MsgidSerials(std::string state_file, std::function<std::time_t()> clock, std::uint32_t block)
    : path_(std::move(state_file)), clock_(std::move(clock)), block_(block == 0 ? 1 : block) {}

MsgidSerials::~MsgidSerials() {
  if (!used_) return;
  try {
    // Unflushed: should a power cut lose it, the reservation on disk is above
    // every serial handed out and just as safe.
    replace_state_file_unflushed(path_, std::to_string(next_ % kSerials) + "\n");
  } catch (const platform::IoError&) {
    // The reservation stays: still safe.
  }
}

std::uint32_t MsgidSerials::next() {
  if (!loaded_) {
    const auto content = read_state_file(path_);
    next_ = content ? parse(*content) : 0;
    loaded_ = true;
  }
  const std::time_t now = clock_();
  next_ = std::max<std::uint64_t>(next_, now > 0 ? static_cast<std::uint64_t>(now) % kSerials : 0);
  if (next_ >= reserved_) {
    const std::uint64_t upto = next_ + block_;
    replace_state_file(path_, std::to_string(upto % kSerials) + "\n");
    reserved_ = upto;
  }
  used_ = true;
  return static_cast<std::uint32_t>(next_++ % kSerials);
}

}  // namespace ondrix::exchange
