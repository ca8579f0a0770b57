#!/usr/bin/python3
"""Draws the program's own pictures and encodes them as the WebP files beside this script.

Run it with Debian's Python and Pillow (python3-pil) and the WebP tools (webp):

    /usr/bin/python3 assets/draw_assets.py [FOLDER]

FOLDER, when given, receives the files instead of assets/ (to compare a new drawing with
the committed one).

The build never runs it: the WebP files it writes are committed and embedded as they are.
Every shape comes from fixed numbers and a seeded generator, and the encoders run with
fixed settings, so running the script again gives the same files byte for byte.

Besides the WebP files it keeps source/brin_walk_frame1.png, the first frame of the
walking animation exactly as drawn, which the decoder's test compares pixel for pixel.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFilter, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
INTER = "/usr/share/fonts/opentype/inter"

WINDOW_FILL = (9, 9, 13)
BRIGHT_TEXT = (245, 245, 250)
ACCENT_GOLD = (244, 200, 75)

# The three games in display order: texture suffix, display title lines, accent colour,
# and the tints of the sky (top, horizon) and of the land. The prequel's gold turns olive
# when darkened, so its scenery takes a warmer amber; the fusion runs from red to amber.
GAMES = [
    ("qm", ["QUILLMOOR"], (232, 62, 78), (232, 62, 78), (232, 62, 78), (232, 62, 78)),
    ("qma", ["QUILLMOOR", "AMBREL"], (238, 200, 82), (214, 120, 52), (238, 170, 70), (214, 130, 56)),
    ("va", ["QUILLMOOR", "RED & AMBREL"], (235, 92, 92), (205, 60, 88), (236, 140, 72), (225, 90, 84)),
]


# ----------------------------------------------------------------------------------------
# Small helpers


class Dice:
    """A 32-bit linear congruential generator: the same numbers on every machine and
    every Python version, unlike the standard library's generator."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.state / 4294967296.0

    def between(self, low, high):
        return low + (high - low) * self.next()

    def integer(self, low, high):
        """An integer in [low, high]."""
        return min(high, low + int((high - low + 1) * self.next()))


def mix(a, b, t):
    """Colour a moved towards b by the fraction t, per channel."""
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def scale(colour, factor):
    return tuple(max(0, min(255, int(round(c * factor)))) for c in colour)


def rgba(colour, alpha=255):
    return tuple(colour[:3]) + (alpha,)


def font(name, size):
    return ImageFont.truetype(os.path.join(INTER, name), size)


def vertical_gradient(size, stops):
    """An RGBA image whose rows run through the colour stops [(t, (r, g, b, a)), ...]."""
    width, height = size
    image = Image.new("RGBA", size)
    draw = ImageDraw.Draw(image)
    for y in range(height):
        t = y / max(1, height - 1)
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t0 <= t <= t1:
                colour = mix(c0, c1, (t - t0) / max(1e-9, t1 - t0))
                break
        draw.line([(0, y), (width - 1, y)], fill=colour)
    return image


def glow(canvas, centre, radii, colour, strength, falloff=1.6):
    """Adds a soft elliptical light of the colour over the canvas, strongest (alpha
    `strength`) at the centre and fading to nothing at the radii."""
    rx, ry = radii
    ramp = Image.radial_gradient("L")  # 0 at the centre, 255 at the rim of a 256 x 256 disc
    ramp = ramp.point(lambda v: int(round(strength * max(0.0, 1.0 - v / 128.0) ** falloff)))
    ramp = ramp.resize((2 * rx, 2 * ry), Image.BICUBIC)
    layer = Image.new("RGBA", canvas.size, rgba(colour, 0))
    mask = Image.new("L", canvas.size, 0)
    mask.paste(ramp, (centre[0] - rx, centre[1] - ry))
    layer.putalpha(mask)
    canvas.alpha_composite(layer)


def upscale(image, factor):
    return image.resize((image.width * factor, image.height * factor), Image.NEAREST)


def mask_from_rows(rows):
    """Pixel set of the characters other than '.' in a list of equal-length rows."""
    return {(x, y) for y, row in enumerate(rows) for x, ch in enumerate(row) if ch != "."}


def outline_of(pixels):
    """The pixels 8-adjacent to a set that are not in it."""
    ring = set()
    for x, y in pixels:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                p = (x + dx, y + dy)
                if p not in pixels:
                    ring.add(p)
    return ring


def shaded_sprite(rows, base, light, shade, deep, outline, highlight, sparkle=()):
    """A pixel-art shape lit from the upper left: the rows give its silhouette, every
    pixel whose lower-right neighbour lies outside is shaded, one step further in gets a
    half shade, pixels whose upper-left neighbour lies outside catch the light, and the
    listed highlight pixels are drawn brightest. One transparent pixel of margin plus the
    outline surround it."""
    body = mask_from_rows(rows)
    ring = outline_of(body)
    width = len(rows[0]) + 2
    height = len(rows) + 2
    image = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    for x, y in ring:
        image.putpixel((x + 1, y + 1), rgba(outline))
    for x, y in body:
        colour = base
        if (x + 1, y + 1) not in body or (x, y + 1) not in body:
            colour = deep
        elif (x + 2, y + 2) not in body or (x + 1, y + 2) not in body:
            colour = shade
        elif (x - 1, y - 1) not in body or (x, y - 1) not in body:
            colour = light
        image.putpixel((x + 1, y + 1), rgba(colour))
    for x, y in highlight:
        image.putpixel((x + 1, y + 1), rgba(light))
    for x, y in sparkle:
        image.putpixel((x + 1, y + 1), rgba((255, 255, 255)))
    return image


