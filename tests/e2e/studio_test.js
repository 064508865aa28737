// The studio page in headless Chromium (Debian's chromium, driven by puppeteer-core),
// opened straight from disk with the network closed off:
//
//   node studio_test.js --chromium PATH --brimshow PATH --picture PHOTO.jpg --ttf FONT.ttf
//                       --python PYTHON --carried-picture carried_picture.py --work FOLDER
//
// writes the studio with `brimshow studio` into FOLDER and, through the page's own
// controls (the file chooser, a picture dropped, the text area, the closing-screen
// editor, the choices, the buttons and the download links, the player's bar):
//   - refusals in a person's words, make's own a click away: a file that is no
//     picture, a picture and a font larger than make takes (refused by their size,
//     unread), a notice with a "$"; each goes once it is put right;
//   - the name field: a device's name, a name with a space, one too long and one in
//     Cyrillic each become the name DOS takes, with why, and the name proposed is one
//     click away;
//   - characters that cannot be scrolled, and one code page 866 lacks, each after a
//     letter typed as its base and its accent, marked where they stand, columns
//     counted as the letters are seen; the same with every word the builder says reworded, the page going by
//     codes and places alone; a builder that fails inside, told by its code, replaced;
//   - a builder whose worker dies (a picture too large for the memory it is given) is
//     replaced, with a message, and makes the next picture;
//   - a show made with a TrueType font and the neutral closing screen, which the editor
//     shows exactly as the show prints it; the .COM, the page of the show and a GIF of
//     3 s equal what `brimshow make`, `web` and `record` write from the same files;
//   - what is offered belongs to the inputs on the screen: a failing text after a good
//     make, or a HEIC after a photo, withdraws the downloads, the summary and the
//     player; a good change (the speed, the pace, the band row, the focus) marks them as
//     the show before, saying what changed; a band row cleared is the default row;
//   - Record waits while a make runs; a recording is cancelled when its show is
//     withdrawn or replaced, and by its own button, while edits still get their marks;
//   - ANSI art loaded into the closing screen's editor is shown in its colours and
//     makes make's show of the art; a selection painted in the editor's colours is
//     in the show's closing screen;
//   - a picture dropped on the picture's box is taken;
//   - the player at 1366 pixels wide shows the 640 x 480 screen at its own pixels, and
//     on a phone of 390 comes right after the picture, as wide as the screen; its
//     full-screen button fills the screen, and where a browser has no full screen for
//     it, the window;
//   - the show plays: a screenshot taken while the text scrolls shows its picture
//     everywhere outside the band;
//   - every request is answered from the page's own file (or a data: or blob: URL
//     made from it); any other request fails the test.
// Exit code 0 when every check passes, 1 on a failure (one line saying why).
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const zlib = require("zlib");
const { execFileSync } = require("child_process");
const puppeteer = require("puppeteer-core");

const { WIDTH, HEIGHT, Failure, parseArguments, readIndexedPng, sleep, bandHasText, checkPicture } =
    require("./page_checks");
const LOAD_SECONDS = 30, MAKE_SECONDS = 60, SHOW_SECONDS = 15, DOWNLOAD_SECONDS = 20, SAYS_SECONDS = 10;
// "é" and "й" typed decomposed, as a letter and its accent: one column each.
const BAD_TEXT = "He\u0301llo 中 world ꙮ ❤️\nСЧАСТЬЯ 中!";
const GOOD_TEXT = "Hello, world! This show was made in the studio, in a browser, with nothing installed.\n" +
                  "СЧАСТЬЯ И ЗДОРОВЬЯ! 2026 🎂🎉";
const CLOSING = "  ╔══════╗\n  ║и\u0306€uro ║\n  ╚══════╝";
const BAND_COLOUR = "#102040";
const STUDIO_NOTICE = "A show made in the BRIMSHOW studio";
const REWORDED = "(reworded)";
// What the builder's worker may take of memory here, far more than any ordinary
// picture needs and less than a picture of 49 million pixels decodes to.
const MEMORY_CAP = 320 << 20;
const SCREEN_BYTES = 80 * 25 * 2;

// Put into the page before its own script runs. While `reword` is set, every message
// of what a worker hands the page is replaced by other words, so that the page can go
// only by codes and places; `fail` hands it, once, a builder that failed inside.
// `workers` counts the workers the page starts. Every worker is given at most `cap`
// bytes of memory: one that asks for more ends itself, as a browser ends a worker that
// takes too much, without a word to the page.
function wrapTheWorker(reworded, cap) {
    const Real = window.Worker;
    const hook = window.brimshowTestHook = { reword: false, fail: false, workers: 0 };
    const reword = (value, key) => {
        if (typeof value === "string") return key === "message" || key === "error" ? reworded : value;
        if (Array.isArray(value)) return value.map((v) => reword(v));
        if (value && Object.getPrototypeOf(value) === Object.prototype) {
            return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, reword(v, k)]));
        }
        return value;
    };
    function capMemory(most) {
        const grow = WebAssembly.Memory.prototype.grow;
        WebAssembly.Memory.prototype.grow = function (pages) {
            if (this.buffer.byteLength + pages * 65536 > most) {
                self.close();
                throw new RangeError("out of memory");
            }
            return grow.call(this, pages);
        };
    }
    // The worker's own script, read back from its blob, after the cap.
    const capped = (url) => {
        const request = new XMLHttpRequest();
        request.open("GET", url, false);
        request.send();
        return URL.createObjectURL(new Blob([`(${capMemory})(${cap});\n`, request.responseText],
                                            { type: "text/javascript" }));
    };
    window.Worker = class extends Real {
        constructor(url, ...rest) {
            super(capped(url), ...rest);
            ++hook.workers;
        }
        set onmessage(handler) {
            super.onmessage = (event) => {
                if (!hook.reword || !event.data.result) return handler(event);
                let result = reword(event.data.result);
                if (hook.fail) {
                    hook.fail = false;
                    result = { ok: false, error: reworded, problems: [{ code: "builder_failed", severity: "error", message: reworded }] };
                }
                return handler({ data: { ...event.data, result } });
            };
        }
    };
}

