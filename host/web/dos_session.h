// What the two DOSBoxes that show a show to a person share: the page's engine (see
// web/page.html) and the window of `brimshow play`. Both start the show through our
// LAUNCH.COM (web/dos/launch.S), which reads the program's path and its command tail
// from a file on the DOS drive, so that neither ever passes through the DOS shell,
// and both run DOSBox at a fixed number of cycles for the machine chosen.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace brimshow {

// Where LAUNCH.COM and the file it reads stand on drive C:, and the show beside them.
inline constexpr const char* LAUNCH_FOLDER = "BRIM";
inline constexpr const char* LAUNCH_NAME = "LAUNCH.COM";
inline constexpr const char* RUN_DATA_NAME = "RUN.DAT";

// The name a file gets on the DOS drive: `name` in capitals when it is a valid 8.3
// name of letters, digits and - or _ that names no device (common/dos_names.h), else
// SHOW.COM.
std::string dos_file_name(const std::string& name);

// LAUNCH.COM's bytes, as the build assembled them.
std::vector<uint8_t> launch_program();

// RUN.DAT for a program at `dos_path` (such as C:\SHOW.COM) with `tail`, the command
// tail as DOS passes it (a blank first, no CR).
std::vector<uint8_t> run_data(const std::string& dos_path, const std::string& tail);

// The `cycles=fixed` value that makes DOSBox run `mips` million of our counted
// instructions a second (see DOSBOX_CYCLES_PER_INSTRUCTION in common/machines.h).
long dosbox_cycles(double mips);

// The whole dosbox.conf of play's window for a drive C: at `drive`: the S3 card, code
// page 866, no echo, no sound, the machine's cycles, and LAUNCH.COM, which keeps the
// closing screen until a key comes. `then` is a DOS command run after that (or
// none), before DOSBox closes.
std::string window_conf(const std::string& drive, double mips, const std::string& then);

}  // namespace brimshow
