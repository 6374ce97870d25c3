#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ondrix::exchange {

// One flush for each file system that many paths are on, instead of one a
// path: the paths join, flush() flushes each file system once, and each
// path's ticket tells whether its flush went well.
class FileSystemFlush {
 public:
  using Ticket = std::size_t;

  // `dir` is a directory, or the directory a file of ours is in.
  Ticket add(const std::string& dir);
  void flush();
  // Empty when the flush covered the ticket's path, else why not.
  const std::string& failure(Ticket ticket) const;
  bool flushed(Ticket ticket) const { return failure(ticket).empty(); }

 private:
  struct FileSystem {
    std::uint64_t device = 0;
    std::string dir;  // flushed through this one
    std::string failure;
  };
  struct Entry {
    std::size_t system = 0;  // in systems_, or SIZE_MAX when not found
    std::string failure;     // why it was not found
  };
  std::vector<FileSystem> systems_;
  std::vector<Entry> entries_;
  std::string last_dir_;  // the directory of the last entry
  bool flushed_ = false;
};

}  // namespace ondrix::exchange