async function until(what, seconds, probe) {
    const deadline = Date.now() + seconds * 1000;
    for (;;) {
        const value = await probe();
        if (value) return value;
        if (Date.now() > deadline) throw new Failure(`${what} within ${seconds} s`);
        await sleep(0.1);
    }
}

function run(command, argv) {
    try {
        return execFileSync(command, argv, { stdio: ["ignore", "pipe", "pipe"], timeout: 120000 }).toString();
    } catch (error) {
        throw new Failure(`${path.basename(command)} ${argv[0]} failed: ${String(error.stderr || error.message).trim()}`);
    }
}

// Replaces what a text field holds by typing, as a person does.
async function typeInto(page, selector, text) {
    await page.click(selector);
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyA");
    await page.keyboard.up("Control");
    await page.keyboard.press("Backspace");
    await page.type(selector, text);
}

const studio = (page) => page.evaluate(() => window.brimshowStudio.state());
// Waits until the studio's state passes `test`, and returns it.
const studioSays = (page, what, test, seconds = SAYS_SECONDS) =>
    until(what, seconds, async () => { const s = await studio(page); return test(s) ? s : null; });
const made = (page) => studioSays(page, "no show was made for the inputs on the screen", (s) => !s.busy && s.current, MAKE_SECONDS);
const playerFrame = async (page) => (await page.$("#player")).contentFrame();
const player = (page, what) => page.evaluate(async (what) => {
    const inner = document.getElementById("player").contentWindow.brimshowPage;
    if (!inner) return null;
    return what === "state" ? inner.state() : inner.screenshot();
}, what);
// Whether the picture's line names that file, as it does once the picture is fitted.
const pictureTaken = (page, file) => page.$eval("#picture-info", (e, name) => e.textContent.startsWith(name), path.basename(file));
// Each download link: whether it offers a file, and what it says.
const links = (page) => page.evaluate(() => Object.fromEntries(["download-com", "download-page", "download-gif"].map((id) => {
    const a = document.getElementById(id);
    return [id, { offered: a.getAttribute("aria-disabled") === "false" && !!a.getAttribute("href"), text: a.textContent }];
})));

// The browser's downloads as it reports them (Browser.downloadWillBegin and
// Browser.downloadProgress): by their guid, each with its name and its state.
function watchDownloads(cdp) {
    const downloads = new Map();
    cdp.on("Browser.downloadWillBegin", (e) => downloads.set(e.guid, { name: e.suggestedFilename, state: "inProgress" }));
    cdp.on("Browser.downloadProgress", (e) => {
        if (downloads.has(e.guid)) downloads.get(e.guid).state = e.state;
    });
    return downloads;
}

async function download(page, downloads, selector, folder, name) {
    const file = path.join(folder, name);
    fs.rmSync(file, { force: true });
    await until(`the link to ${name} was not offered`, DOWNLOAD_SECONDS, () => page.$eval(selector,
        (a) => a.getAttribute("aria-disabled") === "false" && !!a.getAttribute("href")));
    const known = new Set(downloads.keys());
    await page.click(selector);
    // The browser says when the file is whole and in place.
    const [, started] = await until(`${name} was not downloaded`, DOWNLOAD_SECONDS,
        () => [...downloads.entries()].find(([guid, d]) => !known.has(guid) && d.name === name));
    await until(`${name} was not downloaded whole`, DOWNLOAD_SECONDS, () => started.state !== "inProgress");
    if (started.state !== "completed") throw new Failure(`the download of ${name} was ${started.state}`);
    return fs.readFileSync(file);
}

// A PNG of WIDTH x HEIGHT pixels of one colour: small on disk, and as large decoded as
// a picture may be.
function flatPng(file, width, height) {
    const chunk = (type, body) => {
        const length = Buffer.alloc(4), crc = Buffer.alloc(4);
        length.writeUInt32BE(body.length);
        crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type), body])));
        return Buffer.concat([length, Buffer.from(type), body, crc]);
    };
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8;  // bits a channel
    header[9] = 2;  // RGB
    const rows = Buffer.alloc((width * 3 + 1) * height, 0x60);
    for (let y = 0; y < height; ++y) rows[y * (width * 3 + 1)] = 0;  // no filter
    fs.writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A]),
                                          chunk("IHDR", header), chunk("IDAT", zlib.deflateSync(rows)),
                                          chunk("IEND", Buffer.alloc(0))]));
}
function crc32(bytes) {
    let crc = 0xFFFFFFFF;
    for (const byte of bytes) {
        crc ^= byte;
        for (let k = 0; k < 8; ++k) crc = crc & 1 ? (crc >>> 1) ^ 0xEDB88320 : crc >>> 1;
    }
    return (crc ^ 0xFFFFFFFF) >>> 0;
}

// The text screen our emulator leaves after the show, as lines of text.
function closingLines(args, com, folder) {
    const dump = path.join(folder, "closing.dat");
    run(args.brimshow, ["run", "--key", "poll:1=01", "--text-dump", dump, com]);
    const cells = fs.readFileSync(dump).subarray(0, SCREEN_BYTES);
    const decoder = new TextDecoder("ibm866");
    const lines = [];
    for (let row = 0; row < 25; ++row) {
        const characters = Uint8Array.from({ length: 80 }, (_, column) => cells[2 * (row * 80 + column)]);
        lines.push(decoder.decode(characters).replace(/[\0 ]+$/, ""));
    }
    while (lines.length && !lines[lines.length - 1]) lines.pop();
    return lines;
}

