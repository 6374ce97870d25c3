#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "runstate/identity_set.h"

namespace ondrix::exchange {

// The identities of the messages one forum has seen, newest last, at most
// `bound` of them. Kept in a file of 8-byte records (little-endian, never 0)
// mapped into memory, so each new identity is in the file the moment it is
// added and a kill loses at most the one being added; the file is cut back
// to the newest `bound` now and then.
class DupeHistory {
 public:
  // Opens (creating) the forum's history file in `dir`, one of Ondrix's own
  // (platform::File::open_own), taking over one kept under the name in
  // another case. Throws platform::IoError, and platform::FileTooLarge for a
  // file longer than any history can grow.
  DupeHistory(const std::string& dir, std::string_view area_name, std::size_t bound);
  ~DupeHistory();
  DupeHistory(const DupeHistory&) = delete;
  DupeHistory& operator=(const DupeHistory&) = delete;

  bool contains(std::uint64_t identity) const { return known_.contains(identity); }
  // Adds it to the file (nothing when it is there already), compacting it
  // when it has grown past twice the bound. Throws platform::IoError.
  void add(std::uint64_t identity);
  // The same for many, in one write to the file (a kill loses at most
  // those). Throws platform::IoError.
  void add_all(std::span<const std::uint64_t> identities);
  // Rewrites the file with the newest `bound` identities when it holds
  // more than twice that. Throws platform::IoError.
  void compact();

  const std::string& path() const { return path_; }
  std::size_t size() const { return known_.size(); }

  // The file name of a forum's history: by its name in upper case, readable
  // when the name allows it, so a forum's history is one in any case.
  static std::string file_name(std::string_view area_name);

  // The history a run would open, read without creating, taking over or
  // cutting anything: where it is (empty when there is none), the records
  // the file holds and the identities a run would know of them.
  struct Inspection {
    std::string path;
    std::uint64_t records = 0;
    std::size_t identities = 0;
    std::vector<std::uint64_t> newest;  // those identities, oldest first
  };
  // Throws as the constructor does.
  static Inspection inspect(const std::string& dir, std::string_view area_name, std::size_t bound);

 private:
  void open_file();
  void map_room(std::size_t records);
  void close_file();

  std::string path_;
  std::size_t bound_;
  platform::File file_;
  platform::FileMapping map_;
  std::size_t room_ = 0;     // records the mapped file has room for (0: not mapped)
  std::uint64_t file_bytes_ = 0;  // the file's length as we left it
  std::size_t on_disk_ = 0;  // records in use
  IdentitySet known_;        // the newest `bound_`, in their order
};

}  // namespace ondrix::exchange
