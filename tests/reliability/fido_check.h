/*
 * Tallies the whole .msg files of a directory by subject, then compares that tally with the sent
 * set in both directions, adding what it finds to a Count the caller can carry across several
 * directories.
 */
#pragma once
// The .msg files an export left in a FidoNet directory.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "board_check.h"
#include "fido/fido_header.h"
#include "testing/fixed_bytes.h"

namespace ondrix::reliability {

// Each subject of `sent` in one whole .msg file; nothing else in `dir`.
inline void check_fido(const std::string& dir, const std::set<std::string>& sent, Count& c) {
  std::map<std::string, int> seen;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    const auto digits = name.find_first_not_of("0123456789");
    if (digits == 0 || name.substr(digits) != ".msg") {
      c.fault(c.orphans, name + " left in the FidoNet directory");
      continue;
    }
    const Bytes bytes = testing::read_bytes(e.path());
    // A file cut short lacks this last line. Skipping it leaves its subject out of the tally, so a
    // sent message with only a torn file counts as an orphan here and as lost below.
    if (bytes.size() < 190 || !exchange::test::text_of(bytes).ends_with("SEEN-BY: 250/17")) {
      c.fault(c.orphans, name + " is not whole");
      continue;
    }
    ++seen[testing::from_bytes<exchange::FidoHeader>(bytes).subject()];
  }
  for (const auto& [subject, times] : seen)
    if (!sent.count(subject)) c.fault(c.orphans, subject + " is in the FidoNet directory but was never sent");
  for (const std::string& s : sent) {
    const auto it = seen.find(s);
    // Three files of one subject add one to doubled, not two.
    if (it == seen.end()) c.fault(c.lost, s + " has no .msg file");
    else if (it->second > 1) c.fault(c.doubled, s + " went out " + std::to_string(it->second) + " times");
  }
}

}  // namespace ondrix::reliability
