// The builder as the studio page calls it: make_show and its checks, and the page
// that plays a show, bound for JavaScript with embind. Bytes go in as Uint8Array and
// come back as fresh Uint8Array copies; every call returns a plain object with `ok`
// and, on failure, `problems`: the diagnostics as plain objects (diagnostic_of), from
// which the page marks, words and decides, and `error`, all of them worded exactly as
// `brimshow make` prints them. The picture and the font, which may be tens of
// megabytes, are handed over once (keepFile) and kept here for every later call.
#include <emscripten/bind.h>
#include <emscripten/val.h>
#include <stb_image_write.h>

#include <sys/stat.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/builder/builder.h"
#include "host/builder/make.h"
#include "host/builder/pieces.h"
#include "host/capture/recording.h"
#include "host/capture/show_probe.h"
#include "host/capture/text_png.h"
#include "host/common/dos_names.h"
#include "host/common/dos_tail.h"
#include "host/common/files.h"
#include "host/common/machines.h"
#include "host/formats/ansi_art.h"
#include "host/formats/closing_screen.h"
#include "host/formats/console_font.h"
#include "host/formats/diagnostic.h"
#include "host/formats/font_files.h"
#include "host/formats/picture_fit.h"
#include "host/formats/room_encoder.h"
#include "host/formats/scroll_text.h"
#include "host/formats/text_lines.h"
#include "host/music/adplug_reader.h"
#include "host/music/midi_file.h"
#include "host/music/music_file.h"
#include "host/music/opl_driver.h"
#include "host/web/dos_session.h"
#include "host/web/web_page.h"
#include "show/contract.h"

using emscripten::val;

extern "C" {
extern const char console_font_bytes[], console_font_end[];
}

