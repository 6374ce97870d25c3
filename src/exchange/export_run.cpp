#include "exchange/export_run.h"

namespace ondrix::exchange {

ForumTally export_forum(const config::ForumRecord& forum, const ExchangeSettings&,
                        TransferProgress& progress) {
  ForumTally tally;
  progress.begin(TransferKind::Export, forum.area_name());
  progress.end(tally);
  return tally;
}

}  // namespace ondrix::exchange
