#include "platform/descriptor_room.h"

#include <fcntl.h>
#include <cerrno>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

namespace ondrix::platform {

void reserve_descriptor_room(int room) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || room < 1) return;
  if (limit.rlim_cur != RLIM_INFINITY) room = static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(room), limit.rlim_cur));
  // A copy of any descriptor open, at the top of the room, grows the
  // table; the table keeps its size once the copy is closed.
  for (int fd = 0; fd <= 2; ++fd) {
    const int top = ::fcntl(fd, F_DUPFD_CLOEXEC, room - 1);
    if (top >= 0) {
      ::close(top);
      return;
    }
    if (errno != EBADF) return;  // no room that high: nothing to gain
  }
}

}  // namespace ondrix::platform
