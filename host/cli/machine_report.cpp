#include "host/cli/machine_report.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "host/cli/machine_option.h"

namespace brimshow {

namespace {

std::string line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string line(const char* format, ...) {
    char text[256];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    return std::string(text) + "\n";
}

unsigned long long u(uint64_t value) { return static_cast<unsigned long long>(value); }

std::string counter(const char* name, pc::PitCounter counter) {
    const uint32_t count = counter.written_divisor();
    return line("  %s: mode %u, count %u (%.2f Hz)", name, counter.mode(), count,
                static_cast<double>(pc::PIT_HZ) / count);
}

// "N (the first at S s, the last at T s)", or "none".
template <class Entry>
std::string times(const pc::Clock& clock, const std::vector<Entry>& kept, uint64_t count) {
    if (count == 0) return "none";
    char text[128];
    std::snprintf(text, sizeof text, "%llu (the first at %.6f s, the last%s at %.6f s)", u(count),
                  clock.seconds(kept.front().at), kept.size() < count ? " kept" : "", clock.seconds(kept.back().at));
    return text;
}

}  // namespace

std::string machine_report(const pc::Machine& machine, uint64_t instructions) {
    const pc::Clock& clock = machine.clock();
    std::string out;
    out += line("emulated time: %.6f s on %s", clock.seconds(instructions),
                machine_description(clock.instructions_per_second() / 1e6).c_str());
    out += line("IRQ 0 (the timer): %llu raised, %llu lost while one was waiting", u(machine.timer_requests()),
                u(machine.timer_requests_lost()));
    out += line("interrupts taken: %llu, %llu by the program's own handlers, %llu by the BIOS's",
                u(machine.interrupt_count()), u(machine.interrupts_to_program()),
                u(machine.interrupt_count() - machine.interrupts_to_program()));
    out += line("BIOS ticks counted at 0040:006Ch: %llu", u(machine.bios_timer_ticks()));
    out += line("timer at the end:");
    out += counter("counter 0", machine.pit_counter(0));
    out += counter("counter 2", machine.pit_counter(2));
    out += line("OPL2 writes: %s%s", times(clock, machine.opl_writes(), machine.opl().write_count()).c_str(),
                machine.settings().adlib ? "" : " (no AdLib)");
    out +=
        line("speaker changes: %s", times(clock, machine.speaker_changes(), machine.speaker().change_count()).c_str());
    out += line("DAC registers written through its ports: %s",
                times(clock, machine.dac_port_writes(), machine.vga_dac().port_write_count()).c_str());
    out += line("text font loads: %llu", u(machine.text_font().load_count()));
    return out;
}

}  // namespace brimshow
