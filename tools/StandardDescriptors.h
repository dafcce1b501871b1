// The start of a tool that writes files: standard input, output and error open before it
// opens anything else. A tool started with one of them closed (`2>&-`, `>&-`, a daemon's
// child) would get that number back from its next open(2), and its words (a progress
// line on standard error, the lines it prints) would go into whatever file held it: the
// file it writes, a folder, a plug-in's event descriptor. Each of 0, 1 and 2 that is
// closed is opened on /dev/null (0 for reading, 1 and 2 for writing), so that what goes
// there is lost, as its caller meant, and the tool's own files get numbers from 3 on.
#pragma once
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnotools {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed: the first call of a
// tool's main. Where /dev/null cannot be opened (a tree without it), the tool ends at
// once with status 1, before it has written anything where its words do not belong (it
// says so on standard error when that is open).
inline void openStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: fd itself, as those below it are open.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened == fd) continue;
    if (opened < 0 || ::dup2(opened, fd) != fd) {
      if (fd != 2)
        ::dprintf(2, "%s: cannot open /dev/null for a closed standard descriptor\n", program_invocation_short_name);
      std::_Exit(1);
    }
    ::close(opened);
  }
}

}  // namespace tarnotools
