// The studio's WebAssembly builder in Node, case by case against `brimshow make`:
//
//   node studio_builder_test.js --builder builder.js --brimshow PATH --fixtures DIR
//                               --source SOURCE_DIR --ttf FONT.ttf --work DIR
//
// Each case gives both the same inputs (the tool reads them from files named as the
// page names its inputs, so that messages name the same things) and expects the
// same outcome: the same .COM byte for byte, or the same message word for word. The
// cases are those of the native builder's tests that need no file of their own:
// line breaks and small letters, padding, every character that cannot be scrolled
// listed, stand-ins and --strict, a TrueType font rendered by FreeType, a WOFF2 font and
// an ASCII-art font, the closing screen's limits, the notice and speed in the header, colours,
// fits, dithering, an indexed picture taken as it is, what does not fit, a real photo
// fitted to the room, pictures cut short or of kinds not taken, WebP, an EXIF-turned
// JPEG and a drawing of flat colours, a MIDI tune under the show (and one cut short),
// AdLib tunes (an HSC tracker's, an IMF dump's, one of zeros) read by AdPlug's players
// in both, and a file that is no music; and
// the GIF of a show against `brimshow record`. Then what the page decides from: the
// codes and places of the check's diagnostics, and that every code the page looks for
// is one the builder gives; a picture handed over once and kept, and one too large
// refused by its size in make's words; and the name field's names.
// Exit code 0 when every case passes, 1 on a failure (what differs).
"use strict";

const fs = require("fs");
const path = require("path");
const { spawnSync } = require("child_process");

function parseArguments(argv) {
    const args = {};
    for (let i = 0; i < argv.length; i += 2) args[argv[i].slice(2)] = argv[i + 1];
    for (const needed of ["builder", "brimshow", "fixtures", "source", "ttf", "work"]) {
        if (!args[needed]) throw new Error(`--${needed} is needed (see the head of ${__filename})`);
    }
    return args;
}

const long = (n) => Array.from({ length: n }, (_, i) => "ДЛИННЫЙ ТЕКСТ " + i).join(" ");
const screen = (lines) => lines.join("\n");

