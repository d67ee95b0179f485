// Ends with a table and its order open in the global workspace, which the workspace's destructor closes at the
// process's exit. The workspace is made first and the engine's other state only after it, by the first writes,
// so every static the closing uses was made later than the workspace.
//   open_at_exit <folder>    exit status 0 when every step went well
#include <string>

#include "platform/dbf/dbf.hpp"
#include "platform/value/value.hpp"

using namespace tarvel;

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    dbf::Workspace& ws = dbf::Workspace::global();
    if (!dbf::create_table(dir + "/other", {{"N", 'N', 3, 0}})) return 3;
    if (!dbf::create_table(dir + "/t", {{"KEY", 'C', 8, 0}, {"N", 'N', 5, 0}})) return 4;
    dbf::Area* a = ws.use(dir + "/t");
    if (!a || !a->order_create(dir + "/t1", "KEY")) return 5;
    for (int i = 1; i <= 50; ++i) {
        if (!a->append() || !a->put("KEY", Value("K" + std::to_string(1000 - i))) || !a->put("N", Value(i)) ||
            !a->commit())
            return 6;
        a->unlock();
    }
    // The last row is changed and left uncommitted: the close at the exit writes it.
    a->go(50);
    if (!a->lock() || !a->put("N", Value(500))) return 7;
    return 0;
}
