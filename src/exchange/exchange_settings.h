#pragma once
#include <functional>
#include <string>

#include "config/config_values.h"

namespace ondrix::exchange {

// What the runs need beyond the forum record.
struct ExchangeSettings {
  config::ConfigValues config;   // SysopName and Zone
  int lock_wait_ms = 5000;       // how long a run waits for a forum another run holds
  // Asked before each message and while waiting for a base: true ends the
  // run there, the message before finished whole. Empty: never.
  std::function<bool()> stop_requested;

  bool stopping() const { return stop_requested && stop_requested(); }
};

}  // namespace ondrix::exchange