namespace {

// The names the page's inputs carry in messages, as a file's name does for make.
constexpr const char* TEXT_NAME = "text";
constexpr const char* CLOSING_NAME = "closing screen";

val bytes_of(const uint8_t* data, size_t size) {
    return val::global("Uint8Array").new_(emscripten::typed_memory_view(size, data));
}

std::string string_of(const val& value) {
    if (value.isUndefined() || value.isNull()) return {};
    if (value.isString()) return value.as<std::string>();
    return value.as<std::string>();  // a Uint8Array: its bytes as they are
}

template <typename T>
T option(const val& options, const char* name, T fallback) {
    const val value = options[name];
    return value.isUndefined() || value.isNull() ? fallback : value.as<T>();
}

// A diagnostic as the page takes it: {code, severity, message} and as much of the
// place and of what it concerns as it has (file, line, column, x, y, offset,
// codePoint, byte), `message` its one line as make prints it, place first; a summary
// carries its problems as `listed` and the count it left out as `unlisted`.
val diagnostic_of(const brimshow::Diagnostic& d) {
    val out = val::object();
    out.set("code", std::string(brimshow::code_name(d.code)));
    out.set("severity", std::string(brimshow::severity_name(d.severity)));
    out.set("message", brimshow::place_prefix(d) + d.words);
    if (!d.file.empty()) out.set("file", d.file);
    if (d.line > 0) out.set("line", d.line);
    if (d.column > 0) out.set("column", d.column);
    if (d.x >= 0) out.set("x", d.x);
    if (d.y >= 0) out.set("y", d.y);
    if (d.offset >= 0) out.set("offset", static_cast<double>(d.offset));
    if (d.code_point >= 0) out.set("codePoint", d.code_point);
    if (d.byte >= 0) out.set("byte", d.byte);
    if (!d.listed.empty()) {
        val listed = val::array();
        for (const brimshow::Diagnostic& problem : d.listed) listed.call<void>("push", diagnostic_of(problem));
        out.set("listed", listed);
    }
    if (d.unlisted > 0) out.set("unlisted", static_cast<double>(d.unlisted));
    return out;
}

val diagnostics_of(const std::vector<brimshow::Diagnostic>& list) {
    val out = val::array();
    for (const brimshow::Diagnostic& d : list) out.call<void>("push", diagnostic_of(d));
    return out;
}

// A choice of the page that make would not take; the page offers none, but a caller
// of the module may give one.
brimshow::Diagnostics invalid(std::string words) {
    return brimshow::Diagnostic{.code = brimshow::DiagnosticCode::invalid_choice, .words = std::move(words)};
}

brimshow::Diagnostics read_colour(const val& options, const char* name, brimshow::Rgb& colour, bool& given) {
    const std::string text = option<std::string>(options, name, "");
    if (text.empty()) return {};
    if (!brimshow::parse_colour(text, colour)) return invalid(std::string(name) + ": a colour as #RRGGBB, not " + text);
    given = true;
    return {};
}

// The files the page has handed over, by kind ("picture", "font"), kept for every
// call that does not bring its own.
std::map<std::string, builder::InputFile>& kept_files() {
    static std::map<std::string, builder::InputFile> files;
    return files;
}

// What make caps each kind of input at, and how its refusal names it.
struct InputCap {
    size_t bytes;
    const char* what;
};
InputCap cap_of(const std::string& kind) {
    if (kind == "font") return {brimshow::MAX_FONT_BYTES, "a font"};
    if (kind == "music") return {brimshow::music::MAX_MUSIC_BYTES, "a music file"};
    if (kind == "picture") return {brimshow::MAX_INPUT_BYTES, "such an input"};
    return {brimshow::MAX_TEXT_BYTES, "such an input"};
}

brimshow::Diagnostics size_diagnostics(const std::string& kind, const std::string& name, double size) {
    const InputCap cap = cap_of(kind);
    const std::string problem = brimshow::size_problem(static_cast<uint64_t>(size), cap.bytes, cap.what);
    if (problem.empty()) return {};
    return brimshow::Diagnostic{.code = brimshow::DiagnosticCode::file_too_large, .file = name, .words = problem};
}

// The kept file of that kind lent to a request for one call, and given back after:
// a font of 60 MB is never copied for a check.
class Lent {
public:
    Lent(const char* kind, builder::InputFile& into) : kind_(kind), into_(&into) {
        const auto found = kept_files().find(kind_);
        if (found == kept_files().end()) return;
        std::swap(*into_, found->second);
        lent_ = true;
    }
    ~Lent() {
        if (lent_) std::swap(*into_, kept_files()[kind_]);
    }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

private:
    std::string kind_;
    builder::InputFile* into_;
    bool lent_ = false;
};

// A request together with the kept files it was lent, which go back with it.
struct Request {
    builder::MakeRequest request;
    builder::InputFile music;  // read by make alone
    std::unique_ptr<Lent> picture, font, music_lent;
};

// The request that `brimshow make` would build from the same choices: the picture
// and the font from the options when they bring them, else the kept ones.
// The closing screen as the page's editor holds it with colours (`closingAttributes`,
// an attribute for each cell, 80 a row from the top left, and `closingIce`): its text
// as make reads a closing screen, each cell in its attribute, written as ANSI art,
// which make then takes as such. A text with problems is left as it is, for the check
// to mark them where they stand.
std::string ansi_of_screen(const std::string& utf8, const std::string& attributes, bool ice, bool strict) {
    std::vector<uint8_t> laid;
    if (!brimshow::encode_screen_text(utf8, CLOSING_NAME, laid, {.strict = strict}).ok()) return {};
    laid.pop_back();  // its "$"
    brimshow::AnsiArt art;
    if (!brimshow::read_ansi_art(std::string(laid.begin(), laid.end()), CLOSING_NAME, art).ok()) return {};
    for (size_t i = 0; i < art.cells.size() && i < attributes.size(); ++i) {
        art.cells[i].attribute = static_cast<uint8_t>(attributes[i]);
    }
    return brimshow::write_ansi_art(art.cells, art.rows, ice);
}

void colour_closing(const val& options, builder::MakeRequest& request) {
    const val attributes = options["closingAttributes"];
    if (request.closing.name.empty() || attributes.isUndefined() || attributes.isNull()) return;
    std::string ansi = ansi_of_screen(request.closing.bytes, string_of(attributes),
                                      option<bool>(options, "closingIce", false), request.strict);
    if (!ansi.empty()) request.closing.bytes = std::move(ansi);
}

brimshow::Diagnostics request_of(const val& options, Request& lent) {
    builder::MakeRequest& request = lent.request;
    if (options["picture"].isUndefined()) {
        lent.picture = std::make_unique<Lent>("picture", request.picture);
    } else {
        request.picture = {option<std::string>(options, "pictureName", "picture"), string_of(options["picture"])};
    }
    request.text = {TEXT_NAME, string_of(options["text"])};
    if (!options["closing"].isUndefined() && !options["closing"].isNull()) {
        request.closing = {CLOSING_NAME, string_of(options["closing"])};
    }
    if (options["font"].isUndefined()) {
        lent.font = std::make_unique<Lent>("font", request.font);
    } else if (!options["font"].isNull()) {
        request.font = {option<std::string>(options, "fontName", "font"), string_of(options["font"])};
    }
    if (options["music"].isUndefined()) {
        lent.music_lent = std::make_unique<Lent>("music", lent.music);
    } else if (!options["music"].isNull()) {
        lent.music = {option<std::string>(options, "musicName", "music"), string_of(options["music"])};
    }
    const std::string loop = option<std::string>(options, "musicLoop", "once");
    if (loop == "once") {
        request.music_loop = builder::MusicLoop::once;
    } else if (loop == "loop") {
        request.music_loop = builder::MusicLoop::loop;
    } else if (loop == "text") {
        request.music_loop = builder::MusicLoop::text;
    } else {
        return invalid("the music plays once, loop or text, not " + loop);
    }
    // A text typed or pasted is held to what make reads of a text file.
    for (const builder::InputFile* typed : {&request.text, &request.closing}) {
        brimshow::Diagnostics problems =
            size_diagnostics("text", typed->name, static_cast<double>(typed->bytes.size()));
        if (!problems.ok()) return problems;
    }
    request.strict = option<bool>(options, "strict", false);
    colour_closing(options, request);
    request.notice = option<std::string>(options, "notice", request.notice);
    request.program_name = option<std::string>(options, "programName", request.program_name);
    const int speed = option<int>(options, "speed", 1);
    if (!builder::is_offered_speed(speed))
        return invalid("the speed is 1, 2, 3, 4, 6 or 8, not " + std::to_string(speed));
    request.scroll_step = static_cast<uint8_t>(speed);
    brimshow::Diagnostics problems = read_colour(options, "textColour", request.text_colour, request.text_colour_given);
    if (problems.ok()) problems = read_colour(options, "bandColour", request.band_colour, request.band_colour_given);
    if (!problems.ok()) return problems;
    const std::string fit = option<std::string>(options, "fit", "contain");
    if (fit == "contain") {
        request.fit = brimshow::Fit::contain;
    } else if (fit == "cover") {
        request.fit = brimshow::Fit::cover;
    } else if (fit == "stretch") {
        request.fit = brimshow::Fit::stretch;
    } else {
        return invalid("the fit is contain, cover or stretch, not " + fit);
    }
    request.colours = option<int>(options, "colours", 0);
    if (request.colours != 0 && (request.colours < 2 || request.colours > 256)) {
        return invalid("the colours are 2 to 256, not " + std::to_string(request.colours));
    }
    request.dither = option<bool>(options, "dither", true);
    request.padding = option<bool>(options, "padding", true);
    // The pace in characters a second, 0 for free; the band's top row.
    request.pace = option<double>(options, "pace", builder::DEFAULT_PACE);
    if (request.pace < 0 || request.pace > builder::FASTEST_PACE) {
        return invalid("the pace is 1 to 30 characters a second, or 0 for free, not " + std::to_string(request.pace));
    }
    const int band_row = option<int>(options, "bandRow", BAND_TOP_ROW);
    if (band_row < 0 || band_row > LAST_BAND_ROW) {
        return invalid("the band's row is 0 to 456, not " + std::to_string(band_row));
    }
    request.band_row = static_cast<uint16_t>(band_row);
    // With cover, the point kept clear of the band, in percent; none: a centred cut.
    const val focus_x = options["focusX"];
    if (!focus_x.isUndefined() && !focus_x.isNull()) {
        request.focus = {true, focus_x.as<double>(), option<double>(options, "focusY", 50)};
        if (!(request.focus.x >= 0 && request.focus.x <= 100 && request.focus.y >= 0 && request.focus.y <= 100)) {
            return invalid("the focus is two percentages from 0 to 100");
        }
    }
    return {};
}

val failed(const brimshow::Diagnostics& problems) {
    val out = val::object();
    out.set("ok", false);
    out.set("problems", diagnostics_of(problems.list));
    out.set("error", brimshow::diagnostics_text(problems));
    return out;
}

// What the recorder and the files it writes say, which are words alone.
val recording_failed(const std::string& words) {
    return failed(brimshow::Diagnostic{.code = brimshow::DiagnosticCode::recording_failed, .words = words});
}

// How many more bytes the scroll text may take, one a character it already uses, before
// it leaves the picture less than the least picture takes; below 0, how many it is
// over. `others` are the bytes of the font, the text and the closing screen.
double more_text(size_t others) {
    return static_cast<double>(builder::asset_room()) - static_cast<double>(others) -
           static_cast<double>(brimshow::smallest_pcx_bytes());
}

// How long the show lasts at its own speed on the machine a show is watched on by
// default, as make reports it: its frames from its text, the cost of a frame measured
// on the show itself; 0 when it cannot be measured.
val show_length(const std::vector<uint8_t>& com) {
    val out = val::object();
    probe::ShowCost cost;
    const bool measured = probe::measure_show(com, "", cost);
    out.set("seconds",
            measured ? static_cast<double>(cost.instructions()) / (brimshow::DEFAULT_MACHINE.mips * 1e6) : 0);
    out.set("machine", std::string(brimshow::DEFAULT_MACHINE.label));
    out.set("mips", brimshow::DEFAULT_MACHINE.mips);
    out.set("frames", measured ? static_cast<double>(cost.length.frames) : 0);
    return out;
}

// The music as make reads it: standard MIDI through our driver and the bank carried,
// every other kind through AdPlug's players.
brimshow::Diagnostics read_music(const builder::InputFile& music, brimshow::music::OplStream& stream,
                                 std::vector<brimshow::Diagnostic>& notes) {
    if (music.bytes.empty()) {
        return brimshow::Diagnostic{
            .code = brimshow::DiagnosticCode::not_music, .file = music.name, .words = "an empty file"};
    }
    if (brimshow::music::is_midi_file(music.bytes)) {
        return brimshow::music::drive_midi_file(music.bytes, music.name, stream, notes);
    }
    return brimshow::music::read_adplug_bytes(music.bytes, music.name, stream, notes);
}

brimshow::Diagnostics read_music(Request& lent) {
    const builder::InputFile& music = lent.music;
    if (music.name.empty()) return {};
    builder::MakeRequest& request = lent.request;
    request.music_name = music.name;
    return read_music(music, request.music, request.music_notes);
}

// The show, as make_show lays it down, with what make reports about it, how long it
// lasts, how much more text it would take, and the picture as the show carries it,
// in RGBA.
val make(val options) {
    Request lent;
    if (const brimshow::Diagnostics problems = request_of(options, lent); !problems.ok()) return failed(problems);
    if (const brimshow::Diagnostics problems = read_music(lent); !problems.ok()) return failed(problems);
    const builder::MakeRequest& request = lent.request;
    builder::MakeResult result;
    if (const brimshow::Diagnostics problems = builder::make_show(request, result); !problems.ok()) {
        return failed(problems);
    }
    val out = val::object();
    out.set("ok", true);
    out.set("com", bytes_of(result.com.data(), result.com.size()));
    out.set("notes", diagnostics_of(result.notes));
    const builder::ShowLayout& l = result.layout;
    val layout = val::object();
    layout.set("com", static_cast<double>(l.com_bytes));
    layout.set("image", static_cast<double>(l.image_bytes));
    layout.set("picture", static_cast<double>(l.picture_bytes));
    layout.set("font", static_cast<double>(l.font_bytes));
    layout.set("text", static_cast<double>(l.text_bytes));
    layout.set("closing", static_cast<double>(l.closing_bytes));
    layout.set("headroom", static_cast<double>(l.headroom));
    out.set("layout", layout);
    out.set("colours", result.colours);
    out.set("dithered", result.dithered);
    out.set("psnr", result.psnr);
    out.set("asGiven", result.picture_taken_as_is);
    out.set("textCodes", static_cast<double>(result.text_codes));
    out.set("moreText", more_text(l.font_bytes + l.text_bytes + l.closing_bytes));
    out.set("lasts", show_length(result.com));
    if (result.music) {
        val tune = val::object();
        tune.set("bytes", static_cast<double>(l.tune_bytes));
        tune.set("seconds", result.tune_seconds);
        tune.set("wholeSeconds", result.whole_tune_seconds);
        tune.set("cut", result.tune_cut);
        tune.set("costDb", result.tune_cost_db);
        tune.set("kind", result.music_kind);
        tune.set("voices", result.tune_voices);
        out.set("tune", tune);
    }
    // How fast the text moves and how long the scroll lasts, for a show with a pace.
    if (result.pace_step != 0) {
        const double pixels = result.pace_step / 256.0 * result.tick_rate;
        val pace = val::object();
        pace.set("pixelsASecond", pixels);
        pace.set("charactersASecond", pixels / result.character_pixels);
        pace.set("seconds", result.scroll_ticks / result.tick_rate);
        out.set("pace", pace);
    }
    const brimshow::IndexedImage& picture = result.picture;
    std::vector<uint8_t> rgba(static_cast<size_t>(picture.width) * picture.height * 4);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const uint8_t* c = &picture.palette[picture.pixels[i] * 3u];
        rgba[i * 4] = c[0], rgba[i * 4 + 1] = c[1], rgba[i * 4 + 2] = c[2], rgba[i * 4 + 3] = 255;
    }
    out.set("picture", bytes_of(rgba.data(), rgba.size()));
    return out;
}

