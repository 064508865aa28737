// What the page tests share: their failure, their arguments, the figures of the
// contract, the PNG reader for the pictures Pillow writes, the checks of an emulated
// screen against a show's picture, and the check that a text screen shown smaller
// keeps every column of its characters.
"use strict";

const fs = require("fs");
const zlib = require("zlib");

// The figures the show and its tools agree on (show/contract.h), as the build wrote
// them: CTest names the file in BRIMSHOW_CONTRACT (build/contract.json).
if (!process.env.BRIMSHOW_CONTRACT) {
    console.log("FAILED: BRIMSHOW_CONTRACT must name the build's contract.json (build/contract.json)");
    process.exit(1);
}
const CONTRACT = JSON.parse(fs.readFileSync(process.env.BRIMSHOW_CONTRACT, "utf8"));
const { BAND_TOP_ROW, BAND_ROWS, TEXT_COLOUR } = CONTRACT;
const WIDTH = CONTRACT.SCREEN_WIDTH, HEIGHT = CONTRACT.SCREEN_HEIGHT;

class Failure extends Error {}

// --name value pairs into { name: value }, each of `needed` required.
function parseArguments(argv, needed, file) {
    const args = {};
    for (let i = 0; i < argv.length; i += 2) {
        if (!argv[i].startsWith("--") || i + 1 >= argv.length) throw new Failure(`usage: see the head of ${file}`);
        args[argv[i].slice(2).replace(/-/g, "_")] = argv[i + 1];
    }
    for (const name of needed) {
        if (!args[name]) throw new Failure(`--${name.replace(/_/g, "-")} is needed`);
    }
    return args;
}

// An 8-bit indexed PNG, as our picture is: { pixels, palette } (palette as RGB).
function readIndexedPng(file) {
    const data = fs.readFileSync(file);
    let at = 8, width = 0, height = 0, palette = null;
    const idat = [];
    while (at < data.length) {
        const length = data.readUInt32BE(at), type = data.toString("latin1", at + 4, at + 8);
        const body = data.subarray(at + 8, at + 8 + length);
        if (type === "IHDR") {
            width = body.readUInt32BE(0);
            height = body.readUInt32BE(4);
            if (body[8] !== 8 || body[9] !== 3 || body[12] !== 0) {
                throw new Failure(`${file}: not an 8-bit indexed, non-interlaced PNG`);
            }
        } else if (type === "PLTE") {
            palette = Buffer.alloc(768);
            body.copy(palette);
        } else if (type === "IDAT") {
            idat.push(body);
        }
        at += 12 + length;
    }
    const raw = zlib.inflateSync(Buffer.concat(idat));
    const pixels = Buffer.alloc(width * height);
    for (let y = 0; y < height; ++y) {
        const filter = raw[y * (width + 1)];
        for (let x = 0; x < width; ++x) {
            const v = raw[y * (width + 1) + 1 + x];
            const left = x > 0 ? pixels[y * width + x - 1] : 0;
            const up = y > 0 ? pixels[(y - 1) * width + x] : 0;
            const corner = x > 0 && y > 0 ? pixels[(y - 1) * width + x - 1] : 0;
            let predicted = 0;
            if (filter === 1) predicted = left;
            else if (filter === 2) predicted = up;
            else if (filter === 3) predicted = (left + up) >> 1;
            else if (filter === 4) {
                const p = left + up - corner, pa = Math.abs(p - left), pb = Math.abs(p - up), pc = Math.abs(p - corner);
                predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
            }
            pixels[y * width + x] = (v + predicted) & 0xFF;
        }
    }
    return { width, height, pixels, palette };
}

const sleep = (seconds) => new Promise((resolve) => setTimeout(resolve, seconds * 1000));

// Six bits a component, the DAC's precision, so that any widening to eight compares.
const six = (r, g, b) => ((r >> 2) << 12) | ((g >> 2) << 6) | (b >> 2);

