// brimshow run: a .COM program in the emulator (capture/runs.h), and a report of what
// it did.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "host/capture/runs.h"
#include "host/capture/screens.h"
#include "host/capture/text_png.h"
#include "host/cli/commands.h"
#include "host/cli/machine_option.h"
#include "host/cli/machine_report.h"
#include "host/common/com_file.h"
#include "host/common/dos_tail.h"
#include "host/common/files.h"
#include "host/common/temporaries.h"
#include "show/contract.h"

namespace {

constexpr const char* NAME = "run";
constexpr long MAX_BUDGET = 10'000'000'000'000;  // instructions: hours of any run
constexpr double MAX_SECONDS = 86400;            // a day
// The report lists this many services at most, then says how many more there were.
constexpr size_t SERVICES_LISTED = 10000;

// "poll:N=HEX" or "at:N=HEX", N from 1 and HEX one byte.
bool parse_key(const std::string& text, pc::KeyEvent& event) {
    // Both separators must be there, the colon first. In "poll:3=01" the colon is at 4 and the
    // equals sign at 6, so the count is the 6 - 4 - 1 = 1 character after the colon, "3", and the
    // byte is "01".
    const size_t colon = text.find(':'), equals = text.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) return false;
    const std::string kind = text.substr(0, colon);
    long at = 0;
    unsigned long byte = 0;
    // Both numbers are parsed into locals and the kind is compared afterwards, so a false return
    // leaves the caller's event as it was.
    if (!brimshow::parse_number(text.substr(colon + 1, equals - colon - 1).c_str(), 1, MAX_BUDGET, at) ||
        !brimshow::parse_hex(text.substr(equals + 1).c_str(), 2, 0xFF, byte)) {
        return false;
    }
    if (kind == "poll") {
        event.when = pc::KeyEvent::When::poll;
    } else if (kind == "at") {
        event.when = pc::KeyEvent::When::instruction;
    } else {
        return false;
    }
    // The parser has already held the count to 1 or more and the byte to FF or less, so neither
    // cast loses anything.
    event.at = static_cast<uint64_t>(at);
    event.byte = static_cast<uint8_t>(byte);
    return true;
}

struct RunOptions {
    brimshow::ProgramRun run;
    brimshow::MachineChoice machine;
    std::string tail, screenshot, text_dump, text_png, console_dump;
    bool tail_given = false, report = false;
};

// A setter that reads a whole number from `min` to `max` into `out`, or says `problem`.
template <typename T>
bool number(const char* value, long min, long max, T& out, const char* problem, std::string& error) {
    long n = 0;
    if (!brimshow::parse_number(value, min, max, n)) {
        error = problem;
        return false;
    }
    out = static_cast<T>(n);
    return true;
}