async function refusals(page, args, work) {
    const chooser = await page.$("#picture-file");
    // A file that is no picture is refused, in a person's words and make's, and the
    // refusal goes once a picture is chosen.
    const notPicture = path.join(work, "not-a-picture.png");
    fs.writeFileSync(notPicture, "no picture at all");
    await chooser.uploadFile(notPicture);
    await studioSays(page, "a file that is no picture was not refused", (s) =>
        /not a picture the studio can read: choose a PNG, JPEG/.test(s.status) &&
        /^not-a-picture\.png: not a picture that can be read/.test(s.technical));
    await chooser.uploadFile(args.picture);
    await studioSays(page, "the refusal of the file before stayed", (s) => /^Ready/.test(s.status));
    // A "$" in the notice cannot go in the neutral closing screen: said before any make.
    await typeInto(page, "#notice", "cost $5");
    await studioSays(page, "a notice with a \"$\" was not refused", (s) =>
        /notice cannot hold a “\$”/.test(s.status) && /^--notice "cost \$5": the neutral closing screen shows the notice/.test(s.technical));
    await typeInto(page, "#notice", STUDIO_NOTICE);
    await studioSays(page, "the refusal of the notice stayed", (s) => !/notice/.test(s.status));

    // Names DOS cannot start, each made one it does, with why.
    const NAMES = [
        ["con", "SHOW.COM", "DOS takes CON for the console"],
        ["Masha birthday", "MASHABIR.COM", "not a space"],
        ["MASHA2024.COM", "MASHA202.COM", "at most 8 characters before the dot"],
        ["МАША.COM", "MASHA.COM", "not 'М'"],
        ["my-show", "MY-SHOW.COM", ""],
    ];
    for (const [typed, name, why] of NAMES) {
        await typeInto(page, "#name", typed);
        await until(`the name "${typed}" was not taken as ${name}${why ? `, because ${why}` : ""}`, SAYS_SECONDS, async () => {
            const note = await page.$eval("#name-note", (e) => e.textContent);
            return (await studio(page)).name === name && (why ? note.includes(why) && note.includes(`It is called ${name}.`) : !note);
        });
    }
    await typeInto(page, "#name", "Masha birthday");
    // The note of the whole name, not one left from a name typed on the way ("Masha b"),
    // which the page replaces as the answer for the whole name comes.
    await until("the name proposed was not offered", SAYS_SECONDS, async () =>
        (await page.$eval("#name-note", (e) => e.textContent)).includes("“Masha birthday.COM”") &&
        page.$("#name-note button"));
    await page.click("#name-note button");
    await until("the name proposed was not taken", SAYS_SECONDS, async () =>
        (await page.$eval("#name", (e) => e.value)) === "MASHABIR.COM" && !(await page.$eval("#name-note", (e) => e.textContent)));
    await typeInto(page, "#name", "SHOW.COM");
    console.log(`names DOS cannot start are replaced, with why: ${NAMES.map(([t, n]) => `${t} -> ${n}`).join(", ")}`);
    // Larger than make takes: refused by its size alone, before it is read (the files
    // hold nothing: sparse files of that size).
    const huge = path.join(work, "huge.jpg"), hugeFont = path.join(work, "huge.ttf");
    for (const [file, size] of [[huge, 300 << 20], [hugeFont, 70 << 20]]) {
        fs.rmSync(file, { force: true });
        fs.writeFileSync(file, "");
        fs.truncateSync(file, size);
    }
    await chooser.uploadFile(huge);
    await studioSays(page, "a picture larger than make takes was not refused", (s) =>
        /^No show: “huge\.jpg” is 300 MB, more than the 256 MB the studio takes/.test(s.status) &&
        s.technical === "huge.jpg: 314572800 bytes, more than the 268435456 such an input may have");
    await (await page.$("#font-file")).uploadFile(hugeFont);
    await until("a font larger than make takes was not refused", SAYS_SECONDS, () => page.$eval("#font-info",
        (e) => /is 70 MB, more than the 64 MB the studio takes/.test(e.textContent) &&
               /more than the 67108864 a font may have/.test(e.title)));
    await chooser.uploadFile(args.picture);
    await studioSays(page, "the refusal of the picture too large stayed", (s) => /^Ready/.test(s.status));
    console.log("a file that is no picture, and a picture and a font larger than make takes, are refused, unread");

}

