// Program names as DOS takes them, for every command that names a show or hands one
// to DOS, and for the studio's name field.
//
// DOS keeps a name of at most eight characters, a dot and at most three more, in
// capitals; a program is started by typing that name, and only a .COM (or .EXE or
// .BAT) starts so. Before it looks for a file, DOS looks for a device: the part of the
// name before the dot, whatever the extension, that matches a device's name opens the
// device instead ("CON.COM" is the console, and a show of that name never runs).
#pragma once

#include <string>

namespace brimshow {

struct DosDevice {
    const char* name;  // as the device chain holds it, in capitals
    const char* what;  // what a person knows it as
};

// The names DOS answers with a device: its own (CON, AUX, PRN, NUL, CLOCK$, COM1 to
// COM4, LPT1 to LPT3), those that later versions and Windows's DOS keep as well (COM5
// to COM9, LPT4 to LPT9, CONFIG$), and those of the drivers that most machines of the
// era load: EMMXXXX0 and XMSXXXX0 of the memory managers, and MSCD001, the usual name
// of the CD-ROM driver. DOSBox answers EMMXXXX0 and MSCD001 with devices too.
inline constexpr DosDevice DOS_DEVICES[] = {
    {"CON", "the console"},
    {"AUX", "the first serial port"},
    {"PRN", "the printer"},
    {"NUL", "the null device"},
    {"CLOCK$", "the clock"},
    {"CONFIG$", "the configuration device"},
    {"COM1", "a serial port"},
    {"COM2", "a serial port"},
    {"COM3", "a serial port"},
    {"COM4", "a serial port"},
    {"COM5", "a serial port"},
    {"COM6", "a serial port"},
    {"COM7", "a serial port"},
    {"COM8", "a serial port"},
    {"COM9", "a serial port"},
    {"LPT1", "a printer port"},
    {"LPT2", "a printer port"},
    {"LPT3", "a printer port"},
    {"LPT4", "a printer port"},
    {"LPT5", "a printer port"},
    {"LPT6", "a printer port"},
    {"LPT7", "a printer port"},
    {"LPT8", "a printer port"},
    {"LPT9", "a printer port"},
    {"EMMXXXX0", "the expanded memory manager"},
    {"XMSXXXX0", "the extended memory manager"},
    {"MSCD001", "the CD-ROM driver"},
};

// The device that a file name (without folders) opens in DOS, in any case and with any
// extension ("con.com" is the console), or nullptr when it names a file.
const DosDevice* dos_device_of(const std::string& name);

// Why DOS cannot start a program saved as `name` (a file name, without folders) when
// that name is typed at its prompt: a device's name, no .COM at the end, more than
// eight characters before the dot, another dot, or a character that DOS names do not
// hold (a space, a letter beyond A to Z, any of "*+,./:;<=>?[\]|). Empty when DOS
// can; the words end with a name it would take ("...; DOS would take SHOW.COM").
std::string dos_program_name_problem(const std::string& name);

// Why the words "try NAME -tX" of a closing screen cannot show `name` as DOS prints
// them: dos_program_name_problem's reasons, and a "$", at which DOS ends the text.
std::string dos_printed_name_problem(const std::string& name);

// A name DOS takes as a program, made from what a person typed: its letters A to Z in
// capitals, its digits, - and _, its Cyrillic letters spelt in Latin ones and its
// accented letters bare, eight at most, and .COM ("Masha birthday" gives MASHABIR.COM,
// "МАША" MASHA.COM, "Zoë" ZOE.COM); SHOW.COM when nothing is left, or what is left
// names a device.
std::string dos_program_name_from(const std::string& typed);

}  // namespace brimshow
