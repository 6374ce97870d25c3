/*
 * Checks the board and then its forums, and reports each result as a block of text or a line of
 * JSON. run_check() goes through start-up, the settings file and the run settings in that order,
 * because each step takes what the one before produced. Each finished check goes to check_text()
 * or check_json() and is flushed before the next begins. Names, paths and messages in the reports
 * pass through terminal_safe() for text and json_string() for JSON. Soundness is gathered along
 * the way and decides the exit code unless a signal or an output failure comes first.
 */
#include "app/check_command.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "app/settings_loading.h"
#include "app/program.h"
#include "app/startup.h"
#include "app/stop_signals.h"
#include "app/terminal_safe.h"
#include "config/forum_lists.h"
#include "screen/cp437.h"
#include "screen/memory_backend.h"

namespace ondrix::app {
namespace {

using exchange::kLargestBlockNumber;

// A base's numbers are MBF singles: whole as a rule, shown as they are when not.
std::string number(double v) {
  // The size bound keeps the cast within the range of long long. 12.0 prints as "12", while 0.5
  // differs from its truncated value and falls through to the format below.
  if (v == std::trunc(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char text[32];
  // Nine significant digits are enough to tell any two single-precision values apart.
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
}

// The whole must not be zero; callers here pass the block limit. One part of 8 gives "12.5%".
std::string percent(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// Fixed notation never switches to an exponent, and nine decimals keep a small share of a large
// limit visible: 1 of 8 gives "0.125000000".
std::string fill_fraction(std::uint64_t part, std::uint64_t whole) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9f", static_cast<double>(part) / static_cast<double>(whole));
  return text;
}

// The result goes into JSON without quotes, so a missing value becomes the JSON null and not a
// string.
template <typename T>
std::string optional_number(const std::optional<T>& v) {
  return v ? std::to_string(*v) : "null";
}

// Escapes the items itself, so callers pass them raw; an empty list gives "[]".
std::string json_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += json_string(items[i]);
  }
  return out + "]";
}

// Appends to the report in place, and adds nothing for an empty list. The label is printed as
// given, only the items are escaped.
void lines_of(std::string& out, const char* label, const std::vector<std::string>& items) {
  for (const std::string& item : items) out += std::string("  ") + label + ": " + terminal_safe(item) + "\n";
}

}  // namespace

// Each byte is turned on its own, so the input must not be UTF-8 already: a two-byte letter would
// come out as two glyphs. The surrounding quotes are part of the result.
std::string json_string(std::string_view bytes) {
  std::string out = "\"";
  for (const char ch : bytes) {
    // Where char is signed, a byte such as 0x90 would be negative without this cast and be taken
    // for a control byte below.
    const auto b = static_cast<unsigned char>(ch);
    if (b == '"' || b == '\\') {
      out += '\\';
      out += ch;
    } else if (b < 0x20 || b == 0x7F) {
      // A backslash, the u, four hex digits and the closing zero take seven bytes; b is at most
      // 0x7F here.
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", b);
      out += esc;
    } else if (b >= 0x80) {
      out += screen::cp437_to_utf8(b);
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// The heading and the state line are written for every forum, the base and fido parts only when
// there is something to show. Problems come before notes at the end.
std::string check_text(const check::ForumCheck& c) {
  std::string out = "CHECK " + terminal_safe(c.area) + ": " +
                    (c.sound() ? "sound" : std::to_string(c.problems.size()) + (c.problems.size() == 1 ? " problem" : " problems")) + "\n";
  // A survey whose message file is absent prints no base lines here, whereas the JSON form still
  // writes it with "present" false.
  if (c.base && c.base->message_present) {
    const exchange::BaseSurvey& s = *c.base;
    out += "  base " + terminal_safe(c.message_path) + ": " + std::to_string(s.size) + " bytes; high " +
           number(s.base.high()) + ", low " + number(s.base.low()) + ", count " + number(s.base.count()) + "; " +
           std::to_string(s.counted_headers) + " counted messages, " + std::to_string(s.numbered_headers) +
           " of them numbered low to high\n";
    out += "  chain: " + std::to_string(s.headers) + " whole messages to offset " + std::to_string(s.chain_end) +
           (s.torn ? ", then a torn one" : "") + "; " + std::to_string(s.tail_bytes()) +
           " bytes behind the last counted one (" + std::to_string(s.orphans) + " never counted)\n";
    out += "  index " + terminal_safe(c.index_path) + ": " +
           (s.index_present ? std::to_string(s.records_present) + " of " + std::to_string(s.records) +
                                  " records, " + std::to_string(s.records_right) + " leading to their headers; " +
                                  std::to_string(s.bytes_behind) + " bytes behind the count"
                            : std::string("not there")) +
           "\n";
    // next_block() is one past the last block used, so it must be at least 1: a value of 1 means 0
    // used and 0.0%.
    out += "  export: " + std::to_string(s.flagged) + " flagged; blocks: " + std::to_string(s.next_block() - 1) +
           " of " + std::to_string(kLargestBlockNumber) + " used (" + percent(s.next_block() - 1, kLargestBlockNumber) +
           ")\n";
  }
  if (c.listed) {
    out += "  fido " + terminal_safe(c.fido_path) + ": " + std::to_string(c.waiting) + " waiting";
    // Only the first number is tested before both are read, so the two must be set together.
    if (c.first_number) out += " (" + std::to_string(*c.first_number) + " to " + std::to_string(*c.last_number) + ")";
    out += ": " + std::to_string(c.to_import) + " to import, " + std::to_string(c.left) + " left (" +
           std::to_string(c.private_mail) + " private), " + std::to_string(c.dupes) + " dupes, " +
           std::to_string(c.own_outgoing) + " ours outgoing, " + std::to_string(c.refused) + " refused; " +
           std::to_string(c.special) + " special\n";
    out += "  numbering: 1.msg highwater " + (c.highwater ? std::to_string(*c.highwater) : std::string("none")) +
           "; next export " + (c.next_export ? std::to_string(*c.next_export) + ".msg" : std::string("none")) + "\n";
  }
  out += std::string("  state: ") + (c.import_record ? "an IN record" : "no IN record") + ", " +
         (c.export_record ? "an OUT record" : "no OUT record");
  // Continues the state line; the line end is added after it whether or not there is a history.
  if (c.history_identities)
    out += "; dupe history " + std::to_string(*c.history_identities) + " of " + std::to_string(c.history_bound) +
           " identities (" + std::to_string(c.history_records) + " records" +
           (c.history_path.empty() ? std::string(", not there yet") : " in " + terminal_safe(c.history_path)) + ")";
  out += "\n";
  lines_of(out, "problem", c.problems);
  lines_of(out, "note", c.notes);
  return out;
}

// The forum count and the settings path come from the caller. An empty path means no settings file
// and reads "none", where the JSON form has null.
std::string check_text(const check::BoardCheck& b, const std::string& settings_file, std::size_t forums) {
  std::string out = "CHECK board: " +
                    (b.problems.empty() ? std::string("sound")
                                        : std::to_string(b.problems.size()) + (b.problems.size() == 1 ? " problem" : " problems")) +
                    "; " + std::to_string(forums) + " forums\n";
  out += "  settings: " + (settings_file.empty() ? std::string("none") : terminal_safe(settings_file)) + "\n";
  out += "  serials: " + terminal_safe(b.serial_path) + " " + (b.mark ? std::to_string(*b.mark) : std::string("no mark")) +
         ", copy " + (b.copy_mark ? std::to_string(*b.copy_mark) : std::string("no mark")) + "; the next run starts at " +
         std::to_string(b.serial_start) + ", " + std::to_string(b.serial_lead) + " s ahead of the clock\n";
  lines_of(out, "problem", b.problems);
  lines_of(out, "note", b.notes);
  return out;
}

// The object is put together by hand: each part brings its own leading comma, and a missing part
// is written as null, so the top-level keys are the same for every forum.
std::string check_json(const check::ForumCheck& c) {
  std::string out = "{\"forum\":" + json_string(c.area) + ",\"sound\":" + (c.sound() ? "true" : "false") +
                    ",\"problems\":" + json_list(c.problems) + ",\"notes\":" + json_list(c.notes);
  if (c.base) {
    const exchange::BaseSurvey& s = *c.base;
    // The numbers are written even when "present" is false. "block_fill" is the used share as a
    // fraction, not the percentage of the text form.
    out += ",\"base\":{\"path\":" + json_string(c.message_path) + ",\"present\":" + (s.message_present ? "true" : "false") +
           ",\"size\":" + std::to_string(s.size) + ",\"high\":" + number(s.base.high()) + ",\"low\":" + number(s.base.low()) +
           ",\"count\":" + number(s.base.count()) + ",\"headers\":" + std::to_string(s.headers) +
           ",\"counted_headers\":" + std::to_string(s.counted_headers) + ",\"numbered_headers\":" +
           std::to_string(s.numbered_headers) + ",\"orphans\":" + std::to_string(s.orphans) +
           ",\"torn\":" + (s.torn ? "true" : "false") + ",\"tail_bytes\":" + std::to_string(s.tail_bytes()) +
           ",\"index_path\":" + json_string(c.index_path) + ",\"index_present\":" + (s.index_present ? "true" : "false") +
           ",\"records\":" + std::to_string(s.records) + ",\"records_present\":" + std::to_string(s.records_present) +
           ",\"records_right\":" + std::to_string(s.records_right) + ",\"index_bytes_behind\":" +
           std::to_string(s.bytes_behind) + ",\"records_rebuilt\":" + std::to_string(s.records_rebuilt) +
           ",\"export_waiting\":" + std::to_string(s.flagged) + ",\"blocks_used\":" + std::to_string(s.next_block() - 1) +
           ",\"block_limit\":" + std::to_string(kLargestBlockNumber) + ",\"block_fill\":" +
           fill_fraction(s.next_block() - 1, kLargestBlockNumber) + "}";
  } else {
    out += ",\"base\":null";
  }
  if (c.listed) {
    out += ",\"fido\":{\"path\":" + json_string(c.fido_path) + ",\"waiting\":" + std::to_string(c.waiting) +
           ",\"to_import\":" + std::to_string(c.to_import) + ",\"left\":" + std::to_string(c.left) +
           ",\"private\":" + std::to_string(c.private_mail) + ",\"own_outgoing\":" + std::to_string(c.own_outgoing) +
           ",\"dupes\":" + std::to_string(c.dupes) + ",\"refused\":" + std::to_string(c.refused) +
           ",\"special\":" + std::to_string(c.special) + ",\"first\":" + optional_number(c.first_number) +
           ",\"last\":" + optional_number(c.last_number) + ",\"highwater\":" + optional_number(c.highwater) +
           ",\"next_export\":" + optional_number(c.next_export) + "}";
  } else {
    out += ",\"fido\":null";
  }
  out += std::string(",\"state\":{\"import_record\":") + (c.import_record ? "true" : "false") +
         ",\"export_record\":" + (c.export_record ? "true" : "false") + ",\"dupe_history\":";
  // An empty path becomes null inside the object, while a history that was not counted makes the
  // whole member null.
  if (c.history_identities)
    out += "{\"path\":" + (c.history_path.empty() ? std::string("null") : json_string(c.history_path)) + ",\"identities\":" + std::to_string(*c.history_identities) +
           ",\"records\":" + std::to_string(c.history_records) + ",\"bound\":" + std::to_string(c.history_bound) + "}";
  else
    out += "null";
  // The first brace closes "state", the second the forum's object.
  return out + "}}";
}

// A null "forum" tells the board's line from a forum's, which has the area name there. The three
// closing braces end "serials", "board" and the object itself.
std::string check_json(const check::BoardCheck& b, const std::string& settings_file, std::size_t forums) {
  return "{\"forum\":null,\"sound\":" + std::string(b.problems.empty() ? "true" : "false") +
         ",\"problems\":" + json_list(b.problems) + ",\"notes\":" + json_list(b.notes) +
         ",\"board\":{\"forums\":" + std::to_string(forums) + ",\"settings\":" +
         (settings_file.empty() ? std::string("null") : json_string(settings_file)) +
         ",\"serials\":{\"path\":" + json_string(b.serial_path) + ",\"mark\":" + optional_number(b.mark) +
         ",\"copy_mark\":" + optional_number(b.copy_mark) + ",\"start\":" + std::to_string(b.serial_start) +
         ",\"lead\":" + std::to_string(b.serial_lead) + "}}}";
}

int run_check(const std::vector<std::string>& args, std::string_view path_list, std::ostream& out,
              std::ostream& err) {
  bool json = false;
  // The first argument is skipped. Repeating --json does no harm; any other word ends the command
  // before start-up is tried.
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
      continue;
    }
    err << "ondrix: CHECK takes --json and nothing else, not \"" << terminal_safe(args[i]) << "\"\n";
    return kExitUnexpected;
  }
  // Start-up as for a run, on a page nobody sees; it reads and writes nothing else.
  screen::MemoryBackend nothing_shown;
  screen::Screen screen(nothing_shown);
  config::ForumLists lists;
  config::ForumRecord current;
  StartupResult startup = run_startup(screen, "CHECK", path_list, lists, current);
  if (!startup) {
    const StartupError& e = startup.error();
    err << "ondrix: " << terminal_safe(e.message) << '\n';
    // The detail is printed only when it adds something, so the same sentence never appears twice.
    if (!e.detail.empty() && e.detail != e.message) err << "ondrix: " << terminal_safe(e.detail) << '\n';
    if (!e.hint.empty()) err << "ondrix: " << e.hint << '\n';
    return e.exit_code;
  }
  // Filled while the settings are loaded and handed to check_board() below.
  std::vector<std::string> stray_sections;
  const Result<config::SettingsFile> network = load_settings_file(path_list, startup->config, lists, &stray_sections);
  if (!network) {
    err << "ondrix: " << terminal_safe(network.error()) << '\n';
    return kExitSettings;
  }
  apply_drives(*network);
  exchange::RunSettings settings;
  settings.config = startup->config;
  fill_run_settings(*network, startup->forum_file, settings, false);
  // Passed as a function, so that a check can ask during its own work; the loop below asks again
  // between forums.
  settings.stop_requested = &StopSignals::requested;

  bool sound = true;
  const check::BoardCheck board = check::check_board(settings, stray_sections, std::time(nullptr));
  sound = sound && board.problems.empty();
  // The JSON form has no line end of its own, the text form does.
  out << (json ? check_json(board, network->path, lists.count()) + "\n"
               : check_text(board, network->path, lists.count()));
  out.flush();
  // Forums are numbered from 1, so the count itself is the last valid number.
  for (std::size_t i = 1; i <= lists.count(); ++i) {
    // Leaves the loop instead of returning, so that the exit code is still chosen in one place
    // below.
    if (StopSignals::requested()) break;
    const check::ForumCheck c = check::check_forum(lists.record(i), settings);
    // Once false this stays false: a sound forum after a bad one cannot clear it.
    sound = sound && c.sound();
    out << (json ? check_json(c) + "\n" : check_text(c));
    out.flush();
  }
  // A signal outranks everything found so far, since the report may be incomplete: signal 15 gives
  // 143, as shells count it.
  if (const int sig = StopSignals::received(); sig != 0) return 128 + sig;
  // A stream keeps its failed state, so this one test covers every write and flush above, such as
  // one to a full disk.
  if (!out) return kExitUnexpected;
  return sound ? 0 : kExitForumFailed;
}

}  // namespace ondrix::app
