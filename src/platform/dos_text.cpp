/*
 * Splits DOS text into lines, from memory or from a file read in chunks. Both functions feed
 * LineSplitter one character at a time until take returns false, then collect the result with
 * finish, which empties the splitter.
 */
#include "platform/dos_text.h"

#include <array>
#include <cstdint>

#include "platform/file.h"

namespace ondrix::platform {

namespace {

constexpr std::size_t kMaxLine = 255;

class LineSplitter {
 public:
  explicit LineSplitter(std::size_t wanted) : wanted_(wanted) {}

  // False once the wanted lines are complete or the text has ended.
  bool take(char c) {
    if (c == '\x1A') return false;
    // The CR has already closed the line. The flag lives across calls, so a CR LF split between
    // two chunks still counts once.
    if (c == '\n' && after_cr_) {  // the second half of CR LF
      after_cr_ = false;
      return true;
    }
    after_cr_ = c == '\r';
    if (c == '\r' || c == '\n') {
      lines_.push_back(std::move(line_));
      line_.clear();
      open_ = false;
      return lines_.size() < wanted_;
    }
    open_ = true;
    if (line_.size() < kMaxLine) line_ += c;
    return true;
  }

  std::vector<std::string> finish() {
    // "a\r\n" leaves no line open and gives one line; "a\r\nb" gives two.
    if (open_) lines_.push_back(std::move(line_));
    return std::move(lines_);
  }

 private:
  std::size_t wanted_;
  std::vector<std::string> lines_;
  std::string line_;
  bool open_ = false;
  bool after_cr_ = false;
};

}  // namespace

std::vector<std::string> split_dos_lines(std::string_view text, std::size_t wanted) {
  LineSplitter lines(wanted);
  if (wanted == 0) return {};
  for (char c : text)
    if (!lines.take(c)) break;
  return lines.finish();
}

std::vector<std::string> read_dos_lines(const std::string& path, std::size_t wanted) {
  // Opened before `wanted` is looked at, so a missing file throws even when no lines are asked
  // for.
  File file(path, File::Mode::ReadOnly);
  LineSplitter lines(wanted);
  if (wanted == 0) return {};
  std::array<std::uint8_t, 4096> chunk{};
  std::uint64_t offset = 0;
  for (;;) {
    const std::size_t n = file.read_at(offset, chunk);
    if (n == 0) break;
    offset += n;
    for (std::size_t i = 0; i < n; ++i)
      if (!lines.take(static_cast<char>(chunk[i]))) return lines.finish();
  }
  return lines.finish();
}

}  // namespace ondrix::platform
