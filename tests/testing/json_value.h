/*
 * Turns a text into a tree of Json values by recursive descent. JsonReader::parse() is the way in:
 * it makes a reader on the stack, and value() picks a branch by the next character, calling itself
 * for array elements and object members. The helpers share one cursor, at_, which moves only
 * forward, so each must leave it just behind what it consumed. A failed check throws from wherever
 * the cursor stands, so no partial tree reaches the caller.
 */
#pragma once
// A strict little JSON reader for the tests: the whole text must be one
// value, strings valid UTF-8 with their escapes decoded. Throws
// std::runtime_error naming the offset of the first fault.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ondrix::testing {

// One node of the tree, owning its children by value. `kind` tells which of the other fields
// counts; the rest keep their defaults.
struct Json {
  enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
  bool boolean = false;
  double number = 0;
  std::string string;
  std::vector<Json> array;
  std::map<std::string, Json> object;

  // Throws on a missing key instead of inserting an empty value, so a test that names a wrong key
  // stops there. The reference lives as long as this node.
  const Json& operator[](const std::string& key) const {
    const auto it = object.find(key);
    if (kind != Kind::Object || it == object.end()) throw std::runtime_error("no key " + key);
    return it->second;
  }
  bool is_null() const { return kind == Kind::Null; }
};

class JsonReader {
 public:
  static Json parse(std::string_view text) {
    JsonReader r(text);
    Json v = r.value();
    // Blanks may follow the value but nothing else: "1 2" fails at offset 2.
    r.blank();
    if (r.at_ != text.size()) r.fail("text behind the value");
    return v;
  }

 private:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Being [[noreturn]], a call ends its branch: the code behind a check may rely on what was
  // checked.
  [[noreturn]] void fail(const std::string& why) const {
    throw std::runtime_error("JSON: " + why + " at offset " + std::to_string(at_));
  }
  void blank() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  // The end of the text reads as '\0', which no grammar branch accepts, so truncated input ends in
  // fail() without a bounds check at each caller.
  char peek() const { return at_ < text_.size() ? text_[at_] : '\0'; }
  void expect(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) fail("expected " + std::string(word));
    at_ += word.size();
  }

  Json value() {
    blank();
    Json v;
    switch (peek()) {
      case '{': {
        v.kind = Json::Kind::Object;
        ++at_;
        blank();
        if (peek() == '}') {
          ++at_;
          return v;
        }
        for (;;) {
          blank();
          if (peek() != '"') fail("expected a key");
          std::string key = string();
          blank();
          expect(":");
          // The member's value is read before the insertion is tested, so for {"a":1,"a":2} the
          // reported offset lies behind the second value.
          if (!v.object.emplace(key, value()).second) fail("key twice: " + key);
          blank();
          // After a comma the loop demands another key, so {"a":1,} is refused.
          if (peek() == ',') {
            ++at_;
            continue;
          }
          expect("}");
          return v;
        }
      }
      case '[': {
        v.kind = Json::Kind::Array;
        ++at_;
        blank();
        if (peek() == ']') {
          ++at_;
          return v;
        }
        for (;;) {
          // A ']' after a comma reaches value() and fails as "expected a value", so [1,] is
          // refused too.
          v.array.push_back(value());
          blank();
          if (peek() == ',') {
            ++at_;
            continue;
          }
          expect("]");
          return v;
        }
      }
      case '"':
        v.kind = Json::Kind::String;
        v.string = string();
        return v;
      case 't':
        expect("true");
        v.kind = Json::Kind::Bool;
        v.boolean = true;
        return v;
      case 'f':
        expect("false");
        v.kind = Json::Kind::Bool;
        return v;
      case 'n':
        expect("null");
        return v;
      // Whatever starts no other kind lands here, the end of the text included; number() refuses
      // what is not a number.
      default:
        v.kind = Json::Kind::Number;
        v.number = number();
        return v;
    }
  }

  double number() {
    const std::size_t start = at_;
    if (peek() == '-') ++at_;
    // A leading zero stands alone: in "01" the number ends after the 0, and the caller then trips
    // over the 1.
    if (peek() == '0') {
      ++at_;
    } else {
      if (peek() < '1' || peek() > '9') fail("expected a value");
      while (peek() >= '0' && peek() <= '9') ++at_;
    }
    if (peek() == '.') {
      ++at_;
      if (peek() < '0' || peek() > '9') fail("expected a digit");
      while (peek() >= '0' && peek() <= '9') ++at_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (peek() < '0' || peek() > '9') fail("expected a digit");
      while (peek() >= '0' && peek() <= '9') ++at_;
    }
    return std::stod(std::string(text_.substr(start, at_ - start)));
  }

  // Appends c as one to four bytes, six bits in each trailing one: 0xE9 becomes C3 A9.
  static void put_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }

  // Reads exactly four hex digits and leaves the cursor behind them; the end of the text counts as
  // a bad digit.
  std::uint32_t hex4() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i, ++at_) {
      const char c = peek();
      v <<= 4;
      if (c >= '0' && c <= '9') v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else fail("bad \\u escape");
    }
    return v;
  }

  std::string string() {
    expect("\"");
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) fail("unended string");
      const auto b = static_cast<unsigned char>(text_[at_]);
      if (b == '"') {
        ++at_;
        return out;
      }
      if (b < 0x20) fail("raw control byte in a string");
      if (b == '\\') {
        ++at_;
        const char e = peek();
        ++at_;
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            std::uint32_t c = hex4();
            // A high surrogate must be followed at once by an escaped low one. D83D and DE00 give
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (c >= 0xD800 && c < 0xDC00) {
              expect("\\u");
              const std::uint32_t low = hex4();
              if (low < 0xDC00 || low >= 0xE000) fail("lone surrogate");
              c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            } else if (c >= 0xDC00 && c < 0xE000) {
              fail("lone surrogate");
            }
            put_utf8(out, c);
            break;
          }
          default: fail("bad escape");
        }
        continue;
      }
      // One UTF-8 sequence, checked whole.
      const int length = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
      // Length 0 means a byte that cannot lead a sequence, such as a stray 0x80. The size check
      // must come before the loop, which reads the following bytes unchecked.
      if (length == 0 || at_ + static_cast<std::size_t>(length) > text_.size()) fail("bad UTF-8");
      for (int i = 1; i < length; ++i)
        if ((static_cast<unsigned char>(text_[at_ + static_cast<std::size_t>(i)]) & 0xC0) != 0x80) fail("bad UTF-8");
      out.append(text_.substr(at_, static_cast<std::size_t>(length)));
      at_ += static_cast<std::size_t>(length);
    }
  }

  // Only a view: the text must outlive the reader, while the Json values hold their own copies.
  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace ondrix::testing
