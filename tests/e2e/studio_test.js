// The studio page in headless Chromium (Debian's chromium, driven by puppeteer-core),
// opened straight from disk with the network closed off:
//
//   node studio_test.js --chromium PATH --brimshow PATH --picture PHOTO.jpg --ttf FONT.ttf
//                       --python PYTHON --carried-picture carried_picture.py --work FOLDER
//
// writes the studio with `brimshow studio` into FOLDER and, through the page's own
// controls only (the file chooser, the text area, the closing-screen editor, the fit
// and colour choices, the buttons and the download links):
//   - gives a file that is no picture, and a notice with a "$": each is refused in
//     make's words, and the refusal goes once it is put right;
//   - types a text with characters that cannot be scrolled (two the house font lacks,
//     with no stand-in) and a closing screen with a character code page 866 lacks,
//     each after a letter typed as its base and its accent: each is marked where it
//     stands, columns counted as the letters are seen, with make's words, and nothing
//     can be made;
//   - has every word the builder says reworded on its way to the page: the same
//     characters are marked and the status still refuses, and a builder that fails
//     inside, told by its code alone, is replaced by a fresh one;
//   - puts the text right, chooses a TrueType font, makes the show, and downloads the .COM, the page of the
//     show and a GIF of 3 s: each equals, byte for byte, what `brimshow make`,
//     `brimshow web` and `brimshow record` write from the same files and choices;
//   - plays the show in the page: a screenshot of the emulated screen taken while the
//     text scrolls shows the show's picture everywhere outside the band;
//   - every request is answered from the page's own file (or a data: or blob: URL
//     made from it); any other request fails the test.
// Exit code 0 when every check passes, 1 on a failure (one line saying why).
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const puppeteer = require("puppeteer-core");

const { WIDTH, HEIGHT, BAND_TOP_ROW, BAND_ROWS, TEXT_COLOUR, Failure, parseArguments, readIndexedPng, sleep,
        bandHasText, checkPicture } = require("./page_checks");
const LOAD_SECONDS = 30, MAKE_SECONDS = 60, SHOW_SECONDS = 15, DOWNLOAD_SECONDS = 20;
// "é" and "й" typed decomposed, as a letter and its accent: one column each.
const BAD_TEXT = "He\u0301llo 中 world ☺\nСЧАСТЬЯ!";
const GOOD_TEXT = "Hello, world! This show was made in the studio, in a browser, with nothing installed.\n" +
                  "СЧАСТЬЯ И ЗДОРОВЬЯ! 2026";
const CLOSING = "  ╔══════╗\n  ║и\u0306€uro ║\n  ╚══════╝";
const BAND_COLOUR = "#102040";
const REWORDED = "(reworded)";

