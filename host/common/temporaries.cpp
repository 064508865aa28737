#include "host/common/temporaries.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace brimshow {

namespace {

// Fixed slots, so that the handler reads them without allocating: a slot is free,
// being filled, or holds a path.
constexpr int SLOTS = 64;
enum : int { FREE, FILLING, HELD };
struct Slot {
    std::atomic<int> state{FREE};
    char path[PATH_MAX];
};
Slot slots[SLOTS];

volatile sig_atomic_t caught = 0;
std::atomic<bool> caught_flag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is raised in the signal handler");
std::atomic<int> deferred{0};
std::atomic<bool> installed{false};

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void remove_registered() {
    // Files first, then folders, which are empty once their files are gone; a folder
    // in a folder needs one more round.
    for (Slot& slot : slots) {
        if (slot.state.load() == HELD) unlink(slot.path);
    }
    for (int round = 0; round < 4; ++round) {
        for (Slot& slot : slots) {
            if (slot.state.load() == HELD) rmdir(slot.path);
        }
    }
}

void on_stop_signal(int signal_number) {
    // Deferred, the first signal is noted for the command; a second one (Ctrl-C
    // pressed again) ends the process at once, as it would without deferring.
    if (deferred.load() > 0 && caught == 0) {
        caught = signal_number;
        caught_flag.store(true);
        return;
    }
    caught = signal_number;
    caught_flag.store(true);
    const int saved = errno;
    remove_registered();
    // Ends by the same signal: it is blocked while we are here, and taken with its
    // default action as soon as we return.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal_number, &plain, nullptr);
    raise(signal_number);
    errno = saved;
}

// The stop signals blocked for as long as one of these lives.
class BlockedStopSignals {
public:
    BlockedStopSignals() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : STOP_SIGNALS) sigaddset(&set, s);
        pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~BlockedStopSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

private:
    sigset_t before_;
};

}  // namespace

void handle_stop_signals() {
    if (installed.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for (int s : STOP_SIGNALS) sigaddset(&action.sa_mask, s);
    // No SA_RESTART: a command that waits (for a child, say) gets EINTR and can look
    // at stop_requested().
    action.sa_flags = 0;
    for (int s : STOP_SIGNALS) sigaction(s, &action, nullptr);
}

bool register_temporary(const std::string& path) {
    if (path.empty() || path.size() >= PATH_MAX) return false;
    for (Slot& slot : slots) {
        int expected = FREE;
        if (!slot.state.compare_exchange_strong(expected, FILLING)) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(HELD);
        return true;
    }
    return false;
}

void forget_temporary(const std::string& path) {
    for (Slot& slot : slots) {
        if (slot.state.load() == HELD && path == slot.path) {
            slot.state.store(FREE);
            return;
        }
    }
}

int make_registered_temporary(std::string& name) {
    BlockedStopSignals blocked;
    const int fd = mkstemp(name.data());
    if (fd < 0) return -1;
    if (!register_temporary(name)) {
        close(fd);
        unlink(name.c_str());
        errno = ENOSPC;
        return -1;
    }
    return fd;
}

bool make_registered_folder(std::string& name) {
    BlockedStopSignals blocked;
    if (mkdtemp(name.data()) == nullptr) return false;
    if (!register_temporary(name)) {
        rmdir(name.c_str());
        errno = ENOSPC;
        return false;
    }
    return true;
}

std::string temporary_folder_base() {
    const char* tmpdir = getenv("TMPDIR");
    return tmpdir != nullptr && *tmpdir != 0 ? tmpdir : "/tmp";
}

StopSignalsDeferred::StopSignalsDeferred() {
    handle_stop_signals();
    ++deferred;
}

StopSignalsDeferred::~StopSignalsDeferred() { --deferred; }

bool stop_requested() { return caught != 0; }

int stop_signal() { return caught; }

std::atomic<bool>& stop_flag() { return caught_flag; }

int wait_for_child(int pid) {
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
