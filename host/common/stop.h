// The one stop flag of the tool: Ctrl-C (SIGINT), SIGTERM and SIGHUP raise it, and
// every long piece of work looks at it: the emulator between two slices of
// instructions, a recording between two frames, a wait on a child process between
// two looks. The work then ends as a failure would, removing what it had begun to
// write. A second signal, when the first has not been heeded, ends the process at once.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <atomic>
#include <cerrno>

namespace brimshow {

namespace stop_detail {
inline std::atomic<bool> requested{false};
inline std::atomic<int> signal_number{0};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is raised from a signal handler");

inline void on_signal(int number) {
    if (requested.exchange(true)) {
        // Asked twice: the default action, which ends the process.
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    signal_number = number;
}
}  // namespace stop_detail

// Makes SIGINT, SIGTERM and SIGHUP raise the flag instead of ending the process.
inline void stop_on_signals() {
    struct sigaction action {};
    action.sa_handler = stop_detail::on_signal;
    sigemptyset(&action.sa_mask);
    for (int number : {SIGINT, SIGTERM, SIGHUP}) sigaction(number, &action, nullptr);
}

inline bool stop_requested() { return stop_detail::requested.load(std::memory_order_relaxed); }

// The flag itself, for code that hands it on to be watched (the emulator's run).
inline std::atomic<bool>& stop_flag() { return stop_detail::requested; }

// The signal that raised the flag, 0 if none.
inline int stop_signal() { return stop_detail::signal_number.load(); }

// Waits for a child process to end and returns its status as waitpid gives it. A
// stop while it runs is passed on to it as SIGTERM (Ctrl-C at a terminal reaches it
// anyway), and the wait goes on until it has gone.
inline int wait_for_child(pid_t pid) {
    int status = 0;
    bool passed_on = false;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
        if (stop_requested() && !passed_on) {
            kill(pid, SIGTERM);
            passed_on = true;
        }
    }
    return status;
}

}  // namespace brimshow