async function marks(page) {
    // Characters that cannot be scrolled, and one that code page 866 lacks: marked
    // where they stand, and no show made.
    await typeInto(page, "#text", BAD_TEXT);
    await page.click("#closing-own");
    await typeInto(page, "#closing", CLOSING);
    const found = await until("the characters that cannot be used were not marked", SAYS_SECONDS, async () => {
        const marked = await page.evaluate(() => ({
            text: [...document.querySelectorAll("#text-marks mark")].map((m) => [m.textContent, m.title]),
            closing: [...document.querySelectorAll("#closing-marks mark")].map((m) => [m.textContent, m.title]),
        }));
        return marked.text.length >= 3 && marked.closing.length >= 1 ? marked : null;
    });
    const expect = (list, character, words) => {
        if (!list.some(([c, title]) => c === character && title.includes(words))) {
            throw new Failure(`'${character}' is not marked with "${words}": ${JSON.stringify(list)}`);
        }
    };
    expect(found.text, "中", "text:1:7: '中' (U+4E2D) is not in the font");
    expect(found.text, "ꙮ", "text:1:15: 'ꙮ' (U+A66E) is not in the font");
    expect(found.closing, "€", "is not in code page 866");
    // 中 stands twice: listed once, at its first place, and marked at both.
    if (found.text.filter(([c, title]) => c === "中" && title.includes("text:1:7:")).length !== 2) {
        throw new Failure(`'中' is not marked at both its places: ${JSON.stringify(found.text)}`);
    }
    if (found.text.length !== 3 || found.closing.length !== 1) throw new Failure(`marks beyond the bad characters: ${JSON.stringify(found)}`);
    await page.click("#make");
    await studioSays(page, "the make of a bad text was not refused", (s) => !s.busy && /^No show: 2 characters of the text cannot be scrolled/.test(s.status));
    if ((await studio(page)).made) throw new Failure("a show was made from a text that cannot be scrolled");
    console.log("every character that cannot be used is marked where it stands, with make's words");

    // In other words, the same: the page marks and refuses by codes and places.
    await page.evaluate(() => { window.brimshowTestHook.reword = true; });
    await typeInto(page, "#text", BAD_TEXT + " ");  // a change at the end, so that the page checks again
    const reworded = await until("the marks did not follow the codes and places once reworded", SAYS_SECONDS, () => page.evaluate(
        (words) => {
            const all = [...document.querySelectorAll("#text-marks mark, #closing-marks mark")];
            const studio = window.brimshowStudio.state();
            return all.length && all.every((m) => m.title === words) && studio.technical === words
                ? { characters: all.map((m) => m.textContent).join(""), status: studio.status } : null;
        }, REWORDED));
    if (reworded.characters !== "中ꙮ中€" || !/^No show: 2 characters of the text cannot be scrolled/.test(reworded.status)) {
        throw new Failure(`reworded, the page marked ${JSON.stringify(reworded)} instead of 中, ꙮ and € with a refusal`);
    }
    const workers = await page.evaluate(() => { window.brimshowTestHook.fail = true; return window.brimshowTestHook.workers; });
    await typeInto(page, "#text", BAD_TEXT);
    await until("a builder that failed inside was not replaced", SAYS_SECONDS,
                () => page.evaluate((before) => window.brimshowTestHook.workers === before + 1, workers));
    await page.evaluate(() => { window.brimshowTestHook.reword = false; });
    console.log("reworded, the same characters are marked and refused, and a builder that failed is replaced by its code");
}

// A picture of 49 million pixels, which the worker's memory cannot hold decoded: the
// worker ends, and the page says so, starts another and lets the picture go.
async function builderDies(page, work) {
    const vast = path.join(work, "vast.png");
    flatPng(vast, 7000, 7000);
    const workers = await page.evaluate(() => window.brimshowTestHook.workers);
    await (await page.$("#picture-file")).uploadFile(vast);
    const said = await studioSays(page, "a builder that ran out of memory was not replaced with a message", (s) =>
        /^“vast\.png” was too much for the memory this browser gives the page/.test(s.status), MAKE_SECONDS);
    if (await page.evaluate((before) => window.brimshowTestHook.workers !== before + 1, workers)) {
        throw new Failure("the builder's worker was not started again once it was gone");
    }
    console.log(`a builder that runs out of memory is replaced: "${said.status}"`);
}