HEART_ROWS = [
    "..XXX...XXX..",
    ".XXXXX.XXXXX.",
    "XXXXXXXXXXXXX",
    "XXXXXXXXXXXXX",
    "XXXXXXXXXXXXX",
    ".XXXXXXXXXXX.",
    "..XXXXXXXXX..",
    "...XXXXXXX...",
    "....XXXXX....",
    ".....XXX.....",
    "......X......",
]

SMALL_HEART_ROWS = [
    ".XX...XX.",
    "XXXX.XXXX",
    "XXXXXXXXX",
    "XXXXXXXXX",
    ".XXXXXXX.",
    "..XXXXX..",
    "...XXX...",
    "....X....",
]


def heart_sprite(colour):
    return shaded_sprite(
        HEART_ROWS,
        base=colour,
        light=mix(colour, (255, 255, 255), 0.35),
        shade=scale(colour, 0.78),
        deep=scale(colour, 0.55),
        outline=scale(colour, 0.22),
        highlight=[(2, 2), (3, 2), (2, 3), (2, 1), (3, 1)],
        sparkle=[(2, 2)],
    )


def small_heart_sprite(colour):
    return shaded_sprite(
        SMALL_HEART_ROWS,
        base=colour,
        light=mix(colour, (255, 255, 255), 0.4),
        shade=scale(colour, 0.8),
        deep=scale(colour, 0.6),
        outline=scale(colour, 0.25),
        highlight=[(1, 1), (1, 2), (2, 1)],
        sparkle=[(1, 1)],
    )


GEM_ROWS = [
    "....H....",
    "...HHM...",
    "..HLLMM..",
    ".HLLMMMD.",
    "HLLLMMMDD",
    "HLLLMMMDD",
    "HLLLMMMDD",
    "LLLLMMMDD",
    "LLLMMMMDD",
    "LLLMMMDDD",
    ".LMMMDDD.",
    "..MMDDD..",
    "...DDS...",
    "....S....",
]


def palette_sprite(rows, palette, outline):
    """A pixel-art shape drawn letter by letter in the palette's colours, surrounded by
    an outline and one transparent pixel of margin."""
    body = mask_from_rows(rows)
    image = Image.new("RGBA", (len(rows[0]) + 2, len(rows) + 2), (0, 0, 0, 0))
    for x, y in outline_of(body):
        image.putpixel((x + 1, y + 1), rgba(outline))
    for x, y in body:
        image.putpixel((x + 1, y + 1), rgba(palette[rows[y][x]]))
    return image


def gem_sprite(colour):
    """An amber crystal cut in facets, lit from the upper left."""
    palette = {
        "H": mix(colour, (255, 255, 255), 0.7),
        "L": mix(colour, (255, 255, 255), 0.38),
        "M": colour,
        # Amber darkens towards brown, not towards olive.
        "D": mix(colour, (170, 80, 30), 0.55),
        "S": mix(colour, (120, 50, 20), 0.7),
    }
    image = palette_sprite(GEM_ROWS, palette, (62, 36, 20))
    for x, y in [(4, 1), (1, 5), (1, 6)]:
        image.putpixel((x + 1, y + 1), (255, 255, 255, 255))
    return image


def paste_sprite(canvas, sprite, centre):
    x = centre[0] - sprite.width // 2
    y = centre[1] - sprite.height // 2
    canvas.alpha_composite(sprite, (x, y))


def hill_profile(width, base, amplitude, waves, phase):
    """Heights (in low-resolution pixels) of a rolling hill line, one per column."""
    heights = []
    for x in range(width):
        h = 0.0
        for frequency, weight in waves:
            h += weight * math.sin(2 * math.pi * frequency * x / width + phase * frequency)
        heights.append(int(round(base - amplitude * h)))
    return heights


def ridge_profile(width, base, peaks):
    """Heights of a mountain ridge: each peak (x, rise, slope) is a pointed cone over the
    base line; the ridge is the highest cone over every column."""
    heights = []
    for x in range(width):
        rise = max(r - abs(x - px) * slope for px, r, slope in peaks)
        heights.append(int(round(base - max(0.0, rise))))
    return heights


def draw_ridge(layer, heights, colour, lit):
    """Fills a ridge and lights the slopes that rise to the right, which face the light
    coming from the upper left."""
    draw_hills(layer, heights, colour)
    draw = ImageDraw.Draw(layer)
    for x, top in enumerate(heights[:-1]):
        if heights[x + 1] < top:
            draw.line([(x, top), (x, top + 1)], fill=rgba(lit))
        elif heights[x + 1] == top and x > 0 and heights[x - 1] > top:
            draw.point((x, top), fill=rgba(lit))


