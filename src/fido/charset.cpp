#include "fido/charset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/ascii.h"

namespace ondrix::exchange {
namespace {

constexpr std::uint8_t kHostLineEndByte = 0xE3;
// Every text goes through Unicode: a letter CP437 lacks is then known by its
// code point, whatever charset it came in.
constexpr const char* kWide = "UTF-32LE";
constexpr const char* kTarget = "CP437";
constexpr const char* kTargetTranslit = "CP437//TRANSLIT";
// The name iconv_name() gives a text that is CP437 already.
constexpr std::string_view kCp437 = "CP437";

std::string upper(std::string_view s) { return platform::ascii::upper_case(s); }

// The base letter of each Latin letter CP437 lacks, by code point from the
// block's first. iconv's transliteration of these depends on the locale (in
// the C locale it has none), so the import keeps its own. A blank: CP437 has
// the letter, or it has no single base letter; iconv decides.
struct LatinBlock {
  char32_t first;
  std::string_view base;
};
constexpr LatinBlock kLatin[] = {
    {0x00C0,
     "AAAA    E EEIIIID OOOO  OUUU Y  "  // U+00C0 ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖ×ØÙÚÛÜÝÞß
     "   a            d    o  o    y  "  // U+00E0 àáâãäåæçèéêëìíîïðñòóôõö÷øùúûüýþÿ
     "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGg"  // U+0100 ĀāĂăĄąĆćĈĉĊċČčĎďĐđĒēĔĕĖėĘęĚěĜĝĞğ
     "GgGgHhHhIiIiIiIiIi  JjKkkLlLlLl "  // U+0120 ĠġĢģĤĥĦħĨĩĪīĬĭĮįİıĲĳĴĵĶķĸĹĺĻļĽľĿ
     " LlNnNnNn NnOoOoOo  RrRrRrSsSsSs"  // U+0140 ŀŁłŃńŅņŇňŉŊŋŌōŎŏŐőŒœŔŕŖŗŘřŚśŜŝŞş
     "SsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs"  // U+0160 ŠšŢţŤťŦŧŨũŪūŬŭŮůŰűŲųŴŵŶŷŸŹźŻżŽžſ
     "bBBb   CcDDDd    F G   IKkl  NnO"  // U+0180 ƀƁƂƃƄƅƆƇƈƉƊƋƌƍƎƏƐƑƒƓƔƕƖƗƘƙƚƛƜƝƞƟ
     "Oo  Pp     tTtTUu VYyZz         "  // U+01A0 ƠơƢƣƤƥƦƧƨƩƪƫƬƭƮƯưƱƲƳƴƵƶƷƸƹƺƻƼƽƾƿ
     "             AaIiOoUuUuUuUuUu Aa"  // U+01C0 ǀǁǂǃǄǅǆǇǈǉǊǋǌǍǎǏǐǑǒǓǔǕǖǗǘǙǚǛǜǝǞǟ
     "Aa  GgGgKkOoOo  j   Gg  NnAa    "  // U+01E0 ǠǡǢǣǤǥǦǧǨǩǪǫǬǭǮǯǰǱǲǳǴǵǶǷǸǹǺǻǼǽǾǿ
     "AaAaEeEeIiIiOoOoRrRrUuUuSsTt  Hh"  // U+0200 ȀȁȂȃȄȅȆȇȈȉȊȋȌȍȎȏȐȑȒȓȔȕȖȗȘșȚțȜȝȞȟ
     " d  ZzAaEeOoOoOoOoYylntj  ACcLTs"  // U+0220 ȠȡȢȣȤȥȦȧȨȩȪȫȬȭȮȯȰȱȲȳȴȵȶȷȸȹȺȻȼȽȾȿ
     "z  BU EeJjQqRrYy"  // U+0240 ɀɁɂɃɄɅɆɇɈɉɊɋɌɍɎɏ
    },
    {0x1E00,
     "AaBbBbBbCcDdDdDdDdDdEeEeEeEeEeFf"  // U+1E00 ḀḁḂḃḄḅḆḇḈḉḊḋḌḍḎḏḐḑḒḓḔḕḖḗḘḙḚḛḜḝḞḟ
     "GgHhHhHhHhHhIiIiKkKkKkLlLlLlLlMm"  // U+1E20 ḠḡḢḣḤḥḦḧḨḩḪḫḬḭḮḯḰḱḲḳḴḵḶḷḸḹḺḻḼḽḾḿ
     "MmMmNnNnNnNnOoOoOoOoPpPpRrRrRrRr"  // U+1E40 ṀṁṂṃṄṅṆṇṈṉṊṋṌṍṎṏṐṑṒṓṔṕṖṗṘṙṚṛṜṝṞṟ
     "SsSsSsSsSsTtTtTtTtUuUuUuUuUuVvVv"  // U+1E60 ṠṡṢṣṤṥṦṧṨṩṪṫṬṭṮṯṰṱṲṳṴṵṶṷṸṹṺṻṼṽṾṿ
     "WwWwWwWwWwXxXxYyZzZzZzhtwy s    "  // U+1E80 ẀẁẂẃẄẅẆẇẈẉẊẋẌẍẎẏẐẑẒẓẔẕẖẗẘẙẚẛẜẝẞẟ
     "AaAaAaAaAaAaAaAaAaAaAaAaEeEeEeEe"  // U+1EA0 ẠạẢảẤấẦầẨẩẪẫẬậẮắẰằẲẳẴẵẶặẸẹẺẻẼẽẾế
     "EeEeEeEeIiIiOoOoOoOoOoOoOoOoOoOo"  // U+1EC0 ỀềỂểỄễỆệỈỉỊịỌọỎỏỐốỒồỔổỖỗỘộỚớỜờỞở
     "OoOoUuUuUuUuUuUuUuYyYyYyYy      "  // U+1EE0 ỠỡỢợỤụỦủỨứỪừỬửỮữỰựỲỳỴỵỶỷỸỹỺỻỼỽỾỿ
    },
};

// Combining diacritical marks: the letter they stand on is what a CP437
// reader gets, so they go.
constexpr char32_t kFirstMark = 0x0300, kLastMark = 0x036F;

char base_letter(char32_t c) {
  for (const LatinBlock& block : kLatin)
    if (c >= block.first && c - block.first < block.base.size()) return block.base[c - block.first];
  return ' ';
}

void* open_iconv(const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  return cd == reinterpret_cast<iconv_t>(-1) ? nullptr : cd;
}

void close_iconv(void* cd) {
  if (cd != nullptr) ::iconv_close(static_cast<iconv_t>(cd));
}

bool is_cp437(const std::string& iconv_charset) {
  const std::string name = upper(iconv_charset);
  return name == kCp437 || name == "IBM437";
}

}  // namespace

std::string iconv_name(std::string_view fidonet_name) {
  const std::string name = upper(fidonet_name);
  if (name.empty() || name == "ASCII" || name == "US-ASCII") return {};
  // A sender that names CP437 says its 0x8D and 0xE3 are letters (i grave,
  // pi), not the soft line end and the host line end.
  if (name == "CP437" || name == "IBMPC" || name == "IBM437") return std::string(kCp437);
  // FidoNet writes LATIN-1; iconv knows LATIN1.
  if (name.rfind("LATIN-", 0) == 0) return "LATIN" + name.substr(6);
  if (name == "MAC") return "MACINTOSH";
  return name;
}

std::unique_ptr<ToCp437> ToCp437::open(const std::string& iconv_charset) {
  if (is_cp437(iconv_charset)) return std::unique_ptr<ToCp437>(new ToCp437(nullptr, nullptr, nullptr));
  void* from = open_iconv(kWide, iconv_charset.c_str());
  void* to = open_iconv(kTarget, kWide);
  void* translit = open_iconv(kTargetTranslit, kWide);
  if (from == nullptr || to == nullptr || translit == nullptr) {
    close_iconv(from);
    close_iconv(to);
    close_iconv(translit);
    return nullptr;
  }
  return std::unique_ptr<ToCp437>(new ToCp437(from, to, translit));
}

ToCp437::~ToCp437() {
  close_iconv(from_);
  close_iconv(to_);
  close_iconv(translit_);
}

void ToCp437::convert(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& out, bool last) {
  const std::size_t first_new = out.size();
  if (from_ == nullptr) {
    out.insert(out.end(), in.begin(), in.end());
  } else {
    to_wide(in, last);
    from_wide(out);
  }
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(first_new), out.end(), kHostLineEndByte,
               static_cast<std::uint8_t>('?'));
}

