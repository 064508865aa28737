// brimshow make: a person's own show from a picture, a text and, if they like, a
// font and a closing screen: the options read, the show made by one library call
// (capture/runs.h: the builder, the preview, the show's length), and the report.

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "host/builder/make.h"
#include "host/capture/runs.h"
#include "host/cli/commands.h"
#include "host/common/com_file.h"
#include "host/common/dos_names.h"
#include "host/common/files.h"
#include "host/common/machines.h"
#include "host/formats/file_kinds.h"
#include "host/formats/font_files.h"
#include "host/formats/text_codes.h"
#include "host/formats/text_lines.h"
#include "host/music/music_file.h"
#include "show/contract.h"

namespace brimshow {

namespace {

struct MakeOptions {
    builder::MakeRequest request;
    std::string picture, text, closing, font, output, preview;
    music::MusicRequest music;
};

// Seconds as a person writes them (2, 1.5), within the bounds.
bool read_seconds(const char* value, double least, double most, double& seconds) {
    char* end = nullptr;
    const std::string text = value;
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return false;
    seconds = std::strtod(value, &end);
    return end != nullptr && *end == '\0' && seconds >= least && seconds <= most;
}

bool read_colour(const char* option, const char* value, Rgb& colour, bool& given, std::string& error) {
    if (!parse_colour(value, colour)) {
        error = std::string(option) + " takes a colour as #RRGGBB, not " + value;
        return false;
    }
    given = true;
    return true;
}

const Command<MakeOptions>& make_command() {
    using O = MakeOptions;
    static const Command<MakeOptions> command{
        "make",
        "make a show .COM from your own picture, text, font and closing screen",
        {"--picture FILE --text FILE [--closing FILE] [--font FILE] [--notice TEXT] [--pace N|free] "
         "[--speed X] [--text-colour #RRGGBB] [--band-colour #RRGGBB] [--band-row N] "
         "[--fit contain|cover|stretch] [--focus X,Y] [--colours N] [--no-dither] [--no-padding] [--strict] "
         "[--closing-font none] [--fade in|out|both|none] [--fade-time SECONDS] [--text-gradient C,C...] "
         "[--text-cycle SECONDS] [--music FILE [--music-lump NAME] [--music-bank FILE] [--music-loop once|loop|text]] "
         "[--preview FILE.png] -o SHOW.COM"},
        "Makes a DOS show: your picture in 640 x 480 with 256 colours and your text scrolling across a band of 24 "
        "rows (" +
            std::to_string(BAND_TOP_ROW) + " to " + std::to_string(BAND_BOTTOM_ROW) +
            " unless --band-row moves it), at a reading pace, then your closing screen in text mode.",
        {{{"picture", 0, "FILE",
           "PNG, JPEG, BMP, GIF, WebP, HEIC or AVIF; a 640 x 480 indexed picture whose rows " +
               std::to_string(BAND_TOP_ROW) + " to " + std::to_string(BAND_BOTTOM_ROW) +
               " are colour 0 is taken as it is, anything else is scaled, and then encoded at full quality if that "
               "fits, or with its runs and colours chosen to fill the room",
           nullptr},
          set_text<&O::picture>},
         {{"text", 0, "FILE",
           "UTF-8; line breaks and tabs read as spaces; any character the font draws, \"$\" included. The house "
           "font has digits, Latin and Cyrillic capitals and the signs people type; it has no small letters (no "
           "room below the baseline): a small letter becomes its capital where a font has only that. Emoji and "
           "signs the font lacks are drawn from Symbola (" +
               std::string(builder::SYMBOLA_FILE) + ", Debian's fonts-symbola), then DejaVu Sans (" +
               builder::DEJAVU_SANS_FILE +
               ", fonts-dejavu-core), in the text's 24 rows and colour; where neither is installed, they are "
               "refused. A phone's variation selector (the U+FE0F after a heart) is left out, a skin tone, keycap "
               "or flag's tags folds into its emoji, and the closing screen takes the same stand-ins where code "
               "page 866 lacks a character. Codes in braces act where they stand, once the band reaches them: "
               "{pause 2.5} (seconds), {pace 12} (characters a second; {pace}: the show's own), {colour #FF8000} or "
               "a gradient {colour #FF0000,#FFFF00} for what follows ({colour}: the text's own), {again} (at the "
               "end: the text starts again until Esc); {{ is a \"{\"",
           nullptr},
          set_text<&O::text>},
         {{"closing", 0, "FILE",
           "UTF-8, drawn as it stands: at most 25 lines of 80 columns in code page 866 (box drawing included), no "
           "\"$\"; or ANSI art (.ans: code page 866 with ANSI.SYS's codes for colour and position, SAUCE's width "
           "and iCE colours), written in colour to the text screen; default: a short screen with the notice line "
           "and the -tX hint",
           nullptr},
          set_text<&O::closing>},
         {{"closing-font", 0, "none",
           "leave the VGA's own glyphs for the closing screen's characters beyond ASCII; by default the show loads "
           "code page 866's own for them, so that they read right whatever code page DOS has loaded (they stay "
           "loaded until MODE CO80)",
           nullptr},
          [](O& o, const char* v, std::string& error) {
              if (std::string(v) != "none") {
                  error = std::string("--closing-font takes none, not ") + v;
                  return false;
              }
              o.request.closing_font = false;
              return true;
          }},
         {{"font", 0, "FILE",
           "a TrueType or OpenType font (.ttf, .otf, .woff, .woff2), rendered for the text's characters, small "
           "letters kept; our ASCII art (.txt); or a sheet drawn as brimshow font --sheet draws it (.png); art and "
           "sheets may mark a glyph's width, 1 to 24 pixels; default: the house font",
           nullptr},
          set_text<&O::font>},
         {{"strict", 0, nullptr,
           "refuse a character the font (or the closing screen's code page 866) lacks instead of a stand-in "
           "(straight quotes for typographic ones, a hyphen for dashes, three full stops for an ellipsis, a base "
           "letter for one with a diacritic) or a glyph of another font, and a skin tone, keycap or tag instead of "
           "folding it into its emoji",
           nullptr},
          [](O& o, const char*, std::string&) {
              o.request.strict = true;
              return true;
          }},
         {{"notice", 0, "TEXT",
           "the notice line in the program's header, 44 printable ASCII characters at most; no \"$\" without "
           "--closing, since the neutral closing screen shows it",
           nullptr},
          [](O& o, const char* v, std::string&) {
              o.request.notice = v;
              return true;
          }},
         {{"pace", 0, "N",
           "the text's pace in characters a second, 1 to 30 (default 8), kept by the timer on every machine; -tX "
           "multiplies it. free: frames as fast as the machine draws them, X pixels each, as our own show does",
           nullptr},
          [](O& o, const char* v, std::string& error) {
              long number = 0;
              if (std::string(v) == "free") {
                  o.request.pace = 0;
              } else if (parse_number(v, 1, static_cast<long>(builder::FASTEST_PACE), number)) {
                  o.request.pace = static_cast<double>(number);
              } else {
                  error = std::string("--pace takes characters a second from 1 to 30, or free, not ") + v;
                  return false;
              }
              return true;
          }},
         {{"speed", 0, "X", "with --pace free, " + speed_option_help(), nullptr},
          [](O& o, const char* v, std::string& error) { return read_speed(v, o.request.scroll_step, error); }},
         {{"band-row", 0, "N", "the band's top row, 0 to 456 (default 280)", nullptr},
          [](O& o, const char* v, std::string& error) {
              long number = 0;
              if (!parse_number(v, 0, LAST_BAND_ROW, number)) {
                  error = std::string("--band-row takes a row from 0 to 456, not ") + v;
                  return false;
              }
              o.request.band_row = static_cast<uint16_t>(number);
              return true;
          }},
         {{"text-colour", 0, "C", "the scrolled text's colour, palette entry 250 (default #00FF00)", nullptr},
          [](O& o, const char* v, std::string& error) {
              return read_colour("--text-colour", v, o.request.text_colour, o.request.text_colour_given, error);
          }},
         {{"band-colour", 0, "C", "the band's colour, palette entry 0 (default #000000)", nullptr},
          [](O& o, const char* v, std::string& error) {
              return read_colour("--band-colour", v, o.request.band_colour, o.request.band_colour_given, error);
          }},
         {{"fit", 0, "MODE",
           "contain (default): all of the picture, on the band colour; cover: the screen filled, the overflow "
           "cut; stretch",
           nullptr},
          [](O& o, const char* v, std::string& error) {
              const std::string mode = v;
              if (mode == "contain") {
                  o.request.fit = Fit::contain;
              } else if (mode == "cover") {
                  o.request.fit = Fit::cover;
              } else if (mode == "stretch") {
                  o.request.fit = Fit::stretch;
              } else {
                  error = "--fit takes contain, cover or stretch, not " + mode;
                  return false;
              }
              return true;
          }},
         {{"focus", 0, "X,Y",
           "with cover: the point of the picture, as percentages of its width and height from the top left, to "
           "keep clear of the band (a face, say): the cut puts it mid-width and in the middle of the larger part "
           "that the band leaves, as far as the picture reaches (default: a centred cut)",
           nullptr},
          [](O& o, const char* v, std::string& error) {
              const std::string given = v;
              const size_t comma = given.find(',');
              long x = 0, y = 0;
              if (comma == std::string::npos || !parse_number(given.substr(0, comma).c_str(), 0, 100, x) ||
                  !parse_number(given.substr(comma + 1).c_str(), 0, 100, y)) {
                  error = "--focus takes X,Y as percentages from 0 to 100, as 50,30, not " + given;
                  return false;
              }
              o.request.focus = {true, static_cast<double>(x), static_cast<double>(y)};
              return true;
          }},
         {{"colours", 0, "N", "at most N colours in the picture, the band's included, 2 to 256 (default 256)", nullptr},
          [](O& o, const char* v, std::string& error) {
              long number = 0;
              if (!parse_number(v, 2, 256, number)) {
                  error = std::string("--colours takes a number from 2 to 256, not ") + v;
                  return false;
              }
              o.request.colours = static_cast<int>(number);
              return true;
          }},
         {{"no-dither", 0, nullptr, "no dithering at full quality (a picture fitted to the room is never dithered)",
           nullptr},
          [](O& o, const char*, std::string&) {
              o.request.dither = false;
              return true;
          }},
         {{"no-padding", 0, nullptr,
           "keep the text as given, without the blanks that empty the band at the start and the end", nullptr},
          [](O& o, const char*, std::string&) {
              o.request.padding = false;
              return true;
          }},
         {{"fade", 0, "WHEN",
           "in: the picture fades in from black once decoded; out: the show fades to black before the closing "
           "screen, on Esc too; both; none (default)",
           nullptr},
          [](O& o, const char* v, std::string& error) {
              const std::string when = v;
              if (when == "in") {
                  o.request.fade = builder::Fade::in;
              } else if (when == "out") {
                  o.request.fade = builder::Fade::out;
              } else if (when == "both") {
                  o.request.fade = builder::Fade::both;
              } else if (when == "none") {
                  o.request.fade = builder::Fade::none;
              } else {
                  error = "--fade takes in, out, both or none, not " + when;
                  return false;
              }
              return true;
          }},
         {{"fade-time", 0, "SECONDS", "how long each fade takes, 0.1 to 10 seconds (default 1)", nullptr},
          [](O& o, const char* v, std::string& error) {
              if (!read_seconds(v, builder::SHORTEST_FADE_SECONDS, builder::LONGEST_FADE_SECONDS,
                                o.request.fade_seconds)) {
                  error = std::string("--fade-time takes seconds from 0.1 to 10, not ") + v;
                  return false;
              }
              return true;
          }},
         {{"text-gradient", 0, "C,C...",
           "the text in a gradient down its glyphs' 24 rows, from the first colour at the top to the last at the "
           "bottom: 2 to 24 colours #RRGGBB, each row a palette entry of its own set aside from the picture's",
           nullptr},
          [](O& o, const char* v, std::string& error) {
              if (!parse_gradient(v, o.request.text_gradient) || o.request.text_gradient.size() < 2) {
                  error = std::string(
                              "--text-gradient takes 2 to 24 colours #RRGGBB parted by commas, as "
                              "#FF0000,#FFFF00, not ") +
                          v;
                  return false;
              }
              return true;
          }},
         {{"text-cycle", 0, "SECONDS",
           "the text's colours go round once in that time, 0.5 to 600 seconds, by the clock: a gradient rolls down "
           "the rows and back, one colour turns round the colour wheel",
           nullptr},
          [](O& o, const char* v, std::string& error) {
              if (!read_seconds(v, builder::SHORTEST_CYCLE_SECONDS, builder::LONGEST_CYCLE_SECONDS,
                                o.request.text_cycle_seconds)) {
                  error = std::string("--text-cycle takes seconds from 0.5 to 600, not ") + v;
                  return false;
              }
              return true;
          }},
         {{"music", 0, "FILE",
           "a tune under the show, on an AdLib (or as a melody on the PC speaker where there is none): standard "
           "MIDI, type 0 or 1, through a General MIDI bank; or any format AdPlug plays (HSC, RAD, D00, A2M, IMF, "
           "DRO, CMF, ROL, ...). It takes up to half of the room it shares with the picture; a longer one is cut "
           "at a bar line (or a pattern's end)",
           nullptr},
          [](O& o, const char* v, std::string&) {
              o.music.path = v;
              return true;
          }},
         {{"music-lump", 0, "NAME", "--music is a WAD (Freedoom's, say) and the tune its MIDI lump NAME (D_RUNNIN)",
           nullptr},
          [](O& o, const char* v, std::string&) {
              o.music.lump = v;
              return true;
          }},
         {{"music-bank", 0, "FILE",
           "the instruments for MIDI: a WAD with a GENMIDI lump, or the lump itself (default: Freedoom's bank, "
           "which brimshow carries: nothing need be installed for it)",
           nullptr},
          [](O& o, const char* v, std::string&) {
              o.music.bank_path = v;
              return true;
          }},
         {{"music-loop", 0, "HOW",
           "once (default): the tune once, on at the closing screen until it ends or a key is pressed; loop: over "
           "and over, the closing screen standing until a key; text: over and over until the text ends. Esc ends "
           "the show and its music at once",
           nullptr},
          [](O& o, const char* v, std::string& error) {
              const std::string how = v;
              if (how == "once") {
                  o.request.music_loop = builder::MusicLoop::once;
              } else if (how == "loop") {
                  o.request.music_loop = builder::MusicLoop::loop;
              } else if (how == "text") {
                  o.request.music_loop = builder::MusicLoop::text;
              } else {
                  error = "--music-loop takes once, loop or text, not " + how;
                  return false;
              }
              return true;
          }},
         {{"preview", 0, "FILE", "a PNG of the show as DOS shows it, with the band full of text", nullptr},
          set_text<&O::preview>},
         {{"output", 'o', "SHOW.COM",
           "the program to write, never under a device's name (CON, NUL, PRN, AUX, COM1, LPT1, ...), which DOS "
           "would open instead; the neutral closing screen tells to type the name, so with it the name is one DOS "
           "starts as typed: at most 8 letters, digits or signs such as - and _, then .COM",
           nullptr},
          set_text<&O::output>}},
        ""};
    return command;
}

constexpr const char* NAME = "make";

// `meant` is what the input is to be ("a text"): a file too large for it whose first
// bytes tell another kind (a picture, a WAD) is named as that kind.
bool read_input(const std::string& path, builder::InputFile& file, std::string& error,
                size_t max_bytes = MAX_TEXT_BYTES, const char* what = "such an input", const char* meant = nullptr) {
    file.name = path;
    if (read_file(path, file.bytes, error, max_bytes, what)) return true;
    std::string start;
    if (meant != nullptr && read_file_start(path, 64, start) && !file_kind_name(start).empty()) {
        error = path + ": the file is " + file_kind_name(start) + ", not " + meant;
    }
    return false;
}

// "1 colour", "2 colours", "1,000 colours".
// The preview is written as a PNG, so its name says so.
bool ends_with_png(const std::string& path) {
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return end == ".png";
}

// "1 colour", "2 colours", "1,000 colours".
std::string counted(uint64_t count, const char* noun) {
    // The plural is formed by adding an s, so the noun must be a regular one. Zero takes the
    // plural too: "0 colours".
    return with_commas(count) + " " + noun + (count == 1 ? "" : "s");
}

// "1 h 5 min", "35 min 29 s", "48 s".
std::string duration(double seconds) {
    // Rounds to the nearest second before choosing the form, so 59.6 becomes 60 and reads "1 min 0
    // s", not "60 s".
    const long s = static_cast<long>(seconds + 0.5);
    char text[48];
    // From an hour up the seconds are dropped: 3,900 gives "1 h 5 min" and 3,659 gives "1 h 0
    // min". Below that, 2,129 gives "35 min 29 s".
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

// The last part of the path in capitals, as DOS shows file names: "out/show.com" gives "SHOW.COM".
// Without a slash the search returns npos, and npos + 1 wraps round to 0, which takes the whole
// path. A path that ends in a slash leaves nothing and gets the fallback name.
std::string upper_base_name(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') + 1);
    // toupper is undefined for negative values, which a plain char can hold for bytes above 7Fh,
    // hence the cast.
    for (char& c : base) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return base.empty() ? "SHOW.COM" : base;
}

// "250, 255 to 251 and 249 to 232"
std::string entry_list(std::vector<uint8_t> entries) {
    std::string text;
    for (size_t i = 0; i < entries.size();) {
        size_t j = i;
        while (j + 1 < entries.size() && entries[j + 1] + 1 == entries[j]) ++j;
        const std::string part =
            j == i ? std::to_string(entries[i]) : std::to_string(entries[i]) + " to " + std::to_string(entries[j]);
        text += (i == 0 ? "" : j + 1 == entries.size() ? " and " : ", ") + part;
        i = j + 1;
    }
    return text;
}

std::string seconds_text(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// The fades, the text's colours and its codes, as the show carries them.
void print_effects(const builder::MakeResult& result) {
    const double rate = result.tick_rate;
    auto fade = [&](const char* which, uint16_t ticks) {
        return std::string(which) + " over " + seconds_text(ticks / rate) + " (" + counted(ticks, "tick") + ")";
    };
    if (result.fade_in_ticks != 0 || result.fade_out_ticks != 0) {
        std::string fades;
        if (result.fade_in_ticks != 0) fades = fade("in", result.fade_in_ticks) + ", once the picture is decoded";
        if (result.fade_out_ticks != 0) {
            fades += (fades.empty() ? "" : "; ") + fade("out", result.fade_out_ticks) + ", before the closing screen";
        }
        std::printf("  fades               %s\n", fades.c_str());
    }
    if (!result.inks.empty()) {
        std::vector<uint8_t> own(result.inks[0].begin(), result.inks[0].end());
        own.erase(std::unique(own.begin(), own.end()), own.end());
        std::string line = result.ink_colours[0].size() > 1
                               ? "a gradient of " + std::to_string(result.ink_colours[0].size()) +
                                     " colours down the rows, in palette entries " + entry_list(own)
                               : "palette entry " + entry_list(own);
        if (result.inks.size() > 1) {
            line += "; " + counted(result.inks.size() - 1, "colour") + " of its codes";
        }
        const size_t aside = result.entries_set_aside.size();
        std::printf("  text colours        %s; %s %s set aside from the picture's\n", line.c_str(),
                    with_commas(aside).c_str(), aside == 1 ? "entry" : "entries");
        if (!result.entries_set_aside.empty()) {
            std::printf("                      (entries %s)\n", entry_list(result.entries_set_aside).c_str());
        }
    }
    if (result.cycle_ticks != 0) {
        std::printf("  colour cycle        the text's colours go round once in %s (%zu turns, one every %s)\n",
                    seconds_text(result.cycle_ticks * static_cast<double>(result.cycle_turns) / rate).c_str(),
                    result.cycle_turns, counted(result.cycle_ticks, "tick").c_str());
    }
    if (result.pauses != 0 || result.pace_changes != 0 || result.colour_changes != 0 || result.again) {
        std::string codes;
        auto add = [&](const std::string& part) { codes += (codes.empty() ? "" : ", ") + part; };
        if (result.pauses != 0) {
            add(counted(result.pauses, "pause") + " (" + seconds_text(result.pause_ticks / rate) + " in all)");
        }
        if (result.pace_changes != 0) add(counted(result.pace_changes, "change") + " of pace");
        if (result.colour_changes != 0) add(counted(result.colour_changes, "change") + " of colour");
        if (result.again) add("{again}: the text starts again from the top until Esc");
        std::printf("  codes in the text   %s; each takes effect as it comes in at the band's right edge\n",
                    codes.c_str());
    }
}

// What was made: the parts' sizes, the room left, the picture's colours and figure,
// the show's frames and its length on the default machine.
void report(const std::string& output, const MadeShow& made, double seconds, const std::vector<std::string>& name_notes,
            const std::string& preview) {
    const builder::MakeResult& result = made.show;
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
        if (result.tick_rate != 0 || result.music) pieces += ", the clock";
        if (result.closing_glyphs) pieces += ", the closing screen's glyphs of code page 866";
        if (result.music) pieces += ", the music and its tune";
        if (result.fade_in_ticks != 0 || result.fade_out_ticks != 0 || result.cycle_ticks != 0) {
            pieces += ", the palette's";
            if (result.fade_in_ticks != 0 || result.fade_out_ticks != 0) pieces += " fades";
            if ((result.fade_in_ticks != 0 || result.fade_out_ticks != 0) && result.cycle_ticks != 0) pieces += " and";
            if (result.cycle_ticks != 0) pieces += " colour cycle";
        }
        if (result.pauses != 0 || result.pace_changes != 0 || result.again) pieces += ", the text's codes";
        if (!result.inks.empty()) pieces += ", the text's inks";
        if (result.ansi_closing) pieces += ", the colour closing screen";
        if (l.pieces_bytes != 0) {
            std::printf("  pieces              %7s bytes%s\n", with_commas(l.pieces_bytes).c_str(),
                        pieces.empty() ? "" : (":" + pieces.substr(1)).c_str());
        }
        std::printf("  font                %7s bytes, %s for %s and the space\n", with_commas(l.font_bytes).c_str(),
                    counted(result.core_glyphs, "glyph").c_str(), counted(result.text_characters, "character").c_str());
    } else {
        std::printf("  font                %7s bytes, %s: the blank and %s\n", with_commas(l.font_bytes).c_str(),
                    counted(l.font_bytes / GLYPH_BYTES, "glyph").c_str(),
                    counted(result.text_characters, "character").c_str());
    }
    if (result.music) {
        std::string cost;
        char figure[96];
        if (result.tune_cost_db <= 0) {
            cost = "it costs the picture nothing";
        } else if (std::isinf(result.tune_cost_db)) {
            cost = "without it the picture would be exact";
        } else {
            std::snprintf(figure, sizeof figure, "it costs the picture %.1f dB", result.tune_cost_db);
            cost = figure;
        }
        std::snprintf(figure, sizeof figure, "%s of %s", duration(result.tune_seconds).c_str(),
                      duration(result.whole_tune_seconds).c_str());
        std::printf("  tune                %7s bytes (in the pieces), %s, %s of the chip's 9 voices; %s\n",
                    with_commas(l.tune_bytes).c_str(), result.tune_cut ? figure : duration(result.tune_seconds).c_str(),
                    std::to_string(result.tune_voices).c_str(), cost.c_str());
    }
    std::printf("  scroll text         %7s bytes, %s\n", with_commas(l.text_bytes).c_str(),
                counted(result.text_codes, "code").c_str());
    if (result.ansi_closing) {
        std::printf("  closing screen      ANSI art of %s in colour (among the pieces), attribute bit 7 %s\n",
                    counted(result.closing_rows, "row").c_str(),
                    result.ice_colours ? "a bright background (its SAUCE record's iCE colours)"
                                       : "blinking (no iCE colours in a SAUCE record)");
    } else {
        std::printf("  closing screen      %7s bytes\n", with_commas(l.closing_bytes).c_str());
    }
    print_effects(result);
    std::printf("  room left           %7s bytes of the 64 KB segment (PSP, BSS and 2 KB of stack kept)\n",
                with_commas(static_cast<uint64_t>(l.headroom)).c_str());
    if (result.pace_step != 0) {
        const double pixels = result.pace_step / 256.0 * result.tick_rate;
        std::printf(
            "  the text moves at %.1f characters (%.0f pixels) a second on every machine, -tX times that;\n"
            "  %s %s at -t1 (%s ticks of a %.1f Hz clock)%s\n",
            pixels / result.character_pixels, pixels, result.again ? "a round of the text lasts" : "the scroll lasts",
            duration(result.scroll_ticks / result.tick_rate).c_str(), with_commas(result.scroll_ticks).c_str(),
            result.tick_rate, result.again ? ", and it starts again until Esc" : "");
    } else if (result.core) {
        std::printf("  the whole show: %s, %s at -t1, X pixels a frame at -tX\n",
                    counted(made.polls, "keyboard poll").c_str(), counted(made.frames, "frame").c_str());
    } else {
        std::printf("  the whole show: %s; frames at", counted(show_polls(result.text_codes), "keyboard poll").c_str());
        for (const int step : OFFERED_SPEEDS) {
            std::printf(" -t%d %s%s", step, with_commas(show_frames(result.text_codes, GLYPH_WIDTH / step)).c_str(),
                        step == OFFERED_SPEEDS[std::size(OFFERED_SPEEDS) - 1] ? "\n" : ",");
        }
    }
    if (made.slowest_seconds > 0) {
        const double slowest_seconds = made.slowest_seconds;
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
}

}  // namespace

CommandText make_text() { return make_command().text(); }

int command_make(int argc, char** argv) {
    MakeOptions o;
    Words words;
    if (const int done = read_options(make_command(), argc, argv, o, words); done >= 0) return done;
    const std::string usage = help_text(make_text());
    if (!words.operands.empty()) return usage_error(NAME, usage, "unexpected argument " + words.operands[0]);
    const std::string &picture = o.picture, &text = o.text, &closing = o.closing, &font = o.font, &output = o.output,
                      &preview = o.preview, &music = o.music.path;
    builder::MakeRequest& request = o.request;
    if (picture.empty() || text.empty() || output.empty()) {
        return usage_error(NAME, usage, "--picture, --text and -o are needed");
    }
    request.program_name = upper_base_name(output);
    if (music.empty() && (!o.music.lump.empty() || !o.music.bank_path.empty())) {
        return usage_error(NAME, usage, "--music-lump and --music-bank say how to read --music; give --music");
    }
    for (const std::string* input :
         std::initializer_list<const std::string*>{&picture, &text, &closing, &font, &music, &o.music.bank_path}) {
        for (const std::string* out : {&output, &preview}) {
            if (!input->empty() && !out->empty() && same_file(*input, *out)) {
                return failure(NAME, *out + ": is the input " + *input + "; we never write over an input");
            }
        }
    }
    if (!preview.empty() && same_output(preview, output)) {
        return failure(NAME, preview + ": the preview and the show cannot be one file");
    }
    if (!preview.empty() && !ends_with_png(preview)) {
        return usage_error(NAME, usage, "--preview " + preview + ": the preview is a PNG picture: name it FILE.png");
    }

    const auto started = std::chrono::steady_clock::now();
    std::string error;
    // Both outputs are tried before any is written, so that a preview that cannot be
    // written does not leave a show behind, nor the other way round.
    for (const std::string* out : {&output, &preview}) {
        if (!out->empty() && !can_write(*out, error)) return failure(NAME, error);
    }
    if (!read_input(picture, request.picture, error, MAX_INPUT_BYTES) ||
        !read_input(text, request.text, error, MAX_TEXT_BYTES, "such an input", "a text") ||
        (!closing.empty() && !read_input(closing, request.closing, error, MAX_TEXT_BYTES, "such an input", "a text")) ||
        (!font.empty() && !read_input(font, request.font, error, MAX_FONT_BYTES, "a font", "a font"))) {
        return failure(NAME, error);
    }
    if (!music.empty()) {
        request.music_name = o.music.lump.empty() ? music : music + ":" + o.music.lump;
        if (Diagnostics problems = music::read_music(o.music, request.music, request.music_notes); !problems.ok()) {
            return failure(NAME, problems);
        }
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
    MadeShow made;
    if (Diagnostics problems = make_show_with_preview(request, preview, made); !problems.ok()) {
        return failure(NAME, problems);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::vector<OutputFile> outputs{{output, made.show.com, {}, {}, {}}};
    if (!preview.empty()) outputs.push_back({preview, made.preview, {}, {}, {}});
    if (!write_together(outputs, error)) return failure(NAME, error);
    report(output, made, seconds, name_notes, preview);
    return 0;
}

}  // namespace brimshow