const brimshow::Command<RunOptions>& run_command() {
    using namespace brimshow;
    using O = RunOptions;
    static const Command<RunOptions> command{
        "run",
        "run a DOS .COM program in the emulator and report what it did",
        {"[options] FILE.COM [--] [ARGUMENT...]"},
        "Runs a DOS .COM program in the emulator against our model of the PC and reports what it wrote to the "
        "console, the final text screen and how it ended. The arguments after FILE.COM form the command tail, as "
        "DOS would pass them. Run's own options go before FILE.COM (one of them after it is refused); after a -- "
        "every word is the program's.",
        {{{"tail", 0, "TEXT",
           "the command tail exactly (instead of the arguments); as DOS takes it, printable ASCII, at most " +
               std::to_string(DOS_TAIL_MAX_BYTES) + " bytes",
           "the machine"},
          [](O& o, const char* v, std::string&) {
              o.tail = v;
              o.tail_given = true;
              return true;
          }},
         {{"no-vbe", 0, nullptr, "a video BIOS without VBE", "the machine"},
          [](O& o, const char*, std::string&) {
              o.run.settings.vbe_present = false;
              return true;
          }},
         {{"vbe-status", 0, "HEX", "the status word that VBE function 00h returns (004F)", "the machine"},
          [](O& o, const char* v, std::string& error) {
              unsigned long hex = 0;
              if (!parse_hex(v, 4, 0xFFFF, hex)) {
                  error = "--vbe-status needs a 16-bit hexadecimal word";
                  return false;
              }
              o.run.settings.controller_status = static_cast<uint16_t>(hex);
              return true;
          }},
         {{"signature-at", 0, "N", "where \"VESA\" stands in the controller block (0)", "the machine"},
          [](O& o, const char* v, std::string& error) {
              return number(v, 0, 508, o.run.settings.signature_offset, "--signature-at needs an offset from 0 to 508",
                            error);
          }},
         {{"block-512", 0, nullptr, "a controller block of 512 bytes, as VBE 2.0 BIOSes write", "the machine"},
          [](O& o, const char*, std::string&) {
              o.run.settings.controller_block_bytes = 512;
              return true;
          }},
         {{"granularity", 0, "KB", "the window granularity of mode 101h (64)", "the machine"},
          [](O& o, const char* v, std::string& error) {
              return number(v, 0, 0xFFFF, o.run.settings.granularity_kb,
                            "--granularity needs a number of KB from 0 to 65535", error);
          }},
         {{"no-mode-101h", 0, nullptr, "a VBE BIOS without mode 101h: VBE functions 01h and 02h answer 014Fh for it",
           "the machine"},
          [](O& o, const char*, std::string&) {
              o.run.settings.mode_101h = false;
              return true;
          }},
         {{"video-memory", 0, "KB", "the amount of video memory (1024)", "the machine"},
          [](O& o, const char* v, std::string& error) {
              long kb = 0;
              if (!number(v, 64, 16384, kb, "--video-memory needs 64 to 16384 KB", error)) return false;
              o.run.settings.video_memory_bytes = static_cast<uint32_t>(kb * 1024);
              return true;
          }},
         {{"no-adlib", 0, nullptr, "no AdLib: ports 388h and 389h (and 228h, 229h) are an empty bus, reading FFh",
           "the machine"},
          [](O& o, const char*, std::string&) {
              o.run.settings.adlib = false;
              return true;
          }},
         {{"machine", 0, "NAME",
           "the machine's speed, for its clock (the timer, the retrace, the OPL2's timers); one of the machines of "
           "brimshow record --help (486dx2-66)",
           "the machine"},
          set_machine_name<&O::machine>},
         {{"mips", 0, "N", "or a speed of N million instructions a second", "the machine"},
          set_machine_mips<&O::machine>},
         {{"key", 0, "WHEN=HEX",
           "the keyboard sends byte HEX (01 Esc pressed, 81 released); WHEN is poll:N (just before the Nth poll: a "
           "read of port 60h, or a call of INT 16h) or at:N (once N instructions have run); may be repeated. A make "
           "code that types goes into the BIOS's buffer for INT 16h too",
           "the machine"},
          [](O& o, const char* v, std::string& error) {
              pc::KeyEvent event;
              if (!parse_key(v, event)) {
                  error = "--key needs poll:N=HEX or at:N=HEX, N from 1, e.g. poll:3=01";
                  return false;
              }
              o.run.keys.push_back(event);
              return true;
          }},
         {{"budget", 0, "N",
           "stop after N instructions (30000000000; for a show, what its own length needs and a quarter more)",
           "limits"},
          [](O& o, const char* v, std::string& error) {
              return number(v, 1, MAX_BUDGET, o.run.budget,
                            "--budget needs a number of instructions from 1 to 10000000000000", error);
          }},
         {{"time-limit", 0, "SECONDS",
           "stop after this much time (120, or longer for a show whose own length needs it)", "limits"},
          [](O& o, const char* v, std::string& error) {
              if (parse_seconds(v, MAX_SECONDS, o.run.time_limit)) return true;
              error = "--time-limit needs a number of seconds above 0 and at most 86400, such as 2 or 0.5";
              return false;
          }},
         {{"frames", 0, "N", "stop after N frames of the scroller band", "limits"},
          [](O& o, const char* v, std::string& error) {
              return number(v, 1, 0xFFFFFFFF, o.run.frames, "--frames needs a positive number", error);
          }},
         {{"report", 0, nullptr,
           "instructions, services called, polls and frames, the interrupts, the timer, the OPL2 and speaker writes",
           "report and captures"},
          set_flag<&O::report>},
         {{"screenshot", 0, "FILE.png", "the graphics screen as a PNG when the program ends", "report and captures"},
          set_text<&O::screenshot>},
         {{"screenshot-at", 0, "N", "... or once N instructions have run", "report and captures"},
          [](O& o, const char* v, std::string& error) {
              return number(v, 1, MAX_BUDGET, o.run.screenshot_at, "--screenshot-at needs a positive instruction count",
                            error);
          }},
         {{"screenshot-frame", 0, "N", "... or when the Nth frame of the band begins", "report and captures"},
          [](O& o, const char* v, std::string& error) {
              return number(v, 1, 0xFFFFFFFF, o.run.screenshot_frame,
                            "--screenshot-frame needs a positive frame number", error);
          }},
         {{"text-png", 0, "FILE", "the text screen at the end as a PNG, in an 8 x 16 font", "report and captures"},
          set_text<&O::text_png>},
         {{"text-dump", 0, "FILE",
           "the text screen as it stands at the end: 4,000 bytes of character and attribute pairs as at "
           "B800:0000, then the cursor's line and column, one byte each",
           "report and captures"},
          set_text<&O::text_dump>},
         {{"console-dump", 0, "FILE", "the bytes the program wrote to the console, unchanged (the first 2,097,152)",
           "report and captures"},
          set_text<&O::console_dump>}},
        "",
        Operands::FIRST_ENDS};
    return command;
}

