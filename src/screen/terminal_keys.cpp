/*
 * Turns the raw bytes of a terminal into key, character and mouse events. Bytes given to feed
 * collect in pending_, and decode_one takes one unit at a time off the front, handing ESC
 * sequences to decode_escape and decode_csi; finished events queue in events_ until next fetches
 * them. A unit may be split between two feeds, so an incomplete one stays in pending_. The caller
 * must call flush once enough time has passed, or a lone Esc would never come out.
 */
#include "screen/terminal_keys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <vector>

#include "platform/ascii.h"
#include "screen/cp437.h"

namespace ondrix::screen {

namespace {

constexpr char kEsc = '\x1b';
// A CSI sequence longer than this is garbage; it is dropped, not held forever.
constexpr std::size_t kMaxSequence = 32;

bool is_csi_final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// The leading number of each ';'-separated field; 0 for a field without one,
// a huge one held at kMaxNumber.
std::vector<int> numbers(std::string_view params) {
  constexpr int kMaxNumber = 999999;
  std::vector<int> out;
  for (;;) {
    const std::size_t semicolon = params.find(';');
    const std::string_view field = params.substr(0, semicolon);
    int value = 0;
    // from_chars leaves value untouched on an error, so an empty field stays 0, while a number too
    // big for int shows only in the error code.
    if (std::from_chars(field.data(), field.data() + field.size(), value).ec == std::errc::result_out_of_range ||
        value > kMaxNumber)
      value = kMaxNumber;
    out.push_back(std::max(value, 0));
    // The return comes after a push, so the result has at least one element and callers may read
    // n[0] even for empty params.
    if (semicolon == std::string_view::npos) return out;
    params.remove_prefix(semicolon + 1);
  }
}

Key tilde_key(int n) {
  switch (n) {
    case 1: case 7: return Key::Home;
    case 2: return Key::Insert;
    case 3: return Key::Delete;
    case 4: case 8: return Key::End;
    case 5: return Key::PageUp;
    case 6: return Key::PageDown;
    case 11: return Key::F1;
    case 12: return Key::F2;
    case 13: return Key::F3;
    case 14: return Key::F4;
    case 15: return Key::F5;
    case 17: return Key::F6;
    case 18: return Key::F7;
    case 19: return Key::F8;
    case 20: return Key::F9;
    case 21: return Key::F10;
    default: return Key::None;
  }
}

// Final letters shared by CSI and SS3 forms (modifiers are ignored).
Key letter_key(char c) {
  switch (c) {
    case 'A': return Key::Up;
    case 'B': return Key::Down;
    case 'C': return Key::Right;
    case 'D': return Key::Left;
    case 'H': return Key::Home;
    case 'F': return Key::End;
    case 'P': return Key::F1;
    case 'Q': return Key::F2;
    case 'R': return Key::F3;
    case 'S': return Key::F4;
    default: return Key::None;
  }
}

// Length of the whole sequence by its lead byte. C0 and C1 could only start overlong forms, and F5
// and up would pass U+10FFFF, so they count as invalid.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;  // a continuation byte or an invalid lead
}

}  // namespace

std::optional<std::uint8_t> unicode_to_cp437(char32_t c) {
  // Built once, on the first call. The search takes the first match, so the order of the two loops
  // decides which code wins when two share a character.
  static const auto kReverse = [] {
    std::vector<std::pair<char32_t, std::uint8_t>> table;
    // Printable codes first so U+0020 maps to the space, not to code 0.
    for (int code = 32; code < 256; ++code) table.emplace_back(cp437_to_unicode(static_cast<std::uint8_t>(code)), code);
    for (int code = 1; code < 32; ++code) table.emplace_back(cp437_to_unicode(static_cast<std::uint8_t>(code)), code);
    return table;
  }();
  for (const auto& [u, code] : kReverse)
    if (u == c) return code;
  return std::nullopt;
}

void KeyDecoder::feed(std::string_view bytes, std::int64_t now_ms) {
  pending_.append(bytes);
  // False from decode_one means the unit needs more bytes and nothing was removed.
  while (!pending_.empty() && decode_one(false, now_ms)) {
  }
}