// name, the page's options (the picture by fixture name), and make's own options.
const CASES = [
    ["line breaks read as spaces, small letters become capitals", { text: "hello\nworld\nпривет" }],
    ["no padding", { text: "ABC", padding: false }, ["--no-padding"]],
    ["every character that cannot be scrolled, listed", { text: "A中B\n#$%\nok☺~" }],
    ["stand-ins for what the font lacks", { text: "“Café” – naïve… ½" }],
    ["no stand-ins when strict", { text: "“Café” – naïve…", strict: true }, ["--strict"]],
    ["a TrueType font rendered for the text", { text: "Hello, Привет! ½ ☺", font: "DejaVuSans.ttf" }],
    // Emoji and signs the font lacks, drawn from Symbola (and DejaVu Sans) in make, from
    // the table the page carries in the studio: the same glyphs.
    ["the greeting with emoji, in the house font", { text: "С днём рождения, Маша! ❤️\n«Будь счастлива» — 🎂🎉👍🏽 ★ → ✓ 1️⃣" }],
    ["emoji on a TrueType font's baseline, at their own widths", { text: "Happy birthday 🎂🎉 ❤️ 👍🏽 ♪", font: "DejaVuSans.ttf" }],
    ["emoji in frames as they come, in the cells of the house font", { text: "FREE ☀ ★ 😀", pace: 0 }, ["--pace", "free"]],
    ["no other font's emoji when strict", { text: "A ❤️ B 🎂", strict: true }, ["--strict"]],
    ["an ASCII-art font of our own", { text: "HELLO 123", font: "font.txt" }],
    ["a WOFF2 font, its tables unpacked by brotli", { text: "Hello, Привет!", font: "dejavu.woff2" }],
    ["codes in the text: a pause, a colour, a gradient, a pace",
     { text: "HI {pause 1}THERE {colour #FF8000}AND {colour #FF0000,#FFFF00}{pace 12}YOU{colour}{pace}" }],
    ["a code we do not know, at its line and column", { text: "HI\nTHERE {wiggle 2} {{" }],
    ["a code written wrong", { text: "HI {pause forever}" }],
    ["nothing to scroll", { text: " \n  " }],
    ["invalid UTF-8", { text: Buffer.from([0x41, 0xC3, 0x28]) }],
    // Files of another kind given by mistake, named as what they are.
    ["a JPEG given as the text", { text: Buffer.from([0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46]) }],
    ["a JPEG given as the font", { text: "HI", font: "cat.jpg" }],
    ["the notice and the speed in the header", { text: "HI", notice: "MY OWN NOTICE LINE", speed: 4 },
     ["--notice", "MY OWN NOTICE LINE", "--speed", "4"]],
    ["a notice with a character the header cannot carry", { text: "HI", notice: "ЁЖ" }, ["--notice", "ЁЖ"]],
    ["the closing screen as drawn, box drawing included",
     { text: "HI", closing: screen(["╔══╗", "║ЁЖ║", "╚══╝", "x".repeat(80)]) }],
    ["a closing screen of 26 lines", { text: "HI", closing: screen(Array(26).fill("line")) }],
    ["a closing line of 81 columns", { text: "HI", closing: "y".repeat(81) }],
    ["the last of 25 lines full", { text: "HI", closing: screen([...Array(24).fill(""), "z".repeat(80)]) }],
    ["a closing character code page 866 lacks, and a $", { text: "HI", closing: "price: 5 € or $5" }],
    ["the closing screen's stand-ins, and a line they carry past 80 columns",
     { text: "HI", closing: screen(["«Привет» — café…", "x".repeat(79) + "…"]) }],
    ["the closing screen's stand-ins", { text: "HI", closing: "«Привет» — ёлка, café…" }],
    ["no closing stand-ins when strict", { text: "HI", closing: "«Привет»", strict: true }, ["--strict"]],
    ["colours given, stretched, 16 colours, no dithering",
     { text: "HI", textColour: "#ffcc00", bandColour: "#203040", fit: "stretch", colours: 16, dither: false },
     ["--text-colour", "#ffcc00", "--band-colour", "#203040", "--fit", "stretch", "--colours", "16", "--no-dither"]],
    ["contain on the band colour", { text: "HI", bandColour: "#800000" }, ["--band-colour", "#800000"]],
    ["cover", { text: "HI", fit: "cover" }, ["--fit", "cover"]],
    ["cover cut about a focus", { text: "HI", fit: "cover", focusX: 20, focusY: 80 }, ["--fit", "cover", "--focus", "20,80"]],
    ["an indexed picture taken as it is", { picture: "plain.png", text: "HI" }],
    ["an indexed picture with the band and text colours set",
     { picture: "plain.png", text: "HI", bandColour: "#112233", textColour: "#445566" },
     ["--band-colour", "#112233", "--text-colour", "#445566"]],
    ["a picture that does not fit at the colours asked", { picture: "noise.png", text: "HI", colours: 256, dither: false },
     ["--colours", "256", "--no-dither"]],
    ["a text that leaves no room for the picture", { text: long(3000) }],
    ["not a picture", { picture: "not-a-picture.png", text: "HI" }],
    ["a real photo, its runs and colours fitted to the room", { picture: "cat.jpg", text: "A CAT" }],
    // After a JPEG, whose buffers the heap still holds: a picture that stb_image would
    // have filled with them is refused by both, and so is one that claims 50 million
    // pixels in 52 bytes, and a JPEG cut and closed by an end marker.
    ["a PPM's header alone, named .png", { picture: "header.png", text: "HI" }],
    ["a Radiance file of 20000 x 2500 in 52 bytes, named .png", { picture: "radiance.png", text: "HI" }],
    ["half a JPEG and its end marker", { picture: "half.jpg", text: "HI" }],
    ["a WebP picture", { picture: "coffee.webp", text: "COFFEE" }],
    ["a JPEG turned by its EXIF orientation", { picture: "upright.jpg", text: "UP" }],
    // Flat colours give the quantiser's sorts many equal keys, which the C libraries'
    // own qsorts put in different orders.
    ["a drawing of flat colours, dithered at full quality", { picture: "shapes.png", text: "SHAPES" }],
    ["a pace of its own and the band across a bank boundary", { text: "PACED", pace: 12, bandRow: 100 },
     ["--pace", "12", "--band-row", "100"]],
    ["frames as they come, as our own show's", { text: "FREE", pace: 0 }, ["--pace", "free"]],
    // Music: standard MIDI through our driver and Freedoom's bank, which both carry.
    ["a MIDI tune under the show", { text: "MUSIC", music: "tune.mid" }],
    ["a MIDI tune over and over until the text ends", { text: "MUSIC", music: "tune.mid", musicLoop: "text" },
     ["--music-loop", "text"]],
    ["a MIDI tune with a show free of a pace", { text: "FREE", music: "tune.mid", pace: 0 }, ["--pace", "free"]],
    ["a MIDI file cut short", { text: "MUSIC", music: "cut.mid" }],
    // AdLib's formats through AdPlug's players, which both carry: a tracker keeping its
    // own tick, a timed dump put on the driver's, and a tracker of nothing but zeros.
    ["an HSC tune under the show", { text: "MUSIC", music: "song.hsc" }],
    ["an IMF tune over and over until the text ends", { text: "MUSIC", music: "scale.imf", musicLoop: "text" },
     ["--music-loop", "text"]],
    ["an HSC file of zeros", { text: "MUSIC", music: "zeros.hsc" }],
    ["a file that is no music", { text: "MUSIC", music: "notes.txt" }],
];