// What the text and the closing screen say before any picture is made: every
// character that cannot be scrolled or shown, where it stands, the bytes left for
// the picture and how many more the text may take, and the closing screen as the
// show will print it (`closingScreen`, the neutral one when none is given). Each
// input's problems, if any, as noticeProblems, fontProblems, textProblems and
// closingProblems.
val check(val options) {
    Request lent;
    if (const brimshow::Diagnostics problems = request_of(options, lent); !problems.ok()) return failed(problems);
    const builder::MakeRequest& request = lent.request;
    val out = val::object();
    out.set("ok", true);
    const auto refused = [&out](const char* name, const brimshow::Diagnostics& problems) {
        if (problems.ok()) return;
        out.set("ok", false);
        out.set(name, diagnostics_of(problems.list));
    };
    // The notice as make_show checks it first.
    refused("noticeProblems", builder::check_request_notice(request));
    // As make_show reads the font and the text.
    brimshow::GlyphSet loaded;
    std::vector<brimshow::Diagnostic> notes;
    const bool own_font = !request.font.name.empty();
    if (own_font) {
        refused("fontProblems",
                brimshow::load_font_file(request.font.bytes, request.font.name,
                                         brimshow::characters_wanted(request.text.bytes), loaded, notes));
    }
    // As make_show resolves the text, the emoji and signs the font lacks drawn from
    // others; with the blanks of a show that is not of the core, for the figures.
    builder::ResolvedText text;
    brimshow::ShowText& shown = text.shown;
    // When the font could not be read, its problem stands for the text's.
    if (!own_font || !loaded.glyphs.empty()) {
        const brimshow::Diagnostics problems =
            builder::resolve_text(request, own_font ? loaded : builder::house_characters(), false, text);
        refused("textProblems", problems);
        if (problems.ok()) {
            out.set("textCodes", static_cast<double>(shown.text.size() - 1));
            notes.insert(notes.end(), shown.notes.begin(), shown.notes.end());
        }
    }
    out.set("notes", diagnostics_of(notes));
    std::vector<uint8_t> closing;
    const std::string screen = request.closing.name.empty() ? builder::neutral_closing(request) : request.closing.bytes;
    out.set("closingScreen", screen);
    std::vector<brimshow::Diagnostic> closing_notes;
    if (!request.closing.name.empty() && brimshow::is_ansi_art(request.closing.name, screen)) {
        // A screen in colour, as make reads ANSI art.
        brimshow::AnsiArt art;
        const brimshow::Diagnostics problems = brimshow::read_ansi_art(screen, CLOSING_NAME, art);
        refused("closingProblems", problems);
        if (problems.ok()) closing = brimshow::colour_screen_bytes(art), closing_notes = art.notes;
    } else {
        refused("closingProblems", brimshow::encode_screen_text(screen, CLOSING_NAME, closing,
                                                                {.strict = request.strict}, &closing_notes));
    }
    out.set("closingNotes", diagnostics_of(closing_notes));
    const size_t others = shown.font.size() + shown.text.size() + closing.size();
    out.set("assetRoom", static_cast<double>(builder::asset_room()));
    out.set("pictureRoom", static_cast<double>(builder::asset_room()) - static_cast<double>(others));
    out.set("moreText", more_text(others));
    return out;
}

