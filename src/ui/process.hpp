// Running another program and waiting for it.
#pragma once

#include <string>
#include <vector>

namespace tarvel::ui {

// Runs a program from an argument vector (code page 866 words; the first names the program, looked up in
// the search path when it holds no "/"), waits for it to end and returns its exit code. The program's
// standard output is taken and dropped. No shell reads the words, so no text can add a command.
// -1 when the program could not be started; 128 plus the signal number when a signal ended it.
int PRUN(const std::vector<std::string>& argv);

}  // namespace tarvel::ui