async function test(args) {
    const work = path.resolve(args.work);
    const native = path.join(work, "native"), downloads = path.join(work, "downloads");
    for (const folder of [native, downloads]) fs.mkdirSync(folder, { recursive: true });
    const studioPath = path.join(work, "studio.html");
    fs.rmSync(studioPath, { force: true });
    run(args.brimshow, ["studio", "-o", studioPath]);
    const pageUrl = "file://" + studioPath;

    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "brimshow-chromium-"));
    const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   `--user-data-dir=${profile}`, "--window-size=1400,1200"];
    // Chromium's sandbox refuses to run as root; as anyone else we keep it.
    if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
    const browser = await puppeteer.launch({ executablePath: args.chromium, ignoreDefaultArgs: true,
                                             args: flags, pipe: true, defaultViewport: null });
    const foreign = [], errors = [];
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 1400, height: 1200 });
        const cdp = await browser.target().createCDPSession();
        await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads, eventsEnabled: true });
        const seen = watchDownloads(cdp);
        await page.setRequestInterception(true);
        page.on("request", (request) => {
            const url = request.url();
            if (url === pageUrl || url.startsWith("data:") || url.startsWith("blob:") || url === "about:srcdoc") {
                request.continue();
            } else {
                foreign.push(url);
                request.abort();
            }
        });
        page.on("pageerror", (error) => errors.push(error.message));
        await page.evaluateOnNewDocument(wrapTheWorker, REWORDED, MEMORY_CAP);
        await page.goto(pageUrl, { waitUntil: "load" });
        await studioSays(page, "the builder did not load", (s) => /^Choose a picture/.test(s.status), LOAD_SECONDS);

        // The show is made on the button, so that each step makes one.
        await page.click("#auto");
        await refusals(page, args, work);
        await marks(page);
        await builderDies(page, work);

        // Put right, in a TrueType font of one's own, on the neutral closing screen.
        await (await page.$("#picture-file")).uploadFile(args.picture);
        await until("the picture after the one too large was not taken", MAKE_SECONDS,
                    () => pictureTaken(page, args.picture));
        await page.select("#fit", "cover");
        await page.select("#speed", "2");  // the text reaches the band soon, and stays a while
        await page.$eval("#band-colour", (input, colour) => {
            input.value = colour;  // what the colour picker does when a colour is chosen
            input.dispatchEvent(new Event("input", { bubbles: true }));
            input.dispatchEvent(new Event("change", { bubbles: true }));
        }, BAND_COLOUR);
        await (await page.$("#font-file")).uploadFile(args.ttf);
        await typeInto(page, "#text", GOOD_TEXT);
        await page.click("#closing-neutral");
        await until("the marks did not go", SAYS_SECONDS, () => page.evaluate(() => !document.querySelector(".marks mark")));
        await page.click("#make");
        // Record waits while a make runs.
        const during = await studioSays(page, "the make did not start", (s) => s.busy);
        if (during.busy && !(await page.$eval("#record", (b) => b.disabled))) throw new Failure("Record was offered while a make ran");
        await made(page);
        // The emoji the font lacks are drawn from Symbola, not marked: a note says so.
        await until("no note said that the emoji were drawn from another font", SAYS_SECONDS, () => page.$eval("#text-notes",
            (e) => [...e.querySelectorAll("li")].some((li) => /drawn from Symbola/.test(li.textContent) &&
                                                             li.title.includes("'🎂' (U+1F382) is not in"))));
        const com = await download(page, seen, "#download-com", downloads, "SHOW.COM");
        const webPage = await download(page, seen, "#download-page", downloads, "SHOW.html");

        // The same show from the same files by the tool; the editor showed the neutral
        // closing screen exactly as the show prints it.
        const textFile = path.join(native, "text.txt");
        fs.writeFileSync(textFile, GOOD_TEXT);
        const nativeCom = path.join(native, "SHOW.COM"), nativePage = path.join(native, "SHOW.html");
        run(args.brimshow, ["make", "--picture", args.picture, "--text", textFile, "--font", args.ttf, "--notice", STUDIO_NOTICE,
                            "--fit", "cover", "--band-colour", BAND_COLOUR, "--speed", "2", "-o", nativeCom]);
        run(args.brimshow, ["web", nativeCom, "-o", nativePage]);
        if (!com.equals(fs.readFileSync(nativeCom))) {
            const other = fs.readFileSync(nativeCom);
            let at = 0;
            while (at < com.length && com[at] === other[at]) ++at;
            throw new Failure(`the page's SHOW.COM (${com.length} bytes) differs from brimshow make's ` +
                              `(${other.length} bytes) from byte ${at} on`);
        }
        if (!webPage.equals(fs.readFileSync(nativePage))) throw new Failure("the page's SHOW.html differs from brimshow web's");
        const printed = closingLines(args, nativeCom, native);
        const shownInEditor = (await page.$eval("#closing", (e) => e.value)).split("\n").map((l) => l.trimEnd());
        while (shownInEditor.length && !shownInEditor[shownInEditor.length - 1]) shownInEditor.pop();
        if (JSON.stringify(printed) !== JSON.stringify(shownInEditor) || !printed.some((l) => l.includes(STUDIO_NOTICE))) {
            throw new Failure(`the show prints ${JSON.stringify(printed)} where the editor showed ${JSON.stringify(shownInEditor)}`);
        }
        console.log(`the .COM (${com.length} bytes) and the show's page equal brimshow make's and web's, and the ` +
                    "editor showed the closing screen as the show prints it");

        await colourClosing(page, seen, downloads, args, native);
        await staleCases(page, args, work);
        await recordings(page, seen, downloads, args, nativeCom, native);
        await dropAPicture(page, args);
        await thePlayer(page, args, nativeCom, native, work);
        await withMusic(page, work, path.join(path.dirname(args.picture), "song.hsc"));
    } finally {
        await browser.close().catch(() => {});
        fs.rmSync(profile, { recursive: true, force: true });
    }
    if (foreign.length) throw new Failure(`the page asked for ${foreign.length} thing(s) not in its file, the first ${foreign[0]}`);
    if (errors.length) throw new Failure(`the page raised an error: ${errors[0]}`);
}

// ANSI art loaded into the closing screen's editor, shown in its colours, makes the
// show that make makes of the art; a selection coloured anew is in the show too.
async function colourClosing(page, downloads, folder, args, native) {
    const art = path.join(__dirname, "..", "fixtures", "closing.ans");
    await (await page.$("#closing-load")).uploadFile(art);
    await until("the .ans was not loaded into the editor", SAYS_SECONDS, () => page.evaluate(() =>
        document.getElementById("closing").value.includes("Happy birthday from all of us") &&
        document.getElementById("closing-editor").classList.contains("coloured") &&
        document.getElementById("closing-own").checked));
    const cyan = await page.$$eval("#closing-marks span", (spans) => spans.filter((s) =>
        s.style.color === "rgb(85, 255, 255)" && s.style.backgroundColor === "rgb(0, 0, 170)").length);
    if (cyan < 20) throw new Failure(`the editor shows ${cyan} cells of the art's bright cyan on blue`);
    await page.click("#make");
    await made(page);
    const com = await download(page, downloads, "#download-com", folder, "SHOW.COM");
    const textFile = path.join(native, "text.txt"), nativeCom = path.join(native, "ANSI.COM");
    run(args.brimshow, ["make", "--picture", args.picture, "--text", textFile, "--font", args.ttf, "--notice", STUDIO_NOTICE,
                        "--fit", "cover", "--band-colour", BAND_COLOUR, "--speed", "2", "--closing", art, "-o", nativeCom]);
    if (!com.equals(fs.readFileSync(nativeCom))) throw new Failure("the page's show of the .ans differs from brimshow make's");
    // "Happy" in yellow on red: the show's closing screen has it so.
    const [row, column] = await page.$eval("#closing", (area) => {
        const at = area.value.indexOf("Happy"), before = area.value.slice(0, at).split("\n");
        area.setSelectionRange(at, at + 5);
        return [before.length - 1, before[before.length - 1].length];
    });
    await page.select("#closing-ink", "14");
    await page.select("#closing-paper", "4");
    await page.click("#closing-paint");
    await page.click("#make");
    await made(page);
    const painted = await download(page, downloads, "#download-com", folder, "SHOW.COM");
    const dump = path.join(native, "painted.dump");
    fs.writeFileSync(path.join(native, "PAINTED.COM"), painted);
    run(args.brimshow, ["run", "--text-dump", dump, path.join(native, "PAINTED.COM")]);
    const screen = fs.readFileSync(dump);
    for (let c = column; c < column + 5; ++c) {
        const cell = 2 * (row * 80 + c);
        if (screen[cell] !== "Happy".charCodeAt(c - column) || screen[cell + 1] !== 0x4E) {
            throw new Failure(`row ${row} column ${c} of the painted screen holds ${screen[cell]} in ${screen[cell + 1]}, ` +
                              "not Happy's letter in yellow on red (4Eh)");
        }
    }
    await page.click("#closing-neutral");
    console.log("ANSI art loaded into the closing screen's editor makes make's show of it, a selection painted in it too");
}