def draw_hills(layer, heights, colour, top_colour=None):
    """Fills every column of the low-resolution layer from its hill height down; the top
    pixel of each column can be lit in another colour."""
    draw = ImageDraw.Draw(layer)
    for x, top in enumerate(heights):
        draw.line([(x, top), (x, layer.height - 1)], fill=rgba(colour))
        if top_colour is not None and top < layer.height:
            layer.putpixel((x, top), rgba(top_colour))


PINE_ROWS = [
    "..X..",
    "..X..",
    ".XXX.",
    ".XXX.",
    "XXXXX",
    ".XXX.",
    "XXXXX",
    "..X..",
]

TOWER_ROWS = [
    "X.X.X",
    "XXXXX",
    ".XXX.",
    ".XXX.",
    ".XWX.",
    ".XXX.",
    ".XXX.",
    ".XXX.",
    "XXXXX",
]


def stamp(layer, rows, left, bottom, colour, window=None):
    """Draws a silhouette with its bottom row on `bottom`; 'W' pixels take the window colour."""
    top = bottom - len(rows) + 1
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch == "X" or (ch == "W" and window is None):
                layer.putpixel((left + x, top + y), rgba(colour))
            elif ch == "W":
                layer.putpixel((left + x, top + y), rgba(window))


def draw_stars(layer, dice, count, region, colours, crosses=0, avoid=None):
    """Single-pixel stars of random brightness in the region, none inside the `avoid`
    box; the first `crosses` of them are small crosses."""
    left, top, right, bottom = region
    for index in range(count):
        x = dice.integer(left, right)
        y = dice.integer(top, bottom)
        colour = colours[dice.integer(0, len(colours) - 1)]
        if avoid is not None and avoid[0] - 1 <= x <= avoid[2] + 1 and avoid[1] - 1 <= y <= avoid[3] + 1:
            continue
        if index < crosses:
            dim = rgba(colour[:3], colour[3] // 2)
            for dx, dy in ((-1, 0), (1, 0), (0, -1), (0, 1)):
                layer.putpixel((x + dx, y + dy), dim)
        layer.putpixel((x, y), colour)


def spaced_width(draw, text, face, spacing):
    return sum(draw.textlength(ch, font=face) for ch in text) + spacing * (len(text) - 1)


def draw_spaced(draw, position, text, face, fill, spacing, align="centre"):
    """Draws text letter by letter with extra spacing; position is the centre (or the
    right end) of the baseline."""
    width = spaced_width(draw, text, face, spacing)
    x = position[0] - width / 2 if align == "centre" else position[0] - width
    for ch in text:
        draw.text((x, position[1]), ch, font=face, fill=fill, anchor="ls")
        x += draw.textlength(ch, font=face) + spacing


def text_layer(size, lines, shadow_radius, shadow_alpha):
    """Draws the given text lines [(position, text, face, fill, spacing, align), ...] on a
    transparent layer with a soft dark shadow under them."""
    text = Image.new("RGBA", size, (0, 0, 0, 0))
    draw = ImageDraw.Draw(text)
    for position, string, face, fill, spacing, align in lines:
        draw_spaced(draw, position, string, face, fill, spacing, align)
    alpha = text.getchannel("A")
    shadow = Image.new("RGBA", size, (0, 0, 0, 0))
    shadow.putalpha(alpha.point(lambda v: v * shadow_alpha // 255))
    shadow = shadow.filter(ImageFilter.GaussianBlur(shadow_radius))
    layer = Image.new("RGBA", size, (0, 0, 0, 0))
    layer.alpha_composite(shadow, (0, 2))
    layer.alpha_composite(text)
    return layer


def frame_border(canvas, colour, alpha):
    """A one-pixel line of the colour at the given alpha around the picture's edge."""
    overlay = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
    box = [0, 0, canvas.width - 1, canvas.height - 1]
    ImageDraw.Draw(overlay).rectangle(box, outline=rgba(colour, alpha), width=1)
    canvas.alpha_composite(overlay)


def vignette(canvas, strength, inner=0.55):
    """Darkens the corners: black whose alpha grows from nothing inside an ellipse of the
    given relative size to `strength` at the corners."""
    width, height = canvas.size
    ramp = Image.radial_gradient("L")
    ramp = ramp.point(lambda v: int(round(strength * min(1.0, max(0.0, (v / 181.0 - inner) / (1 - inner))) ** 1.5)))
    ramp = ramp.resize((width, height), Image.BICUBIC)
    shade = Image.new("RGBA", canvas.size, (0, 0, 0, 0))
    shade.putalpha(ramp)
    canvas.alpha_composite(shade)


# ----------------------------------------------------------------------------------------
# The pictures


def scene_emblems(key, accent):
    """The emblem each game's pictures are built around: a heart for the first game, an
    amber crystal for the prequel, a heart before a crystal for the fusion."""
    if key == "qm":
        return [(heart_sprite(accent), (0, 0))]
    if key == "qma":
        return [(gem_sprite(accent), (0, 0))]
    return [(gem_sprite((238, 200, 82)), (5, -3)), (heart_sprite(accent), (-3, 3))]


def landscape(width, height, key, accent, dice, horizon, relief=1.0, tower_ranges=None):
    """The low-resolution moor: three hill lines in darkening tints of the accent, pines on
    the middle line, towers with a lit window for the two later games, each on the highest
    point of the middle line within its range of columns."""
    if tower_ranges is None:
        tower_ranges = [(width // 6, width // 2), (width // 2 + 4, 5 * width // 6)]
    layer = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    far = mix(WINDOW_FILL, accent, 0.26)
    middle = mix(WINDOW_FILL, accent, 0.12)
    near = scale(WINDOW_FILL, 0.75)
    peaks = []
    x = dice.integer(0, 6)
    while x < width + 6:
        peaks.append((x, dice.between(7, 13) * relief, dice.between(0.6, 1.0)))
        x += dice.integer(12, 22)
    far_line = ridge_profile(width, horizon - 2, peaks)
    middle_line = hill_profile(width, horizon, 2.6 * relief, [(1.3, 1.0), (3.1, 0.45), (6.7, 0.15)], 2.1)
    near_line = hill_profile(width, horizon + 7, 2.0 * relief, [(0.8, 1.0), (2.7, 0.4)], 4.0)
    draw_ridge(layer, far_line, far, mix(far, accent, 0.12))
    # A faint mist between the far hills and the middle ones.
    mist = ImageDraw.Draw(layer)
    for x in range(width):
        mist.point((x, middle_line[x] - 1), fill=rgba(mix(far, middle, 0.5)))
    draw_hills(layer, middle_line, middle, mix(middle, accent, 0.3))
    towers = []
    for first, last in tower_ranges[: {"qm": 0, "qma": 1, "va": 2}[key]]:
        towers.append(min(range(first, last), key=lambda x: middle_line[x]))
    for index, x in enumerate(towers):
        rows = TOWER_ROWS if index == 0 else TOWER_ROWS[2:]
        stamp(layer, rows, x - 2, middle_line[x] + 1, middle, window=(ACCENT_GOLD, (255, 170, 110))[index])
    x = dice.integer(1, 4)
    while x < width - 5:
        if any(abs(x + 2 - t) < 5 for t in towers):
            x += 3
            continue
        stamp(layer, PINE_ROWS[dice.integer(0, 2) :], x, middle_line[x + 2] + 1, middle)
        x += dice.integer(5, 12)
    draw_hills(layer, near_line, near, mix(near, middle, 0.6))
    return layer


def draw_clouds(layer, dice, count, region, colour):
    """Long thin pixel clouds: two rows, the lower one shorter at both ends."""
    left, top, right, bottom = region
    draw = ImageDraw.Draw(layer)
    for _ in range(count):
        length = dice.integer(8, 16)
        x = dice.integer(left, right - length)
        y = dice.integer(top, bottom)
        draw.line([(x, y), (x + length, y)], fill=colour)
        draw.line([(x + 2, y + 1), (x + length - 3, y + 1)], fill=colour)
        draw.line([(x + 4, y - 1), (x + length // 2, y - 1)], fill=colour)


def capsule(key, title, accent, sky_tint, horizon_tint, land_tint):
    width, height, pixel = 260, 390, 5
    low_w, low_h = width // pixel, height // pixel
    dice = Dice(0xCA75 + len(key) * 7919 + accent[0])

    sky_top = mix(WINDOW_FILL, sky_tint, 0.16)
    sky_low = mix(WINDOW_FILL, horizon_tint, 0.2)
    canvas = vertical_gradient(
        (width, height),
        [(0.0, rgba(sky_top)), (0.55, rgba(sky_low)), (0.75, rgba(WINDOW_FILL)), (1.0, rgba(scale(WINDOW_FILL, 0.8)))],
    )
    glow(canvas, (130, 140), (170, 150), horizon_tint, 60)
    glow(canvas, (130, 140), (70, 64), mix(accent, (255, 255, 255), 0.3), 60)

    pixels = Image.new("RGBA", (low_w, low_h), (0, 0, 0, 0))
    star = mix(accent, (255, 255, 255), 0.75)
    draw_stars(pixels, dice, 30, (1, 1, low_w - 2, 38), [rgba(star, a) for a in (70, 110, 160, 230)], crosses=4)
    draw_clouds(pixels, dice, 3, (2, 10, low_w - 2, 36), rgba(mix(accent, (255, 255, 255), 0.3), 34))
    for sprite, (dx, dy) in scene_emblems(key, accent):
        paste_sprite(pixels, sprite, (low_w // 2 + dx, 26 + dy))
    pixels.alpha_composite(landscape(low_w, low_h, key, land_tint, dice, horizon=50))
    canvas.alpha_composite(upscale(pixels, pixel))

    # The title sits on the darkest, nearest hill; a band of shadow lifts it further.
    band = vertical_gradient((width, 110), [(0.0, (0, 0, 0, 0)), (0.5, (0, 0, 0, 80)), (1.0, (0, 0, 0, 140))])
    canvas.alpha_composite(band, (0, height - 110))
    vignette(canvas, 110)
    big = font("Inter-ExtraBold.otf", 31)
    small = font("Inter-Bold.otf", 19)
    lines = []
    if len(title) == 1:
        lines.append(((130, 338), title[0], big, rgba(BRIGHT_TEXT), 2.5, "centre"))
    else:
        lines.append(((130, 322), title[0], big, rgba(BRIGHT_TEXT), 2.5, "centre"))
        lines.append(((130, 349), title[1], small, rgba(mix(accent, (255, 255, 255), 0.15)), 3.5, "centre"))
    canvas.alpha_composite(text_layer((width, height), lines, 3, 200))
    # A short rule in the accent with a small heart at its middle closes the title block.
    draw = ImageDraw.Draw(canvas)
    rule_y = 366
    draw.line([(84, rule_y), (118, rule_y)], fill=rgba(accent, 150))
    draw.line([(142, rule_y), (176, rule_y)], fill=rgba(accent, 150))
    paste_sprite(canvas, small_heart_sprite(accent), (130, rule_y))

    frame_border(canvas, (255, 255, 255), 26)
    return canvas.convert("RGB")


def pixel_disc(layer, centre, radius, colour):
    """A pixel moon: a disc with a lit upper left, a shaded lower-right rim and two small
    craters."""
    cx, cy = centre
    lit = mix(colour, (255, 255, 255), 0.45)
    base = mix(colour, (255, 255, 255), 0.12)
    shade = scale(colour, 0.78)
    for y in range(cy - radius, cy + radius + 1):
        for x in range(cx - radius, cx + radius + 1):
            dx, dy = x - cx, y - cy
            if math.hypot(dx, dy) > radius + 0.3:
                continue
            c = base
            if math.hypot(dx + 0.3 * radius, dy + 0.3 * radius) > 0.95 * radius:
                c = shade
            elif math.hypot(dx + 0.35 * radius, dy + 0.35 * radius) < 0.42 * radius:
                c = lit
            layer.putpixel((x, y), rgba(c))
    for dx, dy in ((radius // 3, -radius // 3), (-radius // 3, radius // 2)):
        layer.putpixel((cx + dx, cy + dy), rgba(scale(colour, 0.85)))


def banner(key, title, accent, sky_tint, horizon_tint, land_tint, with_alpha):
    width, height, pixel = 372, 120, 4
    low_w, low_h = width // pixel, height // pixel
    dice = Dice(0xBA77 + len(key) * 104729 + accent[1])

    canvas = vertical_gradient(
        (width, height),
        [
            (0.0, rgba(mix(WINDOW_FILL, sky_tint, 0.16))),
            (0.55, rgba(mix(WINDOW_FILL, horizon_tint, 0.3))),
            (1.0, rgba(WINDOW_FILL)),
        ],
    )
    moons = [((24, 11), 4, accent)]
    if key == "va":
        moons = [((20, 11), 4, accent), ((30, 14), 3, (238, 200, 82))]
    for (mx, my), radius, colour in moons:
        glow(canvas, (mx * pixel + 2, my * pixel + 2), (150, 90), colour, 55)
    pixels = Image.new("RGBA", (low_w, low_h), (0, 0, 0, 0))
    star = mix(accent, (255, 255, 255), 0.75)
    # No star behind the word mark (in low-resolution pixels).
    word_mark = (48, 9, low_w - 1, 19)
    draw_stars(
        pixels, dice, 30, (1, 1, low_w - 2, 16), [rgba(star, a) for a in (60, 100, 150, 220)], 3, word_mark
    )
    draw_clouds(pixels, dice, 2, (40, 5, low_w - 4, 14), rgba(mix(horizon_tint, (255, 255, 255), 0.3), 30))
    for (mx, my), radius, colour in moons:
        pixel_disc(pixels, (mx, my), radius, colour)
    # The towers keep clear of the moons and of the word mark.
    towers = [(37, 46), (4, 12)]
    pixels.alpha_composite(landscape(low_w, low_h, key, land_tint, dice, 20, relief=0.3, tower_ranges=towers))
    canvas.alpha_composite(upscale(pixels, pixel))

    # The title is a word mark on the right, in the band that stays visible when the
    # banner is cropped to a wide strip.
    shade = Image.new("RGBA", (width, height), (0, 0, 0, 0))
    glow(shade, (290, 58), (110, 30), (0, 0, 0), 120, falloff=1.0)
    canvas.alpha_composite(shade)
    big = font("Inter-ExtraBold.otf", 17)
    small = font("Inter-Bold.otf", 10)
    right = 350
    if len(title) == 1:
        lines = [((right, 63), title[0], big, rgba(BRIGHT_TEXT), 2.0, "right")]
    else:
        lines = [
            ((right, 57), title[0], big, rgba(BRIGHT_TEXT), 2.0, "right"),
            ((right, 70), title[1], small, rgba(mix(accent, (255, 255, 255), 0.2)), 2.4, "right"),
        ]
    vignette(canvas, 90, inner=0.6)
    canvas.alpha_composite(text_layer((width, height), lines, 2, 190))
    if not with_alpha:
        return canvas.convert("RGB")
    # The prequel's banner fades out at its ends into whatever it is drawn on.
    fade = Image.new("L", (width, height), 0)
    draw = ImageDraw.Draw(fade)
    for x in range(width):
        edge = min(x, width - 1 - x)
        draw.line([(x, 0), (x, height - 1)], fill=int(round(255 * min(1.0, (edge + 0.5) / 40.0) ** 0.8)))
    canvas.putalpha(fade)
    return canvas


def background():
    """The picture behind the whole central area: a night moor so dark and flat that text
    and cards read on it as on the plain window fill."""
    width, height, pixel = 1180, 740, 4
    low_w, low_h = width // pixel, height // pixel
    dice = Dice(0xB6)
    canvas = vertical_gradient(
        (width, height),
        [(0.0, rgba((15, 14, 21))), (0.55, rgba((11, 10, 17))), (1.0, rgba((9, 8, 15)))],
    )
    glow(canvas, (590, 40), (620, 300), (120, 36, 52), 40, falloff=1.4)
    pixels = Image.new("RGBA", (low_w, low_h), (0, 0, 0, 0))
    draw_stars(pixels, dice, 150, (1, 1, low_w - 2, 120), [(190, 190, 220, a) for a in (14, 20, 28, 38)], crosses=8)
    far_peaks = []
    x = dice.integer(0, 20)
    while x < low_w + 20:
        far_peaks.append((x, dice.between(9, 34), dice.between(0.4, 0.85)))
        x += dice.integer(26, 72)
    far_line = ridge_profile(low_w, 150, far_peaks)
    draw_ridge(pixels, far_line, (16, 14, 22), (19, 16, 25))
    middle_line = hill_profile(low_w, 160, 5.0, [(1.3, 1.0), (3.1, 0.45), (6.7, 0.15)], 2.1)
    draw_hills(pixels, middle_line, (13, 12, 18), (17, 14, 22))
    x = dice.integer(2, 9)
    while x < low_w - 5:
        stamp(pixels, PINE_ROWS[dice.integer(0, 2) :], x, middle_line[x + 2] + 1, (13, 12, 18))
        x += dice.integer(6, 20)
    near_line = hill_profile(low_w, 172, 3.0, [(0.8, 1.0), (2.7, 0.4)], 4.0)
    draw_hills(pixels, near_line, (10, 10, 14), (12, 11, 17))
    canvas.alpha_composite(upscale(pixels, pixel))
    # The edges melt into the window fill under the picture.
    fade = Image.radial_gradient("L").point(
        lambda v: int(round(255 - 120 * min(1.0, max(0.0, (v / 181.0 - 0.5) / 0.5)) ** 1.6))
    )
    canvas.putalpha(fade.resize((width, height), Image.BICUBIC))
    return canvas


# ----------------------------------------------------------------------------------------
# Brin, the little walker of the error screen


BRIN_COLOURS = {
    "k": (40, 28, 44),  # outline
    "h": (126, 74, 54),  # hair
    "H": (168, 108, 74),
    "s": (246, 200, 168),  # skin
    "S": (216, 158, 130),
    "e": (40, 28, 44),  # eye
    "c": (242, 138, 140),  # cheek
    "r": (232, 62, 78),  # tunic
    "R": (176, 42, 62),
    "q": (250, 116, 124),
    "g": (244, 200, 75),  # scarf and belt
    "G": (198, 146, 52),
    "w": (238, 238, 248),  # the quill on his back
    "W": (184, 184, 206),
    "n": (120, 84, 60),  # quill shaft
    "p": (74, 62, 102),  # trousers
    "P": (52, 44, 76),
    "b": (104, 64, 50),  # boots
    "B": (72, 44, 38),
}
BRIN_SHADOW = (26, 12, 40, 96)  # tinted, so that straight and premultiplied alpha differ
BRIN_SIZE = (40, 38)
BRIN_PATCH = (2, 30, 36, 8)  # the part of the picture the second frame redraws: x, y, width, height


def brin_frame(stride):
    """One frame of the walk: `stride` puts the legs apart (first frame) or passing each
    other (second frame). Everything above row 30 is the same in both frames."""
    paint = {}

    def put(x, y, key):
        paint[(x, y)] = key

    def rect(x0, y0, x1, y1, key):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                put(x, y, key)

    # The quill, slanting up behind his back: a dark shaft with a pale vane on each side,
    # the left one cut by two notches, the tip bending a little to the left.
    vane = {1: (1, 0), 2: (2, 1), 3: (2, 1), 4: (3, 2), 5: (2, 2), 6: (3, 2), 7: (3, 2), 8: (1, 2), 9: (3, 2),
            10: (2, 2), 11: (2, 1), 12: (0, 1), 13: (2, 1), 14: (1, 0)}
    for y in range(1, 19):
        shaft = 8 + round(7 * (y / 18) ** 0.85)
        left, right = vane.get(y, (0, 0))
        for x in range(shaft - left, shaft):
            put(x, y, "w")
        for x in range(shaft + 1, shaft + 1 + right):
            put(x, y, "W")
        put(shaft, y, "n" if y > 2 else "w")
    # Legs: the top row of the trousers is shared by both frames.
    rect(16, 29, 24, 30, "p")
    if stride:
        legs = [((17, 31), (15, 33), (11, 34, 15, 35)), ((22, 31), (24, 33), (23, 34, 27, 35))]
    else:
        legs = [((17, 31), (17, 33), (16, 34, 20, 35)), ((21, 31), (23, 32), (22, 33, 26, 34))]
    for (x0, y0), (x1, y1), boot in legs:
        for y in range(y0, y1 + 1):
            x = x0 + (x1 - x0) * (y - y0) // max(1, y1 - y0)
            rect(x, y, x + 2, y, "p")
            put(x + 2, y, "P")
        bx0, by0, bx1, by1 = boot
        rect(bx0, by0, bx1, by1, "b")
        rect(bx0, by1, bx1, by1, "B")
    # Tunic, flaring a little at the hem, with a belt.
    rect(15, 16, 25, 28, "r")
    rect(14, 25, 26, 28, "r")
    rect(15, 17, 16, 26, "q")
    rect(24, 17, 25, 28, "R")
    rect(14, 27, 26, 28, "R")
    rect(15, 23, 25, 23, "g")
    put(20, 23, "G")
    # Scarf, its end blowing back.
    rect(16, 15, 25, 16, "g")
    rect(16, 16, 25, 16, "G")
    rect(11, 16, 15, 17, "g")
    rect(9, 18, 12, 18, "G")
    # Head: hair on the crown and the back, the face turned to the right.
    for y in range(3, 16):
        for x in range(14, 29):
            if ((x - 21.2) / 7.2) ** 2 + ((y - 9.4) / 6.6) ** 2 > 1.0:
                continue
            hair = y <= 6 or (x <= 18 and y <= 13) or (y == 7 and x not in (22, 23, 26, 27))
            put(x, y, "h" if hair else "s")
    for x, y in ((17, 4), (18, 4), (19, 4), (16, 5), (17, 5)):
        put(x, y, "H")
    for x, y in ((19, 8), (19, 9), (19, 12), (20, 13)):
        put(x, y, "S")
    put(21, 8, "h")
    put(25, 9, "e")
    put(25, 10, "e")
    put(26, 12, "c")
    # The front arm, swinging slightly forward.
    rect(22, 18, 24, 22, "q")
    rect(24, 18, 24, 22, "r")
    rect(23, 23, 25, 24, "s")
    put(25, 24, "S")

    image = Image.new("RGBA", BRIN_SIZE, (0, 0, 0, 0))
    body = set(paint)
    for x, y in outline_of(body):
        if 0 <= x < BRIN_SIZE[0] and 0 <= y < BRIN_SIZE[1]:
            image.putpixel((x, y), rgba(BRIN_COLOURS["k"]))
    for (x, y), key in paint.items():
        image.putpixel((x, y), rgba(BRIN_COLOURS[key]))
    # The ground shadow goes only where nothing else is drawn.
    for x in range(10, 31):
        for y in (36, 37):
            if y == 36 and not 13 <= x <= 27:
                continue
            if image.getpixel((x, y))[3] == 0:
                image.putpixel((x, y), BRIN_SHADOW)
    return image


def brin_frames():
    """The two frames: the whole first one, and the patch of the second."""
    first = brin_frame(stride=True)
    second = brin_frame(stride=False)
    x, y, w, h = BRIN_PATCH
    patch = second.crop((x, y, x + w, y + h))
    rebuilt = first.copy()
    rebuilt.paste(patch, (x, y))
    if rebuilt.tobytes() != second.tobytes():
        sys.exit("draw_assets: the second walking frame differs from the first outside its patch")
    return first, patch


# ----------------------------------------------------------------------------------------
# The program's emblem and small interface pictures


def window_icon():
    """128 x 128: the program's pixel heart on a rounded dark tile, with two glints."""
    size = 128
    tile = vertical_gradient((size, size), [(0.0, rgba((40, 24, 40))), (1.0, rgba((16, 12, 22)))])
    glow(tile, (64, 70), (60, 56), (232, 62, 78), 70)
    mask = Image.new("L", (size * 4, size * 4), 0)
    ImageDraw.Draw(mask).rounded_rectangle([2 * 4, 2 * 4, (size - 2) * 4 - 1, (size - 2) * 4 - 1], radius=26 * 4, fill=255)
    mask = mask.resize((size, size), Image.LANCZOS)
    border = Image.new("L", (size * 4, size * 4), 0)
    ImageDraw.Draw(border).rounded_rectangle(
        [2 * 4, 2 * 4, (size - 2) * 4 - 1, (size - 2) * 4 - 1], radius=26 * 4, outline=255, width=5
    )
    border = border.resize((size, size), Image.LANCZOS).point(lambda v: v * 60 // 255)
    rim = Image.new("RGBA", (size, size), (255, 255, 255, 0))
    rim.putalpha(border)
    tile.alpha_composite(rim)
    heart = upscale(heart_sprite((232, 62, 78)), 6)
    tile.alpha_composite(heart, ((size - heart.width) // 2, (size - heart.height) // 2 + 3))
    glints = Image.new("RGBA", (32, 32), (0, 0, 0, 0))
    for cx, cy, arm in ((25, 6, 2), (5, 25, 1)):
        for d in range(-arm, arm + 1):
            glints.putpixel((cx + d, cy), (255, 236, 200, 255 if d == 0 else 150))
            glints.putpixel((cx, cy + d), (255, 236, 200, 255 if d == 0 else 150))
    tile.alpha_composite(upscale(glints, 4))
    tile.putalpha(mask)
    return tile


def app_logo():
    """24 x 24: the small pixel heart, two screen pixels per art pixel."""
    image = Image.new("RGBA", (24, 24), (0, 0, 0, 0))
    image.alpha_composite(upscale(small_heart_sprite((232, 62, 78)), 2), (1, 2))
    return image


def speech_bubble():
    """50 x 50: a plain speech bubble with three dots, drawn eight times larger and
    reduced so that its edges are smooth."""
    k = 8
    size = 50 * k
    shape = Image.new("L", (size, size), 0)
    draw = ImageDraw.Draw(shape)
    draw.rounded_rectangle([3 * k, 5 * k, 47 * k, 37 * k], radius=13 * k, fill=255)
    draw.polygon([(10 * k, 31 * k), (23 * k, 35 * k), (8 * k, 46 * k)], fill=255)
    fill = vertical_gradient((size, size), [(0.0, rgba((236, 236, 246))), (1.0, rgba((188, 190, 214)))])
    fill.putalpha(shape)
    dots = ImageDraw.Draw(fill)
    for cx in (15, 25, 35):
        dots.ellipse([(cx - 3.6) * k, 17.4 * k, (cx + 3.6) * k, 24.6 * k], fill=(34, 34, 48, 255))
    return fill.resize((50, 50), Image.LANCZOS)


# ----------------------------------------------------------------------------------------
# Encoding

# cwebp settings per kind of picture. Lossy pictures keep their alpha channel lossless
# (cwebp's default); an RGB input gives a file without alpha.
LOSSY = ["-q", "92", "-m", "6", "-sharp_yuv"]
LOSSY_SMALL = ["-q", "95", "-m", "6", "-sharp_yuv"]
# The background's alpha only fades its edges into the window fill, of nearly the same
# colour: quantising it costs nothing visible and saves three quarters of the file.
LOSSY_BACKGROUND = ["-q", "88", "-m", "6", "-sharp_yuv", "-alpha_q", "30", "-alpha_filter", "best"]
LOSSLESS = ["-lossless", "-exact", "-z", "9"]
FRAME_MS = 220


def run(*command):
    """Runs a tool quietly; its output is shown only when it fails."""
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.exit(f"draw_assets: {command[0]} failed:\n{done.stdout}")


def encode(image, name, settings, work, output):
    source = os.path.join(work, name + ".png")
    image.save(source)
    run("cwebp", "-quiet", "-metadata", "none", *settings, source, "-o", os.path.join(output, name + ".webp"))


def encode_walk(work, output):
    """brin_walk.webp: the whole first frame, then the second frame's patch, each shown
    220 ms, replacing what lies under it (no blending, no disposal), looping for ever."""
    first, patch = brin_frames()
    first.save(os.path.join(output, "source", "brin_walk_frame1.png"))
    frames = []
    for index, image in enumerate((first, patch)):
        path = os.path.join(work, f"brin_walk_{index + 1}")
        image.save(path + ".png")
        run("cwebp", "-quiet", "-metadata", "none", *LOSSLESS, path + ".png", "-o", path + ".webp")
        frames.append(path + ".webp")
    x, y = BRIN_PATCH[:2]
    run(
        "webpmux",
        "-frame", frames[0], f"+{FRAME_MS}+0+0+0-b",
        "-frame", frames[1], f"+{FRAME_MS}+{x}+{y}+0-b",
        "-loop", "0",
        "-bgcolor", "0,0,0,0",
        "-o", os.path.join(output, "brin_walk.webp"),
    )


def main():
    for tool in ("cwebp", "webpmux"):
        if shutil.which(tool) is None:
            sys.exit(f"draw_assets: {tool} is missing (Debian package webp)")
    output = sys.argv[1] if len(sys.argv) > 1 else HERE
    os.makedirs(os.path.join(output, "source"), exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        encode(background(), "patcher_bg", LOSSY_BACKGROUND, work, output)
        for key, title, accent, sky, horizon, land in GAMES:
            encode(capsule(key, title, accent, sky, horizon, land), f"capsule_{key}", LOSSY, work, output)
        for key, title, accent, sky, horizon, land in GAMES:
            picture = banner(key, title, accent, sky, horizon, land, with_alpha=key == "qma")
            encode(picture, f"banner_{key}", LOSSY, work, output)
        encode_walk(work, output)
        encode(speech_bubble(), "discord", LOSSY_SMALL, work, output)
        encode(app_logo(), "app_logo", LOSSY_SMALL, work, output)
        encode(window_icon(), "window_icon", LOSSLESS, work, output)


if __name__ == "__main__":
    main()