// Ends because with final set each call either removes bytes or leaves the discarding state.
void KeyDecoder::flush(std::int64_t now_ms) {
  while (!pending_.empty()) decode_one(true, now_ms);
}

std::optional<InputEvent> KeyDecoder::next() {
  if (events_.empty()) return std::nullopt;
  InputEvent e = events_.front();
  events_.pop_front();
  return e;
}

void KeyDecoder::press(int col, int row, std::int64_t now_ms) {
  // The second click must hit the same cell in time; otherwise it becomes the first click of a new
  // possible pair.
  if (have_click_ && col == click_col_ && row == click_row_ && now_ms - click_ms_ <= kDoubleClickMs) {
    emit(InputEvent::double_click(col, row));
    have_click_ = false;  // a third click starts over
    return;
  }
  emit(InputEvent::click(col, row));
  have_click_ = true;
  click_col_ = col;
  click_row_ = row;
  click_ms_ = now_ms;
}

void KeyDecoder::decode_csi(std::string_view params, char final_byte, std::int64_t now_ms) {
  if (!params.empty() && params.front() == '<') {  // SGR mouse: <button;col;row M (press) or m (release)
    std::vector<int> n = numbers(params.substr(1));
    // Bits 4, 8 and 16 are Shift, Meta and Control and are ignored; what remains must be 0, the
    // left button, so the wheel (64) and motion (32) drop out. "<0;10;5" with M is a press at
    // column 10, row 5.
    if (final_byte == 'M' && n.size() == 3 && (n[0] & ~(4 | 8 | 16)) == 0 && n[1] >= 1 && n[2] >= 1)
      press(n[1], n[2], now_ms);
    return;
  }
  if (!params.empty() && (params.front() < '0' || params.front() > ';')) return;  // private replies
  std::vector<int> n = numbers(params);
  Key k = Key::None;
  // "5~" gives PageUp. For letters the numbers are not looked at, so "1;5A" is plain Up.
  if (final_byte == '~') k = tilde_key(n[0]);
  else if (final_byte == 'Z') k = Key::ShiftTab;
  else k = letter_key(final_byte);
  if (k != Key::None) emit(InputEvent::of(k));
}

