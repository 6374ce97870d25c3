#include "runs/body_parts.h"

#include <algorithm>

#include "convert/text_conversion.h"
#include "fido/fido_header.h"

namespace ondrix::exchange {

BodyParts::BodyParts(const platform::File& file, std::uint64_t size, ToCp437* charset,
                     const std::span<const std::uint8_t>* whole)
    : file_(file), size_(size), charset_(charset), offset_(FidoHeader::kSize) {
  if (whole == nullptr) {
    pending_.reserve(2 * kMaxBodyBytes);
    refill();
  } else if (charset_ != nullptr) {
    charset_->convert(*whole, pending_, true);
    more_ = false;
  } else {
    in_hand_ = *whole;
    more_ = false;
  }
}

std::optional<std::span<const std::uint8_t>> BodyParts::next() {
  for (;;) {
    const std::span<const std::uint8_t> rest = remaining();
    if (rest.empty()) {
      if (given_) return std::nullopt;
      given_ = true;
      return std::span<const std::uint8_t>();
    }
    const std::span<const std::uint8_t> part = rest.first(first_part_size(rest));
    taken_ += part.size();
    // A later part with nothing but control and SEEN-BY lines is no message.
    if (given_ && !holds_text(part, converted())) continue;
    given_ = true;
    return part;
  }
}

// What is left of the body in view: more than one part's worth, or all of
// it, so a part is cut exactly as it would be with the whole body in view.
std::span<const std::uint8_t> BodyParts::remaining() {
  if (!in_hand_.empty() || !more_) {
    const std::span<const std::uint8_t> all = in_hand_.empty() ? std::span<const std::uint8_t>(pending_) : in_hand_;
    return all.subspan(std::min(taken_, all.size()));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken_));
  taken_ = 0;
  refill();
  return pending_;
}

void BodyParts::refill() {
  while (more_ && pending_.size() <= kMaxBodyBytes) {
    const std::size_t old = pending_.size();
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(2 * kMaxBodyBytes - old, size_ - std::min(size_, offset_)));
    if (want == 0) {
      more_ = false;
      if (charset_ != nullptr) convert_tail(old);  // a character cut at the end
      break;
    }
    pending_.resize(old + want);
    std::size_t got = 0;
    try {
      got = file_.read_at(offset_, std::span(pending_).subspan(old, want));
    } catch (const platform::IoError& e) {
      throw SourceReadError(e.what());
    }
    pending_.resize(old + got);
    offset_ += got;
    if (got == 0) more_ = false;
    // The first NUL ends the body; nothing behind it is text.
    const std::size_t text = body_before_nul(std::span(pending_).subspan(old)).size();
    if (old + text < pending_.size()) {
      pending_.resize(old + text);
      more_ = false;
    }
    if (charset_ != nullptr) convert_tail(old);
  }
}

void BodyParts::convert_tail(std::size_t old) {
  raw_.assign(pending_.begin() + static_cast<std::ptrdiff_t>(old), pending_.end());
  pending_.resize(old);
  charset_->convert(raw_, pending_, !more_);
}

}  // namespace ondrix::exchange