// The picture fitted to the screen as make fits it, before its colours are reduced.
val fitted(val options) {
    Request lent;
    if (const brimshow::Diagnostics problems = request_of(options, lent); !problems.ok()) return failed(problems);
    const builder::MakeRequest& request = lent.request;
    brimshow::RgbaImage source;
    if (const brimshow::Diagnostics problems =
            brimshow::decode_picture_file(request.picture.bytes, request.picture.name, source);
        !problems.ok()) {
        return failed(problems);
    }
    const brimshow::RgbaImage screen =
        brimshow::fit_to_screen(source, request.fit, request.band_colour, request.focus, request.band_row);
    val out = val::object();
    out.set("ok", true);
    out.set("width", source.width);
    out.set("height", source.height);
    out.set("rgba", bytes_of(screen.pixels.data(), screen.pixels.size()));
    out.set("bandCover", static_cast<double>(brimshow::band_cover(screen, request.band_colour, request.band_row)));
    return out;
}

// Why a file of `size` bytes, to be used as `kind` ("picture", "font" or "text"),
// is refused before the page reads it, in make's words, with the size and the limit;
// {ok: true} when it is not too large.
val size_problem(const std::string& kind, const std::string& name, double size) {
    const brimshow::Diagnostics problems = size_diagnostics(kind, name, size);
    if (problems.ok()) {
        val out = val::object();
        out.set("ok", true);
        return out;
    }
    val out = failed(problems);
    out.set("size", size);
    out.set("limit", static_cast<double>(cap_of(kind).bytes));
    return out;
}

