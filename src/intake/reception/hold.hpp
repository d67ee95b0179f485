// The hold of one statement file by the reception that receives it, so that two workstations that share an
// import folder never receive one file together: the one that comes second is told at once and touches
// nothing, while the working copy, the kept file and their temporary files stay the first one's.
//
// The hold is a lock on the file "<name>.LCK" beside the statement file (its name without extension, in
// capitals), taken without waiting and released with the object or the process: a run that died holds
// nothing, so the next run takes the file and puts right what the dead one left. The lock file goes when
// the hold ends; a taker makes sure that the file it locked is still the one under the name, so a run that
// opened it just before it went does not hold a file nobody else sees.
#pragma once

#include <string>

namespace tarvel::intake {

class StatementHold {
public:
    StatementHold() = default;
    ~StatementHold() { release(); }
    StatementHold(const StatementHold&) = delete;
    StatementHold& operator=(const StatementHold&) = delete;

    enum class Take { Held, Busy, Failed };
    // Takes the hold of the statement file `statement` (a program path); Busy when another open holds it,
    // Failed (errno set) when its lock file cannot be made.
    Take take(const std::string& statement);
    void release();

private:
    int fd_ = -1;
    std::string host_;
};

}  // namespace tarvel::intake