void ToCp437::to_wide(std::span<const std::uint8_t> in, bool last) {
  std::vector<std::uint8_t>& src = source_;
  src.assign(carry_.begin(), carry_.end());
  src.insert(src.end(), in.begin(), in.end());
  carry_.clear();
  wide_.clear();
  char* ip = reinterpret_cast<char*>(src.data());
  std::size_t il = src.size();
  std::uint8_t buf[4096];
  const auto put = [&](const char* op) {
    wide_.insert(wide_.end(), static_cast<const std::uint8_t*>(buf), reinterpret_cast<const std::uint8_t*>(op));
  };
  while (il > 0) {
    char* op = reinterpret_cast<char*>(buf);
    std::size_t ol = sizeof buf;
    const std::size_t r = ::iconv(static_cast<iconv_t>(from_), &ip, &il, &op, &ol);
    put(op);
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno == EINVAL && !last) {
      // A character cut by the end of this piece.
      carry_.assign(reinterpret_cast<std::uint8_t*>(ip), reinterpret_cast<std::uint8_t*>(ip) + il);
      break;
    }
    // A byte that is no character of its charset.
    const std::uint8_t question[4] = {'?', 0, 0, 0};
    wide_.insert(wide_.end(), question, question + 4);
    ++ip;
    --il;
  }
  if (last) {
    char* op = reinterpret_cast<char*>(buf);
    std::size_t ol = sizeof buf;
    ::iconv(static_cast<iconv_t>(from_), nullptr, nullptr, &op, &ol);
    put(op);
  }
}