// Put into the page before its own script runs: while `reword` is set, every message
// of what the worker hands the page is replaced by other words, so that the page can
// go only by codes and places; `fail` hands it, once, a builder that failed inside.
// `workers` counts the workers the page starts.
function wrapTheWorker(reworded) {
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
    window.Worker = class extends Real {
        constructor(...args) {
            super(...args);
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

// Replaces what a text area holds by typing, as a person does.
async function typeInto(page, selector, text) {
    await page.click(selector);
    await page.keyboard.down("Control");
    await page.keyboard.press("KeyA");
    await page.keyboard.up("Control");
    await page.keyboard.press("Backspace");
    await page.type(selector, text);
}

const studio = (page) => page.evaluate(() => window.brimshowStudio.state());
const player = (page, what) => page.evaluate(async (what) => {
    const inner = document.getElementById("player").contentWindow.brimshowPage;
    if (!inner) return null;
    if (what === "state") return inner.state();
    const shot = await inner.screenshot();
    return shot;
}, what);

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
    // The link is ready once it has its object URL; a click that meets it while a new
    // make replaces that URL downloads nothing, so it is clicked again until a download
    // begins (a second copy would be named "SHOW (1).COM"; the first is this file).
    const deadline = Date.now() + DOWNLOAD_SECONDS * 1000;
    const known = new Set(downloads.keys());
    const begun = () => [...downloads.entries()].find(([guid, d]) => !known.has(guid) && d.name === name);
    while (!begun()) {
        if (Date.now() > deadline) throw new Failure(`${name} was not downloaded within ${DOWNLOAD_SECONDS} s`);
        await until(`the link to ${name} was not ready`, DOWNLOAD_SECONDS, () => page.$eval(selector,
            (a) => a.getAttribute("aria-disabled") !== "true" && !!a.getAttribute("href")));
        await page.click(selector);
        for (let i = 0; i < 40 && !begun(); ++i) await sleep(0.1);
    }
    // The browser says when the file is whole and in place.
    const [, started] = begun();
    await until(`${name} was not downloaded`, Math.max(1, (deadline - Date.now()) / 1000),
                () => started.state !== "inProgress");
    if (started.state !== "completed") throw new Failure(`the download of ${name} was ${started.state}`);
    return fs.readFileSync(file);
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
        await page.evaluateOnNewDocument(wrapTheWorker, REWORDED);
        await page.goto(pageUrl, { waitUntil: "load" });
        await until("the builder did not load", LOAD_SECONDS, async () => /^ready/.test((await studio(page)).status));

        // The choices, through the page's own controls; the show is made on the button.
        await page.click("#auto");
        const chooser = await page.$("#picture-file");
        // A file that is no picture is refused in make's words, and the refusal goes
        // once a picture is chosen.
        const notPicture = path.join(work, "not-a-picture.png");
        fs.writeFileSync(notPicture, "no picture at all");
        await chooser.uploadFile(notPicture);
        await until("a file that is no picture was not refused", 10,
                    async () => /^not-a-picture\.png: not a picture that can be read/.test((await studio(page)).status));
        await chooser.uploadFile(args.picture);
        await until("the refusal of the file before stayed", 10, async () =>
            !/not a picture/.test((await studio(page)).status) && (await page.$eval("#picture-info", (e) => e.textContent)));
        // A "$" in the notice cannot go in the neutral closing screen: said before any make.
        await typeInto(page, "#notice", "cost $5");
        await until("a notice with a \"$\" was not refused", 10,
                    async () => /^--notice "cost \$5": the neutral closing screen shows the notice/.test((await studio(page)).status));
        await typeInto(page, "#notice", "");
        await until("the refusal of the notice stayed", 10, async () => !/notice/.test((await studio(page)).status));
        // A name DOS would take for a device, or could not hold, is replaced by one it
        // takes, with why under the field, in make's words.
        const nameSays = (pattern) => page.$eval("#name-problem", (e, source) => new RegExp(source).test(e.textContent),
                                                 pattern.source);
        await typeInto(page, "#name", "con");
        await until("a device's name was not replaced", 10, () =>
            nameSays(/^con\.COM: DOS takes CON for the console, whatever follows the dot.*The show is made as SHOW\.COM\.$/));
        await typeInto(page, "#name", "Masha birthday");
        await until("a name DOS cannot hold was not replaced", 10, () =>
            nameSays(/not a space; DOS would take MASHABIR\.COM\. The show is made as MASHABIR\.COM\.$/));
        await typeInto(page, "#name", "SHOW.COM");
        await until("the name's problem stayed", 10, () => nameSays(/^$/));
        await page.select("#fit", "cover");
        await page.select("#speed", "2");  // the text reaches the band soon, and stays a while
        await page.$eval("#band-colour", (input, colour) => {
            input.value = colour;  // what the colour picker does when a colour is chosen
            input.dispatchEvent(new Event("input", { bubbles: true }));
            input.dispatchEvent(new Event("change", { bubbles: true }));
        }, BAND_COLOUR);

        // Characters that cannot be scrolled, and one that code page 866 lacks: marked
        // where they stand, and no show made.
        await typeInto(page, "#text", BAD_TEXT);
        await page.click("#closing-own");
        await typeInto(page, "#closing", CLOSING);
        const marks = await until("the characters that cannot be used were not marked", 10, async () => {
            const found = await page.evaluate(() => ({
                text: [...document.querySelectorAll("#text-marks mark")].map((m) => [m.textContent, m.title]),
                closing: [...document.querySelectorAll("#closing-marks mark")].map((m) => [m.textContent, m.title]),
            }));
            return found.text.length >= 2 && found.closing.length >= 1 ? found : null;
        });
        const expect = (list, character, words) => {
            if (!list.some(([c, title]) => c === character && title.includes(words))) {
                throw new Failure(`'${character}' is not marked with "${words}": ${JSON.stringify(list)}`);
            }
        };
        expect(marks.text, "中", "text:1:7: '中' (U+4E2D) is not in the font");
        expect(marks.text, "☺", "text:1:15: '☺' (U+263A) is not in the font");
        expect(marks.closing, "€", "is not in code page 866");
        if (marks.text.length !== 2 || marks.closing.length !== 1) throw new Failure(`marks beyond the bad characters: ${JSON.stringify(marks)}`);
        await page.click("#make");
        await until("the make of a bad text did not fail", MAKE_SECONDS, async () => {
            const s = await studio(page);
            return !s.busy && /cannot be scrolled/.test(s.status);
        });
        if ((await studio(page)).made) throw new Failure("a show was made from a text that cannot be scrolled");
        console.log("every character that cannot be used is marked where it stands, with make's words");

        // In other words, the same: the page marks and refuses by codes and places.
        await page.evaluate(() => { window.brimshowTestHook.reword = true; });
        await typeInto(page, "#text", BAD_TEXT + " ");  // a change at the end, so that the page checks again
        const reworded = await until("the marks did not follow the codes and places once reworded", 10, () => page.evaluate(
            (words) => {
                const marked = (id) => [...document.querySelectorAll(`#${id} mark`)];
                const all = [...marked("text-marks"), ...marked("closing-marks")];
                const status = document.getElementById("status");
                return all.length && all.every((m) => m.title === words) && status.textContent === words
                    ? { characters: all.map((m) => m.textContent).join(""), bad: status.classList.contains("bad") } : null;
            }, REWORDED));
        if (reworded.characters !== "中☺€" || !reworded.bad) {
            throw new Failure(`reworded, the page marked ${JSON.stringify(reworded)} instead of 中, ☺ and € with a refusal`);
        }
        const workers = await page.evaluate(() => { window.brimshowTestHook.fail = true; return window.brimshowTestHook.workers; });
        await typeInto(page, "#text", BAD_TEXT);
        await until("a builder that failed inside was not replaced", 10,
                    () => page.evaluate((before) => window.brimshowTestHook.workers === before + 1, workers));
        await page.evaluate(() => { window.brimshowTestHook.reword = false; });
        console.log("reworded, the same characters are marked and refused, and a builder that failed is replaced by its code");

        // Put right, and in a TrueType font of one's own, the show is made.
        await (await page.$("#font-file")).uploadFile(args.ttf);
        await typeInto(page, "#text", GOOD_TEXT);
        await typeInto(page, "#closing", CLOSING.replace("€", "E"));
        await until("the marks did not go", 10, () => page.evaluate(() => !document.querySelector(".marks mark")));
        await page.click("#make");
        await until("the show was not made", MAKE_SECONDS, async () => {
            const s = await studio(page);
            return !s.busy && s.made ? s : null;
        });
        const com = await download(page, seen, "#download-com", downloads, "SHOW.COM");
        const webPage = await download(page, seen, "#download-page", downloads, "SHOW.html");
        await page.select("#gif-seconds", "3");
        await page.click("#record");
        await until("the GIF was not recorded", MAKE_SECONDS, () => page.$eval("#download-gif", (a) => a.getAttribute("aria-disabled") === "false"));
        const gif = await download(page, seen, "#download-gif", downloads, "SHOW.gif");

        // The same show from the same files by the tool.
        const textFile = path.join(native, "text.txt"), closingFile = path.join(native, "closing.txt");
        fs.writeFileSync(textFile, GOOD_TEXT);
        fs.writeFileSync(closingFile, CLOSING.replace("€", "E"));
        const nativeCom = path.join(native, "SHOW.COM"), nativePage = path.join(native, "SHOW.html");
        run(args.brimshow, ["make", "--picture", args.picture, "--text", textFile, "--closing", closingFile, "--font", args.ttf,
                            "--fit", "cover", "--band-colour", BAND_COLOUR, "--speed", "2", "-o", nativeCom]);
        run(args.brimshow, ["web", nativeCom, "-o", nativePage]);
        const nativeGif = path.join(native, "SHOW.gif");
        run(args.brimshow, ["record", nativeCom, "-o", nativeGif, "--seconds", "3"]);
        if (!com.equals(fs.readFileSync(nativeCom))) {
            const other = fs.readFileSync(nativeCom);
            let at = 0;
            while (at < com.length && com[at] === other[at]) ++at;
            throw new Failure(`the page's SHOW.COM (${com.length} bytes) differs from brimshow make's ` +
                              `(${other.length} bytes) from byte ${at} on`);
        }
        if (!webPage.equals(fs.readFileSync(nativePage))) throw new Failure("the page's SHOW.html differs from brimshow web's");
        if (!gif.equals(fs.readFileSync(nativeGif))) throw new Failure("the page's SHOW.gif differs from brimshow record's");
        console.log(`the .COM (${com.length} bytes), the show's page and its GIF (${gif.length} bytes) equal ` +
                    "brimshow make's, web's and record's");

        // Played in the page: the show's picture outside the band while text scrolls.
        const carried = path.join(native, "carried.png");
        run(args.python, [args.carried_picture, nativeCom, carried]);
        const picture = readIndexedPng(carried);
        // Downloading took a while: the short show may be over already.
        await page.evaluate(() => document.getElementById("player").contentDocument.getElementById("again").click());
        await until("the page showed no 640 x 480 screen", SHOW_SECONDS, async () => {
            const s = await player(page, "state");
            return s && s.width === WIDTH && s.height === HEIGHT;
        });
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
    } finally {
        await browser.close().catch(() => {});
        fs.rmSync(profile, { recursive: true, force: true });
    }
    if (foreign.length) throw new Failure(`the page asked for ${foreign.length} thing(s) not in its file, the first ${foreign[0]}`);
    if (errors.length) throw new Failure(`the page raised an error: ${errors[0]}`);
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
