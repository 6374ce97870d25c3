#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ondrix::config {

// One forum as stored in ONDRIX.DAT: 1289 bytes, kept as the raw bytes so
// that whatever lies behind a string's length byte goes back to disk as read.
//
//   0    AreaName     short string (length byte + 255)
//   256  MsgFileName  short string
//   512  HostPath     short string
//   768  FidoPath     short string
//   1024 OriginLine   short string
//   1280 OrigNode     u16 LE
//   1282 DestNode     u16 LE
//   1284 OrigNet      u16 LE
//   1286 DestNet      u16 LE
//   1288 DeleteImported  byte, 0 = false
class ForumRecord {
 public:
  static constexpr std::size_t kSize = 1289;
  static constexpr std::size_t kAreaName = 0, kMsgFileName = 256, kHostPath = 512, kFidoPath = 768,
                               kOriginLine = 1024, kOrigNode = 1280, kDestNode = 1282,
                               kOrigNet = 1284, kDestNet = 1286, kDeleteImported = 1288;

  ForumRecord() { bytes_.fill(0); }
  static ForumRecord from_bytes(std::span<const std::uint8_t, kSize> bytes);  // a short record cannot be given

  std::span<const std::uint8_t, kSize> bytes() const { return bytes_; }
  std::span<std::uint8_t, kSize> bytes() { return bytes_; }

  std::string area_name() const { return string_at(kAreaName); }
  std::string msg_file_name() const { return string_at(kMsgFileName); }
  std::string host_path() const { return string_at(kHostPath); }
  std::string fido_path() const { return string_at(kFidoPath); }
  std::string origin_line() const { return string_at(kOriginLine); }
  std::uint16_t orig_node() const { return u16_at(kOrigNode); }
  std::uint16_t dest_node() const { return u16_at(kDestNode); }
  std::uint16_t orig_net() const { return u16_at(kOrigNet); }
  std::uint16_t dest_net() const { return u16_at(kDestNet); }
  std::uint8_t delete_imported_byte() const { return bytes_[kDeleteImported]; }
  bool delete_imported() const { return bytes_[kDeleteImported] != 0; }

  // Setting a string writes its length byte and characters (at most 255);
  // the bytes behind them keep what they held, as a record assignment does.
  void set_area_name(std::string_view s) { set_string_at(kAreaName, s); }
  void set_msg_file_name(std::string_view s) { set_string_at(kMsgFileName, s); }
  void set_host_path(std::string_view s) { set_string_at(kHostPath, s); }
  void set_fido_path(std::string_view s) { set_string_at(kFidoPath, s); }
  void set_origin_line(std::string_view s) { set_string_at(kOriginLine, s); }
  void set_orig_node(std::uint16_t v) { set_u16_at(kOrigNode, v); }
  void set_dest_node(std::uint16_t v) { set_u16_at(kDestNode, v); }
  void set_orig_net(std::uint16_t v) { set_u16_at(kOrigNet, v); }
  void set_dest_net(std::uint16_t v) { set_u16_at(kDestNet, v); }
  void set_delete_imported_byte(std::uint8_t v) { bytes_[kDeleteImported] = v; }

  bool operator==(const ForumRecord&) const = default;

 private:
  std::string string_at(std::size_t offset) const;
  void set_string_at(std::size_t offset, std::string_view s);
  std::uint16_t u16_at(std::size_t offset) const;
  void set_u16_at(std::size_t offset, std::uint16_t v);

  std::array<std::uint8_t, kSize> bytes_;
};

}  // namespace ondrix::config
