// brimshow run: a .COM program in the emulator, and a report of what it did.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "host/capture/screens.h"
#include "host/capture/show_probe.h"
#include "host/capture/text_png.h"
#include "host/cli/commands.h"
#include "host/cli/machine_option.h"
#include "host/cli/machine_report.h"
#include "host/cli/options.h"
#include "host/common/com_file.h"
#include "host/common/dos_tail.h"
#include "host/common/files.h"
#include "host/common/temporaries.h"
#include "host/emulator/emulator.h"
#include "host/pc/machine.h"

namespace {

const char USAGE[] =
    "usage: brimshow run [options] FILE.COM [ARGUMENT...]\n"
    "\n"
    "Runs a DOS .COM program in the emulator against our model of the PC and reports\n"
    "what it wrote to the console, the final text screen and how it ended. The\n"
    "arguments after FILE.COM form the command tail, as DOS would pass them.\n"
    "\n"
    "the machine:\n"
    "  --tail TEXT           the command tail exactly (instead of the arguments); as\n"
    "                        DOS takes it, printable ASCII, at most 126 bytes\n"
    "  --no-vbe              a video BIOS without VBE\n"
    "  --vbe-status HEX      the status word that VBE function 00h returns (004F)\n"
    "  --signature-at N      where \"VESA\" stands in the controller block (0)\n"
    "  --block-512           a controller block of 512 bytes, as VBE 2.0 BIOSes write\n"
    "  --granularity KB      the window granularity of mode 101h (64)\n"
    "  --no-mode-101h        a VBE BIOS without mode 101h: VBE functions 01h and 02h\n"
    "                        answer 014Fh for it\n"
    "  --video-memory KB     the amount of video memory (1024)\n"
    "  --no-adlib            no AdLib: ports 388h and 389h (and 228h, 229h) are an\n"
    "                        empty bus, reading FFh\n"
    "  --machine NAME        the machine's speed, for its clock (the timer, the\n"
    "                        retrace, the OPL2's timers); one of the machines of\n"
    "                        brimshow record --help (486dx2-66)\n"
    "  --mips N              or a speed of N million instructions a second\n"
    "  --key WHEN=HEX        the keyboard sends byte HEX (01 Esc pressed, 81 released)\n"
    "                        WHEN is poll:N (just before the Nth poll: a read of port\n"
    "                        60h, or a call of INT 16h) or at:N (once N instructions\n"
    "                        have run); may be repeated. A make code that types goes\n"
    "                        into the BIOS's buffer for INT 16h too\n"
    "limits:\n"
    "  --budget N            stop after N instructions (30000000000; for a show, what\n"
    "                        its own length needs and a quarter more)\n"
    "  --time-limit SECONDS  stop after this much time (120, or longer for a show\n"
    "                        whose own length needs it)\n"
    "  --frames N            stop after N frames of the scroller band\n"
    "report and captures:\n"
    "  --report              instructions, services called, polls and frames, the\n"
    "                        interrupts, the timer, the OPL2 and speaker writes\n"
    "  --screenshot FILE.png the graphics screen as a PNG when the program ends\n"
    "  --screenshot-at N     ... or once N instructions have run\n"
    "  --screenshot-frame N  ... or when the Nth frame of the band begins\n"
    "  --text-png FILE       the text screen at the end as a PNG, in an 8 x 16 font\n"
    "  --text-dump FILE      the text screen as it stands at the end: 4,000 bytes of\n"
    "                        character and attribute pairs as at B800:0000, then the\n"
    "                        cursor's line and column, one byte each\n"
    "  --console-dump FILE   the bytes the program wrote to the console, unchanged\n"
    "                        (the first 2,097,152)\n";

constexpr const char* NAME = "run";
constexpr long MAX_BUDGET = 10'000'000'000'000;  // instructions: hours of any run
constexpr double MAX_SECONDS = 86400;            // a day
// A show's budget in seconds: its instructions at a quarter of the speed that even a
// sanitizer build of ours keeps (about 20 million a second).
constexpr double SLOWEST_INSTRUCTIONS_A_SECOND = 5e6;
// The report lists this many services at most, then says how many more there were.
constexpr size_t SERVICES_LISTED = 10000;

int wrong_usage(const std::string& message) { return brimshow::usage_error(NAME, USAGE, message); }

// "poll:N=HEX" or "at:N=HEX", N from 1 and HEX one byte.
bool parse_key(const std::string& text, pc::KeyEvent& event) {
    const size_t colon = text.find(':'), equals = text.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) return false;
    const std::string kind = text.substr(0, colon);
    long at = 0;
    unsigned long byte = 0;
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
    event.at = static_cast<uint64_t>(at);
    event.byte = static_cast<uint8_t>(byte);
    return true;
}

