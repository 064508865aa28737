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
//   shots         how many screenshots to save while the screen is 640 x 480
//   shot_interval seconds between them; the first waits shot_settle seconds
//   esc           { "after": S, "hold": S }: hold Esc down S seconds after the
//                 screen first became 640 x 480, for `hold` seconds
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

async function main() {
    const job = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
    require("emulators");
    const emulators = globalThis.emulators;
    emulators.pathPrefix = emulatorsFolder() + "/";

    const started = Date.now();
    const now = () => (Date.now() - started) / 1000;
    const record = { frame_sizes: [], console: [], shots: [], esc_down: null, esc_up: null,
                     file_seen: null, ended: null };
    const init = [{ dosboxConf: job.conf, jsdosConf: { version: "8" } }];
    for (const [name, hostPath] of Object.entries(job.files)) {
        init.push({ path: name, contents: new Uint8Array(fs.readFileSync(hostPath)) });
    }
    const start = job.engine === "dosbox-x" ? emulators.dosboxXNode : emulators.dosboxNode;
    const ci = await start.call(emulators, init);

    let showSince = null;
    let shotsTaken = 0, nextShot = null, escState = job.esc ? "waiting" : "none";
    const noteSize = (width, height) => {
        record.frame_sizes.push({ at: now(), width, height });
        // The engine may pass through 640 x 480 while it boots (DOSBox-X shows a
        // logo); the show's screen is the one that follows text mode, so any other
        // size before our first look resets the clock.
        if (width === WIDTH && height === HEIGHT) {
            if (showSince === null) showSince = now();
        } else if (shotsTaken === 0 && (escState === "waiting" || escState === "none")) {
            showSince = null;
        }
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
            const inShow = ci.width() === WIDTH && ci.height() === HEIGHT;
            if (showSince !== null && shotsTaken < (job.shots || 0) && inShow) {
                if (nextShot === null) nextShot = showSince + (job.shot_settle || 0);
                if (now() >= nextShot) {
                    const image = await ci.screenshot();
                    if (image.width === WIDTH && image.height === HEIGHT) {
                        const name = `shot-${shotsTaken}.rgba`;
                        fs.writeFileSync(path.join(job.out, name), Buffer.from(image.data.buffer));
                        record.shots.push({ at: now(), name });
                        shotsTaken++;
                    }
                    nextShot = now() + (job.shot_interval || 0.5);
                }
            }
            if (escState === "waiting" && showSince !== null && now() >= showSince + job.esc.after) {
                ci.sendKeyEvent(ESC_KEY, true);
                record.esc_down = now();
                escState = "down";
            } else if (escState === "down" && now() >= record.esc_down + job.esc.hold) {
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