int wrong_usage(const std::string& message) {
    return brimshow::usage_error(NAME, brimshow::help_text(run_command().text()), message);
}

// Keeps the low 16 bits, so the text is exactly four digits and fits the buffer with its
// terminator: 1234F gives "234F", and 5 gives "0005".
std::string hex4(unsigned v) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", v & 0xFFFF);
    return buffer;
}

// What the run did: the console, the text screen, and on request the counts and the
// services called.
void print_run(const brimshow::ProgramOutcome& outcome, bool report) {
    const pc::Machine& machine = *outcome.machine;
    std::printf("console:\n%s\n", brimshow::console_as_text(machine.console_bytes()).c_str());
    if (machine.console().byte_count() > machine.console_bytes().size()) {
        std::printf("(the first %zu of %llu bytes written to the console)\n", machine.console_bytes().size(),
                    static_cast<unsigned long long>(machine.console().byte_count()));
    }
    if (!machine.in_show_mode()) {
        std::printf("text screen (cursor at line %d, column %d):\n", machine.cursor_row(), machine.cursor_column());
        for (const std::string& line : pc::text_screen_lines(machine)) std::printf("  |%s\n", line.c_str());
    }
    if (!report) return;
    std::printf("instructions: %llu\n", static_cast<unsigned long long>(outcome.result.instructions));
    std::printf("polls of port 60h: %llu\n", static_cast<unsigned long long>(machine.polls()));
    std::printf("frames: %u\n", outcome.frames);
    std::printf("services called: %llu\n", static_cast<unsigned long long>(machine.call_count()));
    const size_t listed = std::min(machine.calls().size(), SERVICES_LISTED);
    for (size_t i = 0; i < listed; ++i) {
        const pc::ServiceCall& c = machine.calls()[i];
        std::printf("  INT %02Xh AX=%s BX=%s CX=%s DX=%s  %s\n", c.interrupt, hex4(c.ax).c_str(), hex4(c.bx).c_str(),
                    hex4(c.cx).c_str(), hex4(c.dx).c_str(), c.name.c_str());
    }
    if (listed < machine.call_count()) {
        std::printf("  (the first %zu listed, %llu more not)\n", listed,
                    static_cast<unsigned long long>(machine.call_count() - listed));
    }
    std::fputs(brimshow::machine_report(machine, outcome.result.instructions).c_str(), stdout);
}

void print_ending(const emulator::Result& result) {
    // Only a program that ended itself has an exit code; one stopped by a fault or a
    // budget gave none.
    if (result.ending == emulator::Ending::program_end) {
        std::printf("ended: %s (%s), exit code %u\n", emulator::ending_name(result.ending), result.message.c_str(),
                    result.exit_code);
    } else {
        std::printf("ended: %s (%s)\n", emulator::ending_name(result.ending), result.message.c_str());
    }
}

}  // namespace

brimshow::CommandText brimshow::run_text() { return run_command().text(); }

