#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace ondrix::screen {

constexpr int kColumns = 80;
constexpr int kRows = 25;
constexpr std::size_t kRowBytes = 160;
constexpr std::size_t kScreenBytes = 4000;

// The 80x25 text page laid out like text-screen memory: per cell the
// character byte (code page 437), then the attribute byte; 160 bytes a row.
class CellBuffer {
 public:
  CellBuffer() { bytes_.fill(0); }

  std::span<std::uint8_t, kScreenBytes> bytes() { return bytes_; }
  std::span<const std::uint8_t, kScreenBytes> bytes() const { return bytes_; }

  // 1-based column and row; callers clip.
  static constexpr std::size_t offset(int col, int row) {
    return static_cast<std::size_t>(row - 1) * kRowBytes + static_cast<std::size_t>(col - 1) * 2;
  }
  static constexpr bool on_screen(int col, int row) {
    return col >= 1 && col <= kColumns && row >= 1 && row <= kRows;
  }
  std::uint8_t ch(int col, int row) const { return bytes_[offset(col, row)]; }
  std::uint8_t attr(int col, int row) const { return bytes_[offset(col, row) + 1]; }
  void set(int col, int row, std::uint8_t ch, std::uint8_t attr) {
    bytes_[offset(col, row)] = ch;
    bytes_[offset(col, row) + 1] = attr;
  }
  void set_attr(int col, int row, std::uint8_t attr) { bytes_[offset(col, row) + 1] = attr; }

  bool operator==(const CellBuffer&) const = default;

 private:
  std::array<std::uint8_t, kScreenBytes> bytes_;
};

}  // namespace ondrix::screen
