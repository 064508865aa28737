// The page of `brimshow web` in headless Chromium (Debian's chromium, driven by
// puppeteer-core), opened straight from disk with the network closed off:
//
//   node web_page_test.js --chromium PATH --brimshow PATH --com SHOW.COM
//                         --picture credits.png --work FOLDER
//
// makes the page with `brimshow web` and the text screen our emulator predicts
// with `brimshow run --text-dump`, both in FOLDER, where the page's screenshots
// stay too for a person to look at. Checks, in one page load:
//   - every request is answered from the page's own file (or a data: or blob: URL
//     made from it); any other request fails the test;
//   - the show's picture appears: a screenshot of the emulated screen taken while
//     the text scrolls shows the picture everywhere outside the band;
//   - a click on the screen leaves the show playing; Esc held down ends it, long
//     before its text at -t1 could run out;
//   - the closing screen appears with its Cyrillic as Cyrillic: every cell that
//     our emulator's text screen leaves blank is blank, every other is not, and each Cyrillic
//     capital that looks like a Latin one (А В Е К М Н О Р С Т Х) is drawn exactly
//     as that Latin capital is drawn elsewhere on the screen, which only code page
//     866 does;
//     and the closing screen stands alone once LAUNCH.COM has halted (saying so with a
//     file on the drive): every cell after it is blank too, so no DOS prompt is glued
//     to its last line, and the bar says the show has ended;
//   - one speed change: choosing -t8 restarts the show, which then runs to the end
//     of its text on its own, at the pace of the page's default machine: from the
//     mode switch to the closing screen within 20% of the show's instruction count
//     (`brimshow run --report`) divided by the machine's speed;
//   - the full-screen button fills the screen and gives it back;
//   - on a phone-sized touch screen (390 x 844, one device pixel a CSS pixel) the
//     bar fits and the screen scales to the width; a tap on the screen leaves the show
//     playing, the end button ends it, and the closing screen, shown smaller than its
//     own pixels, keeps every stroke of its characters (page_checks.js, strokesKept);
//   - a show named like a DOS command (ECHO.COM) with the speed 8 stored in it, on a
//     machine of --mips 54.5, plays, starts at -t8 and names that speed; opened as on
//     an iPhone, which has no full screen for a page, its button fills the window;
//   - and its engine was handed the launch that `brimshow play` gives its DOSBox
//     window for the same show, arguments and speed: the same files of drive C:, byte
//     for byte, and the same settings of the machine, the cycles, code page 866 and
//     LAUNCH.COM (both come from one definition, host/web/dos_session.cpp);
//   - a program that is not a show: the page says so.
// Exit code 0 when every check passes, 1 on a failure (one line saying why).
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const puppeteer = require("puppeteer-core");

const { CONTRACT, WIDTH, HEIGHT, BAND_TOP_ROW, BAND_ROWS, TEXT_COLOUR, Failure, parseArguments, readIndexedPng, sleep,
        six, bandHasText, checkPicture, strokesKept } = require("./page_checks");
const SCREEN_BYTES = 80 * 25 * 2;
const SHOW_SECONDS = 60;       // for the page to start the show
const ESC_END_SECONDS = 20;    // the whole text at -t1 takes minutes
const END_OF_TEXT_SECONDS = 90;
const HALT_SECONDS = 20;       // for LAUNCH.COM to halt once the show has ended
// Arguments of ECHO.COM's page that the show ignores, and a shell would not.
const ECHO_ARGUMENTS = ["hello;", "&", "|"];
// Cyrillic capitals of code page 866 that share their shape with a Latin capital.
const TWINS = { 0x80: "A", 0x82: "B", 0x85: "E", 0x8A: "K", 0x8C: "M", 0x8D: "H", 0x8E: "O",
                0x90: "P", 0x91: "C", 0x92: "T", 0x95: "X" };


// A DOS program of its own: the bytes in a file of that name.
function writeProgram(folder, name, bytes) {
    const file = path.join(folder, name);
    fs.writeFileSync(file, Buffer.from(bytes));
    return file;
}

