#!/usr/bin/python3
"""Draws assets/credits.png, the show's credits page: 640 x 480, 8-bit indexed.

Run it with the system Python, which has Pillow:  /usr/bin/python3 assets/make_picture.py
It writes credits.png beside itself (or to the path given as its one argument).

What the show needs from the picture, and how we keep to it:
- colour 0 is black, and rows 263 to 372 are colour 0 from edge to edge: the scroller
  paints its text on colour 0 in rows 280 to 303, so the band joins the black around it;
- entry 250 is pure green, the scroll text's colour, and the title on rows 1 to 20 is
  drawn in it, so the text and the title match;
- entry 255 is white but no pixel uses it;
- eight colours from C0h up are used (the frames and the lettering, whose thin strokes
  give many lone pixels), which the encoder can only store as runs, beside many
  colours below C0h;
- flat shapes and a few dozen colours, no dithering and no smoothed edges, so that the
  run-length stream stays small enough to share one 64 KB segment with the program.
Lettering is drawn one bit deep (FreeType's monochrome mode), for the same reason.
"""

import sys
from pathlib import Path

from PIL import Image, ImageChops, ImageDraw, ImageFont

WIDTH, HEIGHT = 640, 480
BLACK_TOP, BLACK_BOTTOM = 263, 372   # the empty stretch that holds the scroller's band
TITLE_TOP, TITLE_BOTTOM = 1, 20
TEXT_COLOUR = 250
UNUSED_WHITE = 255

FONT_DIR = Path("/usr/share/fonts/truetype/dejavu")


# ---- Palette ---------------------------------------------------------------------------

class Palette:
    """Hands out colour indices: ordinary colours from 1 upwards, and from C0h upwards
    the ones we want the encoder to store as runs only."""

    def __init__(self):
        self.rgb = {0: (0, 0, 0), TEXT_COLOUR: (0, 255, 0), UNUSED_WHITE: (255, 255, 255)}
        self.next_low = 1
        self.next_high = 0xC0

    def low(self, rgb):
        index = self.next_low
        assert index < 0xC0
        self.next_low += 1
        self.rgb[index] = rgb
        return index

    def high(self, rgb):
        index = self.next_high
        assert index < TEXT_COLOUR
        self.next_high += 1
        self.rgb[index] = rgb
        return index

    def flat(self):
        out = []
        for index in range(256):
            out.extend(self.rgb.get(index, (0, 0, 0)))
        return out


PAL = Palette()


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


# ---- Lettering -------------------------------------------------------------------------

def font(name, size):
    return ImageFont.truetype(str(FONT_DIR / name), size)


