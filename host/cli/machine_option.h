// What play, web and record share on the command line about the machine a show is
// watched on: --machine NAME or --mips N, not both, and the machines for their help.
#pragma once

#include <string>

#include "host/cli/options.h"
#include "host/common/machines.h"

namespace brimshow {

// The machine chosen: its speed, and which option gave it (empty: the default).
// `dosbox`: the show plays in DOSBox (play's window, the page), which runs it at
// SLOWEST_DOSBOX_MIPS at the slowest.
struct MachineChoice {
    double mips = DEFAULT_MACHINE.mips;
    std::string given;
    bool dosbox = false;
};

// --machine NAME (`option` "--machine") or --mips N ("--mips"): false with the
// message when the name is no machine's, the number is wrong, DOSBox cannot run that
// slowly, or the other option came before.
bool choose_machine(MachineChoice& choice, const std::string& option, const char* value, std::string& error);

// The two options' setters for a table (options.h), for a member that is a
// MachineChoice.
template <auto member>
bool set_machine_name(typename MemberOf<decltype(member)>::owner& values, const char* value, std::string& error) {
    return choose_machine(values.*member, "--machine", value, error);
}
template <auto member>
bool set_machine_mips(typename MemberOf<decltype(member)>::owner& values, const char* value, std::string& error) {
    return choose_machine(values.*member, "--mips", value, error);
}

// "a 486DX2-66 (54 MIPS)" for a machine of the table, else "a machine of N MIPS".
std::string machine_description(double mips);

// The machines for an option's help: "\n" and a line for each, so that the help keeps
// them as a table.
std::string machines_help();

}  // namespace brimshow
