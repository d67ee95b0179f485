#include "platform/dbf/writes.hpp"

#include <sys/stat.h>

#include <map>
#include <utility>
#include <vector>

namespace tarvel::dbf::writes {

namespace {
struct Registry {
    std::map<std::pair<dev_t, ino_t>, std::uint64_t> files;  // nodes stay where they are
    std::vector<std::uint64_t*> by_fd;
};
// Never destroyed: a table still open when the program ends is closed by the workspace's destructor, which may
// run after the destructors of statics made later than the workspace.
Registry& registry() {
    static Registry& r = *new Registry;
    return r;
}
}  // namespace

const std::uint64_t* attach(int fd) {
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) return nullptr;
    Registry& r = registry();
    std::uint64_t* count = &r.files[{st.st_dev, st.st_ino}];
    if (static_cast<std::size_t>(fd) >= r.by_fd.size()) r.by_fd.resize(static_cast<std::size_t>(fd) + 1, nullptr);
    r.by_fd[static_cast<std::size_t>(fd)] = count;
    return count;
}

void detach(int fd) {
    Registry& r = registry();
    if (fd >= 0 && static_cast<std::size_t>(fd) < r.by_fd.size()) r.by_fd[static_cast<std::size_t>(fd)] = nullptr;
}

void note(int fd) {
    Registry& r = registry();
    if (fd >= 0 && static_cast<std::size_t>(fd) < r.by_fd.size() && r.by_fd[static_cast<std::size_t>(fd)])
        ++*r.by_fd[static_cast<std::size_t>(fd)];
}

}  // namespace tarvel::dbf::writes