async function waitFor(page, what, seconds, test) {
    const deadline = Date.now() + seconds * 1000;
    for (;;) {
        const state = await page.evaluate(() => window.brimshowPage && window.brimshowPage.state());
        if (state && test(state)) return state;
        if (Date.now() > deadline) throw new Failure(`${what} within ${seconds} s (the page's state: ${JSON.stringify(state)})`);
        await sleep(0.1);
    }
}

async function until(what, seconds, probe) {
    const deadline = Date.now() + seconds * 1000;
    for (;;) {
        if (await probe()) return;
        if (Date.now() > deadline) throw new Failure(`${what} within ${seconds} s`);
        await sleep(0.1);
    }
}

async function screenOf(page) {
    const shot = await page.evaluate(() => window.brimshowPage.screenshot());
    return { width: shot.width, height: shot.height, rgba: Buffer.from(shot.rgba, "base64") };
}


// The pixels of one character cell as a string of 0s and 1s, 1 where the colour is
// not the cell's background (taken as the colour of its top left corner when the
// cell is uniform, else the colour it has most of).
function cellMask(screen, row, column) {
    const cw = screen.width / 80, ch = screen.height / 25;
    const colours = [];
    for (let y = row * ch; y < (row + 1) * ch; ++y) {
        for (let x = column * cw; x < (column + 1) * cw; ++x) {
            const o = 4 * (y * screen.width + x);
            colours.push(six(screen.rgba[o], screen.rgba[o + 1], screen.rgba[o + 2]));
        }
    }
    const counts = new Map();
    for (const c of colours) counts.set(c, (counts.get(c) || 0) + 1);
    const background = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0];
    return colours.map((c) => (c === background ? "0" : "1")).join("");
}

function checkClosingScreen(screen, expected) {
    if (screen.width % 80 || screen.height % 25) {
        throw new Failure(`the closing screen is ${screen.width} x ${screen.height}, not a text mode of 80 x 25 cells`);
    }
    // Every cell, those after the cursor too: DOS must write no prompt there. The
    // cursor's own cell may show the cursor blinking.
    const cursor = 80 * 25, at = expected[SCREEN_BYTES] * 80 + expected[SCREEN_BYTES + 1];
    const latin = {};
    for (let cell = 0; cell < cursor; ++cell) {
        const c = expected[2 * cell];
        if (c >= 0x41 && c <= 0x5A) latin[String.fromCharCode(c)] ||= cellMask(screen, Math.floor(cell / 80), cell % 80);
    }
    let twins = 0;
    for (let cell = 0; cell < cursor; ++cell) {
        const c = expected[2 * cell], row = Math.floor(cell / 80), column = cell % 80;
        const mask = cellMask(screen, row, column);
        const blank = c === 0x20 || c === 0x00 || c === 0xFF;
        if (blank !== !mask.includes("1") && cell !== at) {
            throw new Failure(`the closing screen at line ${row}, column ${column}: our emulator has ` +
                              `${c.toString(16)}h there, which is ${blank ? "" : "not "}blank, but the page shows ` +
                              `${mask.includes("1") ? "a character" : "nothing"}`);
        }
        const twin = TWINS[c];
        if (twin && latin[twin]) {
            if (mask !== latin[twin]) {
                throw new Failure(`line ${row}, column ${column}: the Cyrillic capital ${c.toString(16)}h is not drawn ` +
                                  `like the Latin ${twin}: is code page 866 loaded?`);
            }
            ++twins;
        }
    }
    if (!twins) throw new Failure("the closing screen holds no Cyrillic capital with a Latin twin to compare");
    return twins;
}

function brimshow(args, ...argv) {
    return brimshowIn(args, process.env, ...argv);
}

function brimshowIn(args, env, ...argv) {
    try {
        return execFileSync(args.brimshow, argv, { stdio: ["ignore", "pipe", "pipe"], timeout: 120000, env }).toString();
    } catch (error) {
        throw new Failure(`brimshow ${argv[0]} failed: ${String(error.stderr || error.message).trim().split("\n").pop()}`);
    }
}