void ToCp437::from_wide(std::vector<std::uint8_t>& out) {
  // iconv gives one CP437 byte for each four-byte character, so a quarter
  // of the piece is room enough for what it converts in one go.
  char* ip = reinterpret_cast<char*>(wide_.data());
  std::size_t il = wide_.size();
  narrow_.resize(il / 4 + 1);
  while (il >= 4) {
    char* op = reinterpret_cast<char*>(narrow_.data());
    std::size_t ol = narrow_.size();
    const std::size_t r = ::iconv(static_cast<iconv_t>(to_), &ip, &il, &op, &ol);
    out.insert(out.end(), narrow_.data(), reinterpret_cast<std::uint8_t*>(op));
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    if (errno != EILSEQ) break;
    // A character CP437 lacks: its base letter, else iconv's transliteration,
    // else "?".
    const auto* p = reinterpret_cast<const std::uint8_t*>(ip);
    const char32_t c = static_cast<char32_t>(p[0]) | static_cast<char32_t>(p[1]) << 8 |
                       static_cast<char32_t>(p[2]) << 16 | static_cast<char32_t>(p[3]) << 24;
    if (const char letter = base_letter(c); letter != ' ') {
      out.push_back(static_cast<std::uint8_t>(letter));
    } else if (c < kFirstMark || c > kLastMark) {
      transliterate(ip, out);
    }
    ip += 4;
    il -= 4;
  }
}

void ToCp437::transliterate(const char* wide_char, std::vector<std::uint8_t>& out) {
  char in[4];
  std::memcpy(in, wide_char, 4);
  char* ip = in;
  std::size_t il = 4;
  char buf[16];
  char* op = buf;
  std::size_t ol = sizeof buf;
  const std::size_t r = ::iconv(static_cast<iconv_t>(translit_), &ip, &il, &op, &ol);
  ::iconv(static_cast<iconv_t>(translit_), nullptr, nullptr, nullptr, nullptr);
  if (r == static_cast<std::size_t>(-1)) {
    out.push_back('?');
    return;
  }
  out.insert(out.end(), buf, op);
}

}  // namespace ondrix::exchange
