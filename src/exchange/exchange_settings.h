#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "config/config_values.h"

namespace ondrix::exchange {

// What the runs need beyond the forum record.
struct ExchangeSettings {
  config::ConfigValues config;   // SysopName and Zone
  int lock_wait_ms = 5000;       // how long a run waits for a forum another run holds
  // Flush to the disk before an erase or a flag write relies on it. Off only
  // to measure what the flushing costs.
  bool sync_to_disk = true;
  // How long a .MSG file nobody can vouch for must have stood unchanged
  // before it is taken (no lease to be had on it).
  int settle_ms = 1000;
  // Messages flushed together: one flush covers the erases (import) or flag
  // writes (export) of that many.
  std::size_t batch_files = 1024;
  // Asked before each message and while waiting for a base: true ends the
  // run there, the message before finished whole. Empty: never.
  std::function<bool()> stop_requested;

  bool stopping() const { return stop_requested && stop_requested(); }
};

}  // namespace ondrix::exchange