// A dosbox.conf as { "section.key": value }, with its [autoexec] lines as `autoexec`.
function readConf(text) {
    const conf = { autoexec: [] };
    let section = "";
    for (const line of text.split("\n").map((l) => l.trim()).filter((l) => l)) {
        const header = /^\[(\w+)\]$/.exec(line);
        if (header) section = header[1];
        else if (section === "autoexec") conf.autoexec.push(line);
        else conf[section + "." + line.slice(0, line.indexOf("="))] = line.slice(line.indexOf("=") + 1);
    }
    return conf;
}

// What `brimshow play` lays down for its DOSBox window: drive C:'s files (as base64, by
// their paths there) and the dosbox.conf, through a stand-in DOSBox on a display.
function windowLaunch(args, folder, com, options, programArguments) {
    const tools = path.join(folder, "tools"), drive = path.join(folder, "drive");
    fs.rmSync(folder, { recursive: true, force: true });
    fs.mkdirSync(tools, { recursive: true });
    fs.writeFileSync(path.join(tools, "dosbox"), "#!/bin/sh\nexit 0\n", { mode: 0o755 });
    const env = { ...process.env, PATH: tools + ":" + process.env.PATH, DISPLAY: ":999" };
    brimshowIn(args, env, "play", "--drive", drive, ...options, com, ...programArguments);
    const files = {};
    const walk = (at, prefix) => {
        for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
            if (entry.isDirectory()) walk(path.join(at, entry.name), prefix + entry.name + "/");
            else files[prefix + entry.name] = fs.readFileSync(path.join(at, entry.name)).toString("base64");
        }
    };
    walk(drive, "");
    return { files, drive };
}

// The page's engine and play's window start the show alike: the same files, and the
// same machine, cycles, code page and LAUNCH.COM in their configurations.
function checkSameLaunch(page, window) {
    const conf = Object.keys(window.files).find((p) => p.endsWith(".CNF"));
    const windowConf = readConf(Buffer.from(window.files[conf], "base64").toString());
    delete window.files[conf];
    delete window.files["BRIM/DOSBOX.OUT"]; // what DOSBox printed, no part of the launch
    const pageFiles = Object.fromEntries(page.files.map((f) => [f.path, f.base64]));
    if (JSON.stringify(Object.keys(pageFiles).sort()) !== JSON.stringify(Object.keys(window.files).sort())) {
        throw new Failure(`the page hands its engine ${Object.keys(pageFiles)}, play's window has ${Object.keys(window.files)}`);
    }
    for (const name of Object.keys(pageFiles)) {
        if (pageFiles[name] !== window.files[name]) throw new Failure(`${name} differs between the page and play's window`);
    }
    const pageConf = readConf(page.conf);
    for (const key of ["dosbox.machine", "dosbox.memsize", "cpu.cycles", "mixer.nosound"]) {
        if (!pageConf[key] || pageConf[key] !== windowConf[key]) {
            throw new Failure(`${key} is ${pageConf[key]} in the page and ${windowConf[key]} in play's window`);
        }
    }
    // The same commands, but for where drive C: comes from and what LAUNCH.COM does
    // after the show (its letter) and DOSBox after that.
    const commands = (lines) => lines.filter((l) => !/^mount c /.test(l)).map((l) => l.replace(/ [A-Z]$/, ""));
    const pageCommands = commands(pageConf.autoexec);
    const windowCommands = commands(windowConf.autoexec).slice(0, pageCommands.length);
    if (JSON.stringify(pageCommands) !== JSON.stringify(windowCommands)) {
        throw new Failure(`the page starts the show with ${JSON.stringify(pageCommands)}, play's window with ` +
                          JSON.stringify(windowCommands));
    }
    return pageCommands.length;
}

