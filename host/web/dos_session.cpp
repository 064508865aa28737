#include "host/web/dos_session.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "host/common/dos_names.h"
#include "host/common/machines.h"

extern "C" {
extern const char LaunchCom[], LaunchComEnd[];
}

namespace brimshow {

std::string dos_file_name(const std::string& name) {
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const size_t dot = upper.rfind('.');
    const bool shape = dot != std::string::npos && dot >= 1 && dot <= 8 && upper.size() - dot - 1 == 3;
    bool characters = true;
    for (size_t i = 0; i < upper.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(upper[i]);
        if (i != dot && !std::isalnum(c) && c != '-' && c != '_') characters = false;
    }
    // A device's name would open the device, not the show.
    return shape && characters && upper.ends_with(".COM") && dos_device_of(upper) == nullptr ? upper : "SHOW.COM";
}

std::vector<uint8_t> launch_program() { return std::vector<uint8_t>(LaunchCom, LaunchComEnd); }

std::vector<uint8_t> run_data(const std::string& dos_path, const std::string& tail) {
    std::vector<uint8_t> data(dos_path.begin(), dos_path.end());
    data.push_back(0);
    data.insert(data.end(), tail.begin(), tail.end());
    return data;
}

std::string tail_at_speed(const std::string& tail, int step) { return tail + " -t" + std::to_string(step); }

long dosbox_cycles(double mips) { return std::max(1L, std::lround(mips * 1000 * DOSBOX_CYCLES_PER_INSTRUCTION)); }

std::string dosbox_conf(Dosbox engine, double mips, const std::string& drive, const std::string& then, bool sound) {
    const bool window = engine == Dosbox::WINDOW;
    // Our own complete configuration, so that no setting of the user's counts. The
    // window takes the dynamic core, since the fastest machines ask for more cycles
    // than the normal one runs; the page's engine chooses its own. No sound but a
    // show's music: a show without makes none but its beep.
    std::string conf = window ? "[sdl]\nfullscreen=false\nautolock=false\n" : "[sdl]\nautolock=false\n";
    conf += "[dosbox]\nmachine=svga_s3\nmemsize=16\n";
    if (window) conf += "[render]\naspect=false\n";
    conf += std::string("[cpu]\n") + (window ? "core=dynamic\ncputype=auto\n" : "core=auto\n") + "cycles=fixed " +
            std::to_string(dosbox_cycles(mips)) + "\n";
    if (sound) {
        const std::string hz = std::to_string(SOUND_HZ);
        conf += "[mixer]\nnosound=false\nrate=" + hz + "\nblocksize=1024\nprebuffer=40\n";
        conf += "[sblaster]\nsbtype=sb1\nsbbase=220\nirq=7\ndma=1\noplmode=opl2\noplemu=default\noplrate=" + hz + "\n";
        conf += "[speaker]\npcspeaker=true\npcrate=" + hz + "\ntandy=off\ndisney=false\n";
        if (window) conf += "[midi]\nmpu401=none\nmididevice=none\n";
    } else {
        conf += "[mixer]\nnosound=true\n";
        if (window) conf += "[midi]\nmpu401=none\nmididevice=none\n[speaker]\npcspeaker=false\n";
    }
    // Code page 866 for the closing screen's Cyrillic; then LAUNCH.COM, with the letter
    // that tells it what to do after the show (web/dos/launch.S).
    conf += "[autoexec]\n@echo off\nkeyb ru 866\n";
    conf += window ? "mount c \"" + drive + "\"\n" : "mount c .\n";
    conf += "c:\ncls\n" + std::string(LAUNCH_FOLDER) + "\\" + LAUNCH_NAME + (window ? " K\n" : " H\n");
    if (!window) return conf;
    if (!then.empty()) conf += then + "\n";
    return conf + "exit\n";
}

}  // namespace brimshow