// What is offered is the show of the inputs on the screen, or plainly the one before.
async function staleCases(page, args, work) {
    const blankPlayer = () => page.evaluate(() => !document.getElementById("player").contentWindow.brimshowPage);
    const withdrawn = async (what) => {
        const l = await links(page);
        const summary = await page.$eval("#summary", (e) => e.textContent);
        if (l["download-com"].offered || l["download-page"].offered || summary || !(await blankPlayer())) {
            throw new Failure(`after ${what} the page still offers ${JSON.stringify(l)} and says "${summary}"`);
        }
    };
    // A text that cannot be scrolled, after a good make.
    await typeInto(page, "#text", GOOD_TEXT + " 中");
    await studioSays(page, "a failing text after a good make was not refused", (s) => /^No show: One character/.test(s.status));
    await withdrawn("a failing text");
    await typeInto(page, "#text", GOOD_TEXT);
    await page.click("#make");
    await made(page);
    // A good change: the show before is marked as such, with what changed.
    await page.select("#speed", "4");
    const marked = await until("the show before the change was not marked", SAYS_SECONDS, async () => {
        const l = await links(page), note = await page.$eval("#stale-note", (e) => e.textContent);
        return l["download-com"].offered && /before your changes/.test(l["download-com"].text) &&
               /the show before your changes \(the scroll speed\)/.test(note) ? note : null;
    });
    await page.select("#speed", "2");
    await studioSays(page, "the show was not current again once the change was undone", (s) => s.current);
    // The pace, the band row and the focus make another show as much as the speed does.
    const setField = (selector, value) => page.$eval(selector, (input, value) => {
        input.value = value;
        input.dispatchEvent(new Event("change", { bubbles: true }));
    }, value);
    for (const [what, change, undo] of [
        ["the pace", () => page.select("#pace", "12"), () => page.select("#pace", "8")],
        ["the band row", () => setField("#band-row", "100"), () => setField("#band-row", "280")],
        ["the focus", () => setField("#focus", "10,90"), () => setField("#focus", "")],
    ]) {
        await change();
        await until(`a change of ${what} did not mark the show before`, SAYS_SECONDS, async () =>
            (await page.$eval("#stale-note", (e) => e.textContent)).includes(`before your changes (${what})`));
        await undo();
        await studioSays(page, `the show was not current again once ${what} was undone`, (s) => s.current);
    }
    // A band row cleared is the default row, not the top of the screen.
    await setField("#band-row", "");
    await studioSays(page, "a band row cleared moved the band", (s) => s.current);
    await until("a band row cleared did not draw the band at its default rows", SAYS_SECONDS, () =>
        page.$eval("#band-rows", (e) => e.textContent === "rows 280 to 303"));
    await setField("#band-row", "280");
    // A HEIC after a photo: withdrawn, with what to do.
    const heic = path.join(work, "photo.heic");
    fs.writeFileSync(heic, Buffer.concat([Buffer.from([0, 0, 0, 24]), Buffer.from("ftypheic\0\0\0\0mif1heic"), Buffer.alloc(64)]));
    await (await page.$("#picture-file")).uploadFile(heic);
    await studioSays(page, "a HEIC after a photo was not refused with what to do", (s) =>
        /^No show: “photo\.heic” is a HEIC or AVIF photo.*Save it as a JPEG/.test(s.status));
    await withdrawn("a HEIC");
    await (await page.$("#picture-file")).uploadFile(args.picture);
    await until("the photo after the HEIC was not taken", MAKE_SECONDS,
                () => pictureTaken(page, args.picture));
    await page.click("#make");
    await made(page);
    console.log(`a failing text or a HEIC withdraws what was offered; a good change marks it: "${marked}"`);
}

// Pastes a text into the text area, as a person pastes one.
const paste = (page, text) => page.$eval("#text", (area, text) => {
    area.value = text;
    area.dispatchEvent(new Event("input", { bubbles: true }));
}, text);

