#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ondrix::exchange {

// Reads a file front to back through one window, so that a scan asking for
// each header and each text in turn makes one read per window, not two per
// message, and reads no byte twice: what a window already holds of a request
// that runs past it is kept, and the next read starts where the last ended.
// Only for a file nobody else writes ahead of the scan.
class ForwardReader {
 public:
  // `read` fills what it can of its buffer from an offset and returns how
  // many bytes it gave (fewer only at the end of the file); it may throw.
  using Read = std::function<std::size_t(std::uint64_t, std::span<std::uint8_t>)>;
  ForwardReader(Read read, std::size_t window);

  // The `size` bytes at `offset`, fewer when the file ends first; valid
  // until the next call.
  std::span<const std::uint8_t> at(std::uint64_t offset, std::size_t size);

 private:
  Read read_;
  std::size_t window_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t start_ = 0;   // file offset of buffer_[0]
  std::size_t filled_ = 0;    // bytes of buffer_ read
  bool at_end_ = false;       // the last read reached the end of the file
};

}  // namespace ondrix::exchange