// Keeps the picture, the font or the music the page was given, for every later call
// that does not bring its own, after the check of its size that make's reading makes
// (and of the music's kind).
val keep_file(const std::string& kind, const std::string& name, val bytes) {
    const double size = bytes["length"].as<double>();
    if (const brimshow::Diagnostics problems = size_diagnostics(kind, name, size); !problems.ok()) {
        kept_files().erase(kind);
        return failed(problems);
    }
    builder::InputFile file{name, string_of(bytes)};
    // Music that cannot be read is refused before it is kept, and the show keeps its own.
    if (kind == "music") {
        brimshow::music::OplStream stream;
        std::vector<brimshow::Diagnostic> notes;
        if (const brimshow::Diagnostics problems = read_music(file, stream, notes); !problems.ok()) {
            return failed(problems);
        }
    }
    kept_files().erase(kind);  // before the new one is copied in: never two at once
    kept_files()[kind] = std::move(file);
    val out = val::object();
    out.set("ok", true);
    return out;
}

void forget_file(const std::string& kind) { kept_files().erase(kind); }

// The one-file page of a show, as `brimshow web` writes it, from the parts of the
// engine that the studio page carries itself.
val web_page(val show, val parts) {
    brimshow::WebShow web;
    web.title = show["title"].as<std::string>();
    web.dos_name = brimshow::dos_file_name(show["name"].as<std::string>());
    const std::string program = string_of(show["program"]);
    web.program.assign(program.begin(), program.end());
    web.tail = option<std::string>(show, "tail", "");
    web.speed = option<int>(show, "speed", 1);
    web.mips = option<double>(show, "mips", 0);
    builder::ShowMusic music;
    web.sound = builder::read_show_music(web.program, music);
    const std::string page = string_of(parts["template"]), emulators = string_of(parts["emulatorsJs"]),
                      dosbox = string_of(parts["dosboxJs"]), wasm = string_of(parts["dosboxWasm"]),
                      launch = string_of(parts["launchCom"]);
    const std::string out = brimshow::make_web_page(web, {page, emulators, dosbox, wasm, launch});
    return bytes_of(reinterpret_cast<const uint8_t*>(out.data()), out.size());
}

