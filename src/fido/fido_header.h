/*
 * Gives typed access to a message header held as one byte array. The text accessors hand out
 * windows into that array, and the number accessors put each value together from two bytes at
 * every call. Nothing is decoded ahead or cached, so a change through a span or a setter shows at
 * once in the other accessors and in bytes(). A span is valid only as long as the header it came
 * from.
 */
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace ondrix::exchange {

// The 190-byte header of a stored FidoNet message (N.MSG), kept as raw bytes.
// Numbers are 16-bit little-endian; text fields are NUL-padded.
class FidoHeader {
 public:
  // The fields below fill the header without a gap: the text ends at 144 + 20 = 164, the words
  // follow, kReserved spans the 8 bytes from 176 to 184, and the last word at 188 ends at 190.
  static constexpr std::size_t kSize = 190;
  static constexpr std::size_t kFrom = 0, kFromWidth = 36;
  static constexpr std::size_t kTo = 36, kToWidth = 36;
  static constexpr std::size_t kSubject = 72, kSubjectWidth = 72;
  static constexpr std::size_t kDateTime = 144, kDateTimeWidth = 20;
  static constexpr std::size_t kTimesRead = 164, kDestNode = 166, kOrigNode = 168, kCost = 170,
                               kOrigNet = 172, kDestNet = 174, kReserved = 176, kReplyLink = 184,
                               kAttributes = 186, kNextReply = 188;

  // Bit masks for the attributes word, to be combined with OR: private and local together are
  // 0x0101.
  static constexpr std::uint16_t kAttrPrivate = 0x0001;
  static constexpr std::uint16_t kAttrSent = 0x0008;
  static constexpr std::uint16_t kAttrLocal = 0x0100;

  // std::array does not clear its bytes by itself; without the fill a new header would hold
  // indeterminate values.
  FidoHeader() { bytes_.fill(0); }
  // Exactly kSize bytes, so that a short header cannot be given at all:
  // a longer buffer is cut by the caller (std::span::first<kSize>()).
  static FidoHeader from_bytes(std::span<const std::uint8_t, kSize> bytes);

  std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }
  // Writable access to the raw header; whatever is written is taken as it comes, without a check.
  std::span<std::uint8_t, kSize> bytes() { return bytes_; }

  // The field views have the full width, with the NULs and whatever follows them, unlike
  // from_name() and its like.
  std::span<const std::uint8_t> from_field() const { return field(kFrom, kFromWidth); }
  std::span<const std::uint8_t> to_field() const { return field(kTo, kToWidth); }
  std::span<const std::uint8_t> subject_field() const { return field(kSubject, kSubjectWidth); }
  std::span<const std::uint8_t> date_time_field() const { return field(kDateTime, kDateTimeWidth); }
  // A writer through these spans must pad with NUL itself, or the tail of a longer old text stays
  // behind the new one; string_to_field() does so.
  std::span<std::uint8_t> from_field() { return field(kFrom, kFromWidth); }
  std::span<std::uint8_t> to_field() { return field(kTo, kToWidth); }
  std::span<std::uint8_t> subject_field() { return field(kSubject, kSubjectWidth); }
  std::span<std::uint8_t> date_time_field() { return field(kDateTime, kDateTimeWidth); }

  // The text fields up to their first NUL (tossers leave garbage behind it).
  std::string from_name() const;
  std::string to_name() const;
  std::string subject() const;

  std::uint16_t times_read() const { return u16(kTimesRead); }
  std::uint16_t dest_node() const { return u16(kDestNode); }
  std::uint16_t orig_node() const { return u16(kOrigNode); }
  std::uint16_t cost() const { return u16(kCost); }
  std::uint16_t orig_net() const { return u16(kOrigNet); }
  std::uint16_t dest_net() const { return u16(kDestNet); }
  // Tossers keep their highwater mark here in 1.MSG.
  std::uint16_t reply_link() const { return u16(kReplyLink); }
  std::uint16_t attributes() const { return u16(kAttributes); }
  std::uint16_t next_reply() const { return u16(kNextReply); }

  void set_times_read(std::uint16_t v) { set_u16(kTimesRead, v); }
  void set_dest_node(std::uint16_t v) { set_u16(kDestNode, v); }
  void set_orig_node(std::uint16_t v) { set_u16(kOrigNode, v); }
  void set_cost(std::uint16_t v) { set_u16(kCost, v); }
  void set_orig_net(std::uint16_t v) { set_u16(kOrigNet, v); }
  void set_dest_net(std::uint16_t v) { set_u16(kDestNet, v); }
  void set_reply_link(std::uint16_t v) { set_u16(kReplyLink, v); }
  void set_attributes(std::uint16_t v) { set_u16(kAttributes, v); }
  void set_next_reply(std::uint16_t v) { set_u16(kNextReply, v); }

  // Compares all 190 bytes, so headers whose names read alike still differ when the bytes behind a
  // NUL do.
  bool operator==(const FidoHeader&) const = default;

 private:
  // `at + width` must not pass kSize, as subspan() does not have to check it; the constants above
  // keep to that.
  std::span<const std::uint8_t> field(std::size_t at, std::size_t width) const {
    return std::span<const std::uint8_t>(bytes_).subspan(at, width);
  }
  std::span<std::uint8_t> field(std::size_t at, std::size_t width) {
    return std::span<std::uint8_t>(bytes_).subspan(at, width);
  }
  std::uint16_t u16(std::size_t at) const {
    // Low byte first, whatever the machine's own order: 0x2C, 0x01 gives 0x012C, which is 300.
    return static_cast<std::uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
  }
  void set_u16(std::size_t at, std::uint16_t v) {
    bytes_[at] = static_cast<std::uint8_t>(v & 0xFF);
    bytes_[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }

  std::array<std::uint8_t, kSize> bytes_;
};

}  // namespace ondrix::exchange
