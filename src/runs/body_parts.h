#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fido/charset.h"
#include "platform/file.h"
#include "platform/io_error.h"

namespace ondrix::exchange {

// A .MSG file failed while its body was read (the base is not at fault).
class SourceReadError : public platform::IoError {
 public:
  using platform::IoError::IoError;
};

// The body of a .MSG file cut into host-message parts, one part at a time.
// A body already in hand whole is cut where it lies; a longer one is read
// piece by piece, so that memory stays the same whatever the size of the file.
class BodyParts {
 public:
  // With `charset`, the text is converted to CP437 first (as it is read).
  // `whole`, when given, is the whole body already read (cut at its NUL).
  BodyParts(const platform::File& file, std::uint64_t size, ToCp437* charset = nullptr,
            const std::span<const std::uint8_t>* whole = nullptr);

  // The next part, or nothing once the body is used up. An empty body gives
  // one empty part. Throws SourceReadError when the file fails.
  std::optional<std::span<const std::uint8_t>> next();

  bool converted() const { return charset_ != nullptr; }

 private:
  std::span<const std::uint8_t> remaining();
  void refill();
  void convert_tail(std::size_t old);

  const platform::File& file_;
  std::uint64_t size_;
  ToCp437* charset_;
  std::span<const std::uint8_t> in_hand_;  // the whole body, not copied
  std::vector<std::uint8_t> raw_;
  std::uint64_t offset_;
  std::vector<std::uint8_t> pending_;  // read (and converted) and not yet given out in full
  std::size_t taken_ = 0;              // how much of it is given out
  bool more_ = true;
  bool given_ = false;
};

}  // namespace ondrix::exchange
