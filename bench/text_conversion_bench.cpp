// The per-message work of both runs apart from file I/O: the body conversion.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fido/charset.h"
#include "testing/text_oracles.h"
#include "convert/text_conversion.h"
#include "convert/text_scan.h"
#include "fido/message_identity.h"

namespace {

// Whole lines are added until the size is reached, and the trailer comes on top, so the body runs
// past what was asked: for 1024, the 25-byte MSGID line and 17 lines of 59 bytes make 1028, and
// the 31-byte trailer brings it to 1059.
std::vector<std::uint8_t> sample_body(std::size_t size) {
  std::string body = "\x01MSGID: 2:250/1 12345678\r";
  while (body.size() < size) body += "A line of an echomail message as it comes from the tosser.\r";
  body += "SEEN-BY: 250/1 10\r\x01PATH: 250/1\r";
  return {body.begin(), body.end()};
}

void ImportText(benchmark::State& state) {
  const std::vector<std::uint8_t> body = sample_body(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ondrix::exchange::convert_import_text(body));
  // Counts the body's real length, since the argument is only a lower bound for it.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(ImportText)->Arg(1024)->Arg(8192)->Arg(12800);

void ExportText(benchmark::State& state) {
  // Converted once outside the timed loop, so only the export is measured; the rate below is in
  // stored host bytes, not bytes of the original text.
  const auto host = ondrix::exchange::convert_import_text(sample_body(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(ondrix::exchange::export_text(host.bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(host.bytes.size()));
}
BENCHMARK(ExportText)->Arg(1024)->Arg(8192)->Arg(12800);

// What the import learns of a text before it converts it: charset, MSGID,
// own tear line and origin, dupe identity. One pass over the lines against
// the searches that each walk the text alone.
std::vector<std::uint8_t> message_body(std::size_t size) {
  std::vector<std::uint8_t> body = sample_body(size);
  // Goes behind the SEEN-BY and PATH lines sample_body already wrote, so the searches meet one
  // such pair before the tear line and another after the origin.
  const std::string tail = "--- Remote\r * Origin: Uplink (2:250/1)\rSEEN-BY: 250/1 10\r\x01PATH: 250/1\r";
  body.insert(body.end(), tail.begin(), tail.end());
  return body;
}

void ImportFactsOnePass(benchmark::State& state) {
  const std::vector<std::uint8_t> body = message_body(static_cast<std::size_t>(state.range(0)));
  const ondrix::exchange::FidoHeader header;
  for (auto _ : state)
    benchmark::DoNotOptimize(ondrix::exchange::gather_text_facts(header, body, "2:250/17", true));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(ImportFactsOnePass)->Arg(1024)->Arg(8192);

void ImportFactsEachSearch(benchmark::State& state) {
  using namespace ondrix::exchange;
  const std::vector<std::uint8_t> body = message_body(static_cast<std::size_t>(state.range(0)));
  const FidoHeader header;
  for (auto _ : state) {
    // No call is handed another's result: each one gets the whole body again.
    benchmark::DoNotOptimize(body_before_nul(body));
    benchmark::DoNotOptimize(classify_message(header, body, "2:250/17"));
    benchmark::DoNotOptimize(named_charset(body));
    benchmark::DoNotOptimize(message_identity(header, body));
  }
  // The body counts once per round although four calls take it, which keeps the rate comparable
  // with ImportFactsOnePass.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(ImportFactsEachSearch)->Arg(1024)->Arg(8192);

}  // namespace

BENCHMARK_MAIN();
