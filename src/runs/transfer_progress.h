#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ondrix::exchange {

enum class TransferKind { Import, Export };

// One .MSG file being imported, after its header was read.
struct ImportItem {
  std::string from;     // header fields as read, each cut at its first NUL
  std::string to;
  std::string subject;
  std::uint32_t host_number = 0;   // number the message receives in the host base
  std::uint32_t file_number = 0;   // N of N.MSG
  std::uint32_t last_file = 0;     // highest file number of this run
  std::uint32_t done = 0;          // files handled so far, this one included
  std::uint32_t total = 0;         // files this run handles
};

// One host message header read by the export scan.
struct ExportItem {
  std::string from;     // 25-byte host fields, proper-cased, trailing blanks kept
  std::string to;
  std::string subject;
  std::int64_t shown_number = 0;   // low + headers read - 1
  std::int64_t high_number = 0;
  std::uint32_t headers_read = 0;  // this one included
  std::uint32_t progress_total = 1;
};

// What one forum's run did, for the batch log and the exit code.
struct ForumTally {
  std::uint32_t imported = 0;  // .MSG files stored in the host base
  std::uint32_t exported = 0;  // .MSG files written
  std::uint32_t failed = 0;    // problems reported
  std::uint32_t left = 0;      // .MSG files not taken: a writer still held them, outgoing, private, ours come back
  std::uint32_t dupes = 0;     // .MSG files whose message the forum has seen before
};

// The runs report here: the transfer status window, the plain batch log and
// the tests each implement it. The runs never draw anything themselves.
class TransferProgress {
 public:
  virtual ~TransferProgress() = default;
  virtual void begin(TransferKind kind, std::string_view area_name) = 0;
  virtual void importing(const ImportItem& item) = 0;
  virtual void scanning(const ExportItem& item) = 0;
  // The message just scanned is being written as `file_number`.MSG.
  virtual void exporting(std::uint32_t file_number) = 0;
  // A failure inside this forum; the message names the forum and the file.
  virtual void problem(std::string_view message) = 0;
  virtual void end(const ForumTally& tally) = 0;
  // Called every few milliseconds while the run waits for a base another
  // process holds, so the screen can show what is pending meanwhile.
  virtual void waiting() {}
};

}  // namespace ondrix::exchange