// A MIDI file of type 0: a scale of quavers on a piano and a bass note a beat, at 120
// a minute, with a drum on channel 10.
function midiFile() {
    const events = [0x00, 0xC0, 0x00, 0x00, 0xC1, 0x21];
    const delta = (n) => (n < 128 ? [n] : [0x80 | (n >> 7), n & 0x7F]);
    for (let i = 0; i < 16; ++i) {
        const note = 60 + [0, 2, 4, 5, 7, 9, 11, 12][i % 8];
        events.push(0x00, 0x90, note, 100);
        if (i % 2 === 0) events.push(0x00, 0x91, 36 + (i % 4), 110, 0x00, 0x99, 36, 120);
        events.push(...delta(48), 0x80, note, 0);
        if (i % 2 === 0) events.push(0x00, 0x81, 36 + (i % 4), 0, 0x00, 0x89, 36, 0);
    }
    events.push(0x00, 0xFF, 0x2F, 0x00);
    const be = (v, n) => Array.from({ length: n }, (_, i) => (v >> (8 * (n - 1 - i))) & 0xFF);
    return Buffer.from([..."MThd"].map((c) => c.charCodeAt(0)).concat(be(6, 4), be(0, 2), be(1, 2), be(96, 2),
                       [..."MTrk"].map((c) => c.charCodeAt(0)), be(events.length, 4), events));
}

function nativeMake(args, folder, options, extra) {
    const files = ["--picture", options.pictureName, "--text", "text"];
    if (options.font !== undefined) files.push("--font", options.font);
    if (options.music !== undefined) files.push("--music", options.music);
    fs.writeFileSync(path.join(folder, "text"), options.text);
    if (options.closing !== undefined) {
        fs.writeFileSync(path.join(folder, "closing screen"), options.closing);
        files.push("--closing", "closing screen");
    }
    const out = path.join(folder, "SHOW.COM");
    fs.rmSync(out, { force: true });
    const run = spawnSync(path.resolve(args.brimshow), ["make", ...files, ...extra, "-o", "SHOW.COM"], { cwd: folder });
    if (run.status === 0) return { ok: true, com: fs.readFileSync(out) };
    return { ok: false, error: run.stderr.toString().replace(/^brimshow make: /, "").trimEnd(), status: run.status };
}