function bandHasText(screen, picture) {
    const p = picture.palette, text = six(p[3 * TEXT_COLOUR], p[3 * TEXT_COLOUR + 1], p[3 * TEXT_COLOUR + 2]);
    for (let o = BAND_TOP_ROW * WIDTH; o < (BAND_TOP_ROW + BAND_ROWS) * WIDTH; ++o) {
        if (six(screen.rgba[4 * o], screen.rgba[4 * o + 1], screen.rgba[4 * o + 2]) === text) return true;
    }
    return false;
}

function checkPicture(screen, picture) {
    const p = picture.palette;
    let wrong = 0, first = -1;
    for (let o = 0; o < WIDTH * HEIGHT; ++o) {
        const y = Math.floor(o / WIDTH);
        if (y >= BAND_TOP_ROW && y < BAND_TOP_ROW + BAND_ROWS) continue;
        const i = picture.pixels[o];
        if (six(screen.rgba[4 * o], screen.rgba[4 * o + 1], screen.rgba[4 * o + 2]) !== six(p[3 * i], p[3 * i + 1], p[3 * i + 2])) {
            if (first < 0) first = o;
            ++wrong;
        }
    }
    if (wrong) {
        throw new Failure(`${wrong} pixels outside the band differ from the picture, the first at ` +
                          `(${first % WIDTH}, ${Math.floor(first / WIDTH)})`);
    }
}

// How a text screen of 80 x 25 characters (`source`, as the engine made it) came
// through being shown at another size (`shown`, the pixels the page put on its
// canvas): every pixel of a character that stands alone in its row, a stroke one
// column wide there, must still be seen where the shown picture covers it, with at
// least a quarter of its contrast against the character's background. A scaling
// that drops columns (the browser's nearest neighbour, at less than the screen's
// width) loses such strokes whole; one that blurs them away fades them below that.
// Returns how many were checked and those lost ({row, column, x, y}).
const KEPT_SHARE = 0.25;
function strokesKept(source, shown, skipCell = () => false) {
    const cellWidth = source.width / 80, cellHeight = source.height / 25;
    const across = shown.width / source.width, down = shown.height / source.height;
    const at = (image, x, y) => {
        const o = 4 * (y * image.width + x);
        return [image.rgba[o], image.rgba[o + 1], image.rgba[o + 2]];
    };
    const distance = (a, b) => Math.max(Math.abs(a[0] - b[0]), Math.abs(a[1] - b[1]), Math.abs(a[2] - b[2]));
    let checked = 0;
    const lost = [];
    for (let row = 0; row < 25; ++row) {
        for (let column = 0; column < 80; ++column) {
            if (skipCell(row, column)) continue;
            const left = column * cellWidth, top = row * cellHeight;
            const counts = new Map();
            for (let y = top; y < top + cellHeight; ++y) {
                for (let x = left; x < left + cellWidth; ++x) {
                    const key = at(source, x, y).join();
                    counts.set(key, (counts.get(key) || 0) + 1);
                }
            }
            const background = [...counts.entries()].sort((a, b) => b[1] - a[1])[0][0].split(",").map(Number);
            const ink = (x, y) => (x < 0 || x >= source.width ? 0 : distance(at(source, x, y), background));
            for (let y = top; y < top + cellHeight; ++y) {
                for (let x = left; x < left + cellWidth; ++x) {
                    const strength = ink(x, y);
                    if (strength < 64 || ink(x - 1, y) > 0 || ink(x + 1, y) > 0) continue;
                    ++checked;
                    let seen = 0;
                    for (let sx = Math.floor(x * across); sx < Math.min(shown.width, Math.ceil((x + 1) * across)); ++sx) {
                        for (let sy = Math.floor(y * down); sy < Math.min(shown.height, Math.ceil((y + 1) * down)); ++sy) {
                            seen = Math.max(seen, distance(at(shown, sx, sy), background));
                        }
                    }
                    if (seen < strength * KEPT_SHARE) lost.push({ row, column, x, y });
                }
            }
        }
    }
    return { checked, lost };
}

module.exports = { CONTRACT, WIDTH, HEIGHT, BAND_TOP_ROW, BAND_ROWS, TEXT_COLOUR, Failure, parseArguments, readIndexedPng,
                   sleep, six, bandHasText, checkPicture, strokesKept };
