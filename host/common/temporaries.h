// The temporary files and folders of the running command, in one registry, so that
// no signal that ends a process (Ctrl-C, SIGTERM, SIGHUP, SIGQUIT, a closed pipe,
// SIGUSR1, a CPU limit and the rest) ever leaves one behind.
//
// Every file the tools write goes first to a temporary beside it (files.h); every
// such temporary, and any folder a command makes for a while, is registered here
// from the moment it exists until it is renamed into place or removed. The signals
// are caught by one handler, which works in one of two ways:
//  - at once (the default): it removes every registered temporary and ends the
//    process by the same signal, so that the caller sees what it sent;
//  - deferred (StopSignalsDeferred): it only notes the first signal, for a command
//    that looks at stop_requested() between steps and ends on its own, cleaning up
//    as it goes; the handler does not restart interrupted calls, so that a wait
//    returns. A second signal is handled at once, and so is SIGABRT.
// A signal that the process was started with ignored (nohup's SIGHUP) stays ignored.
// What cannot be caught (SIGKILL), and the faults after which nothing a process holds
// can be trusted (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS), may leave a
// temporary: each is named after its process (temporary_name), and the next command
// that writes the same output removes it once that process has gone.
#pragma once

#include <atomic>
#include <string>

namespace brimshow {

// Installs the handler for every signal that ends a process by default and can be
// caught, but the faults above (once; later calls do nothing).
void handle_stop_signals();

// The name for a new temporary in `folder` (ending in XXXXXX, for mkstemp or mkdtemp):
// `prefix`, then its process's id, the time it started and its host, so that one
// left behind is known for an orphan. Every orphan of `prefix` in `folder` is removed
// first (a folder with all it holds): one of this user's, made on this host, whose
// process has gone. A long prefix is cut to leave room for the rest in a file name.
std::string temporary_name(const std::string& folder, const std::string& prefix);

// Adds a path to the registry; false when the registry is full (it holds far more
// than any command keeps at once) or the path is too long to keep. A folder is
// removed with rmdir, so whatever is put in it must be registered too (after it).
bool register_temporary(const std::string& path);

// Takes a path out of the registry: after it was renamed into place or removed.
void forget_temporary(const std::string& path);

// Makes a temporary file with mkstemp from `name` (ending in XXXXXX, replaced) and
// registers it, with the stop signals blocked in between, so that no signal can come
// after the file exists and before it is known. Returns the open descriptor, or -1
// with errno set (ENOSPC when the registry is full).
int make_registered_temporary(std::string& name);

// The same for a folder, with mkdtemp; false with errno set.
bool make_registered_folder(std::string& name);

// Where a command's own folders go: $TMPDIR, or /tmp.
std::string temporary_folder_base();

// While one of these lives, a stop signal is only noted: the command looks at
// stop_requested() and ends by itself. The handling at once comes back after it.
class StopSignalsDeferred {
public:
    StopSignalsDeferred();
    ~StopSignalsDeferred();
    StopSignalsDeferred(const StopSignalsDeferred&) = delete;
    StopSignalsDeferred& operator=(const StopSignalsDeferred&) = delete;
};

// Whether a stop signal came (in either way of handling), and which: 0 for none.
bool stop_requested();
int stop_signal();

// The same as a flag that a busy loop reads without a call: the emulator's
// interpreter looks at it every 65,536 instructions.
std::atomic<bool>& stop_flag();

// Waits for a child process to end and returns its status as waitpid gives it (-1 on
// an error). A stop that comes while it runs is passed on to it as SIGTERM (Ctrl-C at
// a terminal reaches it anyway), and the wait goes on until it has gone.
int wait_for_child(int pid);

}  // namespace brimshow
