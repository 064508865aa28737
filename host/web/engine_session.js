// Runs one DOS session in a WebAssembly build of DOSBox or DOSBox-X from the npm
// package `emulators`, in Node, and saves what a test needs to look at.
//
//   node engine_session.js JOB.json
//
// The job is a JSON object:
//   engine        "dosbox" or "dosbox-x"
//   conf          the whole dosbox.conf, [autoexec] included
//   files         { "NAME.COM": "/path/on/the/host", ... }, laid in the DOS drive
//   out           a folder for what we save
//   wait_for      the file the session writes last (TEXTDUMP.COM's dump); we stop
//                 once it exists and has its full size
//   wait_bytes    that size
//   band          { "top": ROW, "rows": N, "colour": [R, G, B] }: the band and the
//                 text's colour, so that we know when the text scrolls: a screenshot
//                 of the show with a pixel of that colour (to the DAC's 6 bits) in
//                 the band. Before that the show may still be decoding its picture,
//                 for as long as the machine we run on makes it take.
//   lit           true: the shots wait for the show's screen to show anything but
//                 black, rather than for the text (a fade-in, caught on its way)
//   shots         how many screenshots to save while the text scrolls (or once lit)
//   shot_interval seconds between our looks at the screen (and the shots)
//   esc           { "hold": S }: hold Esc down from when the text scrolls and the
//                 shots are taken until the screen leaves 640 x 480, for at most S
//                 seconds
//   timeout       seconds for the whole session
//   sound         a file name: the engine's sound as it pushed it, every sample from
//                 the start, saved in out as 32-bit floats of one channel (its
//                 rate in session.json's sound_rate)
//
// It writes out/shot-N.rgba (640 x 480 x 4 bytes), out/NAME (the waited-for file,
// as the session wrote it), out/final.rgba (the screen once it had, at the size
// recorded in `final`) and out/session.json: when each thing happened, in
// seconds from the start, the frame sizes seen and the console lines.
//
// Two things about this version of the engine shape the code: asking for a file
// before it exists stalls the engine, so we look for it with fsTree() first; and
// it takes the whole ArrayBuffer behind a Uint8Array, so every file goes in as a
// fresh array of its own (a small Node Buffer is a view into a larger pool).
"use strict";

const fs = require("fs");
const path = require("path");

// The engine's screenshot() builds an ImageData, which Node lacks.
if (typeof globalThis.ImageData === "undefined") {
    globalThis.ImageData = class ImageData {
        constructor(data, width, height) { this.data = data; this.width = width; this.height = height; }
    };
}

const ESC_KEY = 256;  // the engine's key code for Esc
const WIDTH = 640, HEIGHT = 480;

function emulatorsFolder() {
    return path.dirname(require.resolve("emulators"));
}

function findFile(node, name) {
    if (!node) return null;
    if (node.name && node.name.toUpperCase() === name.toUpperCase() && node.nodes === null) return node;
    for (const child of node.nodes || []) {
        const found = findFile(child, name);
        if (found) return found;
    }
    return null;
}

const sleep = (seconds) => new Promise((resolve) => setTimeout(resolve, seconds * 1000));

function anyLit(image) {
    for (let at = 0; at < image.data.length; at += 4) {
        if (image.data[at] >> 2 || image.data[at + 1] >> 2 || image.data[at + 2] >> 2) return true;
    }
    return false;
}

function bandHasText(image, band) {
    const same = (a, b) => a >> 2 === b >> 2;
    const [r, g, b] = band.colour;
    for (let at = band.top * WIDTH * 4; at < (band.top + band.rows) * WIDTH * 4; at += 4) {
        if (same(image.data[at], r) && same(image.data[at + 1], g) && same(image.data[at + 2], b)) return true;
    }
    return false;
}

