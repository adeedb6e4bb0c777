#pragma once

namespace tlm::log {

// Installs, once per process, the report of fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGABRT,
// SIGFPE, SIGTRAP) on an alternate stack and the report of uncaught exceptions.
void installFatalHandlers();

// When on, a fatal signal ends the process with status 128 + signal after the report
// instead of being raised again.
void setFatalExitForTest(bool on);

}  // namespace tlm::log
