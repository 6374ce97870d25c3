#pragma once
#include "config/forum_record.h"
#include "runs/run_settings.h"
#include "runs/transfer_progress.h"

namespace ondrix::exchange {

// Writes every host message of one forum flagged "E" as a new .MSG file and
// clears its flag. File problems are reported through `progress`, never thrown.
ForumTally export_forum(const config::ForumRecord& forum, const RunSettings& settings,
                        TransferProgress& progress);

}  // namespace ondrix::exchange
