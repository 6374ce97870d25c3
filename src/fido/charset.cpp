#include "fido/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ascii.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint8_t kHostLineEndByte = 0xE3;
constexpr const char* kTarget = "CP437//TRANSLIT";

std::string upper(std::string_view s) { return platform::ascii::upper_case(s); }

}  // namespace

std::string iconv_name(std::string_view fidonet_name) {
  const std::string name = upper(fidonet_name);
  if (name.empty() || name == "CP437" || name == "IBMPC" || name == "IBM437" || name == "ASCII" ||
      name == "US-ASCII")
    return {};
  // FidoNet writes LATIN-1; iconv knows LATIN1.
  if (name.rfind("LATIN-", 0) == 0) return "LATIN" + name.substr(6);
  if (name == "MAC") return "MACINTOSH";
  return name;
}

std::unique_ptr<ToCp437> ToCp437::open(const std::string& iconv_charset) {
  iconv_t cd = ::iconv_open(kTarget, iconv_charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return std::unique_ptr<ToCp437>(new ToCp437(cd));
}

ToCp437::~ToCp437() { ::iconv_close(static_cast<iconv_t>(cd_)); }

void ToCp437::convert(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, bool last) {
  std::vector<std::uint8_t> src;
  src.reserve(carry_.size() + in.size());
  src.insert(src.end(), carry_.begin(), carry_.end());
  src.insert(src.end(), in.begin(), in.end());
  carry_.clear();
  const std::size_t first_new = out.size();
  char* ip = reinterpret_cast<char*>(src.data());
  std::size_t il = src.size();
  std::vector<std::uint8_t> buf(4 * il + 16);  // transliteration may be longer ("EUR")
  while (il > 0) {
    char* op = reinterpret_cast<char*>(buf.data());
    std::size_t ol = buf.size();
    const std::size_t r = ::iconv(static_cast<iconv_t>(cd_), &ip, &il, &op, &ol);
    out.insert(out.end(), buf.data(), reinterpret_cast<std::uint8_t*>(op));
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && !last) {
      // A character cut by the end of this piece.
      carry_.assign(reinterpret_cast<std::uint8_t*>(ip), reinterpret_cast<std::uint8_t*>(ip) + il);
      il = 0;
      break;
    }
    // A byte that is no character of its charset.
    out.push_back('?');
    ++ip;
    --il;
  }
  if (last) {
    char* op = reinterpret_cast<char*>(buf.data());
    std::size_t ol = buf.size();
    ::iconv(static_cast<iconv_t>(cd_), nullptr, nullptr, &op, &ol);
    out.insert(out.end(), buf.data(), reinterpret_cast<std::uint8_t*>(op));
  }
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(first_new), out.end(), kHostLineEndByte,
               static_cast<std::uint8_t>('?'));
}

}  // namespace ondrix::exchange
