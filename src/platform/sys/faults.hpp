// Kill points of the test build: a test names the n-th durable write after a moment the program marks, and
// the process dies just before that write, as a power cut or a killed workstation would leave it.
//
// TARVEL_FAULT_KILL_WRITE=n (test builds only): once `arm_write_kills` has been called, the n-th call of
// `before_write` kills the process with SIGKILL. Every write of a table, an index file, a row log or a
// journal calls `before_write` first. In other builds both are empty.
#pragma once

namespace tarvel::sys {

#ifdef TARVEL_FAULTS
void arm_write_kills();
void before_write();
#else
inline void arm_write_kills() {}
inline void before_write() {}
#endif

}  // namespace tarvel::sys
