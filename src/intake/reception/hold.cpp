#include "intake/reception/hold.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sys/fileio.hpp"
#include "platform/sys/hostpath.hpp"
#include "platform/text/cp866.hpp"

namespace tarvel::intake {

StatementHold::Take StatementHold::take(const std::string& statement) {
    release();
    const std::string host =
        sys::find_on_disk(sys::folder_of(statement) + text::upper(sys::base_of(statement)) + ".LCK");
    for (int tries = 0; tries < 100; ++tries) {
        const int fd = ::open(host.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd < 0) return Take::Failed;
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0;
        fl.l_len = 1;
        int rc;
        while ((rc = ::fcntl(fd, F_OFD_SETLK, &fl)) != 0 && errno == EINTR) {
        }
        if (rc != 0) {
            const int err = errno;
            ::close(fd);
            if (err == EAGAIN || err == EACCES) return Take::Busy;
            errno = err;
            return Take::Failed;
        }
        // The holder before may have removed the file between this open and the lock: then the lock is
        // on a file that no longer has the name, and the name's own file is taken anew.
        struct stat mine {}, named {};
        if (::fstat(fd, &mine) == 0 && ::stat(host.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
            mine.st_dev == named.st_dev) {
            fd_ = fd;
            host_ = host;
            return Take::Held;
        }
        ::close(fd);
    }
    errno = EAGAIN;
    return Take::Busy;
}

void StatementHold::release() {
    if (fd_ < 0) return;
    // Removed while still locked, so that no taker locks it after this and keeps a file without a name.
    ::unlink(host_.c_str());
    ::close(fd_);
    fd_ = -1;
    host_.clear();
}

}  // namespace tarvel::intake