// Called with ESC at the front of pending_. Returns false, with nothing removed, while the
// sequence could still grow; final forces a decision on what is there.
bool KeyDecoder::decode_escape(bool final, std::int64_t now_ms) {
  if (pending_.size() < 2) {
    if (!final) return false;
    emit(InputEvent::of(Key::Esc));
    pending_.erase(0, 1);
    return true;
  }
  const unsigned char second = static_cast<unsigned char>(pending_[1]);
  if (second == '[') {
    if (pending_.size() < 3) {
      if (!final) return false;
    } else if (pending_[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
      if (pending_.size() < 4) {
        if (!final) return false;
      } else {
        char c = pending_[3];
        // Relies on F1 to F5 being consecutive in Key: 'C' is 2 past 'A' and gives F3.
        if (c >= 'A' && c <= 'E') emit(InputEvent::of(static_cast<Key>(static_cast<int>(Key::F1) + (c - 'A'))));
        pending_.erase(0, 4);
        return true;
      }
    } else if (pending_[2] == 'M') {  // X10 mouse: ESC [ M button col row, each plus 32
      if (pending_.size() < 6) {
        if (!final) return false;
      } else {
        // Read as unsigned, or positions above 95 would turn negative. Bytes 32, 42, 37 mean the
        // left button at column 10, row 5; a release has button 3 and fails the test below.
        int button = static_cast<unsigned char>(pending_[3]) - 32;
        int col = static_cast<unsigned char>(pending_[4]) - 32;
        int row = static_cast<unsigned char>(pending_[5]) - 32;
        if ((button & ~(4 | 8 | 16)) == 0 && col >= 1 && row >= 1) press(col, row, now_ms);
        pending_.erase(0, 6);
        return true;
      }
    } else {
      for (std::size_t i = 2; i < pending_.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(pending_[i]);
        if (is_csi_final(c)) {
          // The view points into pending_, so the erase must wait until decode_csi is done.
          decode_csi(std::string_view(pending_).substr(2, i - 2), static_cast<char>(c), now_ms);
          pending_.erase(0, i + 1);
          return true;
        }
        if (c < 0x20 || c > 0x7E) {  // not a sequence after all
          // The offending byte stays and is decoded afresh: ESC [ 1 followed by ESC [ A still
          // gives Up.
          pending_.erase(0, i);
          return true;
        }
        if (i >= kMaxSequence) {  // garbage: swallowed up to its final byte
          pending_.erase(0, i);
          discarding_ = true;
          return true;
        }
      }
      if (!final) return false;
      pending_.clear();  // cut off: nothing of it is a key
      return true;
    }
    // Cut off after ESC [: the Esc key, then the rest as typed.
    emit(InputEvent::of(Key::Esc));
    // Only the ESC is removed, so a leftover "[M" comes out as two characters.
    pending_.erase(0, 1);
    return true;
  }
  if (second == 'O') {
    if (pending_.size() < 3) {
      if (!final) return false;
      // ESC O begins an SS3 key but is also Alt-O; only the lack of a third byte tells them apart.
      emit(InputEvent::alt('O'));
      pending_.erase(0, 2);
      return true;
    }
    char c = pending_[2];
    Key k = c == 'M' ? Key::Enter : letter_key(c);
    if (k != Key::None) emit(InputEvent::of(k));
    pending_.erase(0, 3);
    return true;
  }
  if (platform::ascii::is_digit(static_cast<char>(second)) || platform::ascii::is_letter(static_cast<char>(second))) {
    emit(InputEvent::alt(static_cast<char>(second)));
    pending_.erase(0, 2);
    return true;
  }
  // ESC before anything else is the Esc key on its own.
  emit(InputEvent::of(Key::Esc));
  // The second byte stays, so of two ESCs in a row the latter may still open a sequence.
  pending_.erase(0, 1);
  return true;
}

bool KeyDecoder::decode_one(bool final, std::int64_t now_ms) {
  const unsigned char b = static_cast<unsigned char>(pending_[0]);
  if (discarding_) {
    if (b >= 0x20 && b <= 0x7E) pending_.erase(0, 1);
    // Parameter bytes keep the discarding going, even across feeds. A final byte is dropped and
    // ends it; a control or high byte ends it too but stays, to be decoded normally.
    discarding_ = b >= 0x20 && b <= 0x3F;
    return true;
  }
  if (b == kEsc) return decode_escape(final, now_ms);
  if (b >= 0x80) {
    std::size_t len = utf8_length(b);
    if (len == 0) {
      pending_.erase(0, 1);
      return true;
    }
    for (std::size_t i = 1; i < len && i < pending_.size(); ++i) {
      if ((static_cast<unsigned char>(pending_[i]) & 0xC0) != 0x80) {  // broken sequence
        // Drops the lead and its good continuation bytes, but keeps the byte that broke the
        // sequence, which may be a key itself.
        pending_.erase(0, i);
        return true;
      }
    }
    if (pending_.size() < len) {
      if (!final) return false;
      pending_.clear();
      return true;
    }
    // The mask keeps the lead's payload bits: for C3 A9 it is 0x1F, leaving 3, and 3 * 64 + 0x29
    // is U+00E9.
    char32_t c = b & (0x7F >> len);
    for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(pending_[i]) & 0x3F);
    pending_.erase(0, len);
    // A character that code page 437 lacks is dropped without an event.
    if (auto code = unicode_to_cp437(c)) emit(InputEvent::character(*code));
    return true;
  }
  pending_.erase(0, 1);
  switch (b) {
    case '\r': case '\n': emit(InputEvent::of(Key::Enter)); break;
    case '\t': emit(InputEvent::of(Key::Tab)); break;
    case 0x7F: case 0x08: emit(InputEvent::of(Key::Backspace)); break;
    default:
      if (b >= 0x20) emit(InputEvent::character(b));
      break;  // other control codes mean nothing here
  }
  return true;
}

}  // namespace ondrix::screen
