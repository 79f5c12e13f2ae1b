// Stopping a long job cleanly on a signal: Ctrl+C (SIGINT), SIGTERM (kill, a batch system's
// cancel) and SIGHUP (a closed terminal or ssh session) only raise a flag that the work watches;
// the job then removes what it had begun and ends with 128 + the signal. Around the moment a result
// is published the signals are held back, so a file is either whole or absent. One set of handlers
// for the process; the windowless render and any other batch command share it.
#pragma once

#include <signal.h>

#include <atomic>

namespace platform {

// Installs the handlers (again, harmlessly); the flag and the signal are cleared.
void installStopSignals();
// Raised by the first stop signal; what workers watch.
const std::atomic<bool>& stopFlag();
int stopSignal();  // the signal that raised it, or 0
// "SIGINT", "SIGTERM" or "SIGHUP".
const char* stopSignalName(int signal);
// 128 + the signal that stopped (SIGINT's when none did).
int stoppedStatus();
// A stop signal that arrived while they were held and has not reached the handler yet.
bool stopPending();

// Holds the stop signals back while it lives; one that came meanwhile is handled when it ends.
class StopSignalsHeld {
public:
    StopSignalsHeld();
    ~StopSignalsHeld();
    StopSignalsHeld(const StopSignalsHeld&) = delete;
    StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

private:
    sigset_t previous_{};
};

}  // namespace platform
