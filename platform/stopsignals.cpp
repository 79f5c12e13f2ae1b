// The stop signals' handlers only store: a lock-free flag and the signal's number.
#include "platform/stopsignals.h"

#include <csignal>

namespace platform {

namespace {

// Turns a stop signal into state that ordinary code can poll. The handler records the signal and
// raises a flag; the other functions read those two, ask the kernel about a signal still blocked,
// or block the three for a scope. Installing comes first, as it also clears the state.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handlers set; the process has one set of handlers, so one of these.
struct StopState {
    std::atomic<bool> requested{false};
    volatile std::sig_atomic_t signal = 0;
};
StopState stopState;

static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets it");

extern "C" void onStopSignal(int signal) {
    // Number first, flag second: code that sees the flag raised then finds a number other than 0.
    stopState.signal = signal;
    stopState.requested.store(true);
}

sigset_t stopSet() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kStopSignals) sigaddset(&set, signal);
    return set;
}

}  // namespace

void installStopSignals() {
    stopState.requested.store(false);
    stopState.signal = 0;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kStopSignals) sigaction(signal, &action, nullptr);
}

const std::atomic<bool>& stopFlag() { return stopState.requested; }

int stopSignal() { return stopState.signal; }

const char* stopSignalName(int signal) {
    switch (signal) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "SIGINT";
    }
}

// SIGTERM is 15 and gives 143; with no signal recorded, SIGINT's 2 gives 130.
int stoppedStatus() { return 128 + (stopState.signal != 0 ? static_cast<int>(stopState.signal) : SIGINT); }

bool stopPending() {
    sigset_t pending;
    sigemptyset(&pending);
    sigpending(&pending);
    for (int signal : kStopSignals)
        if (sigismember(&pending, signal) == 1) return true;
    return false;
}

StopSignalsHeld::StopSignalsHeld() {
    const sigset_t held = stopSet();
    // The earlier mask is saved and later put back whole, so an inner hold that ends leaves an
    // outer one in force.
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

StopSignalsHeld::~StopSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace platform
