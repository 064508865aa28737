// How a show is started in the two DOSBoxes that show it to a person: the page's
// engine (web/page.html, which takes all of this from the page's settings) and the
// window of `brimshow play`. Both start the show through our LAUNCH.COM
// (web/dos/launch.S), which reads the program's path and its command tail from a file
// on the DOS drive, so that neither ever passes through the DOS shell, and both run
// DOSBox at a fixed number of cycles for the machine chosen. This file is the one
// place that says how; the page's JavaScript only hands on what it is given.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimshow {

// Where LAUNCH.COM and the file it reads stand on drive C:, and the show beside them.
inline constexpr const char* LAUNCH_FOLDER = "BRIM";
inline constexpr const char* LAUNCH_NAME = "LAUNCH.COM";
inline constexpr const char* RUN_DATA_NAME = "RUN.DAT";
// The empty file LAUNCH.COM makes beside them in the page, just before it halts for
// good under the closing screen (web/dos/launch.S names all three itself).
inline constexpr const char* HALTED_NAME = "HALTED";

// The name a file gets on the DOS drive: `name` in capitals when it is a valid 8.3
// name of letters, digits and - or _ that names no device (common/dos_names.h), else
// SHOW.COM.
std::string dos_file_name(const std::string& name);

// LAUNCH.COM's bytes, as the build assembled them.
std::vector<uint8_t> launch_program();

// RUN.DAT for a program at `dos_path` (such as C:\SHOW.COM) with `tail`, the command
// tail as DOS passes it (a blank first, no CR).
std::vector<uint8_t> run_data(const std::string& dos_path, const std::string& tail);

// The tail of a run at speed `step` where the speed is chosen apart from the other
// arguments (the page's speeds): those arguments' tail, then -tX.
std::string tail_at_speed(const std::string& tail, int step);

// The `cycles=fixed` value that makes DOSBox run `mips` million of our counted
// instructions a second (see DOSBOX_CYCLES_PER_INSTRUCTION in common/machines.h).
long dosbox_cycles(double mips);

// The two DOSBoxes.
enum class Dosbox {
    WINDOW,  // Debian's DOSBox, in a window of its own (`brimshow play`)
    PAGE,    // the WebAssembly engine of the page of `brimshow web`
};

// The whole dosbox.conf: the S3 card, code page 866, no echo, the machine's cycles,
// and LAUNCH.COM; no sound, or with `sound` (a show with music) an AdLib's OPL2 at
// 388h (a Sound Blaster 1.0, whose DSP no show uses) and the PC speaker, mixed at
// SOUND_HZ. In the window, drive C: is the folder `drive`, LAUNCH.COM keeps the
// closing screen until a key comes, and `then` (a DOS command, or none) runs after
// that, before DOSBox closes. In the page, drive C: is the engine's own folder of the
// files the page hands it (`drive` and `then` are not used), and LAUNCH.COM halts
// under the closing screen, so that no DOS prompt ever comes.
inline constexpr int SOUND_HZ = 48000;
std::string dosbox_conf(Dosbox engine, double mips, const std::string& drive = "", const std::string& then = "",
                        bool sound = false);

}  // namespace brimshow
