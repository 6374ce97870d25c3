// The terminal key decoder on any bytes, fed whole or byte by byte.
//
// Input: the bytes as the terminal sends them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "screen/input_event.h"
#include "screen/terminal_keys.h"

namespace {

using namespace ondrix::screen;

constexpr std::int64_t kNow = 1000;

void check_event(const InputEvent& e) {
  FUZZ_CHECK(e.key > Key::None && e.key <= Key::MouseDoubleClick);  // the decoder never makes Resize
  const bool letter_or_digit = (e.ch >= 'A' && e.ch <= 'Z') || (e.ch >= '0' && e.ch <= '9');
  switch (e.key) {
    case Key::Char:
      FUZZ_CHECK(e.ch != 0 && e.col == 0 && e.row == 0);
      break;
    case Key::Alt:
      FUZZ_CHECK(letter_or_digit && e.col == 0 && e.row == 0);
      break;
    case Key::MouseClick:
    case Key::MouseDoubleClick:
      FUZZ_CHECK(e.ch == 0 && e.col >= 1 && e.row >= 1 && e.col < 1000000 && e.row < 1000000);
      break;
    default:
      FUZZ_CHECK(e.ch == 0 && e.col == 0 && e.row == 0);
      break;
  }
}

std::vector<InputEvent> drain(KeyDecoder& d) {
  std::vector<InputEvent> out;
  while (auto e = d.next()) out.push_back(*e);
  FUZZ_CHECK(!d.next().has_value());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  KeyDecoder whole;
  whole.feed(bytes, kNow);
  whole.flush(kNow);
  FUZZ_CHECK(!whole.waiting());
  const std::vector<InputEvent> a = drain(whole);

  // However the bytes are cut into reads, the keys are the same.
  KeyDecoder single;
  std::vector<InputEvent> b;
  for (std::size_t i = 0; i < size; ++i) {
    single.feed(bytes.substr(i, 1), kNow);
    for (const InputEvent& e : drain(single)) b.push_back(e);
  }
  single.flush(kNow);
  FUZZ_CHECK(!single.waiting());
  for (const InputEvent& e : drain(single)) b.push_back(e);

  // Every event takes at least one byte.
  FUZZ_CHECK(a.size() <= size);
  FUZZ_CHECK(a == b);
  for (const InputEvent& e : a) check_event(e);

  // A flush with nothing held gives nothing.
  whole.flush(kNow + 1);
  FUZZ_CHECK(!whole.next().has_value());
  return 0;
}
