#pragma once

namespace ondrix::platform {

// The descriptors a run may hold at once, the many-forum passes' bound.
inline constexpr int kDescriptorRoom = 1024;

// Grows the process's descriptor table to `room` entries (or as many as its
// limit allows) and leaves no descriptor open. Called before any thread
// starts: the table grows by doubling, and once threads share it each
// growth waits for the kernel's read-copy-update grace period, which took
// milliseconds apiece here while the other threads waited on it too.
void reserve_descriptor_room(int room = kDescriptorRoom);

}  // namespace ondrix::platform
