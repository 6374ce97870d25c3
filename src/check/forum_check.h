#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "config/forum_record.h"
#include "hostbase/base_survey.h"
#include "runs/run_settings.h"

namespace ondrix::check {

// What `ondrix CHECK` finds in one forum, read without changing a byte:
// its base, its FidoNet directory and the state a run keeps beside them.
// Problems are told in the words the runs use; a forum without any is sound.
struct ForumCheck {
  std::string area;
  std::string message_path, index_path, fido_path;
  std::optional<exchange::BaseSurvey> base;  // nothing when it could not be looked at

  // The FidoNet directory.
  bool listed = false;
  std::uint64_t waiting = 0;       // numbered files from 2 up that the next IN looks at
  std::uint64_t to_import = 0;     // of them, messages it would store
  std::uint64_t left = 0;          // outgoing, private, ours come back, still being written
  std::uint64_t private_mail = 0;  // of the left, private
  std::uint64_t own_outgoing = 0;  // ours, waiting for the tosser (passed over quietly)
  std::uint64_t dupes = 0;         // seen before (the dupe history on)
  std::uint64_t refused = 0;       // cannot be read, or shorter than a header
  std::uint64_t special = 0;       // numbered names that are no regular file
  std::optional<std::uint32_t> first_number, last_number;
  std::optional<std::uint16_t> highwater;      // 1.MSG's
  std::optional<std::uint32_t> next_export;    // the number the next OUT writes first

  // The run state.
  bool import_record = false, export_record = false;  // a killed run's
  std::optional<std::size_t> history_identities;      // the dupe history on
  std::uint64_t history_records = 0;
  std::size_t history_bound = 0;
  std::string history_path;

  std::vector<std::string> problems;
  std::vector<std::string> notes;  // what the next run does that is no fault
  bool sound() const { return problems.empty(); }
};

ForumCheck check_forum(const config::ForumRecord& forum, const exchange::RunSettings& settings);

// What lies beside ONDRIX.DAT for the whole board.
struct BoardCheck {
  std::string serial_path;
  bool serials_present = false, copy_present = false;
  std::optional<std::uint64_t> mark, copy_mark;
  std::uint64_t serial_start = 0;  // where the next reservation starts
  std::int64_t serial_lead = 0;    // that, against the clock (seconds)
  std::vector<std::string> problems;
  std::vector<std::string> notes;
};

// `stray_sections` are the settings errors of [forum.X] sections that name
// no forum, told as problems of the board.
BoardCheck check_board(const exchange::RunSettings& settings, const std::vector<std::string>& stray_sections,
                       std::time_t now);

}  // namespace ondrix::check
