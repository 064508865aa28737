// brimshow run: a .COM program in the emulator, and a report of what it did.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "emulator/emulator.h"
#include "pc/machine.h"
#include "probe/show_probe.h"
#include "cli/commands.h"
#include "capture/screens.h"
#include "capture/text_png.h"

namespace {

const char USAGE[] =
    "usage: brimshow run [options] FILE.COM [ARGUMENT...]\n"
    "\n"
    "Runs a DOS .COM program in the emulator against our model of the PC and reports\n"
    "what it wrote to the console, the final text screen and how it ended. The\n"
    "arguments after FILE.COM form the command tail, as DOS would pass them.\n"
    "\n"
    "the machine:\n"
    "  --tail TEXT           the command tail exactly (instead of the arguments)\n"
    "  --no-vbe              a video BIOS without VBE\n"
    "  --vbe-status HEX      the status word that VBE function 00h returns (004F)\n"
    "  --signature-at N      where \"VESA\" stands in the controller block (0)\n"
    "  --block-512           a controller block of 512 bytes, as VBE 2.0 BIOSes write\n"
    "  --granularity KB      the window granularity of mode 101h (64)\n"
    "  --video-memory KB     the amount of video memory (1024)\n"
    "  --key WHEN=HEX        the keyboard sends byte HEX (01 Esc pressed, 81 released)\n"
    "                        WHEN is poll:N (just before the Nth read of port 60h) or\n"
    "                        at:N (once N instructions have run); may be repeated\n"
    "limits:\n"
    "  --budget N            stop after N instructions (30000000000; counted runs)\n"
    "  --time-limit SECONDS  stop after this much time (900)\n"
    "  --frames N            stop after N frames of the scroller band\n"
    "report and captures:\n"
    "  --report              instructions, services called, polls and frames\n"
    "                        (the run counts instructions only with --report,\n"
    "                        --budget, --screenshot-at or at: keys, and runs faster\n"
    "                        without)\n"
    "  --screenshot FILE.png the graphics screen as a PNG when the program ends\n"
    "  --screenshot-at N     ... or once N instructions have run\n"
    "  --screenshot-frame N  ... or when the Nth frame of the band begins\n"
    "  --text-png FILE       the text screen at the end as a PNG, in an 8 x 16 font\n"
    "  --text-dump FILE      the text screen as it stands at the end: 4,000 bytes of\n"
    "                        character and attribute pairs as at B800:0000, then the\n"
    "                        cursor's line and column, one byte each\n";

bool parse_number(const char* text, uint64_t& value, int base = 10) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text, &end, base);
    return errno == 0 && *end == 0;
}

int usage_error(const std::string& message) {
    std::fprintf(stderr, "brimshow run: %s\n\n%s", message.c_str(), USAGE);
    return 2;
}

