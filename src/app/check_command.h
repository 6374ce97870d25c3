#pragma once
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "check/forum_check.h"

namespace ondrix::app {

// `ondrix CHECK [--json]`: start-up and the settings as for a run, then a
// report of the board and each forum, changing nothing. Returns the exit
// code: 0 when all is sound, 4 when a problem was found, start-up's and
// the settings' codes as for a run.
int run_check(const std::vector<std::string>& args, std::string_view path_list, std::ostream& out,
              std::ostream& err);

// One forum's block as plain text, safe for a terminal.
std::string check_text(const check::ForumCheck& c);
std::string check_text(const check::BoardCheck& b, const std::string& settings_file, std::size_t forums);
// One line of JSON each (no line end), strings in UTF-8 (bytes from 0x80 up
// read as code page 437).
std::string check_json(const check::ForumCheck& c);
std::string check_json(const check::BoardCheck& b, const std::string& settings_file, std::size_t forums);
std::string json_string(std::string_view bytes);

}  // namespace ondrix::app
