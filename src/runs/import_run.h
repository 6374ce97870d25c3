#pragma once
#include "config/forum_record.h"
#include "runs/run_settings.h"
#include "runs/transfer_progress.h"

namespace ondrix::exchange {

// Moves the waiting .MSG files of one forum into its host message base.
// Never throws for a file problem: each is reported through `progress`
// (problem()) and counted in the tally; the run goes on where it can.
ForumTally import_forum(const config::ForumRecord& forum, const RunSettings& settings,
                        TransferProgress& progress);

}  // namespace ondrix::exchange