bool parse_key(const std::string& text, pc::KeyEvent& event) {
    size_t colon = text.find(':'), equals = text.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon) return false;
    std::string kind = text.substr(0, colon);
    uint64_t at = 0, byte = 0;
    if (!parse_number(text.substr(colon + 1, equals - colon - 1).c_str(), at) ||
        !parse_number(text.substr(equals + 1).c_str(), byte, 16) || byte > 0xFF) {
        return false;
    }
    if (kind == "poll") {
        event.when = pc::KeyEvent::When::poll;
    } else if (kind == "at") {
        event.when = pc::KeyEvent::When::instruction;
    } else {
        return false;
    }
    event.at = at;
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
    std::string file, screenshot, text_dump, text_png;
    uint64_t screenshot_at = 0, screenshot_frame = 0, frames = 0;
    bool report = false, tail_given = false, budget_given = false;
    std::vector<std::string> arguments;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // The option's value, the next argument; none at the end of the line.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (!file.empty()) {
            arguments.push_back(a);
            continue;
        }
        uint64_t n = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        } else if (a == "--tail") {
            const char* v = value();
            if (!v) return usage_error("--tail needs a text");
            options.tail = v;
            tail_given = true;
        } else if (a == "--no-vbe") {
            settings.vbe_present = false;
        } else if (a == "--vbe-status") {
            if (!parse_number(value(), n, 16) || n > 0xFFFF) return usage_error("--vbe-status needs a 16-bit hexadecimal word");
            settings.controller_status = static_cast<uint16_t>(n);
        } else if (a == "--signature-at") {
            if (!parse_number(value(), n) || n > 508) return usage_error("--signature-at needs an offset from 0 to 508");
            settings.signature_offset = static_cast<uint16_t>(n);
        } else if (a == "--block-512") {
            settings.controller_block_bytes = 512;
        } else if (a == "--granularity") {
            if (!parse_number(value(), n) || n > 0xFFFF) return usage_error("--granularity needs a number of KB from 0 to 65535");
            settings.granularity_kb = static_cast<uint16_t>(n);
        } else if (a == "--video-memory") {
            if (!parse_number(value(), n) || n < 64 || n > 16384) return usage_error("--video-memory needs 64 to 16384 KB");
            settings.video_memory_bytes = static_cast<uint32_t>(n * 1024);
        } else if (a == "--key") {
            pc::KeyEvent event;
            const char* v = value();
            if (!v || !parse_key(v, event)) return usage_error("--key needs poll:N=HEX or at:N=HEX, e.g. poll:3=01");
            keys.push_back(event);
        } else if (a == "--budget") {
            if (!parse_number(value(), n)) return usage_error("--budget needs a number of instructions");
            options.instruction_budget = n;
            budget_given = true;
        } else if (a == "--time-limit") {
            const char* v = value();
            char* end = nullptr;
            double seconds = v ? std::strtod(v, &end) : -1;
            if (!v || *end || seconds <= 0) return usage_error("--time-limit needs a number of seconds");
            options.time_budget_seconds = seconds;
        } else if (a == "--frames") {
            if (!parse_number(value(), frames) || frames == 0 || frames > 0xFFFFFFFF) return usage_error("--frames needs a positive number");
        } else if (a == "--report") {
            report = true;
        } else if (a == "--screenshot") {
            const char* v = value();
            if (!v) return usage_error("--screenshot needs a file name");
            screenshot = v;
        } else if (a == "--text-png") {
            const char* v = value();
            if (!v) return usage_error("--text-png needs a file name");
            text_png = v;
        } else if (a == "--text-dump") {
            const char* v = value();
            if (!v) return usage_error("--text-dump needs a file name");
            text_dump = v;
        } else if (a == "--screenshot-frame") {
            if (!parse_number(value(), screenshot_frame) || screenshot_frame == 0 || screenshot_frame > 0xFFFFFFFF) {
                return usage_error("--screenshot-frame needs a positive frame number");
            }
        } else if (a == "--screenshot-at") {
            if (!parse_number(value(), screenshot_at) || screenshot_at == 0) return usage_error("--screenshot-at needs a positive instruction count");
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            return usage_error("unknown option " + a);
        } else {
            file = a;
        }
    }
    if (file.empty()) return usage_error("no .COM file given");
    if ((screenshot_at || screenshot_frame) && screenshot.empty()) {
        return usage_error("--screenshot-at and --screenshot-frame need --screenshot FILE.png");
    }
    if (screenshot_at && screenshot_frame) return usage_error("give --screenshot-at or --screenshot-frame, not both");
    if (!tail_given) {
        for (const std::string& a : arguments) options.tail += " " + a;
    } else if (!arguments.empty()) {
        return usage_error("give the tail either with --tail or as arguments, not both");
    }

    std::vector<uint8_t> image;
    std::string error;
    if (!emulator::read_com_file(file, image, error)) {
        std::fprintf(stderr, "brimshow run: %s\n", error.c_str());
        return 1;
    }
    pc::Machine machine(settings);
    for (const auto& k : keys) machine.schedule_key(k);
    probe::count_frames(machine);
    // Only what reports or waits for an instruction count needs the counted run.
    const bool timed_key = std::any_of(keys.begin(), keys.end(), [](const pc::KeyEvent& k) {
        return k.when == pc::KeyEvent::When::instruction;
    });
    options.count_instructions = report || screenshot_at || timed_key || budget_given;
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
        if (!brimshow::write_indexed_png(screenshot, brimshow::graphics_screenshot(machine), error)) {
            std::fprintf(stderr, "brimshow run: %s\n", error.c_str());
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
    if (!machine.in_show_mode()) {
        std::printf("text screen (cursor at line %d, column %d):\n", machine.cursor_row(), machine.cursor_column());
        for (const std::string& line : pc::text_screen_lines(machine)) std::printf("  |%s\n", line.c_str());
    }
    if (report) {
        std::printf("instructions: %llu\n", static_cast<unsigned long long>(result.instructions));
        std::printf("polls of port 60h: %u\n", machine.polls());
        std::printf("frames: %u\n", probe::frames(machine));
        std::printf("services called: %zu\n", machine.calls().size());
        for (const pc::ServiceCall& c : machine.calls()) {
            std::printf("  INT %02Xh AX=%s BX=%s CX=%s DX=%s  %s\n", c.interrupt, hex4(c.ax).c_str(), hex4(c.bx).c_str(),
                        hex4(c.cx).c_str(), hex4(c.dx).c_str(), c.name.c_str());
        }
    }
    if (!screenshot.empty() && !shot_taken) {
        if (!take_screenshot()) return 1;
    }
    if (!screenshot.empty()) std::printf("screenshot: %s\n", screenshot.c_str());
    if (!text_png.empty()) {
        brimshow::IndexedImage picture;
        if (!brimshow::render_text_screen(machine, brimshow::DEFAULT_CONSOLE_FONT, picture, error) ||
            !brimshow::write_indexed_png(text_png, picture, error)) {
            std::fprintf(stderr, "brimshow run: %s\n", error.c_str());
            return 1;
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