async function main() {
    const job = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
    require("emulators");
    const emulators = globalThis.emulators;
    emulators.pathPrefix = emulatorsFolder() + "/";

    const started = Date.now();
    const now = () => (Date.now() - started) / 1000;
    const record = { frame_sizes: [], console: [], shots: [], looks_before_text: 0, text_seen: null,
                     esc_down: null, esc_up: null, file_seen: null, ended: null };
    const init = [{ dosboxConf: job.conf, jsdosConf: { version: "8" } }];
    for (const [name, hostPath] of Object.entries(job.files)) {
        init.push({ path: name, contents: new Uint8Array(fs.readFileSync(hostPath)) });
    }
    const start = job.engine === "dosbox-x" ? emulators.dosboxXNode : emulators.dosboxNode;
    const ci = await start.call(emulators, init);

    // DOSBox-X passes through 640 x 480 while it boots (it shows a logo): there the
    // show's screen is one that follows DOS's text mode (720 x 400). DOSBox shows no
    // logo, and tells no size but its first. What we saw of the show's screen counts
    // for nothing once the screen has another size.
    let dosStarted = job.engine !== "dosbox-x", scrolling = false, nextLook = 0, escState = job.esc ? "waiting" : "none";
    const noteSize = (width, height) => {
        record.frame_sizes.push({ at: now(), width, height });
        if (width === 720 && height === 400) dosStarted = true;
        if (width !== WIDTH || height !== HEIGHT) scrolling = false;
    };
    noteSize(ci.width(), ci.height());
    ci.events().onFrameSize(noteSize);
    ci.events().onStdout((line) => record.console.push(line));
    const sound = [];
    if (job.sound) ci.events().onSoundPush((samples) => sound.push(Float32Array.from(samples)));

    const deadline = job.timeout || 120;
    let lastTreeLook = 0;
    try {
        for (;;) {
            if (now() > deadline) throw new Error(`the session did not write ${job.wait_for} within ${deadline} s`);
            await sleep(0.05);
            const inShow = dosStarted && ci.width() === WIDTH && ci.height() === HEIGHT;
            const looking = record.shots.length < (job.shots || 0) || escState === "waiting";
            if ((job.band || job.lit) && inShow && looking && now() >= nextLook) {
                nextLook = now() + (job.shot_interval || 0.5);
                const image = await ci.screenshot();
                if (image.width === WIDTH && image.height === HEIGHT) {
                    if (!scrolling && (job.lit ? anyLit(image) : bandHasText(image, job.band))) {
                        scrolling = true;
                        if (record.text_seen === null) record.text_seen = now();
                    }
                    if (!scrolling) {
                        record.looks_before_text++;
                    } else if (record.shots.length < (job.shots || 0)) {
                        const name = `shot-${record.shots.length}.rgba`;
                        fs.writeFileSync(path.join(job.out, name), Buffer.from(image.data.buffer));
                        record.shots.push({ at: now(), name });
                    }
                }
            }
            if (escState === "waiting" && scrolling && record.shots.length >= (job.shots || 0)) {
                ci.sendKeyEvent(ESC_KEY, true);
                record.esc_down = now();
                escState = "down";
            } else if (escState === "down" && (!inShow || now() >= record.esc_down + job.esc.hold)) {
                ci.sendKeyEvent(ESC_KEY, false);
                record.esc_up = now();
                escState = "up";
            }
            if (now() - lastTreeLook >= 0.5) {
                lastTreeLook = now();
                const node = findFile(await ci.fsTree(), job.wait_for);
                if (node && node.size === job.wait_bytes) {
                    record.file_seen = now();
                    const contents = await ci.fsReadFile(job.wait_for);
                    fs.writeFileSync(path.join(job.out, job.wait_for), contents);
                    const image = await ci.screenshot();
                    fs.writeFileSync(path.join(job.out, "final.rgba"), Buffer.from(image.data.buffer));
                    record.final = { width: image.width, height: image.height, name: "final.rgba" };
                    break;
                }
            }
        }
    } catch (error) {
        record.error = error.message;
    }
    record.ended = now();
    if (job.sound) {
        record.sound_rate = ci.soundFrequency();
        record.sound_samples = sound.reduce((n, chunk) => n + chunk.length, 0);
        fs.writeFileSync(path.join(job.out, job.sound), Buffer.concat(sound.map((c) => Buffer.from(c.buffer))));
    }
    fs.writeFileSync(path.join(job.out, "session.json"), JSON.stringify(record, null, 1));
    await Promise.race([ci.exit(), sleep(3)]);
    process.exit(record.error ? 1 : 0);
}

main().catch((error) => {
    console.error(`engine_session: ${error.message}`);
    process.exit(1);
});