// The names of the diagnostics' codes, every one, for a page or a test that checks the
// codes it looks for are ones the builder gives.
val diagnostic_codes() {
    val list = val::array();
    for (brimshow::DiagnosticCode code : brimshow::all_codes()) {
        list.call<void>("push", std::string(brimshow::code_name(code)));
    }
    return list;
}

// The machines a show can be watched on, as the page and `--machine` name them.
val machines() {
    val list = val::array();
    for (const brimshow::Machine& m : brimshow::MACHINES) {
        val machine = val::object();
        machine.set("name", std::string(m.name));
        machine.set("label", std::string(m.label));
        machine.set("mips", m.mips);
        machine.set("default", &m == &brimshow::DEFAULT_MACHINE);
        list.call<void>("push", machine);
    }
    return list;
}

// The file the recorder wrote, as a fresh Uint8Array, read in pieces straight into it
// so that a GIF of some hundred megabytes is held once here and once there, not more.
bool read_into_array(const std::string& path, val& out, std::string& error) {
    FILE* file = std::fopen(path.c_str(), "rb");
    struct stat info {};
    if (!file || fstat(fileno(file), &info) != 0) {
        if (file) std::fclose(file);
        error = path + ": cannot be read back";
        return false;
    }
    out = val::global("Uint8Array").new_(static_cast<double>(info.st_size));
    std::vector<uint8_t> piece(1 << 20);
    double at = 0;
    for (size_t got; (got = std::fread(piece.data(), 1, piece.size(), file)) > 0; at += static_cast<double>(got)) {
        out.call<void>("set", emscripten::typed_memory_view(got, piece.data()), at);
    }
    std::fclose(file);
    if (at != static_cast<double>(info.st_size)) {
        error = path + ": cannot be read back";
        return false;
    }
    return true;
}

