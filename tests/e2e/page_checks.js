// What the page tests share: their failure, their arguments, the figures of the
// contract, the PNG reader for the pictures Pillow writes, and the checks of an emulated
// screen against a show's picture.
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

module.exports = { CONTRACT, WIDTH, HEIGHT, BAND_TOP_ROW, BAND_ROWS, TEXT_COLOUR, Failure, parseArguments, readIndexedPng,
                   sleep, six, bandHasText, checkPicture };