int brimshow::command_run(int argc, char** argv) {
    RunOptions o;
    Words words;
    if (const int done = read_options(run_command(), argc, argv, o, words); done >= 0) return done;
    if (words.operands.empty()) return wrong_usage("no .COM file given");
    const std::string& file = words.operands[0];
    std::string error;
    if (!check_com_name(file, error)) return wrong_usage(error);
    ProgramRun& run = o.run;
    if ((run.screenshot_at || run.screenshot_frame) && o.screenshot.empty()) {
        return wrong_usage("--screenshot-at and --screenshot-frame need --screenshot FILE.png");
    }
    if (run.screenshot_at && run.screenshot_frame) {
        return wrong_usage("give --screenshot-at or --screenshot-frame, not both");
    }
    if (o.tail_given && !words.program.empty()) {
        return wrong_usage("give the tail either with --tail or as arguments, not both");
    }
    run.tail = o.tail_given ? o.tail : dos_tail(words.program);
    run.mips = o.machine.mips;
    if (!check_dos_tail(run.tail, error)) return wrong_usage(error);
    run.screenshot_at_end = !o.screenshot.empty();

    // The outputs are checked before the run, which may take long, rather than after it.
    const struct {
        const char* option;
        const std::string* path;
    } outputs[] = {{"--screenshot", &o.screenshot},
                   {"--text-png", &o.text_png},
                   {"--text-dump", &o.text_dump},
                   {"--console-dump", &o.console_dump}};
    for (size_t i = 0; i < std::size(outputs); ++i) {
        for (size_t j = i + 1; j < std::size(outputs); ++j) {
            const std::string &a = *outputs[i].path, &b = *outputs[j].path;
            if (!a.empty() && !b.empty() && same_output(a, b)) {
                return failure(NAME,
                               b + ": " + outputs[i].option + " and " + outputs[j].option + " cannot be one file");
            }
        }
    }
    for (const auto& output : outputs) {
        if (output.path->empty()) continue;
        if (same_file(*output.path, file)) {
            return failure(NAME, *output.path + ": is the program itself; we never write over it");
        }
        if (!can_write(*output.path, error)) return failure(NAME, error);
    }
    std::vector<uint8_t> image;
    if (!read_com_file(file, image, error)) return failure(NAME, error);

    // Ctrl-C ends the run, which then reports as any run does, and writes nothing.
    StopSignalsDeferred deferred;
    ProgramOutcome outcome;
    if (!run_program(image, run, outcome, error)) return failure(NAME, file + ": " + error);

    print_run(outcome, o.report);
    const emulator::Result& result = outcome.result;
    if (result.ending == emulator::Ending::stopped) {
        std::printf("ended: %s (%s)\n", emulator::ending_name(result.ending), result.message.c_str());
        return failure(NAME, file + ": " + result.message);
    }
    if ((run.screenshot_at || run.screenshot_frame) && !outcome.shot) {
        print_ending(result);
        return failure(NAME, o.screenshot + ": not written: the run ended before " +
                                 (run.screenshot_at ? "instruction " + std::to_string(run.screenshot_at)
                                                    : "frame " + std::to_string(run.screenshot_frame)));
    }
    const pc::Machine& machine = *outcome.machine;
    if (!o.screenshot.empty()) {
        if (Diagnostics problems = write_indexed_png(o.screenshot, outcome.screenshot); !problems.ok()) {
            return failure(NAME, problems);
        }
        std::printf("screenshot: %s\n", o.screenshot.c_str());
    }
    if (!o.text_png.empty()) {
        IndexedImage picture;
        if (!render_text_screen(machine, DEFAULT_CONSOLE_FONT, picture, error)) return failure(NAME, error);
        if (Diagnostics problems = write_indexed_png(o.text_png, picture); !problems.ok()) {
            return failure(NAME, problems);
        }
        std::printf("text screen picture: %s\n", o.text_png.c_str());
    }
    if (!o.text_dump.empty()) {
        if (!write_text_dump(o.text_dump, machine, error)) return failure(NAME, error);
        std::printf("text dump: %s\n", o.text_dump.c_str());
    }
    if (!o.console_dump.empty()) {
        if (!write_file_atomically(o.console_dump, machine.console_bytes(), error)) return failure(NAME, error);
        std::printf("console dump: %s\n", o.console_dump.c_str());
    }
    print_ending(result);
    if (!outcome.clean()) return failure(NAME, file + ": " + result.message);
    return 0;
}
