// The temporary files and folders of the running command, in one registry, so that
// Ctrl-C (SIGINT), SIGTERM or SIGHUP never leaves one behind.
//
// Every file the tools write goes first to a temporary beside it (files.h); every
// such temporary, and any folder a command makes for a while, is registered here
// from the moment it exists until it is renamed into place or removed. The stop
// signals are caught by one handler, which works in one of two ways:
//  - at once (the default): it removes every registered temporary and ends the
//    process by the same signal, so that the caller sees what it sent;
//  - deferred (StopSignalsDeferred): it only notes the first signal, for a command
//    that looks at stop_requested() between steps and ends on its own, cleaning up
//    as it goes; the handler does not restart interrupted calls, so that a wait
//    returns. A second signal is handled at once.
#pragma once

#include <atomic>
#include <string>

namespace brimshow {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (once; later calls do nothing).
void handle_stop_signals();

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
