// Program-wide utilities: the money rounding and the file copy.
#pragma once

#include <string>
#include <string_view>

#include "platform/text/cp866.hpp"
#include "platform/value/number.hpp"

namespace tarvel::shell {

// Rounds half away from zero with a tolerance: for x = |value|, INT(x * 10^decimals + 0.50001) / 10^decimals
// with the sign of value; a value whose next digits are 49999 or more rounds up. Negative decimals round to
// tens, hundreds ...
Num _FROUND(Num value, int decimals);

// Result of the copy core.
enum class CopyStatus {
    Done,
    NoSource,       // the source file does not exist (or is not a plain file)
    CannotReplace,  // the target exists and cannot be replaced (read-only, a folder, rename refused)
    Failed,         // not every byte could be read, written or stored; the target is left as it was
};

// Copies `source` to `target` (program paths, code page 866), replacing the target. The bytes go to a
// temporary file in the target's folder, which is synced and then renamed over the target, so the target
// is either the old file or a complete copy. A target without any write permission counts as read-only and
// is not replaced. `why` (optional) receives the system's reason of a failure.
CopyStatus copy_file(std::string_view source, std::string_view target, std::string* why = nullptr);

// Copies a file with a waiting box, replacing the target. In automatic mode (`LAUTO`) the failures are
// console lines instead of boxes. True only when the whole file was copied.
bool COPYF(std::string_view source, std::string_view target, std::string_view title = "Сообщение"_cp);
// The waiting box of a copy (COPYF's), for the time of the scope: for a copy that its caller makes itself.
class CopyBox {
public:
    CopyBox(std::string_view source, std::string_view target, std::string_view title);
    ~CopyBox();
    CopyBox(const CopyBox&) = delete;
    CopyBox& operator=(const CopyBox&) = delete;

private:
    int handle_ = 0;
};

// The name of a month (1 to 12) in code page 866 ("Январь" ...), "" for another number.
std::string month_name(int month);

}  // namespace tarvel::shell
