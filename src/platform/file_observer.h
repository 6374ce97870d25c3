#pragma once
#include <cstdint>
#include <string>

namespace ondrix::platform {

// The steps that decide what survives a kill or a power cut. Create is an
// opening that may make the file; Map maps it into memory, where a store is
// a Write.
enum class FileStep { Write, Truncate, Sync, SyncDirectory, SyncFileSystem, Link, Unlink, Create, Rename, Map };

// Sees every such step the platform's file services take, in order, from any
// thread, just before the step. Tests install one to check the order of
// writes, syncs and erases, to end the process there as a kill would, or to
// fail the step: an IoError thrown from step() is the step's own failure,
// and the step is not taken. Without one, the services cost nothing more.
class FileObserver {
 public:
  virtual ~FileObserver() = default;
  virtual void step(FileStep step, const std::string& path, std::uint64_t offset, std::uint64_t length) = 0;
};

// Installs `observer` (nullptr removes it). Not for use while a run is going.
void set_file_observer(FileObserver* observer);
void observe(FileStep step, const std::string& path, std::uint64_t offset = 0, std::uint64_t length = 0);

}  // namespace ondrix::platform
