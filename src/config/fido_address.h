#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ondrix::config {

// A FidoNet address zone:net/node[.point].
struct FidoAddress {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;

  // Nothing unless `text` is exactly zone:net/node or zone:net/node.point,
  // each a decimal number of 0 to 65535.
  static std::optional<FidoAddress> parse(std::string_view text);
  // "21:1/100.17"; a point of 0 is left out ("2:250/17").
  std::string to_string() const;
  bool operator==(const FidoAddress&) const = default;
};

}  // namespace ondrix::config
