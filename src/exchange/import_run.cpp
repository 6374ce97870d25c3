#include "exchange/import_run.h"

namespace ondrix::exchange {

ForumTally import_forum(const config::ForumRecord& forum, const ExchangeSettings&,
                        TransferProgress& progress) {
  ForumTally tally;
  progress.begin(TransferKind::Import, forum.area_name());
  progress.end(tally);
  return tally;
}

}  // namespace ondrix::exchange