// The show as `brimshow record SHOW.COM -o FILE.gif` records it, with the same
// settings: our emulator runs it as a machine of `mips` million instructions a second
// would, and giflib writes the frames, as large as the show makes them (record sets no
// limit either). The recorder reads and writes files, which here live in the module's
// memory: the console font that it draws the closing screen in goes where it looks
// for it, and the GIF is written under the name it is offered by (`name`, SHOW.gif
// unless given), in a working folder of its own, so that anything said about the file
// names that and nothing of the module's; then it is read back and removed.
// `progress` hears the seconds recorded and the seconds in all after every frame.
val record_gif(val program_bytes, val options, val progress) {
    std::string error;
    umask(022);  // the module's files start with none of the permissions a writer wants
    const std::string font = brimshow::DEFAULT_CONSOLE_FONT;
    for (size_t slash = font.find('/', 1); slash != std::string::npos; slash = font.find('/', slash + 1)) {
        mkdir(font.substr(0, slash).c_str(), 0755);
    }
    if (!brimshow::write_file_atomically(font, std::vector<uint8_t>(console_font_bytes, console_font_end), error)) {
        return recording_failed(error);
    }
    brimshow::RecordingSettings settings;
    settings.mips = option<double>(options, "mips", brimshow::DEFAULT_MACHINE.mips);
    settings.fps = option<double>(options, "fps", settings.fps);
    settings.from = option<double>(options, "from", settings.from);
    settings.seconds = option<double>(options, "seconds", settings.seconds);
    settings.closing_seconds = option<double>(options, "closing", settings.closing_seconds);
    settings.console_font = font;
    const val args = options["args"];
    if (!args.isUndefined()) settings.tail = brimshow::dos_tail(emscripten::vecFromJSArray<std::string>(args));
    if (!brimshow::check_dos_tail(settings.tail, error)) return recording_failed(error);
    const std::string bytes = string_of(program_bytes);
    const std::vector<uint8_t> program(bytes.begin(), bytes.end());
    std::string name = option<std::string>(options, "name", "SHOW.gif");
    name = name.substr(name.find_last_of('/') + 1);
    if (name.empty() || name == "." || name == "..") name = "SHOW.gif";
    mkdir("/recording", 0755);
    if (chdir("/recording") != 0) return recording_failed(name + ": no room for it");
    std::unique_ptr<brimshow::FrameWriter> writer = brimshow::open_gif_writer(name, settings.fps, error);
    if (!writer) return recording_failed(error);
    brimshow::RecordingSummary summary;
    const bool recorded = brimshow::record_show(
        program, settings, *writer,
        [&](const brimshow::RecordingProgress& p) {
            if (!progress.isUndefined()) progress(p.recorded, p.total);
            return true;
        },
        summary, error);
    writer.reset();
    if (!recorded) return recording_failed(error);
    val gif = val::undefined();
    const bool read = read_into_array(name, gif, error);
    std::remove(name.c_str());
    if (!read) return recording_failed(error);
    val out = val::object();
    out.set("ok", true);
    out.set("gif", gif);
    out.set("frames", summary.show_frames + summary.closing_frames);
    out.set("endedByEsc", summary.ended_by_esc);
    return out;
}

// The show's name as the page's name field takes it: the name typed (in capitals) when
// DOS starts it as it stands and the neutral closing screen can print it, else the
// name DOS would take, with the reason (common/dos_names.h) in `problem`.
val dos_name(const std::string& typed) {
    const std::string problem = brimshow::dos_printed_name_problem(typed);
    std::string name = problem.empty() ? typed : brimshow::dos_program_name_from(typed);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    val out = val::object();
    out.set("name", name);
    out.set("problem", problem);
    return out;
}

