// The fault switches of the programs a fund installs: they do nothing, whatever the environment holds.
//
// A test build compiles the program with the switches of the tests (platform/sys/fault_switches.cpp, in the
// base library). The programs it installs are linked again with this file: its definitions come before the
// libraries, so the linker never takes the tests' switches out of the library, and nothing the tests set in
// the environment can stop, fail or slow an installed program.
#include "platform/sys/faults.hpp"

namespace tarvel::sys {

void arm_write_kills(std::string_view) {}
void arm_disk_full(std::string_view) {}
void kill_point(std::string_view) {}
bool fails(std::string_view) { return false; }
double seconds(std::string_view, double usual) { return usual; }

}  // namespace tarvel::sys