std::string hex4(unsigned v) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%04X", v & 0xFFFF);
    return buffer;
}

}  // namespace

int brimshow::command_run(int argc, char** argv) {
    pc::Settings settings;
    emulator::Options options;
    std::vector<pc::KeyEvent> keys;
    std::string file, screenshot, text_dump, text_png, console_dump, speed_given, error;
    uint64_t screenshot_at = 0, screenshot_frame = 0, frames = 0;
    bool report = false, tail_given = false, budget_given = false, time_given = false;
    std::vector<std::string> arguments;

    enum {
        TAIL = 1000,
        NO_VBE,
        VBE_STATUS,
        SIGNATURE_AT,
        BLOCK_512,
        GRANULARITY,
        NO_MODE_101H,
        VIDEO_MEMORY,
        KEY,
        NO_ADLIB,
        MACHINE,
        MIPS,
        BUDGET,
        TIME_LIMIT,
        FRAMES,
        REPORT,
        SCREENSHOT,
        SCREENSHOT_AT,
        SCREENSHOT_FRAME,
        TEXT_PNG,
        TEXT_DUMP,
        CONSOLE_DUMP
    };
    static const option OPTIONS[] = {{"tail", required_argument, nullptr, TAIL},
                                     {"no-vbe", no_argument, nullptr, NO_VBE},
                                     {"vbe-status", required_argument, nullptr, VBE_STATUS},
                                     {"signature-at", required_argument, nullptr, SIGNATURE_AT},
                                     {"block-512", no_argument, nullptr, BLOCK_512},
                                     {"granularity", required_argument, nullptr, GRANULARITY},
                                     {"no-mode-101h", no_argument, nullptr, NO_MODE_101H},
                                     {"video-memory", required_argument, nullptr, VIDEO_MEMORY},
                                     {"key", required_argument, nullptr, KEY},
                                     {"no-adlib", no_argument, nullptr, NO_ADLIB},
                                     {"machine", required_argument, nullptr, MACHINE},
                                     {"mips", required_argument, nullptr, MIPS},
                                     {"budget", required_argument, nullptr, BUDGET},
                                     {"time-limit", required_argument, nullptr, TIME_LIMIT},
                                     {"frames", required_argument, nullptr, FRAMES},
                                     {"report", no_argument, nullptr, REPORT},
                                     {"screenshot", required_argument, nullptr, SCREENSHOT},
                                     {"screenshot-at", required_argument, nullptr, SCREENSHOT_AT},
                                     {"screenshot-frame", required_argument, nullptr, SCREENSHOT_FRAME},
                                     {"text-png", required_argument, nullptr, TEXT_PNG},
                                     {"text-dump", required_argument, nullptr, TEXT_DUMP},
                                     {"console-dump", required_argument, nullptr, CONSOLE_DUMP},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    brimshow::start_options();
    // "+": the options end at the program; what follows it is its command line.
    for (int code; (code = getopt_long(argc, argv, "+:h", OPTIONS, nullptr)) != -1;) {
        long n = 0;
        unsigned long hex = 0;
        switch (code) {
            case 'h': std::fputs(USAGE, stdout); return 0;
            case TAIL:
                options.tail = optarg;
                tail_given = true;
                break;
            case NO_VBE: settings.vbe_present = false; break;
            case VBE_STATUS:
                if (!brimshow::parse_hex(optarg, 4, 0xFFFF, hex))
                    return wrong_usage("--vbe-status needs a 16-bit hexadecimal word");
                settings.controller_status = static_cast<uint16_t>(hex);
                break;
            case SIGNATURE_AT:
                if (!brimshow::parse_number(optarg, 0, 508, n))
                    return wrong_usage("--signature-at needs an offset from 0 to 508");
                settings.signature_offset = static_cast<uint16_t>(n);
                break;
            case BLOCK_512: settings.controller_block_bytes = 512; break;
            case GRANULARITY:
                if (!brimshow::parse_number(optarg, 0, 0xFFFF, n))
                    return wrong_usage("--granularity needs a number of KB from 0 to 65535");
                settings.granularity_kb = static_cast<uint16_t>(n);
                break;
            case NO_MODE_101H: settings.mode_101h = false; break;
            case VIDEO_MEMORY:
                if (!brimshow::parse_number(optarg, 64, 16384, n))
                    return wrong_usage("--video-memory needs 64 to 16384 KB");
                settings.video_memory_bytes = static_cast<uint32_t>(n * 1024);
                break;
            case KEY: {
                pc::KeyEvent event;
                if (!parse_key(optarg, event))
                    return wrong_usage("--key needs poll:N=HEX or at:N=HEX, N from 1, e.g. poll:3=01");
                keys.push_back(event);
                break;
            }
            case NO_ADLIB: settings.adlib = false; break;
            case MACHINE:
            case MIPS: {
                const std::string option = code == MACHINE ? "--machine" : "--mips";
                if (!speed_given.empty() && speed_given != option) {
                    return wrong_usage("--machine and --mips both set the speed; give one of them");
                }
                speed_given = option;
                if (!brimshow::machine_speed(option, optarg, options.mips, error)) return wrong_usage(error);
                break;
            }
            case BUDGET:
                if (!brimshow::parse_number(optarg, 1, MAX_BUDGET, n)) {
                    return wrong_usage("--budget needs a number of instructions from 1 to 10000000000000");
                }
                options.instruction_budget = static_cast<uint64_t>(n);
                budget_given = true;
                break;
            case TIME_LIMIT:
                if (!brimshow::parse_seconds(optarg, MAX_SECONDS, options.time_budget_seconds)) {
                    return wrong_usage(
                        "--time-limit needs a number of seconds above 0 and at most 86400, such as 2 or 0.5");
                }
                time_given = true;
                break;
            case FRAMES:
                if (!brimshow::parse_number(optarg, 1, 0xFFFFFFFF, n))
                    return wrong_usage("--frames needs a positive number");
                frames = static_cast<uint64_t>(n);
                break;
            case REPORT: report = true; break;
            case SCREENSHOT: screenshot = optarg; break;
            case TEXT_PNG: text_png = optarg; break;
            case TEXT_DUMP: text_dump = optarg; break;
            case CONSOLE_DUMP: console_dump = optarg; break;
            case SCREENSHOT_FRAME:
                if (!brimshow::parse_number(optarg, 1, 0xFFFFFFFF, n))
                    return wrong_usage("--screenshot-frame needs a positive frame number");
                screenshot_frame = static_cast<uint64_t>(n);
                break;
            case SCREENSHOT_AT:
                if (!brimshow::parse_number(optarg, 1, MAX_BUDGET, n))
                    return wrong_usage("--screenshot-at needs a positive instruction count");
                screenshot_at = static_cast<uint64_t>(n);
                break;
            default: return wrong_usage(brimshow::option_problem(argv, code));
        }
    }
    if (optind < argc) file = argv[optind];
    for (int i = optind + 1; i < argc; ++i) arguments.push_back(argv[i]);
    if (file.empty()) return wrong_usage("no .COM file given");
    if ((screenshot_at || screenshot_frame) && screenshot.empty()) {
        return wrong_usage("--screenshot-at and --screenshot-frame need --screenshot FILE.png");
    }
    if (screenshot_at && screenshot_frame) return wrong_usage("give --screenshot-at or --screenshot-frame, not both");
    if (!tail_given) {
        options.tail = brimshow::dos_tail(arguments);
    } else if (!arguments.empty()) {
        return wrong_usage("give the tail either with --tail or as arguments, not both");
    }
    if (!brimshow::check_dos_tail(options.tail, error)) return wrong_usage(error);

    // The outputs are checked before the run, which may take long, rather than after it.
    const struct {
        const char* option;
        const std::string* path;
    } outputs[] = {{"--screenshot", &screenshot},
                   {"--text-png", &text_png},
                   {"--text-dump", &text_dump},
                   {"--console-dump", &console_dump}};
    for (size_t i = 0; i < std::size(outputs); ++i) {
        for (size_t j = i + 1; j < std::size(outputs); ++j) {
            const std::string &a = *outputs[i].path, &b = *outputs[j].path;
            if (!a.empty() && !b.empty() && brimshow::same_output(a, b)) {
                return brimshow::failure(
                    NAME, b + ": " + outputs[i].option + " and " + outputs[j].option + " cannot be one file");
            }
        }
    }
    for (const std::string* output : {&screenshot, &text_png, &text_dump, &console_dump}) {
        if (output->empty()) continue;
        if (brimshow::same_file(*output, file)) {
            return brimshow::failure(NAME, *output + ": is the program itself; we never write over it");
        }
        if (!brimshow::can_write(*output, error)) return brimshow::failure(NAME, error);
    }
    std::vector<uint8_t> image;
    if (!brimshow::read_com_file(file, image, error)) return brimshow::failure(NAME, error);
    // A show gets what its own length needs, however long; anything else the defaults.
    if (!budget_given || !time_given) {
        if (const uint64_t needed = probe::show_budget(image, options.tail)) {
            if (!budget_given) options.instruction_budget = needed;
            if (!time_given) {
                options.time_budget_seconds =
                    std::max(options.time_budget_seconds, static_cast<double>(needed) / SLOWEST_INSTRUCTIONS_A_SECOND);
            }
        }
    }
    // Ctrl-C ends the run, which then reports as any run does.
    brimshow::StopSignalsDeferred deferred;
    pc::Machine machine(settings);
    for (const auto& k : keys) machine.schedule_key(k);
    probe::count_frames(machine, image);
    // Counting costs the interpreter nothing, so a run of ours is always counted.
    options.count_instructions = true;
    emulator::Emulator emulator(machine);
    if (!emulator.load(image, options, error)) {
        std::fprintf(stderr, "brimshow run: %s: %s\n", file.c_str(), error.c_str());
        return 1;
    }
    const bool frame_shot_first = screenshot_frame && (!frames || screenshot_frame < frames);
    if (frame_shot_first) {
        emulator.stop_after_counted_stores(static_cast<uint32_t>(screenshot_frame));
    } else if (frames) {
        emulator.stop_after_counted_stores(static_cast<uint32_t>(frames));
    }

    emulator::Result result = emulator.run(screenshot_at);
    bool shot_taken = false;
    auto take_screenshot = [&]() -> bool {
        shot_taken = true;
        if (const brimshow::Diagnostics problems =
                brimshow::write_indexed_png(screenshot, brimshow::graphics_screenshot(machine));
            !problems.ok()) {
            brimshow::failure("run", problems);
            return false;
        }
        return true;
    };
    if (result.ending == emulator::Ending::paused && screenshot_at && emulator.instructions() >= screenshot_at) {
        if (!take_screenshot()) return 1;
        result = emulator.run();
    } else if (result.ending == emulator::Ending::paused && frame_shot_first) {
        if (!take_screenshot()) return 1;
        emulator.stop_after_counted_stores(static_cast<uint32_t>(frames));
        result = emulator.run();
    }

    std::printf("console:\n%s\n", brimshow::console_as_text(machine.console_bytes()).c_str());
    if (machine.console().byte_count() > machine.console_bytes().size()) {
        std::printf("(the first %zu of %llu bytes written to the console)\n", machine.console_bytes().size(),
                    static_cast<unsigned long long>(machine.console().byte_count()));
    }
    if (!machine.in_show_mode()) {
        std::printf("text screen (cursor at line %d, column %d):\n", machine.cursor_row(), machine.cursor_column());
        for (const std::string& line : pc::text_screen_lines(machine)) std::printf("  |%s\n", line.c_str());
    }
    if (report) {
        std::printf("instructions: %llu\n", static_cast<unsigned long long>(result.instructions));
        std::printf("polls of port 60h: %llu\n", static_cast<unsigned long long>(machine.polls()));
        std::printf("frames: %u\n", probe::frames(machine));
        std::printf("services called: %llu\n", static_cast<unsigned long long>(machine.call_count()));
        const size_t listed = std::min(machine.calls().size(), SERVICES_LISTED);
        for (size_t i = 0; i < listed; ++i) {
            const pc::ServiceCall& c = machine.calls()[i];
            std::printf("  INT %02Xh AX=%s BX=%s CX=%s DX=%s  %s\n", c.interrupt, hex4(c.ax).c_str(),
                        hex4(c.bx).c_str(), hex4(c.cx).c_str(), hex4(c.dx).c_str(), c.name.c_str());
        }
        if (listed < machine.call_count()) {
            std::printf("  (the first %zu listed, %llu more not)\n", listed,
                        static_cast<unsigned long long>(machine.call_count() - listed));
        }
        std::fputs(brimshow::machine_report(machine, result.instructions).c_str(), stdout);
    }
    if (result.ending == emulator::Ending::stopped) {
        // Stopped: none of the outputs is written, and a screenshot taken on the way goes.
        if (shot_taken) std::remove(screenshot.c_str());
        std::printf("ended: %s (%s)\n", emulator::ending_name(result.ending), result.message.c_str());
        return brimshow::failure(NAME, file + ": " + result.message);
    }
    if ((screenshot_at || screenshot_frame) && !shot_taken) {
        std::printf("ended: %s (%s), exit code %u\n", emulator::ending_name(result.ending), result.message.c_str(),
                    result.exit_code);
        return brimshow::failure(NAME, screenshot + ": not written: the run ended before " +
                                           (screenshot_at ? "instruction " + std::to_string(screenshot_at)
                                                          : "frame " + std::to_string(screenshot_frame)));
    }
    if (!screenshot.empty() && !shot_taken) {
        if (!take_screenshot()) return 1;
    }
    if (!screenshot.empty()) std::printf("screenshot: %s\n", screenshot.c_str());
    if (!text_png.empty()) {
        brimshow::IndexedImage picture;
        if (!brimshow::render_text_screen(machine, brimshow::DEFAULT_CONSOLE_FONT, picture, error)) {
            std::fprintf(stderr, "brimshow run: %s\n", error.c_str());
            return 1;
        }
        if (const brimshow::Diagnostics problems = brimshow::write_indexed_png(text_png, picture); !problems.ok()) {
            return brimshow::failure("run", problems);
        }
        std::printf("text screen picture: %s\n", text_png.c_str());
    }
    if (!text_dump.empty()) {
        if (!brimshow::write_text_dump(text_dump, machine, error)) {
            std::fprintf(stderr, "brimshow run: %s\n", error.c_str());
            return 1;
        }
        std::printf("text dump: %s\n", text_dump.c_str());
    }
    if (!console_dump.empty()) {
        if (!brimshow::write_file_atomically(console_dump, machine.console_bytes(), error)) {
            std::fprintf(stderr, "brimshow run: %s\n", error.c_str());
            return 1;
        }
        std::printf("console dump: %s\n", console_dump.c_str());
    }

    const bool clean = result.ending == emulator::Ending::program_end ||
                       (result.ending == emulator::Ending::paused && frames && probe::frames(machine) >= frames);
    std::printf("ended: %s (%s), exit code %u\n", emulator::ending_name(result.ending), result.message.c_str(),
                result.exit_code);
    if (!clean) {
        std::fprintf(stderr, "brimshow run: %s: %s\n", file.c_str(), result.message.c_str());
        return 1;
    }
    return 0;
}
