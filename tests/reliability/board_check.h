#pragma once
// What a run left in one forum, counted the way the exactly-once promise is
// stated: messages lost or doubled, bytes or files left behind (orphans),
// message numbers given twice, index records that do not lead to their number.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "hostbase/host_format.h"
#include "hostbase/mbf.h"
#include "testing/exchange_run.h"
#include "testing/fixed_bytes.h"

namespace ondrix::reliability {

using exchange::test::Bytes;

struct Count {
  int lost = 0;
  int doubled = 0;
  int orphans = 0;
  int reused = 0;
  int index_faults = 0;
  std::string first;  // the first fault, for the failure message
  void fault(int& what, const std::string& why) {
    ++what;
    if (first.empty()) first = why;
  }
  bool clean() const { return lost + doubled + orphans + reused + index_faults == 0; }
};

// The host base against the subjects that must each be in it once.
inline std::string trimmed(std::span<const std::uint8_t> field) {
  std::string s(field.begin(), field.end());
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The host base against how many host messages each subject must have (a
// long message is stored in parts, each under its subject).
inline void check_base_counts(const Bytes& host, const Bytes& index, const std::map<std::string, int>& subjects,
                              Count& c) {
  bool whole = false;
  const auto chain = exchange::test::walk_chain(host, &whole);
  if (!whole) c.fault(c.orphans, "the host file ends in a torn message");
  const auto top = exchange::BaseHeader::from_bytes(host);
  std::map<double, int> numbers;
  std::map<std::string, int> seen;
  for (const auto& m : chain) {
    const double n = m.header.number();
    if (n > top.high() || n < top.low()) c.fault(c.orphans, "message " + std::to_string(n) + " is not counted");
    if (++numbers[n] == 2) c.fault(c.reused, "number " + std::to_string(n) + " given twice");
    ++seen[trimmed(m.header.subject())];
  }
  if (top.low() >= 1) {
    const auto records = static_cast<std::size_t>(top.high() - top.low() + 1);
    if (index.size() != records * 4) c.fault(c.index_faults, "the index holds " + std::to_string(index.size() / 4) + " records for " + std::to_string(records) + " numbers");
    for (std::size_t r = 0; r < index.size() / 4 && r < records; ++r) {
      const double block = exchange::mbf_to_double(std::span<const std::uint8_t, 4>(index.data() + r * 4, 4));
      const auto at = static_cast<std::size_t>(block - 1) * 128;
      if (block < 2 || at + 128 > host.size() ||
          testing::from_bytes<exchange::HostHeader>(host, at).number() != top.low() + static_cast<double>(r))
        c.fault(c.index_faults, "index record " + std::to_string(r) + " does not lead to its number");
    }
  }
  for (const auto& [s, times] : subjects) {
    const auto it = seen.find(s);
    const int found = it == seen.end() ? 0 : it->second;
    if (found < times) c.fault(c.lost, s + " is in the base " + std::to_string(found) + " of " + std::to_string(times) + " times");
    else if (found > times) c.fault(c.doubled, s + " is in the base " + std::to_string(found) + " times, not " + std::to_string(times));
  }
}

inline void check_base(const Bytes& host, const Bytes& index, const std::set<std::string>& subjects, Count& c) {
  std::map<std::string, int> once;
  for (const std::string& s : subjects) once[s] = 1;
  check_base_counts(host, index, once, c);
}

}  // namespace ondrix::reliability