async function main() {
    const args = parseArguments(process.argv.slice(2));
    const BrimshowBuilder = require(path.resolve(args.builder));
    const builder = await BrimshowBuilder();
    const work = path.resolve(args.work);
    fs.mkdirSync(work, { recursive: true });
    fs.copyFileSync(path.join(args.fixtures, "photo.jpg"), path.join(work, "photo.jpg"));
    fs.copyFileSync(path.join(args.fixtures, "plain.png"), path.join(work, "plain.png"));
    fs.copyFileSync(path.join(args.fixtures, "noise.png"), path.join(work, "noise.png"));
    fs.copyFileSync(path.join(args.fixtures, "coffee.webp"), path.join(work, "coffee.webp"));
    fs.copyFileSync(path.join(args.fixtures, "upright.jpg"), path.join(work, "upright.jpg"));
    fs.copyFileSync(path.join(args.fixtures, "shapes.png"), path.join(work, "shapes.png"));
    fs.copyFileSync(path.join(args.fixtures, "dejavu.woff2"), path.join(work, "dejavu.woff2"));
    fs.copyFileSync(path.join(args.source, "tests", "fixtures", "photos", "cat.jpg"), path.join(work, "cat.jpg"));
    fs.writeFileSync(path.join(work, "not-a-picture.png"), "\x89PNG\r\n\x1a\n but not really");
    fs.writeFileSync(path.join(work, "header.png"), "P6\n640 480\n255\n");
    fs.writeFileSync(path.join(work, "radiance.png"), "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2500 +X 20000\n");
    const cat = fs.readFileSync(path.join(work, "cat.jpg"));
    fs.writeFileSync(path.join(work, "half.jpg"), Buffer.concat([cat.subarray(0, cat.length >> 1), Buffer.from([0xFF, 0xD9])]));
    fs.copyFileSync(args.ttf, path.join(work, "DejaVuSans.ttf"));
    fs.copyFileSync(path.join(args.source, "assets", "font.txt"), path.join(work, "font.txt"));
    fs.writeFileSync(path.join(work, "tune.mid"), midiFile());
    fs.writeFileSync(path.join(work, "cut.mid"), midiFile().subarray(0, 40));
    for (const tune of ["song.hsc", "scale.imf"]) fs.copyFileSync(path.join(args.fixtures, tune), path.join(work, tune));
    fs.writeFileSync(path.join(work, "zeros.hsc"), Buffer.alloc(1587 + 128 * 9));
    fs.writeFileSync(path.join(work, "notes.txt"), "la la la\n");

    let failures = 0;
    for (const [name, given, extra = []] of CASES) {
        const options = { picture: "photo.jpg", programName: "SHOW.COM", ...given };
        options.pictureName = options.picture;
        const font = options.font === undefined ? {} : { font: fs.readFileSync(path.join(work, options.font)), fontName: options.font };
        const music = options.music === undefined ? { music: null }
            : { music: fs.readFileSync(path.join(work, options.music)), musicName: options.music };
        const wasm = builder.make({ ...options, ...font, ...music, picture: fs.readFileSync(path.join(work, options.picture)),
                                    text: Buffer.from(options.text),
                                    closing: options.closing === undefined ? null : Buffer.from(options.closing) });
        const native = nativeMake(args, work, options, extra);
        let problem = null;
        if (wasm.ok !== native.ok) {
            problem = `the page's builder ${wasm.ok ? "made a show" : "failed: " + wasm.error}, make ` +
                      `${native.ok ? "made one" : "failed: " + native.error}`;
        } else if (native.ok && !Buffer.from(wasm.com).equals(native.com)) {
            const a = Buffer.from(wasm.com), b = native.com;
            let at = 0;
            while (at < a.length && a[at] === b[at]) ++at;
            problem = `the .COMs (${a.length} and ${b.length} bytes) differ from byte ${at} on`;
        } else if (!native.ok && native.status === 1 && wasm.error !== native.error) {
            problem = `the messages differ:\n    page: ${wasm.error}\n    make: ${native.error}`;
        } else if (!native.ok && native.status !== 1) {
            problem = `make refused the options (exit ${native.status}): ${native.error}`;
        }
        if (problem) ++failures;
        console.log(`${problem ? "FAILED" : "ok    "} ${name}${problem ? ": " + problem : ""}`);
    }

    // An AdLib tune handed over once and kept makes the show one given with the call
    // makes; a file that is no music is refused when it is chosen, in make's words.
    {
        const hsc = fs.readFileSync(path.join(work, "song.hsc"));
        const options = { picture: fs.readFileSync(path.join(work, "photo.jpg")), pictureName: "photo.jpg",
                          text: Buffer.from("HSC"), programName: "SHOW.COM" };
        const given = builder.make({ ...options, music: hsc, musicName: "song.hsc" });
        const kept = builder.keepFile("music", "song.hsc", hsc);
        const fromKept = builder.make(options);
        const refused = builder.keepFile("music", "notes.txt", fs.readFileSync(path.join(work, "notes.txt")));
        const stillKept = builder.make(options);
        builder.forgetFile("music");
        const native = nativeMake(args, work, { pictureName: "photo.jpg", text: "MUSIC", music: "notes.txt" }, []);
        const ok = given.ok && kept.ok && fromKept.ok && Buffer.from(fromKept.com).equals(Buffer.from(given.com)) &&
                   given.tune && given.tune.seconds > 0 && !refused.ok && refused.problems[0].code === "not_music" &&
                   refused.error === native.error && stillKept.ok && Buffer.from(stillKept.com).equals(Buffer.from(given.com));
        if (!ok) ++failures;
        console.log(`${ok ? "ok    " : "FAILED"} an AdLib tune kept makes the show it makes given; no music is refused ` +
                    "when chosen, in make's words" + (ok ? "" : `: ${JSON.stringify({ given: given.error, refused, native })}`));
    }

    // The GIF of a show, as brimshow record makes it with the same settings.
    {
        const show = path.join(work, "GIF.COM"), gif = path.join(work, "GIF.gif");
        const made = nativeMake(args, work, { pictureName: "photo.jpg", text: "A SHOW IN A GIF" },
                                ["--speed", "4", "--pace", "free"]);
        fs.writeFileSync(show, made.com);
        const recorded = builder.recordGif(made.com, { seconds: 1, mips: 40, fps: 20, closing: 1, args: ["-t8"] }, () => {});
        const run = spawnSync(path.resolve(args.brimshow), ["record", show, "-o", gif, "--seconds", "1", "--mips", "40",
                                                            "--fps", "20", "--closing", "1", "--", "-t8"]);
        const same = recorded.ok && run.status === 0 && Buffer.from(recorded.gif).equals(fs.readFileSync(gif));
        if (!same) ++failures;
        console.log(`${same ? "ok    " : "FAILED"} the GIF of a show equals brimshow record's` +
                    (same ? "" : `: ${recorded.error || run.stderr}`));
    }

    // What the page marks as the person types: each character, where it stands, with
    // its code and the character itself, under the summary of its input.
    const checked = builder.check({ text: Buffer.from("A中B\n#ꙮ❤️"), closing: Buffer.from("ok\n€ and é"), programName: "SHOW.COM" });
    const marks = (problems) => (problems || []).flatMap((p) => p.listed || [])
        .map((p) => `${p.code} ${p.line}:${p.column} U+${p.codePoint.toString(16).toUpperCase()}`).join(", ");
    const summaries = (problems) => (problems || []).map((p) => `${p.code} ${p.severity}`).join(", ");
    const expected = {
        text: "not_in_font 1:2 U+4E2D, not_in_font 2:2 U+A66E",
        closing: "not_in_code_page_866 2:1 U+20AC",
        textSummaries: "characters_not_scrollable error, font_repertoire note",
        closingSummaries: "closing_screen_problems error",
    };
    const found = { text: marks(checked.textProblems), closing: marks(checked.closingProblems),
                    textSummaries: summaries(checked.textProblems), closingSummaries: summaries(checked.closingProblems) };
    if (JSON.stringify(found) !== JSON.stringify(expected) || !(checked.assetRoom > 50000)) {
        ++failures;
        console.log(`FAILED the marks: ${JSON.stringify(found)}, room ${checked.pictureRoom} of ${checked.assetRoom}`);
    } else {
        console.log("ok     the marks of the text and the closing screen by code and place, and the room for the picture");
    }
    // The closing screen's editor in colour: ANSI art read into the editor's text and
    // attributes and made from them is the show make makes of the art itself; saved as
    // .ans, it reads back to the same text and attributes.
    {
        const art = fs.readFileSync(path.join(args.source, "tests", "fixtures", "closing.ans"));
        const read = builder.readAnsi(art);
        const given = { picture: fs.readFileSync(path.join(work, "plain.png")), pictureName: "plain.png",
                        text: Buffer.from("HI"), programName: "SHOW.COM", closing: Buffer.from(read.text || ""),
                        closingAttributes: read.attributes, closingIce: read.ice };
        const page = builder.make(given);
        const native = nativeMake(args, work, { pictureName: "plain.png", text: "HI", closing: art }, []);
        const saved = builder.closingAnsi(given);
        const again = saved.ok ? builder.readAnsi(saved.bytes) : {};
        const same = read.ok && page.ok && native.ok && Buffer.from(page.com).equals(native.com) && again.ok &&
            again.text === read.text && Buffer.from(again.attributes).equals(Buffer.from(read.attributes));
        if (!same) ++failures;
        console.log(`${same ? "ok    " : "FAILED"} ANSI art through the editor's text and colours is make's show of ` +
                    `the art, and saves back to itself` + (same ? "" : `: ${JSON.stringify({ read: read.ok,
                    page: page.ok && page.error, native: native.ok || native.error, saved: saved.ok })}`));
    }
    // A code in braces we do not know is marked where its "{" stands.
    {
        const coded = builder.check({ text: Buffer.from("HI\nTHERE {wiggle 2}"), programName: "SHOW.COM" });
        const p = (coded.textProblems || [])[0] || {};
        const same = p.code === "text_code_unknown" && p.line === 2 && p.column === 7 && p.severity === "error";
        if (!same) ++failures;
        console.log(`${same ? "ok    " : "FAILED"} a code we do not know is placed at its line and column for a mark` +
                    (same ? "" : `: ${JSON.stringify(coded.textProblems)}`));
    }
    // A notice the neutral closing screen cannot show is found before any make, in make's words.
    {
        const checkedNotice = builder.check({ text: Buffer.from("HI"), notice: "cost $5", programName: "SHOW.COM" });
        const native = nativeMake(args, work, { pictureName: "photo.jpg", text: "HI" }, ["--notice", "cost $5"]);
        const problem = (checkedNotice.noticeProblems || [])[0] || {};
        const same = !checkedNotice.ok && !native.ok && problem.code === "notice_has_dollar" && problem.offset === 5 &&
            problem.message === native.error;
        if (!same) ++failures;
        console.log(`${same ? "ok    " : "FAILED"} a notice with a "$" is refused by the check as make refuses it` +
                    (same ? "" : `: page ${JSON.stringify(problem)}, make ${native.error}`));
    }
    // The page decides by codes alone: every code it compares with or raises is one
    // the builder gives, so that renaming one fails here rather than in a person's page.
    {
        const page = fs.readFileSync(path.join(args.source, "host", "studio", "studio.html"), "utf8");
        const known = new Set(builder.diagnosticCodes());
        const used = [...page.matchAll(/code\s*===?\s*"(\w+)"|code:\s*"(\w+)"|failure\("(\w+)"|case\s+"(\w+)":/g)]
            .map((m) => m[1] || m[2] || m[3] || m[4]);
        const unknown = used.filter((code) => !known.has(code));
        const ok = used.length > 0 && unknown.length === 0;
        if (!ok) ++failures;
        console.log(`${ok ? "ok    " : "FAILED"} the codes the page decides by are the builder's` +
                    (ok ? ` (${[...new Set(used)].join(", ")})` : `: ${used.length ? unknown.join(", ") : "none found"}`));
    }
    // A file handed over once and kept makes the same show as one given with every
    // call; a file too large is refused by its size, in make's words, before it is read.
    {
        const cat = fs.readFileSync(path.join(work, "cat.jpg")), options = { text: Buffer.from("KEPT"), programName: "SHOW.COM" };
        const given = builder.make({ ...options, picture: cat, pictureName: "cat.jpg" });
        const kept = builder.keepFile("picture", "cat.jpg", cat);
        const fromKept = builder.make(options);
        builder.forgetFile("picture");
        const forgotten = builder.make(options);
        const same = given.ok && kept.ok && fromKept.ok && Buffer.from(fromKept.com).equals(Buffer.from(given.com)) &&
                     !forgotten.ok && fromKept.lasts.seconds > 0 && fromKept.moreText > 0;
        if (!same) ++failures;
        console.log(`${same ? "ok    " : "FAILED"} a picture kept makes the show a picture given makes, and forgotten, none`);
        const big = path.join(work, "big.jpg");
        fs.writeFileSync(big, "");
        fs.truncateSync(big, 300 << 20);
        const refusal = builder.sizeProblem("picture", "big.jpg", fs.statSync(big).size);
        const native = spawnSync(path.resolve(args.brimshow), ["make", "--picture", "big.jpg", "--text", "text", "-o", "SHOW.COM"],
                                 { cwd: work });
        fs.rmSync(big);
        const words = native.stderr.toString().replace(/^brimshow make: /, "").trimEnd();
        // A text typed or pasted is held to make's limit on a text file.
        const pasted = builder.check({ text: Buffer.alloc((4 << 20) + 1, 0x41), programName: "SHOW.COM" });
        const refused = !refusal.ok && refusal.problems[0].code === "file_too_large" && refusal.error === words &&
                        !pasted.ok && pasted.problems[0].code === "file_too_large" &&
                        pasted.error === "text: 4194305 bytes, more than the 4194304 such an input may have" &&
                        refusal.size === 300 << 20 && refusal.limit === 256 << 20 && builder.sizeProblem("font", "f.ttf", 1000).ok;
        if (!refused) ++failures;
        console.log(`${refused ? "ok    " : "FAILED"} a picture and a text too large are refused by their size, in make's words` +
                    (refused ? "" : `: page ${JSON.stringify(refusal)}, make ${words}`));
    }
    // The name field's check is make's: a device's name, and one DOS cannot hold, are
    // replaced for the reason make refuses them with.
    for (const [typed, name] of [["CON.COM", "SHOW.COM"], ["lpt1.com", "SHOW.COM"], ["Masha birthday.COM", "MASHABIR.COM"],
                                 ["A$B.COM", "AB.COM"], ["my-show.com", "MY-SHOW.COM"], ["МАША.COM", "MASHA.COM"]]) {
        const taken = builder.dosName(typed);
        fs.writeFileSync(path.join(work, "text"), "HI");
        const run = spawnSync(path.resolve(args.brimshow), ["make", "--picture", "plain.png", "--text", "text", "-o", typed],
                              { cwd: work });
        fs.rmSync(path.join(work, typed), { force: true });
        const refusal = run.stderr.toString();
        const same = taken.name === name &&
                     (taken.problem === "" ? run.status === 0 : run.status === 1 && refusal.includes(taken.problem));
        if (!same) ++failures;
        console.log(`${same ? "ok    " : "FAILED"} the name ${typed} is taken as ${name}, for make's reason` +
                    (same ? "" : `: page ${JSON.stringify(taken)}, make ${refusal.trim()}`));
    }
    // `brimshow studio --help` names every kind of picture the page's chooser takes.
    {
        const page = fs.readFileSync(path.join(args.source, "host", "studio", "studio.html"), "utf8");
        const accepted = page.match(/id="picture-file" accept="([^"]*)"/)[1].split(",").filter((a) => a.startsWith("."));
        const KINDS = { ".png": "PNG", ".jpg": "JPEG", ".jpeg": "JPEG", ".bmp": "BMP", ".gif": "GIF", ".webp": "WebP" };
        const help = spawnSync(path.resolve(args.brimshow), ["studio", "--help"]).stdout.toString().replace(/\s+/g, " ");
        const missing = accepted.filter((a) => !KINDS[a] || !new RegExp(`\\b${KINDS[a]}\\b`).test(help));
        if (missing.length) ++failures;
        console.log(`${missing.length ? "FAILED" : "ok    "} studio --help names every picture the page takes` +
                    (missing.length ? `: not ${missing.join(" ")}` : ""));
    }
    if (failures) {
        console.log(`${failures} case(s) failed`);
        process.exit(1);
    }
}

main().catch((error) => {
    console.log(`FAILED: ${error.stack}`);
    process.exit(1);
});
