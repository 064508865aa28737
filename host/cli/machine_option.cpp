#include "host/cli/machine_option.h"

#include <cstdio>

#include "host/common/machines.h"
#include "host/common/numbers.h"

namespace brimshow {

std::string machines_help() {
    std::string out;
    for (const Machine& m : MACHINES) {
        char line[128];
        std::snprintf(line, sizeof line, "\n%-12s %s, %g MIPS%s", std::string(m.name).c_str(),
                      std::string(m.label).c_str(), m.mips, &m == &DEFAULT_MACHINE ? " (the default)" : "");
        out += line;
    }
    return out;
}

namespace {

bool machine_speed(const std::string& option, const char* value, double& mips, std::string& error) {
    if (option == "--machine") {
        if (const Machine* m = find_machine(value)) {
            mips = m->mips;
            return true;
        }
        std::string names;
        for (const Machine& m : MACHINES) names += (names.empty() ? "" : ", ") + std::string(m.name);
        error =
            std::string("--machine ") + value + ": no such machine; the machines are " + names + " (or give --mips N)";
        return false;
    }
    if (!parse_seconds(value, 100000, mips)) {
        error = std::string("--mips needs a number above 0 and at most 100000, such as 25 or 2.5, not '") + value + "'";
        return false;
    }
    return true;
}

}  // namespace

bool choose_machine(MachineChoice& choice, const std::string& option, const char* value, std::string& error) {
    if (!choice.given.empty() && choice.given != option) {
        error = "--machine and --mips both set the speed; give one of them";
        return false;
    }
    choice.given = option;
    if (!machine_speed(option, value, choice.mips, error)) return false;
    if (choice.dosbox && choice.mips < SLOWEST_DOSBOX_MIPS) {
        char least[32];
        std::snprintf(least, sizeof least, "%g", SLOWEST_DOSBOX_MIPS);
        error = option + " " + value + ": DOSBox runs a show at " + least + " MIPS at the slowest";
        return false;
    }
    return true;
}

std::string machine_description(double mips) {
    char text[64];
    for (const Machine& m : MACHINES) {
        // Exact comparison works because machine_speed copies the table's value unchanged.
        if (m.mips == mips) {
            std::snprintf(text, sizeof text, "a %s (%g MIPS)", std::string(m.label).c_str(), m.mips);
            return text;
        }
    }
    std::snprintf(text, sizeof text, "a machine of %g MIPS", mips);
    return text;
}

}  // namespace brimshow
