#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "config/config_values.h"
#include "config/fido_address.h"
#include "config/forum_record.h"
#include "config/settings.h"
#include "platform/dos_path.h"

namespace ondrix::exchange {

class MsgidSerials;
class WorkerPool;

// The threads a run's pool may have: the import's erases beside its
// commit, or the export's writers beside its flush. Erasing bounds an
// import, and this disk takes erases faster the more run side by side:
// 5,000 unlinks took 141, 102 and 73 us each on 4, 8 and 16 threads.
inline constexpr unsigned kEraseThreads = 16;
// Making a file is mostly the kernel's search for a free inode: 20,000
// files in one forum took 651, 620, 593, 656 and 818 ms on 3, 6, 8, 12
// and 16 threads (the more, the more they wait on each other).
inline constexpr unsigned kWriteThreads = 8;
inline constexpr unsigned kPoolThreads = (kEraseThreads > kWriteThreads ? kEraseThreads : kWriteThreads) + 1;

// What the runs need beyond the forum record. The defaults are the behaviour
// without a settings file.
struct RunSettings {
  config::ConfigValues config;   // SysopName and Zone
  int lock_wait_ms = 5000;       // how long a run waits for a forum another run holds
  // Flush to the disk before an erase or a flag write relies on it. Off only
  // to measure what the flushing costs.
  bool sync_to_disk = true;
  // How long a .MSG file nobody can vouch for must have stood unchanged
  // before it is taken (no lease to be had on it).
  int settle_ms = 5000;
  // Set once the run has said that no lease can be had: said once a run,
  // not once a forum. Shared by the copies of these settings.
  std::shared_ptr<std::atomic<bool>> no_lease_told = std::make_shared<std::atomic<bool>>(false);
  // Messages flushed together: one flush covers the erases (import) or flag
  // writes (export) of that many.
  std::size_t batch_files = 1024;
  // Asked before each message and while waiting for a base: true ends the
  // run there, the message before finished whole. Empty: never.
  std::function<bool()> stop_requested;

  bool stopping() const { return stop_requested && stop_requested(); }

  bool charsets = true;          // read a text in the charset its CHRS kludge names
  bool dupes = false;            // keep a history of message identities per forum
  std::size_t dupe_history = 20000;
  bool msgid = false;            // export kludges
  bool chrs = false;
  bool tzutc = false;
  config::ForumAddresses forum_address;  // by AreaName, any case
  std::string state_dir;         // beside ONDRIX.DAT: MSGID serial, dupe histories
  std::shared_ptr<MsgidSerials> serials;  // shared by every forum of the run
  // The directories the run has resolved, shared by its forums; none: each
  // forum looks its paths up afresh.
  std::shared_ptr<platform::PathCache> paths;
  // The threads of the whole run, shared by its forums; none: each forum
  // makes its own.
  std::shared_ptr<WorkerPool> pool;
};

// This forum's address as our origin line shows it: the settings' address
// with its point, else the CFG zone (with its colon, or nothing) and
// OrigNet/OrigNode.
std::string own_address(const config::ForumRecord& forum, const RunSettings& settings);

// The zone:net/node[.point] address MSGIDs carry; zone 0 when none is known.
config::FidoAddress msgid_address(const config::ForumRecord& forum, const RunSettings& settings);

}  // namespace ondrix::exchange
