#pragma once
#include <string>

#include "screen/screen.h"

namespace ondrix::editor {

// The page of command switches shown when no known command word was given.
void show_switch_help(screen::Screen& screen);

// The same page as plain text lines, for runs without a terminal.
std::string switch_help_text();

}  // namespace ondrix::editor
