#include "hostbase/forward_reader.h"

#include <algorithm>

namespace ondrix::exchange {

ForwardReader::ForwardReader(Read read, std::size_t window) : read_(std::move(read)), window_(std::max<std::size_t>(window, 1)) {}

std::span<const std::uint8_t> ForwardReader::at(std::uint64_t offset, std::size_t size) {
  std::size_t kept = 0;
  if (offset >= start_ && offset - start_ <= filled_) {
    const auto from = static_cast<std::size_t>(offset - start_);
    kept = filled_ - from;
    // Served from the window when it holds all, or all the file has.
    if (kept >= size || at_end_) return std::span<const std::uint8_t>(buffer_).subspan(from, std::min(size, kept));
    // The part already read moves to the front; the read goes on behind it.
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(from), buffer_.begin() + static_cast<std::ptrdiff_t>(filled_),
              buffer_.begin());
  }
  // A window more behind what is kept, and never less than the request.
  const std::size_t want = std::max(kept + window_, size);
  if (buffer_.size() < want) buffer_.resize(want);
  start_ = offset;
  filled_ = 0;  // a read that throws leaves nothing to serve
  const std::size_t asked = buffer_.size() - kept;
  const std::size_t got = read_(offset + kept, std::span<std::uint8_t>(buffer_).subspan(kept));
  filled_ = kept + got;
  at_end_ = got < asked;
  return std::span<const std::uint8_t>(buffer_).first(std::min(size, filled_));
}

}  // namespace ondrix::exchange