async function run(args) {
    const keep = args.work;
    const pagePath = path.resolve(keep, "show.html"), dumpPath = path.join(keep, "expected.dat");
    fs.rmSync(pagePath, { force: true });
    brimshow(args, "web", args.com, "-o", pagePath);
    // The closing screen does not depend on how the show ended: Esc at the first
    // poll gives it at once.
    brimshow(args, "run", "--key", "poll:1=01", "--text-dump", dumpPath, args.com);
    const count8 = Number(/^instructions: (\d+)$/m.exec(brimshow(args, "run", "--report", args.com, "-t8"))[1]);
    const echoCom = Buffer.from(fs.readFileSync(args.com));
    // The stored speed: 8 pixels a frame, 3 frames a glyph.
    echoCom.writeUInt8(8, CONTRACT.SPEED_SETTING_OFFSET - CONTRACT.IMAGE_ORIGIN);
    echoCom.writeUInt16LE(3, CONTRACT.SPEED_SETTING_OFFSET - CONTRACT.IMAGE_ORIGIN + 1);
    const echoPage = path.resolve(keep, "echo.html"), stillPage = path.resolve(keep, "still.html");
    const echoFile = writeProgram(keep, "ECHO.COM", echoCom);
    brimshow(args, "web", echoFile, "-o", echoPage, "--mips", "54.5", "--", ...ECHO_ARGUMENTS);
    brimshow(args, "web", writeProgram(keep, "STILL.COM", [0xCD, 0x20]), "-o", stillPage);
    const picture = readIndexedPng(args.picture);
    const expected = fs.readFileSync(dumpPath);
    const pageUrl = "file://" + pagePath;
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "brimshow-chromium-"));
    const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   `--user-data-dir=${profile}`, "--window-size=1300,1040"];
    // Chromium's sandbox refuses to run as root; as anyone else we keep it.
    if (process.getuid && process.getuid() === 0) flags.push("--no-sandbox");
    const browser = await puppeteer.launch({ executablePath: args.chromium, ignoreDefaultArgs: true,
                                             args: flags, pipe: true, defaultViewport: null });
    const foreign = [], errors = [];
    try {
        const page = await browser.newPage();
        await page.setViewport({ width: 1280, height: 960 });
        await page.setRequestInterception(true);
        page.on("request", (request) => {
            const url = request.url();
            if (url === pageUrl || url.startsWith("data:") || url.startsWith("blob:")) {
                request.continue();
            } else {
                foreign.push(url);
                request.abort();
            }
        });
        page.on("pageerror", (error) => errors.push(error.message));
        await page.goto(pageUrl, { waitUntil: "load" });

        // The picture, once the text scrolls.
        await waitFor(page, "the page showed no 640 x 480 screen", SHOW_SECONDS, (s) => s.width === WIDTH && s.height === HEIGHT);
        let screen = null;
        for (let i = 0; i < 50 && !screen; ++i) {
            await sleep(0.2);
            const shot = await screenOf(page);
            if (shot.width === WIDTH && shot.height === HEIGHT && bandHasText(shot, picture)) screen = shot;
        }
        if (!screen) throw new Failure("no screenshot in 10 s showed text in the band");
        checkPicture(screen, picture);
        await page.screenshot({ path: path.join(keep, "page-show.png") });
        console.log("the picture appears outside the band, and text scrolls in it");

        // A click on the screen gives the page the keyboard, and the show plays on.
        const beforeClick = await waitFor(page, "the show was not playing", SHOW_SECONDS, (s) => s.phase === "playing");
        await page.click("#screen");
        const clicked = await waitFor(page, "the show stopped drawing after a click", ESC_END_SECONDS,
                                      (s) => s.escDown || s.phase !== "playing" || s.framesDrawn >= beforeClick.framesDrawn + 30);
        if (clicked.escDown || clicked.phase !== "playing") throw new Failure(`a click on the screen ended the show: ${JSON.stringify(clicked)}`);
        console.log("a click on the screen leaves the show playing");

        // Esc, held as on DOS until the show has ended.
        await page.keyboard.down("Escape");
        const escAt = Date.now();
        try {
            await waitFor(page, "the show did not end after Esc", ESC_END_SECONDS, (s) => s.ended);
        } finally {
            await page.keyboard.up("Escape");
        }
        console.log(`Esc ended the show in ${((Date.now() - escAt) / 1000).toFixed(1)} s`);

        // The program prints its closing screen, and then anything that would follow
        // it (a DOS prompt) comes before LAUNCH.COM halts for good, saying so.
        await until("LAUNCH.COM did not halt after the show", HALT_SECONDS,
                    () => page.evaluate(() => window.brimshowPage.halted()));
        const closing = await screenOf(page);
        await page.screenshot({ path: path.join(keep, "page-closing.png") });
        const twins = checkClosingScreen(closing, expected);
        console.log(`the closing screen stands alone; ${twins} Cyrillic capitals drawn as code page 866 draws them`);
        const bar = await page.evaluate(() => ({
            state: document.getElementById("state").textContent,
            hint: getComputedStyle(document.getElementById("hint")).display,
            again: getComputedStyle(document.getElementById("again")).display }));
        if (!/ended/.test(bar.state) || bar.hint !== "none" || bar.again === "none") {
            throw new Failure(`after the show the bar says ${JSON.stringify(bar)}, not that the show has ended with "play again"`);
        }
        console.log(`after the show the bar says "${bar.state}"`);

        // One speed change: the show starts again at -t8 and runs out on its own.
        await page.select("#speed", "8");
        const changedAt = Date.now();
        await waitFor(page, "the show did not start again at -t8", SHOW_SECONDS,
                      (s) => s.speed === 8 && !s.ended && s.width === WIDTH && s.height === HEIGHT);
        const end = await waitFor(page, "the -t8 show did not reach the end of its text", END_OF_TEXT_SECONDS, (s) => s.ended);
        const took = (end.endedAt - end.switchedAt) / 1000, predicted = count8 / (end.mips * 1e6);
        console.log(`at -t8 the show ran from its mode switch to its closing screen in ${took.toFixed(2)} s; ` +
                    `${count8} instructions at ${end.mips} MIPS predict ${predicted.toFixed(2)} s (${(took / predicted).toFixed(3)} of it)`);
        if (Math.abs(took - predicted) > 0.2 * predicted) {
            throw new Failure(`the -t8 show took ${took.toFixed(2)} s, not within 20% of ${predicted.toFixed(2)} s`);
        }

        // Full screen, from the bar, and back.
        await page.click("#full");
        await waitFor(page, "the full-screen button did not fill the screen", 10, (s) => s.fullScreen);
        await page.click("#full");
        await waitFor(page, "the full-screen button did not leave full screen", 10, (s) => !s.fullScreen);
        console.log("the full-screen button fills the screen and leaves it");

        // A phone of one device pixel a CSS pixel: the bar wraps within the width and the
        // screen scales to it; a tap on the screen does not end the show, the end button
        // does; and the closing screen, shown smaller than its 640 pixels, keeps every
        // stroke of its characters.
        await page.emulate({ viewport: { width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 1 },
                             userAgent: await browser.userAgent() });
        await page.goto(pageUrl, { waitUntil: "load" });
        const playingOnPhone = await waitFor(page, "the phone page showed no 640 x 480 screen", SHOW_SECONDS,
                                             (s) => s.phase === "playing");
        const layout = await page.evaluate(() => {
            const box = (id) => document.getElementById(id).getBoundingClientRect();
            const bar = box("bar"), screen = box("screen");
            return { barRight: bar.right, barBottom: bar.bottom, barScroll: document.getElementById("bar").scrollWidth,
                     screenWidth: screen.width, screenBottom: screen.bottom, barTop: bar.top };
        });
        if (layout.barRight > 390 || layout.barScroll > 390 || layout.barBottom > 844 || layout.screenWidth > 390 ||
            layout.screenWidth < 380 || layout.screenBottom > layout.barTop) {
            throw new Failure(`on a 390 x 844 screen the page lays out as ${JSON.stringify(layout)}`);
        }
        await page.screenshot({ path: path.join(keep, "page-phone.png") });
        await page.touchscreen.tap(195, 200);
        const tapped = await waitFor(page, "the show stopped drawing after a tap", ESC_END_SECONDS,
                                     (s) => s.escDown || s.phase !== "playing" || s.framesDrawn >= playingOnPhone.framesDrawn + 30);
        if (tapped.escDown || tapped.phase !== "playing") {
            throw new Failure(`a tap on the screen ended the show: ${JSON.stringify(tapped)}`);
        }
        await page.tap("#end");
        await waitFor(page, "the end button did not end the show", ESC_END_SECONDS, (s) => s.ended);
        await until("LAUNCH.COM did not halt after the show on the phone", HALT_SECONDS,
                    () => page.evaluate(() => window.brimshowPage.halted()));
        const source = await screenOf(page);
        const shown = await page.evaluate(() => {
            const canvas = document.getElementById("screen");
            const image = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height);
            let text = "";
            for (let i = 0; i < image.data.length; i += 0x8000) {
                text += String.fromCharCode.apply(null, image.data.subarray(i, i + 0x8000));
            }
            return { width: image.width, height: image.height, rgba: btoa(text) };
        });
        const [cursorRow, cursorColumn] = [expected[SCREEN_BYTES], expected[SCREEN_BYTES + 1]];
        const kept = strokesKept(source, { ...shown, rgba: Buffer.from(shown.rgba, "base64") },
                                 (row, column) => row === cursorRow && column === cursorColumn);
        if (kept.checked < 100 || kept.lost.length) {
            throw new Failure(`the closing screen shown ${shown.width} pixels wide lost ${kept.lost.length} of ` +
                              `${kept.checked} strokes one column wide, the first ${JSON.stringify(kept.lost[0])}`);
        }
        console.log(`on a 390 x 844 touch screen the bar fits, the screen is ${layout.screenWidth} px wide, a tap ` +
                    `leaves the show playing and the end button ends it; at ${shown.width} x ${shown.height} pixels ` +
                    `the closing screen keeps all ${kept.checked} of its strokes one column wide`);
        await page.close();

        // A show named like a DOS command, with the speed 8 stored in it.
        // It is opened as on an iPhone, whose browser has no full screen for a page.
        const echo = await browser.newPage();
        echo.on("pageerror", (error) => errors.push(error.message));
        await echo.evaluateOnNewDocument(() => { Element.prototype.requestFullscreen = undefined; });
        await echo.goto("file://" + echoPage, { waitUntil: "load" });
        const playing = await waitFor(echo, "ECHO.COM did not play", SHOW_SECONDS,
                                      (s) => s.phase === "playing" && s.speed === 8);
        // A speed of the command line, not one of the machines, is named as a speed.
        if (playing.text !== "playing at -t8 as a machine of 54.5 MIPS") {
            throw new Failure(`a page made with --mips 54.5 says "${playing.text}"`);
        }
        console.log(`ECHO.COM with the speed 8 stored in it plays: "${playing.text}"`);
        await echo.click("#full");
        await waitFor(echo, "without full screen for a page, the button did not fill the window", 10, (s) => s.viewportFull);
        const filled = await echo.evaluate(() => getComputedStyle(document.getElementById("title")).display);
        if (filled !== "none") throw new Failure("filling the window, the page kept its title in the bar");
        await echo.click("#full");
        await waitFor(echo, "the button did not give the window back", 10, (s) => !s.viewportFull);
        console.log("where the browser has no full screen for a page, the button fills the window with a shorter bar");
        const commands = checkSameLaunch(await echo.evaluate(() => window.brimshowPage.launched()),
                                         windowLaunch(args, path.join(keep, "window"), echoFile, ["--mips", "54.5"],
                                                      [...ECHO_ARGUMENTS, "-t8"]));
        console.log(`its engine got the files and the ${commands} commands that play's window gets`);
        await echo.close();

        // A program that is not a show.
        const still = await browser.newPage();
        await still.goto("file://" + stillPage, { waitUntil: "load" });
        const told = await waitFor(still, "the page did not say the program is not a show", SHOW_SECONDS,
                                   (s) => s.phase === "not a show");
        console.log(`a program that is not a show: "${told.text}"`);
    } finally {
        await browser.close().catch(() => {});
        fs.rmSync(profile, { recursive: true, force: true });
    }
    if (foreign.length) throw new Failure(`the page asked for ${foreign.length} thing(s) not in its file, the first ${foreign[0]}`);
    if (errors.length) throw new Failure(`the page raised an error: ${errors[0]}`);
}

(async () => {
    try {
        const args = parseArguments(process.argv.slice(2), ["chromium", "brimshow", "com", "picture", "work"], __filename);
        fs.mkdirSync(args.work, { recursive: true });
        await run(args);
        console.log("the page plays the show offline");
    } catch (error) {
        console.log(`FAILED: ${error instanceof Failure ? error.message : error.stack}`);
        process.exit(1);
    }
})();