def text_mask(text, face, spacing=0):
    """The ink of `text` as a one-bit mask cropped to its ink, letters `spacing` pixels
    further apart than the font sets them."""
    width = int(sum(face.getlength(c) for c in text) + spacing * len(text) + face.size * 2)
    height = face.size * 2
    mask = Image.new("1", (width, height), 0)
    draw = ImageDraw.Draw(mask)
    draw.fontmode = "1"
    x = face.size // 2
    for c in text:
        draw.text((x, face.size // 2), c, font=face, fill=1)
        x += face.getlength(c) + spacing
    return mask.crop(mask.getbbox())


def letter_masks(text, face, spacing=0):
    """One mask per letter, for colouring letter by letter. All are cropped to the ink of
    the whole text, so stamping them all at one place sets the text as one line; also
    returns that line's size."""
    whole = Image.new("1", (int(sum(face.getlength(c) for c in text) + spacing * len(text)) + face.size * 2,
                            face.size * 2), 0)
    parts = []
    x = face.size // 2
    for c in text:
        one = Image.new("1", whole.size, 0)
        draw = ImageDraw.Draw(one)
        draw.fontmode = "1"
        draw.text((x, face.size // 2), c, font=face, fill=1)
        parts.append((c, one))
        whole.paste(1, (0, 0) + whole.size, one)
        x += face.getlength(c) + spacing
    left, top, right, bottom = whole.getbbox()
    return [(c, m.crop((left, top, right, bottom))) for c, m in parts], (right - left, bottom - top)


def stamp(image, mask, x, y, colour):
    image.paste(colour, (x, y, x + mask.width, y + mask.height), mask)


def fit_to_height(name, text, height, spacing=0):
    """The largest size of the font whose ink of `text` is at most `height` rows."""
    size = height
    while text_mask(text, font(name, size + 1), spacing).height <= height:
        size += 1
    return font(name, size)


# ---- Portraits -------------------------------------------------------------------------

PANEL_W, PANEL_H = 150, 164


class Panel:
    """One portrait, drawn with flat shapes on its own canvas. Every shape is a one-bit
    mask, so a shape can be clipped to another (shading inside the face, say)."""

    def __init__(self, background):
        self.image = Image.new("P", (PANEL_W, PANEL_H), background)

    def mask(self, draw_with):
        m = Image.new("1", (PANEL_W, PANEL_H), 0)
        draw_with(ImageDraw.Draw(m))
        return m

    def fill(self, colour, draw_with, clip=None):
        m = self.mask(draw_with)
        if clip is not None:
            m = ImageChops.logical_and(m, clip)
        self.image.paste(colour, (0, 0, PANEL_W, PANEL_H), m)
        return m


def ellipse(box):
    return lambda d: d.ellipse(box, fill=1)


def polygon(points):
    return lambda d: d.polygon(points, fill=1)


def rect(box):
    return lambda d: d.rectangle(box, fill=1)


def line(points, width):
    return lambda d: d.line(points, fill=1, width=width, joint="curve")


def arc(box, start, end, width):
    return lambda d: d.arc(box, start, end, fill=1, width=width)


def chord(box, start, end):
    return lambda d: d.chord(box, start, end, fill=1)


class Skin:
    """Three tones of one skin: lit, in shadow, and the deepest creases."""

    def __init__(self, base, shadow, deep):
        self.base, self.shadow, self.deep = (PAL.low(c) for c in (base, shadow, deep))


DARK_LINE = PAL.low((40, 22, 24))
EYE_WHITE = PAL.low((236, 232, 222))
MOUTH = PAL.low((150, 44, 52))
TONGUE = PAL.low((214, 96, 96))


def head(p, skin, box, shade_shift=(-12, -8)):
    """Ears, head and two-tone shading lit from the upper left. Returns the head mask."""
    x0, y0, x1, y1 = box
    cy = (y0 + y1) // 2
    ear_h = (y1 - y0) // 5
    for ex in (x0 - 6, x1 - 8):
        p.fill(skin.shadow, ellipse((ex, cy - ear_h, ex + 14, cy + ear_h)))
    p.fill(skin.deep, ellipse((x0 - 2, cy - ear_h + 5, x0 + 5, cy + ear_h - 5)))
    face = p.fill(skin.shadow, ellipse(box))
    dx, dy = shade_shift
    p.fill(skin.base, ellipse((x0 + dx, y0 + dy, x1 + dx, y1 + dy)), clip=face)
    return face


def eyes(p, centres, size, iris, look=(1, 0)):
    w, h = size
    for cx, cy in centres:
        p.fill(EYE_WHITE, ellipse((cx - w, cy - h, cx + w, cy + h)))
        ix, iy = cx + look[0], cy + look[1]
        r = h
        p.fill(iris, ellipse((ix - r, iy - r, ix + r, iy + r)),
               clip=p.mask(ellipse((cx - w, cy - h, cx + w, cy + h))))
        p.fill(DARK_LINE, ellipse((ix - r // 2, iy - r // 2, ix + r // 2, iy + r // 2)))
        p.fill(EYE_WHITE, rect((ix - r // 2, iy - r // 2, ix - r // 2 + 1, iy - r // 2 + 1)))
        # the upper lid
        p.fill(DARK_LINE, arc((cx - w, cy - h, cx + w, cy + h), 190, 350, 2))


def fedya():
    """The artist: a red beret and a bow, his palette and brush, a warm sunny background."""
    bg = PAL.low((236, 150, 62))
    sun = PAL.low((248, 196, 92))
    skin = Skin((240, 190, 150), (206, 144, 112), (160, 98, 78))
    hair, hair_dark = PAL.low((120, 70, 36)), PAL.low((78, 42, 24))
    beret, beret_dark = PAL.low((206, 36, 48)), PAL.low((140, 20, 36))
    smock, smock_dark = PAL.low((52, 84, 150)), PAL.low((34, 54, 104))
    wood, wood_dark = PAL.low((214, 168, 104)), PAL.low((158, 112, 62))
    brush_wood, brush_tip = wood_dark, PAL.low((40, 170, 210))
    iris = PAL.low((70, 120, 70))

    p = Panel(bg)
    p.fill(sun, ellipse((-40, -50, 110, 100)))
    # shoulders and neck
    p.fill(smock_dark, polygon([(4, PANEL_H), (20, 136), (52, 124), (100, 124), (132, 136), (146, PANEL_H)]))
    p.fill(smock, polygon([(4, PANEL_H), (20, 136), (52, 124), (76, 124), (70, PANEL_H)]))
    p.fill(skin.shadow, rect((62, 108, 90, 130)))
    # a floppy bow under the chin, red like the beret
    p.fill(beret_dark, polygon([(76, 130), (54, 120), (50, 128), (54, 142)]))
    p.fill(beret, polygon([(76, 130), (56, 122), (53, 129), (56, 139)]))
    p.fill(beret_dark, polygon([(76, 130), (98, 120), (102, 128), (98, 142)]))
    p.fill(beret, polygon([(76, 130), (96, 122), (99, 128), (96, 139)]))
    p.fill(beret_dark, ellipse((70, 124, 82, 136)))
    # the head, hair at the sides under the beret
    p.fill(hair_dark, ellipse((38, 40, 114, 96)))
    face = head(p, skin, (44, 38, 108, 122))
    p.fill(hair, polygon([(40, 52), (50, 40), (60, 46), (52, 66), (45, 70)]))
    p.fill(hair_dark, polygon([(104, 50), (114, 58), (110, 72), (103, 66)]))
    # the beret, tilted, with its stalk
    p.fill(beret_dark, ellipse((32, 22, 118, 54)))
    p.fill(beret, ellipse((30, 18, 112, 48)))
    p.fill(beret_dark, rect((72, 12, 75, 20)))
    # brows, eyes, nose, moustache, mouth
    p.fill(hair_dark, line([(56, 66), (64, 63), (72, 65)], 3))
    p.fill(hair_dark, line([(82, 65), (90, 63), (97, 66)], 3))
    eyes(p, [(64, 76), (90, 76)], (7, 5), iris)
    p.fill(skin.deep, polygon([(78, 78), (82, 94), (74, 96)]), clip=face)
    p.fill(skin.shadow, polygon([(76, 80), (80, 93), (74, 95)]), clip=face)
    p.fill(hair_dark, polygon([(62, 102), (70, 97), (77, 99), (84, 97), (92, 102), (84, 104), (77, 102), (70, 104)]))
    p.fill(MOUTH, chord((66, 100, 88, 114), 0, 180))
    p.fill(TONGUE, chord((71, 106, 83, 114), 0, 180))
    # the painter's palette, held up at the lower left, with its dabs of paint
    p.fill(wood_dark, ellipse((-6, 128, 58, 176)))
    p.fill(wood, ellipse((-8, 126, 54, 172)))
    p.fill(bg, ellipse((30, 150, 40, 158)))
    p.fill(wood_dark, arc((30, 150, 40, 158), 0, 180, 1))
    for (dx, dy), colour in (((2, 134), beret), ((16, 131), sun), ((32, 134), brush_tip), ((42, 142), EYE_WHITE),
                             ((4, 148), smock)):
        p.fill(colour, ellipse((dx, dy, dx + 9, dy + 7)))
    # and the brush, resting across it
    p.fill(brush_wood, line([(6, 170), (46, 124)], 3))
    p.fill(DARK_LINE, line([(42, 129), (46, 124)], 3))
    p.fill(brush_tip, polygon([(44, 122), (50, 124), (54, 114)]))
    return p.image


def lyosha():
    """The font man: spiky fair hair, headphones, a striped jumper, big square pixels."""
    bg = PAL.low((50, 150, 150))
    block = PAL.low((80, 180, 170))
    skin = Skin((246, 204, 176), (214, 160, 136), (170, 110, 96))
    hair, hair_dark = PAL.low((240, 200, 90)), PAL.low((196, 146, 50))
    jumper, stripe = PAL.low((220, 80, 60)), EYE_WHITE
    phones, phones_dark = PAL.low((70, 70, 84)), PAL.low((36, 36, 46))
    iris = PAL.low((60, 110, 170))
    freckle = skin.shadow

    p = Panel(bg)
    for bx, by in ((8, 10), (30, 10), (8, 32), (118, 96), (118, 118), (96, 118), (122, 18), (12, 100)):
        p.fill(block, rect((bx, by, bx + 17, by + 17)))
    # jumper with stripes
    body = p.fill(jumper, polygon([(2, PANEL_H), (16, 134), (54, 122), (98, 122), (136, 134), (148, PANEL_H)]))
    for sy in range(134, PANEL_H, 12):
        p.fill(stripe, rect((0, sy, PANEL_W, sy + 4)), clip=body)
    p.fill(skin.shadow, rect((62, 106, 88, 128)))
    p.fill(skin.shadow, ellipse((60, 118, 90, 132)))
    face = head(p, skin, (42, 40, 108, 122))
    # spiky hair
    spikes = [(38, 76), (32, 58), (40, 60), (36, 42), (48, 46), (46, 28), (58, 38), (64, 20), (72, 34),
              (84, 18), (88, 34), (102, 24), (100, 40), (116, 38), (108, 52), (120, 58), (110, 64), (110, 78),
              (102, 58), (92, 60), (88, 50), (78, 58), (70, 50), (62, 58), (56, 50), (46, 62)]
    p.fill(hair_dark, polygon([(x + 2, y + 3) for x, y in spikes]))
    p.fill(hair, polygon(spikes))
    # headphones: band over the head, cups over the ears
    p.fill(phones_dark, arc((30, 14, 122, 110), 185, 355, 6))
    p.fill(phones_dark, rect((28, 70, 42, 96)))
    p.fill(phones, rect((30, 68, 42, 94)))
    p.fill(phones_dark, rect((108, 70, 122, 96)))
    p.fill(phones, rect((108, 68, 120, 94)))
    # face
    p.fill(hair_dark, line([(55, 66), (70, 64)], 3))
    p.fill(hair_dark, line([(80, 64), (95, 66)], 3))
    eyes(p, [(63, 76), (88, 76)], (7, 6), iris, look=(-1, 0))
    for fx, fy in ((56, 90), (60, 93), (53, 94), (92, 90), (96, 93), (89, 94)):
        p.fill(freckle, rect((fx, fy, fx + 1, fy + 1)))
    p.fill(skin.shadow, ellipse((71, 86, 81, 96)), clip=face)
    p.fill(skin.base, ellipse((70, 85, 78, 93)), clip=face)
    p.fill(MOUTH, line([(62, 103), (70, 108), (80, 108), (88, 102)], 3))
    return p.image


def dima():
    """The coder: glasses, short dark hair, a beard, lines of code glowing behind him."""
    bg = PAL.low((40, 34, 90))
    code = PAL.low((90, 96, 190))
    code_hot = PAL.low((150, 220, 150))
    skin = Skin((214, 164, 126), (176, 122, 92), (128, 82, 62))
    hair, hair_dark = PAL.low((54, 40, 34)), DARK_LINE
    shirt, shirt_dark = PAL.low((70, 140, 90)), PAL.low((44, 96, 62))
    frame = DARK_LINE
    lens, glint = PAL.low((170, 200, 226)), EYE_WHITE
    iris = PAL.low((90, 62, 40))

    p = Panel(bg)
    for i, (cx, length) in enumerate(((8, 30), (16, 46), (16, 22), (8, 40), (24, 30), (8, 18), (16, 52),
                                       (8, 34), (24, 26), (8, 44), (16, 20), (8, 30), (16, 38))):
        y = 8 + i * 9
        colour = code_hot if i in (3, 9) else code
        p.fill(colour, rect((cx, y, cx + length, y + 3)))
        p.fill(colour, rect((PANEL_W - cx - length + 4, y + 4, PANEL_W - cx, y + 7)))
    # shirt and neck
    body = p.fill(shirt_dark, polygon([(2, PANEL_H), (14, 134), (54, 122), (98, 122), (138, 134), (148, PANEL_H)]))
    p.fill(shirt, polygon([(2, PANEL_H), (14, 134), (54, 122), (76, 122), (76, PANEL_H)]), clip=body)
    p.fill(skin.shadow, rect((62, 106, 90, 128)))
    p.fill(skin.deep, chord((60, 116, 92, 138), 0, 180))
    face = head(p, skin, (44, 36, 108, 120))
    # short hair with a fringe swept to the left
    crown = p.mask(ellipse((40, 26, 112, 112)))
    hair_top = p.fill(hair_dark, polygon([(38, 74), (44, 74), (46, 58), (58, 52), (66, 46), (80, 52), (94, 48),
                                          (106, 58), (108, 74), (114, 74), (114, 20), (38, 20)]), clip=crown)
    p.fill(hair, polygon([(46, 56), (52, 40), (70, 30), (92, 32), (80, 38), (66, 46), (56, 52)]), clip=hair_top)
    # a full beard along the jaw, darker on the shadow side, and the mouth inside it
    jaw = p.mask(ellipse((41, 32, 111, 124)))
    beard = p.fill(hair, polygon([(38, 78), (46, 78), (54, 94), (66, 98), (86, 98), (98, 94), (106, 78), (114, 78),
                                  (114, 130), (38, 130)]), clip=jaw)
    p.fill(hair_dark, polygon([(80, 96), (114, 70), (114, 130), (80, 130)]), clip=beard)
    p.fill(hair_dark, polygon([(62, 100), (70, 96), (76, 98), (82, 96), (90, 100), (82, 103), (76, 101), (70, 103)]))
    p.fill(MOUTH, chord((67, 101, 85, 111), 0, 180))
    # brows, and the eyes behind square glasses
    p.fill(hair_dark, polygon([(53, 63), (70, 61), (70, 64), (53, 66)]))
    p.fill(hair_dark, polygon([(82, 61), (99, 63), (99, 66), (82, 64)]))
    for x0 in (50, 78):
        p.fill(frame, rect((x0, 67, x0 + 24, 86)))
        p.fill(lens, rect((x0 + 3, 70, x0 + 21, 83)))
    eyes(p, [(62, 77), (90, 77)], (6, 5), iris)
    for x0 in (50, 78):
        p.fill(glint, polygon([(x0 + 15, 70), (x0 + 21, 70), (x0 + 21, 75)]))
    p.fill(frame, rect((74, 72, 78, 74)))
    p.fill(frame, rect((43, 70, 50, 72)))
    p.fill(frame, rect((102, 70, 109, 72)))
    # nose
    p.fill(skin.deep, polygon([(78, 82), (84, 95), (74, 96)]), clip=face)
    p.fill(skin.shadow, polygon([(76, 86), (80, 94), (74, 95)]), clip=face)
    return p.image


# ---- The page --------------------------------------------------------------------------

def draw_page():
    page = Image.new("P", (WIDTH, HEIGHT), 0)
    d = ImageDraw.Draw(page)
    d.fontmode = "1"

    # Title on rows 1 to 20, in the scroll text's colour, between two green rules.
    title = "BRIMSHOW"
    face = fit_to_height("DejaVuSans-Bold.ttf", title, TITLE_BOTTOM - TITLE_TOP + 1, spacing=8)
    mask = text_mask(title, face, spacing=8)
    tx = (WIDTH - mask.width) // 2
    stamp(page, mask, tx, TITLE_TOP + (TITLE_BOTTOM - TITLE_TOP + 1 - mask.height), TEXT_COLOUR)
    for y in (8, 13):
        d.rectangle((30, y, tx - 20, y + 1), fill=TEXT_COLOUR)
        d.rectangle((tx + mask.width + 20, y, WIDTH - 31, y + 1), fill=TEXT_COLOUR)

    # Three portraits, framed, each with its caption.
    frame_light = PAL.high((214, 186, 120))
    frame_dark = PAL.high((120, 92, 52))
    caption = PAL.high((230, 226, 210))
    caption_font = font("DejaVuSans-Bold.ttf", 13)
    people = [(fedya(), "ФЕДЯ КИСТОЧКИН"), (lyosha(), "ЛЁША ПИКСЕЛЕВ"), (dima(), "ДИМА РЕГИСТРОВ")]
    top = 34
    for i, (portrait, name) in enumerate(people):
        left = 45 + i * 200
        d.rectangle((left - 4, top - 4, left + PANEL_W + 3, top + PANEL_H + 3), fill=frame_light)
        d.rectangle((left - 1, top - 1, left + PANEL_W, top + PANEL_H), fill=frame_dark)
        page.paste(portrait, (left, top))
        d.text((left + PANEL_W // 2, top + PANEL_H + 22), name, font=caption_font, fill=caption, anchor="ms")

    # The makers' name, each letter its own colour along a sunset, lighter on top.
    maker = "PIXEL SAMOVAR PRODUCTIONS"
    maker_font = font("DejaVuSans-Bold.ttf", 26)
    letters, (mw, mh) = letter_masks(maker, maker_font, spacing=1)
    stops = [(255, 214, 64), (255, 120, 40), (230, 40, 90), (150, 50, 200), (60, 110, 240)]
    inked = [c for c, _ in letters if c != " "]
    mx, my = (WIDTH - mw) // 2, 234
    n = 0
    for c, m in letters:
        if c == " ":
            continue
        t = n / (len(inked) - 1) * (len(stops) - 1)
        k = min(int(t), len(stops) - 2)
        base = mix(stops[k], stops[k + 1], t - k)
        light = mix(base, (255, 255, 255), 0.45)
        lower, upper = PAL.low(base), PAL.low(light)
        stamp(page, m, mx, my, lower)
        top_half = Image.new("1", m.size, 0)
        ImageDraw.Draw(top_half).rectangle((0, 0, m.width, mh * 2 // 5), fill=1)
        stamp(page, ImageChops.logical_and(m, top_half), mx, my, upper)
        n += 1

    # Who did what: the role on the left, the name on the right, leader dots between.
    role_colour = PAL.high((250, 200, 80))
    dots_colour = PAL.high((110, 110, 130))
    name_colour = PAL.high((220, 224, 236))
    role_font = font("DejaVuSans-Bold.ttf", 16)
    roles = [("ГРАФИКА", "ФЕДЯ КИСТОЧКИН"), ("ШРИФТ", "ЛЁША ПИКСЕЛЕВ"), ("КОД", "ДИМА РЕГИСТРОВ")]
    left, right = 150, 490
    for i, (role, name) in enumerate(roles):
        baseline = 398 + i * 25
        d.text((left, baseline), role, font=role_font, fill=role_colour, anchor="ls")
        d.text((right, baseline), name, font=role_font, fill=name_colour, anchor="rs")
        start = left + role_font.getlength(role) + 10
        stop = right - role_font.getlength(name) - 10
        x = start + (stop - start) % 8 / 2
        while x + 2 <= stop:
            d.rectangle((round(x), baseline - 2, round(x) + 1, baseline - 1), fill=dots_colour)
            x += 8

    # The notice at the foot.
    notice_colour = PAL.high((150, 150, 170))
    notice = "(C) 1996 PIXEL SAMOVAR PRODUCTIONS  *  КОПИРОВАТЬ МОЖНО, ПРОДАВАТЬ НЕЛЬЗЯ"
    d.text((WIDTH // 2, 472), notice, font=font("DejaVuSans.ttf", 11), fill=notice_colour, anchor="ms")

    page.putpalette(PAL.flat())
    return page


def check(page):
    pixels = page.load()
    for y in list(range(BLACK_TOP, BLACK_BOTTOM + 1)) + [0]:
        for x in range(WIDTH):
            assert pixels[x, y] == 0, f"pixel ({x}, {y}) must be black"
    used = {c for _, c in page.getcolors(256)}
    assert UNUSED_WHITE not in used
    title = {pixels[x, y] for y in range(TITLE_TOP, TITLE_BOTTOM + 1) for x in range(WIDTH)}
    assert title == {0, TEXT_COLOUR}, title
    for y in (TITLE_TOP, TITLE_BOTTOM):
        assert any(pixels[x, y] == TEXT_COLOUR for x in range(WIDTH)), f"the title must reach row {y}"
    return used


def stream_size(page):
    """The size of the run-length stream the encoder will write, for the budget."""
    data = page.tobytes()
    size = 0
    for y in range(HEIGHT):
        row = data[y * WIDTH:(y + 1) * WIDTH]
        x = 0
        while x < WIDTH:
            n = 1
            while x + n < WIDTH and n < 63 and row[x + n] == row[x]:
                n += 1
            size += 1 if n == 1 and row[x] < 0xC0 else 2
            x += n
    return size


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).with_name("credits.png")
    page = draw_page()
    used = check(page)
    page.save(out, optimize=True)
    high = sorted(c for c in used if c >= 0xC0)
    print(f"{out}: {len(used)} colours, {len(high)} of them C0h or above; stream {stream_size(page)} bytes")


if __name__ == "__main__":
    main()
