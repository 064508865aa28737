// brimshow make: a person's own show from a picture, a text and, if they like, a
// font and a closing screen.

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/capture/screens.h"
#include "host/capture/show_probe.h"
#include "host/cli/commands.h"
#include "host/cli/options.h"
#include "host/common/com_file.h"
#include "host/common/dos_names.h"
#include "host/common/files.h"
#include "host/common/machines.h"
#include "host/common/temporaries.h"
#include "host/emulator/emulator.h"
#include "host/formats/font_files.h"
#include "host/formats/png_io.h"
#include "host/formats/text_lines.h"
#include "show/contract.h"

namespace brimshow {

namespace {

const char USAGE[] =
    "usage: brimshow make --picture FILE --text FILE [--closing FILE] [--font FILE]\n"
    "                     [--notice TEXT] [--speed X] [--text-colour #RRGGBB]\n"
    "                     [--band-colour #RRGGBB] [--fit contain|cover|stretch]\n"
    "                     [--colours N] [--no-dither] [--no-padding] [--strict]\n"
    "                     [--pace N|free] [--band-row N] [--focus X,Y]\n"
    "                     [--closing-font none]\n"
    "                     [--preview FILE.png] -o SHOW.COM\n"
    "\n"
    "Makes a DOS show: your picture in 640 x 480 with 256 colours and your text\n"
    "scrolling across a band of 24 rows (280 to 303 unless --band-row moves it), at a\n"
    "reading pace, then your closing screen in text mode.\n"
    "  --picture FILE     PNG, JPEG, BMP, GIF, WebP, HEIC or AVIF; a 640 x 480 indexed\n"
    "                     picture whose rows 280 to 303 are colour 0 is taken as it is,\n"
    "                     anything else is scaled, and then encoded at full quality if\n"
    "                     that fits, or with its runs and colours chosen to fill the room\n"
    "  --text FILE        UTF-8; line breaks and tabs read as spaces; any character\n"
    "                     the font draws, \"$\" included. The house font has digits,\n"
    "                     Latin and Cyrillic capitals and the signs people type; it has\n"
    "                     no small letters (no room below the baseline): a small\n"
    "                     letter becomes its capital where a font has only that\n"
    "  --closing FILE     UTF-8, drawn as it stands: at most 25 lines of 80 columns in\n"
    "                     code page 866 (box drawing included), no \"$\"; default: a short\n"
    "                     screen with the notice line and the -tX hint\n"
    "  --closing-font none  leave the VGA's own glyphs for the closing screen's\n"
    "                     characters beyond ASCII; by default the show loads code page\n"
    "                     866's own for them, so that they read right whatever code page\n"
    "                     DOS has loaded (they stay loaded until MODE CO80)\n"
    "  --font FILE        a TrueType or OpenType font (.ttf, .otf, .woff, .woff2),\n"
    "                     rendered for the text's characters, small letters kept;\n"
    "                     our ASCII art (.txt); or a sheet drawn as brimshow font\n"
    "                     --sheet draws it (.png); art and sheets may mark a glyph's\n"
    "                     width, 1 to 24 pixels; default: the house font\n"
    "  --strict           refuse a character the font lacks instead of a stand-in\n"
    "                     (straight quotes for typographic ones, a hyphen for dashes,\n"
    "                     three full stops for an ellipsis, a base letter for one with\n"
    "                     a diacritic)\n"
    "  --notice TEXT      the notice line in the program's header, 44 printable ASCII\n"
    "                     characters at most; no \"$\" without --closing, since the\n"
    "                     neutral closing screen shows it\n"
    "  --pace N           the text's pace in characters a second, 1 to 30 (default 8),\n"
    "                     kept by the timer on every machine; -tX multiplies it.\n"
    "                     free: frames as fast as the machine draws them, X pixels\n"
    "                     each, as our own show does\n"
    "  --speed X          with --pace free, pixels a frame without -tX: 1, 2, 3, 4, 6\n"
    "                     or 8 (default 1)\n"
    "  --band-row N       the band's top row, 0 to 456 (default 280)\n"
    "  --text-colour C    the scrolled text's colour, palette entry 250 (default #00FF00)\n"
    "  --band-colour C    the band's colour, palette entry 0 (default #000000)\n"
    "  --fit MODE         contain (default): all of the picture, on the band colour;\n"
    "                     cover: the screen filled, the overflow cut; stretch\n"
    "  --focus X,Y        with cover: the point of the picture, as percentages of its\n"
    "                     width and height from the top left, to keep clear of the\n"
    "                     band (a face, say): the cut puts it mid-width and in the\n"
    "                     middle of the larger part that the band leaves, as far as\n"
    "                     the picture reaches (default: a centred cut)\n"
    "  --colours N        at most N colours in the picture, the band's included, 2 to 256\n"
    "                     (default 256)\n"
    "  --no-dither        no dithering at full quality (a picture fitted to the room is\n"
    "                     never dithered)\n"
    "  --no-padding       keep the text as given, without the blanks that empty the\n"
    "                     band at the start and the end\n"
    "  --preview FILE     a PNG of the show as DOS shows it, with the band full of text\n"
    "  -o SHOW.COM        the program to write, never under a device's name (CON, NUL,\n"
    "                     PRN, AUX, COM1, LPT1, ...), which DOS would open instead;\n"
    "                     the neutral closing screen tells to type the name, so with\n"
    "                     it the name is one DOS starts as typed: at most 8 letters,\n"
    "                     digits or signs such as - and _, then .COM\n";

constexpr const char* NAME = "make";

bool read_input(const std::string& path, builder::InputFile& file, std::string& error,
                size_t max_bytes = MAX_TEXT_BYTES, const char* what = "such an input") {
    file.name = path;
    return read_file(path, file.bytes, error, max_bytes, what);
}

// Runs the show in our emulator at one glyph a frame up to the first frame of the
// busiest position, and takes the screen. A core show is drawn from its own picture,
// font and text, as its scroller draws them, where the text shows the most.
bool take_preview(const std::vector<uint8_t>& com, IndexedImage& picture, std::string& error) {
    if (is_core_show(com)) {
        if (builder::core_screen(com, builder::busiest_core_position(com), picture)) return true;
        error = "the show's picture or text cannot be read back for the preview";
        return false;
    }
    pc::Machine machine;
    probe::count_frames(machine, com);
    emulator::Emulator emu(machine);
    emulator::Options options;
    options.count_instructions = false;  // nobody needs the counts
    options.tail = " -tH";
    if (!emu.load(com, options, error)) return false;
    // Frame k (from 1) shows position k - 1 at one glyph a frame; the run stops at the
    // first store of the frame after the one we want, when that one is whole.
    emu.stop_after_counted_stores(builder::busiest_position(com) + 2);
    const emulator::Result result = emu.run();
    if (result.ending != emulator::Ending::paused) {
        error = "the show did not reach the frame for the preview: " + result.message;
        return false;
    }
    picture = graphics_screenshot(machine);
    return true;
}

// "1 colour", "2 colours", "1,000 colours".
std::string counted(uint64_t count, const char* noun) {
    return with_commas(count) + " " + noun + (count == 1 ? "" : "s");
}

// "1 h 5 min", "35 min 29 s", "48 s".
std::string duration(double seconds) {
    const long s = static_cast<long>(seconds + 0.5);
    char text[48];
    if (s >= 3600) {
        std::snprintf(text, sizeof text, "%ld h %ld min", s / 3600, s % 3600 / 60);
    } else if (s >= 60) {
        std::snprintf(text, sizeof text, "%ld min %ld s", s / 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld s", s);
    }
    return text;
}

// What people sit through at the slowest speed on the machine most of them had.
constexpr double LONGEST_WATCH_SECONDS = 3600;

std::string upper_base_name(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') + 1);
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base.empty() ? "SHOW.COM" : base;
}

}  // namespace

int command_make(int argc, char** argv) {
    enum {
        TEXT_COLOUR_OPTION = 1000,
        BAND_COLOUR_OPTION,
        FIT,
        COLOURS,
        NO_DITHER,
        NO_PADDING,
        PREVIEW,
        STRICT,
        PACE,
        BAND_ROW,
        FOCUS,
        CLOSING_FONT
    };
    static const option OPTIONS[] = {{"picture", required_argument, nullptr, 'p'},
                                     {"text", required_argument, nullptr, 't'},
                                     {"closing", required_argument, nullptr, 'c'},
                                     {"font", required_argument, nullptr, 'f'},
                                     {"notice", required_argument, nullptr, 'n'},
                                     {"speed", required_argument, nullptr, 's'},
                                     {"text-colour", required_argument, nullptr, TEXT_COLOUR_OPTION},
                                     {"band-colour", required_argument, nullptr, BAND_COLOUR_OPTION},
                                     {"fit", required_argument, nullptr, FIT},
                                     {"colours", required_argument, nullptr, COLOURS},
                                     {"no-dither", no_argument, nullptr, NO_DITHER},
                                     {"no-padding", no_argument, nullptr, NO_PADDING},
                                     {"strict", no_argument, nullptr, STRICT},
                                     {"pace", required_argument, nullptr, PACE},
                                     {"band-row", required_argument, nullptr, BAND_ROW},
                                     {"focus", required_argument, nullptr, FOCUS},
                                     {"closing-font", required_argument, nullptr, CLOSING_FONT},
                                     {"preview", required_argument, nullptr, PREVIEW},
                                     {"output", required_argument, nullptr, 'o'},
                                     {"help", no_argument, nullptr, 'h'},
                                     {nullptr, 0, nullptr, 0}};
    builder::MakeRequest request;
    std::string picture, text, closing, font, output, preview;
    start_options();
    for (int code; (code = getopt_long(argc, argv, ":o:h", OPTIONS, nullptr)) != -1;) {
        long number = 0;
        switch (code) {
            case 'p': picture = optarg; break;
            case 't': text = optarg; break;
            case 'c': closing = optarg; break;
            case 'f': font = optarg; break;
            case 'n': request.notice = optarg; break;
            case 'o': output = optarg; break;
            case PREVIEW: preview = optarg; break;
            case 's':
                if (!parse_number(optarg, 1, 8, number) || !builder::is_offered_speed(static_cast<int>(number))) {
                    return usage_error(NAME, USAGE, std::string("--speed takes 1, 2, 3, 4, 6 or 8, not ") + optarg);
                }
                request.scroll_step = static_cast<uint8_t>(number);
                break;
            case TEXT_COLOUR_OPTION:
            case BAND_COLOUR_OPTION: {
                const bool text_option = code == TEXT_COLOUR_OPTION;
                if (!parse_colour(optarg, text_option ? request.text_colour : request.band_colour)) {
                    return usage_error(NAME, USAGE,
                                       std::string(text_option ? "--text-colour" : "--band-colour") +
                                           " takes a colour as #RRGGBB, not " + optarg);
                }
                (text_option ? request.text_colour_given : request.band_colour_given) = true;
                break;
            }
            case FIT: {
                const std::string mode = optarg;
                if (mode == "contain") {
                    request.fit = Fit::contain;
                } else if (mode == "cover") {
                    request.fit = Fit::cover;
                } else if (mode == "stretch") {
                    request.fit = Fit::stretch;
                } else {
                    return usage_error(NAME, USAGE, "--fit takes contain, cover or stretch, not " + mode);
                }
                break;
            }
            case COLOURS:
                if (!parse_number(optarg, 2, 256, number)) {
                    return usage_error(NAME, USAGE,
                                       std::string("--colours takes a number from 2 to 256, not ") + optarg);
                }
                request.colours = static_cast<int>(number);
                break;
            case NO_DITHER: request.dither = false; break;
            case NO_PADDING: request.padding = false; break;
            case STRICT: request.strict = true; break;
            case PACE:
                if (std::string(optarg) == "free") {
                    request.pace = 0;
                } else if (!parse_number(optarg, 1, static_cast<long>(builder::FASTEST_PACE), number)) {
                    return usage_error(
                        NAME, USAGE,
                        std::string("--pace takes characters a second from 1 to 30, or free, not ") + optarg);
                } else {
                    request.pace = static_cast<double>(number);
                }
                break;
            case CLOSING_FONT:
                if (std::string(optarg) != "none") {
                    return usage_error(NAME, USAGE, std::string("--closing-font takes none, not ") + optarg);
                }
                request.closing_font = false;
                break;
            case BAND_ROW:
                if (!parse_number(optarg, 0, LAST_BAND_ROW, number)) {
                    return usage_error(NAME, USAGE, std::string("--band-row takes a row from 0 to 456, not ") + optarg);
                }
                request.band_row = static_cast<uint16_t>(number);
                break;
            case FOCUS: {
                const std::string given = optarg;
                const size_t comma = given.find(',');
                long x = 0, y = 0;
                if (comma == std::string::npos || !parse_number(given.substr(0, comma).c_str(), 0, 100, x) ||
                    !parse_number(given.substr(comma + 1).c_str(), 0, 100, y)) {
                    return usage_error(NAME, USAGE,
                                       "--focus takes X,Y as percentages from 0 to 100, as 50,30, not " + given);
                }
                request.focus.given = true;
                request.focus.x = static_cast<double>(x);
                request.focus.y = static_cast<double>(y);
                break;
            }
            case 'h': std::fputs(USAGE, stdout); return 0;
            default: return usage_error(NAME, USAGE, option_problem(argv, code));
        }
    }
    if (optind != argc) return usage_error(NAME, USAGE, std::string("unexpected argument ") + argv[optind]);
    if (picture.empty() || text.empty() || output.empty()) {
        return usage_error(NAME, USAGE, "--picture, --text and -o are needed");
    }
    request.program_name = upper_base_name(output);
    for (const std::string* input : {&picture, &text, &closing, &font}) {
        for (const std::string* out : {&output, &preview}) {
            if (!input->empty() && !out->empty() && same_file(*input, *out)) {
                return failure(NAME, *out + ": is the input " + *input + "; we never write over an input");
            }
        }
    }
    if (!preview.empty() && same_output(preview, output)) {
        return failure(NAME, preview + ": the preview and the show cannot be one file");
    }

    const auto started = std::chrono::steady_clock::now();
    std::string error;
    // Both outputs are tried before any is written, so that a preview that cannot be
    // written does not leave a show behind, nor the other way round.
    for (const std::string* out : {&output, &preview}) {
        if (!out->empty() && !can_write(*out, error)) return failure(NAME, error);
    }
    if (!read_input(picture, request.picture, error, MAX_INPUT_BYTES) || !read_input(text, request.text, error) ||
        (!closing.empty() && !read_input(closing, request.closing, error)) ||
        (!font.empty() && !read_input(font, request.font, error, MAX_FONT_BYTES, "a font"))) {
        return failure(NAME, error);
    }
    // The show's file name is the program DOS is to start, and the neutral closing
    // screen tells to type it: a name DOS would take for a device never runs, and one
    // it cannot hold or print is refused here, before the screen is built.
    const std::string file_name = output.substr(output.find_last_of('/') + 1);
    std::vector<std::string> name_notes;
    if (dos_device_of(file_name) != nullptr) return failure(NAME, output + ": " + dos_program_name_problem(file_name));
    if (closing.empty()) {
        const std::string problem = dos_printed_name_problem(file_name);
        if (!problem.empty()) {
            return failure(NAME, output + ": the neutral closing screen tells to type the show's name, and " + problem +
                                     " (or give a closing screen of your own with --closing)");
        }
    } else if (const std::string problem = dos_program_name_problem(file_name); !problem.empty()) {
        name_notes.push_back("a show's name is what DOS starts it by: " + problem);
    }
    builder::MakeResult result;
    if (Diagnostics problems = builder::make_show(request, result); !problems.ok()) return failure(NAME, problems);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::vector<OutputFile> outputs{{output, result.com, {}, {}, {}}};
    if (!preview.empty()) {
        IndexedImage shown;
        outputs.push_back({preview, {}, {}, {}, {}});
        if (!take_preview(result.com, shown, error)) return failure(NAME, error);
        if (Diagnostics problems = encode_indexed_png(preview, shown, outputs.back().bytes); !problems.ok()) {
            return failure(NAME, problems);
        }
    }
    // How long the show lasts at -t1, on the machine a show is watched on by default:
    // its frames from its text, the cost of a frame measured on the show itself. A
    // paced show lasts as long on every machine.
    probe::ShowCost slowest;
    const bool measured = result.pace_step == 0 && probe::measure_show(result.com, " -t1", slowest);
    const double slowest_seconds =
        measured ? static_cast<double>(slowest.instructions()) / (DEFAULT_MACHINE.mips * 1e6) : 0;
    if (!write_together(outputs, error)) return failure(NAME, error);

    const builder::ShowLayout& l = result.layout;
    std::printf("%s: %s bytes, made in %.2f s\n", output.c_str(), with_commas(l.com_bytes).c_str(), seconds);
    print_notes(result.notes);
    for (const std::string& note : name_notes) std::printf("  note: %s\n", note.c_str());
    std::printf("  code and small data %7s bytes\n", with_commas(l.image_bytes).c_str());
    std::string quality;
    if (result.picture_taken_as_is) {
        quality = " (as given)";
    } else {
        char figure[64];
        if (std::isinf(result.psnr)) {
            std::snprintf(figure, sizeof figure, ", exactly your picture");
        } else {
            std::snprintf(figure, sizeof figure, ", %.1f dB against your picture", result.psnr);
        }
        quality = std::string(result.dithered ? ", dithered" : "") + figure;
    }
    std::printf("  picture             %7s bytes, %s%s\n", with_commas(l.picture_bytes).c_str(),
                counted(result.colours, "colour").c_str(), quality.c_str());
    if (l.core) {
        std::string pieces;
        if (result.pace_step != 0) pieces += ", the clock";
        if (result.closing_glyphs) pieces += ", the closing screen's glyphs of code page 866";
        std::printf("  pieces              %7s bytes%s\n", with_commas(l.pieces_bytes).c_str(),
                    pieces.empty() ? "" : (":" + pieces.substr(1)).c_str());
        std::printf("  font                %7s bytes, %s for %s and the space\n", with_commas(l.font_bytes).c_str(),
                    counted(result.core_glyphs, "glyph").c_str(), counted(result.text_characters, "character").c_str());
    } else {
        std::printf("  font                %7s bytes, %s: the blank and %s\n", with_commas(l.font_bytes).c_str(),
                    counted(l.font_bytes / GLYPH_BYTES, "glyph").c_str(),
                    counted(result.text_characters, "character").c_str());
    }
    std::printf("  scroll text         %7s bytes, %s\n", with_commas(l.text_bytes).c_str(),
                counted(result.text_codes, "code").c_str());
    std::printf("  closing screen      %7s bytes\n", with_commas(l.closing_bytes).c_str());
    std::printf("  room left           %7s bytes of the 64 KB segment (PSP, BSS and 2 KB of stack kept)\n",
                with_commas(static_cast<uint64_t>(l.headroom)).c_str());
    probe::ShowLength length;
    if (result.pace_step != 0) {
        const double pixels = result.pace_step / 256.0 * result.tick_rate;
        std::printf(
            "  the text moves at %.1f characters (%.0f pixels) a second on every machine, -tX times that;\n"
            "  the scroll lasts %s at -t1 (%s ticks of a %.1f Hz clock)\n",
            pixels / result.character_pixels, pixels, duration(result.scroll_ticks / result.tick_rate).c_str(),
            with_commas(result.scroll_ticks).c_str(), result.tick_rate);
    } else if (result.core && probe::show_length(result.com, " -t1", length)) {
        std::printf("  the whole show: %s, %s at -t1, X pixels a frame at -tX\n",
                    counted(length.polls, "keyboard poll").c_str(), counted(length.frames, "frame").c_str());
    } else {
        std::printf("  the whole show: %s; frames at", counted(show_polls(result.text_codes), "keyboard poll").c_str());
        for (int step : {1, 2, 3, 4, 6, 8}) {
            std::printf(" -t%d %s%s", step, with_commas(show_frames(result.text_codes, GLYPH_WIDTH / step)).c_str(),
                        step == 8 ? "\n" : ",");
        }
    }
    if (measured) {
        std::printf("  at -t1 the show lasts %s on a %s (%g million instructions a second)\n",
                    duration(slowest_seconds).c_str(), std::string(DEFAULT_MACHINE.label).c_str(),
                    DEFAULT_MACHINE.mips);
        if (slowest_seconds > LONGEST_WATCH_SECONDS) {
            std::fprintf(stderr,
                         "brimshow make: warning: at -t1 the show lasts %s on a %s, longer than anyone will "
                         "watch; a shorter text, or a higher --speed as the default, makes it shorter\n",
                         duration(slowest_seconds).c_str(), std::string(DEFAULT_MACHINE.label).c_str());
        }
    }
    if (!preview.empty()) std::printf("  preview: %s\n", preview.c_str());
    return 0;
}

}  // namespace brimshow
