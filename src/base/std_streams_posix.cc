#include "base/std_streams.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

void open_missing_standard_streams()
{
    // In order, so open() gives each closed one its own number.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
}