async function recordings(page, seen, downloads, args, nativeCom, native) {
    const recordingShows = () => studioSays(page, "the recording did not start", (s) => s.recording).then(() =>
        until("the recording showed no progress", MAKE_SECONDS, () => page.$eval("#gif-status", (e) => /recording… [1-9]/.test(e.textContent))));
    const gifSays = (pattern) => until(`the GIF's line did not say ${pattern}`, SAYS_SECONDS, async () =>
        !(await studio(page)).recording && pattern.test(await page.$eval("#gif-status", (e) => e.textContent)));
    // A show long enough that its GIF takes a while.
    await paste(page, Array(12).fill(GOOD_TEXT).join(" "));
    await page.click("#make");
    await made(page);
    await page.select("#gif-seconds", "0");
    // While it records, the text is checked and marked; a text that cannot be made
    // withdraws the show, and the recording of it with it.
    await page.click("#record");
    await recordingShows();
    await page.focus("#text");
    await page.keyboard.down("Control");
    await page.keyboard.press("End");
    await page.keyboard.up("Control");
    await page.keyboard.type("中");
    await until("a character typed while a GIF recorded was not marked", SAYS_SECONDS,
                () => page.evaluate(() => document.querySelectorAll("#text-marks mark").length === 1));
    await gifSays(/^The show the GIF was recorded of is gone/);
    await page.keyboard.press("Backspace");
    await studioSays(page, "the text put right was not taken", (s) => /^Ready/.test(s.status));
    await page.click("#make");
    await made(page);
    // A show made anew while its GIF records ends the recording.
    await page.click("#record");
    await recordingShows();
    await page.select("#speed", "3");
    await page.click("#make");
    await made(page);
    await gifSays(/^The show changed while its GIF was recorded/);
    // Its own button.
    await page.click("#record");
    await recordingShows();
    await page.click("#cancel-record");
    await gifSays(/^Recording cancelled/);
    if ((await links(page))["download-gif"].offered) throw new Failure("a GIF was offered after its recording was cancelled");
    console.log("a recording waits for the make, follows its show and cancels on its button, and edits are checked meanwhile");

    // The show of before, and a GIF of it.
    await paste(page, GOOD_TEXT);
    await page.select("#speed", "2");
    await page.click("#make");
    await made(page);
    await page.select("#gif-seconds", "3");
    await page.click("#record");
    await until("the GIF was not recorded", MAKE_SECONDS, async () => (await links(page))["download-gif"].offered);
    const gif = await download(page, seen, "#download-gif", downloads, "SHOW.gif");
    const nativeGif = path.join(native, "SHOW.gif");
    run(args.brimshow, ["record", nativeCom, "-o", nativeGif, "--seconds", "3"]);
    if (!gif.equals(fs.readFileSync(nativeGif))) throw new Failure("the page's SHOW.gif differs from brimshow record's");
    console.log(`its GIF (${gif.length} bytes) equals brimshow record's`);
}

// A picture dropped on the picture's box, as a file manager drops one.
async function dropAPicture(page, args) {
    const other = path.join(path.dirname(args.picture), "upright.jpg");
    await page.evaluate((name, base64) => {
        const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], name, { type: "image/jpeg" }));
        const drop = document.getElementById("drop");
        for (const type of ["dragover", "drop"]) {
            drop.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
        }
    }, path.basename(other), fs.readFileSync(other).toString("base64"));
    await until("a picture dropped on the box was not taken", MAKE_SECONDS,
                () => pictureTaken(page, other));
    await (await page.$("#picture-file")).uploadFile(args.picture);
    await until("the photo was not taken again", MAKE_SECONDS,
                () => pictureTaken(page, args.picture));
    await page.click("#make");
    await made(page);
    console.log("a picture dropped on the picture's box is taken");
}

async function thePlayer(page, args, nativeCom, native, work) {
    const playing = () => until("the player showed no 640 x 480 screen", SHOW_SECONDS, async () => {
        const s = await player(page, "state");
        return s && s.width === WIDTH && s.height === HEIGHT;
    });
    const screenBox = () => page.evaluate(() => {
        const frame = document.getElementById("player"), canvas = frame.contentDocument.getElementById("screen");
        const rect = canvas.getBoundingClientRect(), outer = frame.getBoundingClientRect();
        return { width: rect.width, height: rect.height, backing: canvas.width, frame: { left: outer.left, top: outer.top,
                 width: outer.width, height: outer.height }, viewport: { width: innerWidth, height: innerHeight },
                 page: document.documentElement.clientWidth };
    });
    // A laptop's 1366 pixels: the screen at its own 640.
    await page.setViewport({ width: 1366, height: 768 });
    await page.evaluate(() => document.getElementById("player").contentDocument.getElementById("again").click());
    await playing();
    const laptop = await until("the player was not laid out at 1366 pixels", SAYS_SECONDS, async () => {
        const box = await screenBox();
        return box.width === WIDTH ? box : null;
    }).catch(async () => { throw new Failure(`at 1366 pixels the player shows ${JSON.stringify(await screenBox())}`); });
    // Its full-screen button, and where the browser has none for it, the window.
    const frame = await playerFrame(page);
    await frame.click("#full");
    await until("the player's full-screen button did not fill the screen", SAYS_SECONDS,
                async () => (await player(page, "state")).fullScreen);
    await frame.click("#full");
    await until("the player did not leave full screen", SAYS_SECONDS, async () => !(await player(page, "state")).fullScreen);
    await page.evaluate(() => { document.getElementById("player").contentWindow.Element.prototype.requestFullscreen = undefined; });
    await frame.click("#full");
    const filled = await until("without full screen, the player did not fill the window", SAYS_SECONDS, async () => {
        const box = await screenBox();
        return box.frame.left === 0 && box.frame.top === 0 && box.frame.width === box.viewport.width &&
               box.frame.height === box.viewport.height ? box : null;
    });
    await frame.click("#full");
    await until("the player did not give the window back", SAYS_SECONDS, async () => (await screenBox()).frame.width < 700);
    console.log(`at 1366 pixels the player shows the screen ${laptop.width} x ${laptop.height}; its full-screen button ` +
                `fills the screen, or without one the window (${filled.frame.width} x ${filled.frame.height})`);

    // Played: the show's picture outside the band while text scrolls.
    const carried = path.join(native, "carried.png");
    run(args.python, [args.carried_picture, nativeCom, carried]);
    const picture = readIndexedPng(carried);
    await page.setViewport({ width: 1400, height: 1200 });
    await page.evaluate(() => document.getElementById("player").contentDocument.getElementById("again").click());
    await playing();
    await page.screenshot({ path: path.join(work, "studio.png") });
    let screen = null;
    for (let i = 0; i < 50 && !screen; ++i) {
        await sleep(0.2);
        const shot = await player(page, "screenshot");
        const candidate = { width: shot.width, height: shot.height, rgba: Buffer.from(shot.rgba, "base64") };
        if (shot.width === WIDTH && shot.height === HEIGHT && bandHasText(candidate, picture)) screen = candidate;
    }
    if (!screen) throw new Failure("no screenshot in 10 s showed text in the band");
    checkPicture(screen, picture);
    console.log("the show plays in the page: its picture outside the band, text in it");

    // A phone: the player right after the picture, as wide as the screen.
    // (The width alone: a mobile viewport would have the browser load the page again.)
    await page.setViewport({ width: 390, height: 844, deviceScaleFactor: 1 });
    await page.evaluate(() => document.getElementById("player").contentDocument.getElementById("again").click());
    await playing();
    const phone = await until("the player was not laid out on a phone", SAYS_SECONDS, async () => {
        const box = await screenBox();
        const order = await page.evaluate(() => ["picture-section", "playing-section", "show-section", "text-section"]
            .map((id) => document.getElementById(id).getBoundingClientRect().top));
        return order.every((top, i) => i === 0 || top > order[i - 1]) && box.frame.width === box.page &&
               box.width >= box.page - 1 ? box : null;
    }).catch(async () => { throw new Failure(`on a phone the player shows ${JSON.stringify(await screenBox())}`); });
    console.log(`on a phone of 390 pixels the player comes after the picture, its screen ${phone.width} pixels wide`);
}

