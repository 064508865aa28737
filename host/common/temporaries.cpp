#include "host/common/temporaries.h"

#include <dirent.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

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

// Every signal whose default action ends the process and that a handler can catch,
// but the program's own faults; the real-time signals (for_each_ending_signal) too.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
    SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGABRT,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

template <typename F>
void for_each_ending_signal(F f) {
    for (int s : ENDING_SIGNALS) f(s);
#if defined(SIGRTMIN) && !defined(__EMSCRIPTEN__)
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
#endif
}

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
    // pressed again) ends the process at once, as it would without deferring. So does
    // SIGABRT, which abort() raises again with its default action if we return.
    if (deferred.load() > 0 && caught == 0 && signal_number != SIGABRT) {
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
        for_each_ending_signal([&set](int s) { sigaddset(&set, s); });
        pthread_sigmask(SIG_BLOCK, &set, &before_);
    }
    ~BlockedStopSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    const sigset_t& before() const { return before_; }

private:
    sigset_t before_;
};

// The process that a temporary's name says made it: its id, when it started (in clock
// ticks since the machine did, as /proc gives it) and its host, so that a later
// process of the same id, or one on another machine that shares the folder, is not
// taken for it.
struct Owner {
    long pid = 0;
    unsigned long long start = 0;
    uint32_t host = 0;
};

// When the process `pid` started, from /proc/PID/stat (its 22nd field, after the name
// in parentheses, which may hold anything); false when it cannot be read.
bool start_time_of(long pid, unsigned long long& start) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE* file = std::fopen(path, "re");
    if (file == nullptr) return false;
    char text[1024];
    const size_t got = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[got] = 0;
    const char* at = std::strrchr(text, ')');
    if (at == nullptr) return false;
    // Fields 3 to 21 follow the name; the start time is the 22nd.
    for (int field = 2; field < 22 && at != nullptr; ++field) at = std::strchr(at + 1, ' ');
    return at != nullptr && std::sscanf(at + 1, "%llu", &start) == 1;
}

uint32_t host_hash() {
    char name[256] = {};
    gethostname(name, sizeof name - 1);
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char* c = name; *c != 0; ++c) hash = (hash ^ static_cast<unsigned char>(*c)) * 16777619u;
    return hash;
}

Owner owner_now() {
    Owner o;
    o.pid = getpid();
    start_time_of(o.pid, o.start);
    o.host = host_hash();
    return o;
}

// This process: worked out once, and again in a child after a fork.
Owner this_process() {
    static const Owner first = owner_now();
    return first.pid == getpid() ? first : owner_now();
}

std::string tag_of(const Owner& o) {
    char text[64];
    std::snprintf(text, sizeof text, "%ld-%llu-%08x", o.pid, o.start, static_cast<unsigned>(o.host));
    return text;
}

// "PID-START-HOST.XXXXXX", and ".old" after it for a backup of write_together's.
bool parse_tail(const std::string& tail, Owner& o) {
    int used = 0;
    unsigned host = 0;
    if (tail.empty() || tail[0] < '0' || tail[0] > '9' ||
        std::sscanf(tail.c_str(), "%ld-%llu-%8x%n", &o.pid, &o.start, &host, &used) != 3 || o.pid <= 0) {
        return false;
    }
    o.host = host;
    const std::string rest = tail.substr(static_cast<size_t>(used));
    if (tail.compare(0, static_cast<size_t>(used), tag_of(o)) != 0) return false;  // written as we write it
    if (rest.size() != 7 && !(rest.size() == 11 && rest.ends_with(".old"))) return false;
    if (rest[0] != '.') return false;
    for (size_t i = 1; i < 7; ++i) {
        if (!std::isalnum(static_cast<unsigned char>(rest[i]))) return false;
    }
    return true;
}

// Whether the process that made a temporary has gone. A temporary of another host's,
// or of a process we cannot tell about, is kept.
bool owner_gone(const Owner& o) {
    const Owner self = this_process();
    if (o.host != self.host) return false;
    unsigned long long start = 0;
    if (o.pid == self.pid) return o.start != self.start;
    if (start_time_of(o.pid, start)) return start != o.start;
    return kill(static_cast<pid_t>(o.pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

void handle_stop_signals() {
    if (installed.exchange(true)) return;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    for_each_ending_signal([&action](int s) { sigaddset(&action.sa_mask, s); });
    // No SA_RESTART: a command that waits (for a child, say) gets EINTR and can look
    // at stop_requested().
    action.sa_flags = 0;
    for_each_ending_signal([&action](int s) {
        // A signal we were started with ignored (nohup's SIGHUP, a shell's SIGINT for
        // a job in the background) is left ignored, as the one who started us asked.
        struct sigaction before {};
        if (sigaction(s, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) return;
        sigaction(s, &action, nullptr);
    });
}

std::string temporary_name(const std::string& folder, const std::string& prefix) {
    const std::string tag = tag_of(this_process());
    // The name's own limit, with room for the tag, ".XXXXXX" and a backup's ".old".
    constexpr size_t NAME_BYTES = 255;
    const size_t room = NAME_BYTES - tag.size() - 11;
    const std::string start = prefix.size() > room ? prefix.substr(0, room) : prefix;
    const std::string place = folder.empty() ? "." : folder;
    const std::string at = place.ends_with('/') ? place : place + "/";
    if (DIR* listing = opendir(place.c_str())) {
        std::vector<std::string> orphans;
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            Owner owner;
            if (name.size() > start.size() && name.compare(0, start.size(), start) == 0 &&
                parse_tail(name.substr(start.size()), owner) && owner_gone(owner)) {
                orphans.push_back(at + name);
            }
        }
        closedir(listing);
        for (const std::string& orphan : orphans) {
            struct stat info {};
            if (lstat(orphan.c_str(), &info) != 0 || info.st_uid != getuid()) continue;
            if (S_ISREG(info.st_mode)) {
                unlink(orphan.c_str());
            } else if (S_ISDIR(info.st_mode)) {
                std::error_code ignored;
                std::filesystem::remove_all(orphan, ignored);
            }
        }
    }
    return at + start + tag + ".XXXXXX";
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
    // A stop that comes after we looked at the flag and before the wait began would
    // be noted and never passed on, and we would wait for as long as the child runs.
    // So the stop signals are blocked but while ppoll waits on the child's pidfd:
    // ppoll lets them in and waits in one step, and one that was pending ends it at
    // once.
    bool passed_on = false;
    auto pass_on = [&] {
        if (stop_requested() && !passed_on) {
            kill(pid, SIGTERM);
            passed_on = true;
        }
    };
    int status = 0;
#ifdef SYS_pidfd_open
    {
        BlockedStopSignals blocked;
        const int child = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (child >= 0) {
            for (;;) {
                pass_on();
                const pid_t got = waitpid(pid, &status, WNOHANG);
                if (got == pid) break;
                if (got < 0 && errno != EINTR) {
                    status = -1;
                    break;
                }
                pollfd ended = {child, POLLIN, 0};
                ppoll(&ended, 1, nullptr, &blocked.before());
            }
            close(child);
            return status;
        }
    }
#endif
    // Without pidfds (a kernel before 5.3) the gap stays, as narrow as we can make it.
    for (;;) {
        pass_on();
        if (waitpid(pid, &status, 0) >= 0) return status;
        if (errno != EINTR) return -1;
    }
}

}  // namespace brimshow
