#include "screen/page_origin.h"

#include <algorithm>

#include "screen/cell_buffer.h"

namespace ondrix::screen {

PageOrigin page_origin(int terminal_columns, int terminal_rows) {
  return {std::max(0, (terminal_columns - kColumns) / 2), std::max(0, (terminal_rows - kRows) / 2)};
}

}  // namespace ondrix::screen
