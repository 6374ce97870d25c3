#pragma once
#include <string>

#include "config/config_values.h"

namespace ondrix::exchange {

// What the runs need beyond the forum record.
struct ExchangeSettings {
  config::ConfigValues config;   // SysopName and Zone
  int lock_wait_ms = 5000;       // how long a run waits for a forum another run holds
};

}  // namespace ondrix::exchange
