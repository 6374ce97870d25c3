#include "hostbase/forward_reader.h"

#include <algorithm>

namespace ondrix::exchange {

ForwardReader::ForwardReader(Read read, std::size_t window) : read_(std::move(read)), window_(std::max<std::size_t>(window, 1)) {}

std::span<const std::uint8_t> ForwardReader::at(std::uint64_t offset, std::size_t size) {
  const bool inside = offset >= start_ && offset - start_ <= filled_;
  if (inside) {
    const auto from = static_cast<std::size_t>(offset - start_);
    // Served from the window when it holds all, or all the file has.
    if (filled_ - from >= size || at_end_) {
      return std::span<const std::uint8_t>(buffer_).subspan(from, std::min(size, filled_ - from));
    }
  }
  buffer_.resize(std::max(window_, size));
  start_ = offset;
  filled_ = 0;
  filled_ = read_(offset, buffer_);
  at_end_ = filled_ < buffer_.size();
  return std::span<const std::uint8_t>(buffer_).first(std::min(size, filled_));
}

}  // namespace ondrix::exchange
