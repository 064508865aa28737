// The page of a show with music in headless Chromium (Debian's chromium, driven by
// puppeteer-core), opened from disk with the network closed off:
//
//   node music_page_test.js --chromium PATH --brimshow PATH --com SHOW.COM --work FOLDER
//
// SHOW.COM has a tune; `brimshow web` makes its page in FOLDER. Checks:
//   - the page offers a sound button, and before it is pressed no AudioContext exists
//     (a browser starts sound only after a person's gesture);
//   - pressed, the AudioContext runs at the engine's rate, and the engine's samples
//     flow through it: it has played a second and more of them within a few seconds,
//     and they are not all silence;
//   - a click on the stage leaves the show playing (it gives the page the keyboard);
//   - the "end the show" button ends it, and the closing screen follows; the button
//     turns the sound off again.
// Exit code 0 when every check passes, 1 on a failure (one line saying why).
"use strict";

const fs = require("fs");
const os = require("os");
const path = require("path");
const { execFileSync } = require("child_process");
const puppeteer = require("puppeteer-core");

const { WIDTH, HEIGHT, Failure, parseArguments, sleep } = require("./page_checks");
const SHOW_SECONDS = 60;

async function waitFor(page, what, seconds, test) {
    const deadline = Date.now() + seconds * 1000;
    for (;;) {
        const state = await page.evaluate(() => window.brimshowPage && window.brimshowPage.state());
        if (state && test(state)) return state;
        if (Date.now() > deadline) throw new Failure(`${what} within ${seconds} s (the page's state: ${JSON.stringify(state)})`);
        await sleep(0.1);
    }
}

async function run(args) {
    fs.mkdirSync(args.work, { recursive: true });
    const pagePath = path.resolve(args.work, "music.html");
    fs.rmSync(pagePath, { force: true });
    execFileSync(args.brimshow, ["web", args.com, "-o", pagePath], { stdio: ["ignore", "pipe", "pipe"] });
    const pageUrl = "file://" + pagePath;
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), "brimshow-chromium-"));
    const flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   `--user-data-dir=${profile}`, "--window-size=1300,1040"];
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
        await waitFor(page, "the show did not start", SHOW_SECONDS,
                      (s) => s.phase === "playing" && s.width === WIDTH && s.height === HEIGHT);

        // Offered, and nothing sounds before a gesture.
        let state = await page.evaluate(() => window.brimshowPage.state());
        if (!state.sound.offered) throw new Failure("the page of a show with music offers no sound");
        if (!(await page.$eval("#sound", (b) => !b.hidden && b.offsetWidth > 0))) {
            throw new Failure("the sound button is not shown");
        }
        if (state.sound.context !== null) throw new Failure("an AudioContext exists before the sound button is pressed");
        if (state.sound.pushed === 0) throw new Failure("the engine pushes no sound for a show with music");

        // Pressed: the context runs and the engine's samples play.
        await page.click("#sound");
        state = await waitFor(page, "the AudioContext did not run", 10, (s) => s.sound.context === "running");
        const rate = state.sound.rate;
        if (rate !== 48000) throw new Failure(`the AudioContext runs at ${rate} Hz, not the engine's 48000`);
        await waitFor(page, "a second of the show's sound did not play", 20, (s) => s.sound.played >= rate);
        state = await page.evaluate(() => window.brimshowPage.state());
        if (!(state.sound.loudest > 0.01)) throw new Failure(`the sound played is silence (at most ${state.sound.loudest})`);

        // A click on the stage gives the keyboard and nothing more.
        await page.click("#stage");
        await sleep(1.5);
        state = await page.evaluate(() => window.brimshowPage.state());
        if (state.phase !== "playing") throw new Failure(`a click on the stage ended the show (${state.text})`);

        // The end button ends it; the closing screen follows.
        await page.click("#end");
        await waitFor(page, "the end button did not end the show", 20, (s) => s.phase === "ended");
        await page.click("#sound");
        await waitFor(page, "the sound button did not turn the sound off", 10, (s) => !s.sound.on);
        if (foreign.length) throw new Failure(`the page asked for ${foreign[0]}`);
        if (errors.length) throw new Failure(`the page's script failed: ${errors[0]}`);
        console.log(`sound at ${rate} Hz, the AudioContext running; a click on the stage left the show playing, the ` +
                    `end button ended it`);
    } finally {
        await browser.close();
        fs.rmSync(profile, { recursive: true, force: true });
    }
}

run(parseArguments(process.argv.slice(2), ["chromium", "brimshow", "com", "work"], __filename)).catch((error) => {
    console.log(error instanceof Failure ? `FAIL: ${error.message}` : `FAIL: ${error.stack}`);
    process.exit(1);
});
