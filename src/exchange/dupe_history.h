#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>

#include "exchange/fido_header.h"
#include "exchange/identity_set.h"

namespace ondrix::exchange {

// The identities of the messages one forum has seen, newest last, at most
// `bound` of them. Kept in a file of 8-byte records (little-endian, never 0)
// mapped into memory, so each new identity is in the file the moment it is
// added and a kill loses at most the one being added; the file is cut back
// to the newest `bound` now and then.
class DupeHistory {
 public:
  // Opens (creating) the forum's history file in `dir`. Throws platform::IoError.
  DupeHistory(const std::string& dir, std::string_view area_name, std::size_t bound);
  ~DupeHistory();
  DupeHistory(const DupeHistory&) = delete;
  DupeHistory& operator=(const DupeHistory&) = delete;

  bool contains(std::uint64_t identity) const { return known_.contains(identity); }
  // Adds it to the file (nothing when it is there already). Throws platform::IoError.
  void add(std::uint64_t identity);
  // Rewrites the file with the newest `bound` identities when it holds
  // twice that. Throws platform::IoError.
  void compact();

  const std::string& path() const { return path_; }
  std::size_t size() const { return order_.size(); }

  // The file name of a forum's history: readable when the name allows it.
  static std::string file_name(std::string_view area_name);

 private:
  void remember(std::uint64_t identity);
  void open_file();
  void map_room(std::size_t records);
  void close_file();

  std::string path_;
  std::size_t bound_;
  int fd_ = -1;
  std::uint8_t* map_ = nullptr;
  std::size_t room_ = 0;     // records the mapped file has room for
  std::size_t on_disk_ = 0;  // records in use
  std::deque<std::uint64_t> order_;
  IdentitySet known_;
};

// A message's identity: its MSGID when the text has one, else a hash of
// From, To, Subject, date and the text without its kludge and SEEN-BY lines
// (which differ between the routes one message takes). `body` is cut at its NUL.
std::uint64_t message_identity(const FidoHeader& header, std::span<const std::uint8_t> body);

// message_identity() without a MSGID, line by line, for a pass that reads
// the lines for more than this: the header, then each line (its end left
// out) that is no kludge or SEEN-BY line, then value().
class TextIdentity {
 public:
  explicit TextIdentity(const FidoHeader& header);
  void add_line(std::span<const std::uint8_t> line);
  std::uint64_t value() const { return hash_ == 0 ? 1 : hash_; }  // 0 marks room not yet used

 private:
  std::uint64_t hash_;
};

// Whether a line of text (its end left out) is one message_identity() leaves
// out: a kludge line or a SEEN-BY line (any case).
bool is_route_line(std::span<const std::uint8_t> line);

// The identity of a message whose MSGID value is `msgid` ("2:250/17 65f3a100").
std::uint64_t msgid_identity(std::string_view msgid);

// The value of the text's first MSGID kludge, blanks at its ends dropped; empty when none.
std::string msgid_of(std::span<const std::uint8_t> body);

}  // namespace ondrix::exchange