// Music of one's own: a MIDI file chosen beside the font is made into the show, which
// the summary tells of and whose player offers its sound; an AdLib tune is taken as
// well; a file that is no music is refused in words, the show keeping its music; "no
// music" takes it away.
async function withMusic(page, work, adlib) {
    const midi = path.join(work, "tune.mid");
    const events = [0x00, 0xC0, 0x00];
    for (let i = 0; i < 8; ++i) events.push(0x00, 0x90, 60 + i, 100, 0x60, 0x80, 60 + i, 0);
    events.push(0x00, 0xFF, 0x2F, 0x00);
    const be = (v, n) => Array.from({ length: n }, (_, i) => (v >> (8 * (n - 1 - i))) & 0xFF);
    fs.writeFileSync(midi, Buffer.from([..."MThd"].map((c) => c.charCodeAt(0)).concat(be(6, 4), be(0, 2), be(1, 2),
        be(96, 2), [..."MTrk"].map((c) => c.charCodeAt(0)), be(events.length, 4), events)));
    const noMusic = path.join(work, "notes.txt");
    fs.writeFileSync(noMusic, "la la la\n");
    const summary = () => page.$eval("#summary", (e) => e.textContent);
    const sounds = async () => { const s = await player(page, "state"); return s && s.sound && s.sound.offered; };

    await (await page.$("#music-file")).uploadFile(midi);
    await until("the music file was not taken", SAYS_SECONDS,
                () => page.$eval("#music-info", (e) => e.textContent === "tune.mid"));
    await page.click("#make");
    await made(page);
    const told = await until("the summary did not tell of the music", SAYS_SECONDS, async () => {
        const text = await summary();
        return /Its music plays for .*on an AdLib or the PC speaker/.test(text) ? text : null;
    });
    await until("the player of a show with music offers no sound", SHOW_SECONDS, sounds);

    const adlibName = path.basename(adlib);
    await (await page.$("#music-file")).uploadFile(adlib);
    await until("the AdLib file was not taken", SAYS_SECONDS,
                () => page.$eval("#music-info", (e, name) => e.textContent === name, adlibName));
    await page.click("#make");
    await made(page);
    const toldAdlib = await until("the summary did not tell of the AdLib tune", SAYS_SECONDS, async () => {
        const text = await summary();
        return text !== told && /Its music plays for .*on an AdLib or the PC speaker/.test(text) ? text : null;
    });

    await (await page.$("#music-file")).uploadFile(noMusic);
    await until("a file that is no music was not refused in words", SAYS_SECONDS, () => page.$eval("#music-info",
        (e, name) => e.textContent.includes("is not music the studio can play") &&
                     e.textContent.endsWith(`The show keeps ${name}.`), adlibName));

    await page.click("#no-music");
    await page.click("#make");
    await made(page);
    await until("the summary still told of music", SAYS_SECONDS, async () => !/Its music/.test(await summary()));
    await until("the player of a show without music still offers sound", SHOW_SECONDS,
                async () => { const s = await player(page, "state"); return s && s.sound && !s.sound.offered; });
    console.log(`a MIDI file makes a show with music ("${told.match(/Its music[^.]*\./)[0]}"), its player offers ` +
                `sound; an AdLib tune too ("${toldAdlib.match(/Its music[^.]*\./)[0]}"); a file that is no music is ` +
                "refused in words; no music takes it away");
}

(async () => {
    try {
        const args = parseArguments(process.argv.slice(2), ["chromium", "brimshow", "picture", "ttf", "python", "carried_picture", "work"], __filename);
        fs.mkdirSync(args.work, { recursive: true });
        await test(args);
        console.log("the studio makes, plays and downloads a show offline");
    } catch (error) {
        console.log(`FAILED: ${error instanceof Failure ? error.message : error.stack}`);
        process.exit(1);
    }
})();
