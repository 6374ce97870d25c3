// The per-message work of both runs apart from file I/O: the body conversion.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "exchange/message_text.h"

namespace {

std::vector<std::uint8_t> sample_body(std::size_t size) {
  std::string body = "\x01MSGID: 2:250/1 12345678\r";
  while (body.size() < size) body += "A line of an echomail message as it comes from the tosser.\r";
  body += "SEEN-BY: 250/1 10\r\x01PATH: 250/1\r";
  return {body.begin(), body.end()};
}

void ImportText(benchmark::State& state) {
  const std::vector<std::uint8_t> body = sample_body(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ondrix::exchange::convert_import_text(body));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(body.size()));
}
BENCHMARK(ImportText)->Arg(1024)->Arg(8192)->Arg(12800);

void ExportText(benchmark::State& state) {
  const auto host = ondrix::exchange::convert_import_text(sample_body(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(ondrix::exchange::export_text(host.bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(host.bytes.size()));
}
BENCHMARK(ExportText)->Arg(1024)->Arg(8192)->Arg(12800);

}  // namespace

BENCHMARK_MAIN();