// Makes a show from a photo-like JPEG of 1600 x 1200, made here, and forgets it. The
// engine compiles the module's hot code at its best only once it has run a while:
// the page calls this while the person is still choosing a picture, so that their
// first show is made as fast as every later one.
void warm_up() {
    constexpr int WIDTH = 1600, HEIGHT = 1200;
    std::vector<uint8_t> rgb(static_cast<size_t>(WIDTH) * HEIGHT * 3);
    uint32_t seed = 1;
    for (size_t i = 0; i < rgb.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        const size_t pixel = i / 3, x = pixel % WIDTH, y = pixel / WIDTH;
        rgb[i] = static_cast<uint8_t>((x * (i % 3 + 1) / 7 + y / 5 + (seed >> 29)) & 0xFF);
    }
    builder::MakeRequest request;
    stbi_write_jpg_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
        },
        &request.picture.bytes, WIDTH, HEIGHT, 3, rgb.data(), 90);
    request.picture.name = "warm-up.jpg";
    request.text = {TEXT_NAME, "WARMING UP"};
    builder::MakeResult result;
    (void)builder::make_show(request, result);
}

// ANSI art for the closing screen's editor: its rows as text (code page 866 read as
// Unicode; each row to its last character or coloured blank), each cell's attribute,
// 80 a row, and its iCE colours flag; or its problems, as make gives them.
val read_ansi(val bytes) {
    brimshow::AnsiArt art;
    const brimshow::Diagnostics problems = brimshow::read_ansi_art(string_of(bytes), CLOSING_NAME, art);
    if (!problems.ok()) return failed(problems);
    std::string text;
    std::vector<uint8_t> attributes;
    for (int r = 0; r < art.rows; ++r) {
        const brimshow::ScreenCell* row = &art.cells[static_cast<size_t>(r) * brimshow::TEXT_SCREEN_COLUMNS];
        int used = brimshow::TEXT_SCREEN_COLUMNS;
        while (used > 0 && row[used - 1] == brimshow::ScreenCell{}) --used;
        for (int c = 0; c < used; ++c) text += brimshow::utf8_of(brimshow::cp866_character(row[c].character));
        if (r + 1 < art.rows) text += "\n";
        for (int c = 0; c < brimshow::TEXT_SCREEN_COLUMNS; ++c) attributes.push_back(row[c].attribute);
    }
    val out = val::object();
    out.set("ok", true);
    out.set("text", text);
    out.set("attributes", bytes_of(attributes.data(), attributes.size()));
    out.set("ice", art.ice_colours);
    out.set("notes", diagnostics_of(art.notes));
    return out;
}

// The page's closing screen as an .ans file to save: ANSI art with a SAUCE record.
val closing_ansi(val options) {
    Request lent;
    if (const brimshow::Diagnostics problems = request_of(options, lent); !problems.ok()) return failed(problems);
    const builder::MakeRequest& request = lent.request;
    std::string ansi = request.closing.bytes;
    if (!brimshow::is_ansi_art(CLOSING_NAME, ansi)) {
        std::vector<uint8_t> laid;
        if (const brimshow::Diagnostics problems =
                brimshow::encode_screen_text(ansi, CLOSING_NAME, laid, {.strict = request.strict});
            !problems.ok()) {
            return failed(problems);
        }
        ansi = ansi_of_screen(ansi, "", false, request.strict);
    }
    val out = val::object();
    out.set("ok", !ansi.empty());
    out.set("bytes", bytes_of(reinterpret_cast<const uint8_t*>(ansi.data()), ansi.size()));
    return out;
}

}  // namespace

EMSCRIPTEN_BINDINGS(brimshow_builder) {
    emscripten::function("readAnsi", &read_ansi);
    emscripten::function("closingAnsi", &closing_ansi);
    emscripten::function("make", &make);
    emscripten::function("check", &check);
    emscripten::function("fitted", &fitted);
    emscripten::function("webPage", &web_page);
    emscripten::function("recordGif", &record_gif);
    emscripten::function("machines", &machines);
    emscripten::function("diagnosticCodes", &diagnostic_codes);
    emscripten::function("warmUp", &warm_up);
    emscripten::function("dosName", &dos_name);
    emscripten::function("sizeProblem", &size_problem);
    emscripten::function("keepFile", &keep_file);
    emscripten::function("forgetFile", &forget_file);
    emscripten::constant("SCREEN_WIDTH", static_cast<int>(SCREEN_WIDTH));
    emscripten::constant("SCREEN_HEIGHT", static_cast<int>(SCREEN_HEIGHT));
    emscripten::constant("BAND_TOP_ROW", static_cast<int>(BAND_TOP_ROW));
    emscripten::constant("BAND_ROWS", static_cast<int>(BAND_ROWS));
}
