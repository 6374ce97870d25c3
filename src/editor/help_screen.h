#pragma once
#include <string>

#include "screen/screen.h"

namespace ondrix::editor {

// The page of command switches shown when no known command word was given.
void show_help_screen(screen::Screen& screen);

// The same page as plain text lines, for runs without a terminal.
std::string help_screen_text();

}  // namespace ondrix::editor
