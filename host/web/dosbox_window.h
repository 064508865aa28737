// The DOSBox window of `brimshow play`: a drive C: laid down for the show (the show,
// LAUNCH.COM, its RUN.DAT and the configuration of web/dos_session.h), DOSBox started
// on it and waited for, and the drive removed afterwards when it was a temporary one,
// however the play ends.
#pragma once

#include <functional>
#include <string>

#include "host/common/machines.h"

namespace brimshow {

struct WindowRequest {
    std::string com, tail;
    double mips = DEFAULT_MACHINE.mips;
    std::string drive;   // empty: a temporary folder
    std::string then;    // a .COM to run after the show, or empty
    bool sound = false;  // the show has music: DOSBox's AdLib and speaker, heard
};

// Plays the show in a DOSBox window and waits until DOSBox closes. `starting` is called
// once the drive is laid down, just before DOSBox starts, so that the command can say
// what is about to happen. False with the reason when the drive cannot be laid down,
// DOSBox cannot start, a stop signal ends it, or it ends with an error, by its exit
// code or by what it printed (into BRIM\DOSBOX.OUT on the drive), as it does when it
// finds no display.
bool play_in_dosbox_window(const WindowRequest& request, const std::function<void()>& starting, std::string& error);

}  // namespace brimshow
