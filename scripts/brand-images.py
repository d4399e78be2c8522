#!/usr/bin/env python3
"""Draws Tidewright's brand images from code (Python standard library only).

Writes the logo mark and page icons (PNG, ICO), the brand animation (GIF, and
animated PNG copies at the size the home page shows it), the shell's built-in window icon (a C++ include with 32 x 32 RGBA pixels) and the
Windows executable's icon (ICO with 16, 24, 32, 48, 64 and 256 pixel images).
Run from anywhere: python3 scripts/brand-images.py
"""

import math
import os
import random
import struct
import zlib

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))


# ---------------------------------------------------------------- PNG / ICO

def png_filtered(width, height, rgba, adaptive=True):
    """Compressed image data of 8-bit RGBA rows; each row takes the filter
    that leaves the smallest sum, or none (better for sparse drawings)."""
    stride = width * 4
    raw = bytearray()
    prev = bytes(stride)
    for y in range(height):
        row = rgba[y * stride:(y + 1) * stride]
        candidates = []
        none = bytes(row)
        sub = bytes((row[i] - (row[i - 4] if i >= 4 else 0)) & 255 for i in range(stride))
        up = bytes((row[i] - prev[i]) & 255 for i in range(stride))
        for kind, data in ((0, none), (1, sub), (2, up)) if adaptive else ((0, none),):
            candidates.append((sum(b if b < 128 else 256 - b for b in data), kind, data))
        _, kind, data = min(candidates)
        raw.append(kind)
        raw += data
        prev = row
    return zlib.compress(bytes(raw), 9)


def png_chunk(tag, body):
    return struct.pack('>I', len(body)) + tag + body + struct.pack('>I', zlib.crc32(tag + body))


def png_bytes(width, height, rgba):
    """8-bit RGBA PNG."""
    return (b'\x89PNG\r\n\x1a\n'
            + png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
            + png_chunk(b'IDAT', png_filtered(width, height, rgba))
            + png_chunk(b'IEND', b''))


def dib_bytes(size, rgba):
    """An icon image as a 32-bit device-independent bitmap: straight-alpha BGRA
    rows bottom-up, then the 1-bit mask (set where a pixel is fully transparent)
    for programs that ignore the alpha channel."""
    mask_stride = (size + 31) // 32 * 4
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                         size * size * 4 + mask_stride * size, 0, 0, 0, 0)
    pixels, mask = bytearray(), bytearray()
    for y in reversed(range(size)):
        row_mask = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = rgba[(y * size + x) * 4:(y * size + x) * 4 + 4]
            pixels += bytes((b, g, r, a))
            if a == 0:
                row_mask[x // 8] |= 0x80 >> (x % 8)
        mask += row_mask
    return header + bytes(pixels) + bytes(mask)


def ico_bytes(images):
    """ICO container: [(size, image bytes)], each image PNG- or DIB-encoded."""
    header = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b'', b''
    for size, png in images:
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(png), offset)
        data += png
        offset += len(png)
    return header + entries + data


# ---------------------------------------------------------------- logo mark

def smoothstep(e0, e1, x):
    t = min(1.0, max(0.0, (x - e0) / (e1 - e0)))
    return t * t * (3 - 2 * t)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def over(dst, src, alpha):
    """Straight-alpha 'source over' of an RGB colour with coverage alpha."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    mixc = [(src[i] * alpha + dst[i] * a * (1 - alpha)) / out_a for i in range(3)]
    return (mixc[0], mixc[1], mixc[2], out_a)


def logo_pixel(x, y, s, small=False):
    """Colour of the mark at (x, y) in a 256-unit box; s is the size of one pixel.
    Small renderings get a bolder stem and a single, wider crest so that they
    stay legible at 16 and 32 pixels."""
    cx, cy, r = 142.0, 112.0, 86.0          # the disc
    bx, by, br = 214.0, 40.0, 44.0           # the bite out of its upper-right edge
    d_disc = math.hypot(x - cx, y - cy) - r
    d_bite = br - math.hypot(x - bx, y - by)
    d_body = max(d_disc, d_bite)
    d_stem = seg_dist(x, y, 84.0, 176.0, 30.0, 232.0) - (10.0 if small else 6.0)

    px = (0.0, 0.0, 0.0, 0.0)
    # Stem: a thin straight line from the disc's lower left toward the corner.
    a = 1 - smoothstep(-s / 2, s / 2, d_stem)
    if a > 0:
        px = over(px, (22, 84, 78), a)
    a = 1 - smoothstep(-s / 2, s / 2, d_body)
    if a > 0:
        # Deep teal, lit from the upper left.
        t = max(0.0, min(1.0, ((x - 70) + (y - 40)) / 260))
        base = mix((46, 128, 116), (14, 66, 62), t)
        # The tide: two soft crests of misty green across the lower half.
        crests = ((140, 10, 16.0, 0.8),) if small else ((132, 9, 7.0, 0.85), (162, 7, 5.5, 0.55))
        for k, (level, amp, width, strength) in enumerate(crests):
            wave = level + amp * math.sin((x - 60) / 24.0 + k * 1.9)
            d_wave = abs(y - wave) - width / 2
            wa = (1 - smoothstep(-s / 2, s / 2, d_wave)) * strength
            if wa > 0:
                base = mix(base, (160, 206, 182), wa)
        # A faint rim light just inside the edge.
        rim = smoothstep(-10, -1, d_body) * 0.18
        base = mix(base, (143, 191, 166), rim)
        px = over(px, base, a)
    return px


def render_logo(size, small=False):
    out = bytearray(size * size * 4)
    scale = 256.0 / size
    for j in range(size):
        for i in range(size):
            r, g, b, a = logo_pixel((i + 0.5) * scale, (j + 0.5) * scale, scale, small)
            k = (j * size + i) * 4
            out[k:k + 4] = bytes((round(r), round(g), round(b), round(a * 255)))
    return out


def downsample(src, size, factor):
    """Box filter in premultiplied alpha: (size*factor)^2 -> size^2."""
    big = size * factor
    out = bytearray(size * size * 4)
    n = factor * factor
    for j in range(size):
        for i in range(size):
            acc = [0, 0, 0, 0]
            for v in range(factor):
                row = ((j * factor + v) * big + i * factor) * 4
                for u in range(factor):
                    r, g, b, a = src[row + u * 4:row + u * 4 + 4]
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            k = (j * size + i) * 4
            if acc[3]:
                out[k:k + 4] = bytes((round(acc[0] / acc[3]), round(acc[1] / acc[3]),
                                      round(acc[2] / acc[3]), round(acc[3] / n)))
    return out


# ---------------------------------------------------------------- GIF

def lzw_encode(indices, min_code_size=8):
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    out = bytearray()
    bit_buf, bit_len = 0, 0

    def emit(code, size):
        nonlocal bit_buf, bit_len
        bit_buf |= code << bit_len
        bit_len += size
        while bit_len >= 8:
            out.append(bit_buf & 255)
            bit_buf >>= 8
            bit_len -= 8

    table = {}
    next_code, code_size = end + 1, min_code_size + 1
    emit(clear, code_size)
    prefix = indices[0]
    for c in indices[1:]:
        key = (prefix << 8) | c
        code = table.get(key)
        if code is not None:
            prefix = code
            continue
        emit(prefix, code_size)
        if next_code < 4096:
            table[key] = next_code
            if next_code == (1 << code_size) and code_size < 12:
                code_size += 1
            next_code += 1
        else:
            emit(clear, code_size)
            table = {}
            next_code, code_size = end + 1, min_code_size + 1
        prefix = c
    emit(prefix, code_size)
    emit(end, code_size)
    if bit_len:
        out.append(bit_buf & 255)
    return bytes(out)


def gif_bytes(width, height, palette, frames, delay_cs):
    """GIF89a, looping, every frame full-canvas with index 0 transparent and
    disposal to background."""
    pal = b''.join(bytes(c) for c in palette) + bytes(3 * (256 - len(palette)))
    data = bytearray(b'GIF89a')
    data += struct.pack('<HHBBB', width, height, 0xF7, 0, 0)
    data += pal
    data += b'\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00'
    for frame in frames:
        data += b'\x21\xF9\x04' + bytes((0b00001001,)) + struct.pack('<H', delay_cs) + b'\x00\x00'
        data += b'\x2C' + struct.pack('<HHHHB', 0, 0, width, height, 0)
        data.append(8)
        body = lzw_encode(frame)
        for i in range(0, len(body), 255):
            block = body[i:i + 255]
            data.append(len(block))
            data += block
        data.append(0)
    data.append(0x3B)
    return bytes(data)


# ---------------------------------------------------------------- animated PNG

def crop_box(width, height, rgba):
    """The smallest (x, y, w, h) holding every visible pixel; 1 x 1 when none is."""
    stride = width * 4
    rows = [y for y in range(height) if any(rgba[y * stride + 3:(y + 1) * stride:4])]
    if not rows:
        return 0, 0, 1, 1
    cols = [x for x in range(width) if any(rgba[(y * width + x) * 4 + 3] for y in rows)]
    return cols[0], rows[0], cols[-1] - cols[0] + 1, rows[-1] - rows[0] + 1


def apng_bytes(width, height, frames, delay_ms):
    """Looping animated PNG, 8-bit RGBA. Each frame after the first (which is
    also the still image, so full-canvas) holds only its visible box and is
    cleared when the next one comes, so the canvas shows one frame at a time."""
    data = bytearray(b'\x89PNG\r\n\x1a\n')
    data += png_chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    data += png_chunk(b'acTL', struct.pack('>II', len(frames), 0))
    seq = 0
    for i, rgba in enumerate(frames):
        x, y, w, h = (0, 0, width, height) if i == 0 else crop_box(width, height, rgba)
        part = b''.join(rgba[((y + j) * width + x) * 4:((y + j) * width + x + w) * 4] for j in range(h))
        # dispose 1: back to transparent; blend 0: the frame's pixels replace the canvas's.
        data += png_chunk(b'fcTL', struct.pack('>IIIIIHHBB', seq, w, h, x, y, delay_ms, 1000, 1, 0))
        seq += 1
        if i == 0:
            data += png_chunk(b'IDAT', png_filtered(w, h, part, adaptive=False))
        else:
            data += png_chunk(b'fdAT', struct.pack('>I', seq) + png_filtered(w, h, part, adaptive=False))
            seq += 1
    data += png_chunk(b'IEND', b'')
    return bytes(data)


def shrink_indexed(px, colors, width, height):
    """An indexed W x H frame (index 0 transparent) as width x height RGBA:
    each source pixel falls in one target pixel, averaged in premultiplied
    alpha over the source pixels of that target pixel, so edges stay smooth."""
    xbin = [x * width // W for x in range(W)]
    ybin = [y * height // H for y in range(H)]
    # Source pixels per target column and row: a target pixel covers their product.
    xcount, ycount = [xbin.count(i) for i in range(width)], [ybin.count(j) for j in range(height)]
    acc = {}
    zero_row = bytes(W)
    for y in range(H):
        line = px[y * W:(y + 1) * W]
        if line == zero_row:
            continue
        ty = ybin[y] * width
        for x, index in enumerate(line):
            if index:
                r, g, b = colors[index]
                cell = acc.setdefault(ty + xbin[x], [0, 0, 0, 0])
                cell[0] += r
                cell[1] += g
                cell[2] += b
                cell[3] += 1
    out = bytearray(width * height * 4)
    for k, (r, g, b, n) in acc.items():
        a = round(255 * n / (ycount[k // width] * xcount[k % width]))
        out[k * 4:k * 4 + 4] = bytes((round(r / n), round(g / n), round(b / n), a))
    return bytes(out)


W, H = 960, 540


class Palette:
    def __init__(self):
        self.colors = [(0, 0, 0)]  # index 0: transparent

    def add(self, rgb):
        self.colors.append(tuple(int(v) for v in rgb))
        return len(self.colors) - 1


class Canvas:
    def __init__(self):
        self.px = bytearray(W * H)

    def copy(self):
        c = Canvas()
        c.px[:] = self.px
        return c

    def disc(self, x, y, r, index):
        r2 = r * r
        for j in range(max(0, int(y - r)), min(H, int(y + r) + 2)):
            dy = j + 0.5 - y
            span = r2 - dy * dy
            if span < 0:
                continue
            half = math.sqrt(span)
            x0, x1 = max(0, int(round(x - half))), min(W, int(round(x + half)))
            if x1 > x0:
                self.px[j * W + x0:j * W + x1] = bytes((index,)) * (x1 - x0)

    def line(self, x0, y0, x1, y1, r0, r1, index, step=1.2):
        n = max(1, int(math.hypot(x1 - x0, y1 - y0) / step))
        for k in range(n + 1):
            t = k / n
            self.disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r0 + (r1 - r0) * t, index)


def catmull_rom(points, per_unit=1.0):
    """Dense points along a Catmull-Rom spline through `points`."""
    pts = [points[0]] + list(points) + [points[-1]]
    out = []
    for i in range(1, len(pts) - 2):
        p0, p1, p2, p3 = pts[i - 1], pts[i], pts[i + 1], pts[i + 2]
        n = max(2, int(math.hypot(p2[0] - p1[0], p2[1] - p1[1]) * per_unit))
        for k in range(n):
            t = k / n
            t2, t3 = t * t, t * t * t
            out.append(tuple(0.5 * (2 * p1[d] + (-p0[d] + p2[d]) * t
                                    + (2 * p0[d] - 5 * p1[d] + 4 * p2[d] - p3[d]) * t2
                                    + (-p0[d] + 3 * p1[d] - 3 * p2[d] + p3[d]) * t3)
                             for d in range(2)))
    out.append(points[-1])
    return out


# The word in one cursive hand: (advance, main stroke, extra strokes drawn
# after the word: dots and crossbars). Units: x-height 1, baseline 0, y up.
LETTERS = [
    (0.0, [(0.2, 2.15), (0.55, 2.45), (1.3, 2.4), (2.05, 2.6), (2.25, 2.5)], []),  # T's bar, a stroke of its own
    (1.45, [(1.3, 2.42), (1.22, 1.4), (1.05, 0.35), (0.8, -0.02), (0.52, 0.08), (0.6, 0.28), (1.1, 0.3), (1.45, 0.3)], []),
    (0.72, [(0.28, 0.75), (0.42, 1.0), (0.3, 0.35), (0.34, 0.04), (0.55, 0.04), (0.72, 0.3)], [[(0.44, 1.45), (0.47, 1.5)]]),
    (1.12, [(0.3, 0.78), (0.55, 1.0), (0.22, 0.96), (0.02, 0.55), (0.1, 0.08), (0.35, 0.06), (0.62, 0.55),
            (0.78, 1.6), (0.86, 2.15), (0.74, 1.4), (0.66, 0.25), (0.82, 0.02), (1.12, 0.3)], []),
    (0.82, [(0.42, 0.52), (0.56, 0.82), (0.38, 1.0), (0.1, 0.7), (0.12, 0.18), (0.42, 0.0), (0.82, 0.3)], []),
    (1.3, [(0.14, 0.9), (0.1, 0.98), (0.15, 0.4), (0.3, 0.0), (0.52, 0.42), (0.62, 0.92), (0.66, 0.4),
           (0.82, 0.0), (1.02, 0.5), (1.1, 0.96), (1.14, 0.84), (1.3, 0.86)], []),
    (0.86, [(0.2, 1.0), (0.17, 0.3), (0.16, 0.02), (0.22, 0.5), (0.38, 0.86), (0.56, 0.98), (0.74, 0.9),
            (0.86, 0.78)], []),
    (0.72, [(0.28, 0.75), (0.42, 1.0), (0.3, 0.35), (0.34, 0.04), (0.55, 0.04), (0.72, 0.3)], [[(0.44, 1.45), (0.47, 1.5)]]),
    (1.02, [(0.4, 0.82), (0.6, 1.0), (0.3, 0.96), (0.08, 0.6), (0.18, 0.18), (0.48, 0.2), (0.68, 0.8),
            (0.72, 1.0), (0.66, 0.0), (0.52, -0.78), (0.3, -0.96), (0.2, -0.7), (0.5, -0.2), (1.02, 0.3)], []),
    (1.12, [(0.3, 1.2), (0.42, 2.0), (0.3, 2.12), (0.16, 1.6), (0.14, 0.0), (0.3, 0.6), (0.6, 1.0),
            (0.8, 0.72), (0.8, 0.2), (0.92, 0.0), (1.12, 0.3)], []),
    (0.9, [(0.3, 1.0), (0.46, 1.8), (0.36, 0.8), (0.36, 0.15), (0.56, 0.0), (0.9, 0.35), (1.05, 0.55)],
     [[(0.08, 1.12), (0.5, 1.18), (0.86, 1.24)]]),
]
UNIT, BASELINE, SLANT = 78.0, 318.0, 0.28


def word_strokes():
    """The word as dense point lists in canvas pixels: the strokes in writing order."""
    total = sum(adv for adv, _, _ in LETTERS)
    left = (W - total * UNIT) / 2 - 20

    def place(x0, pts):
        return [(left + (x0 + x + SLANT * y) * UNIT, BASELINE - y * UNIT) for x, y in pts]

    strokes, extras, x0 = [], [], 0.0
    main = []
    for i, (adv, stroke, extra) in enumerate(LETTERS):
        placed = place(x0, stroke)
        if i == 0:
            strokes.append(placed)
        else:
            main.extend(placed)
        extras.extend(place(x0, e) for e in extra)
        x0 += adv
    strokes.append(main)
    strokes.extend(extras)
    return [catmull_rom(s, per_unit=0.9) for s in strokes]


def brand_animation():
    """The brand animation's palette and its 100 indexed W x H frames."""
    rng = random.Random(7)
    pal = Palette()
    LAVENDER, PALE = (182, 160, 236), (236, 228, 252)
    ink = [pal.add(mix(LAVENDER, PALE, k / 23)) for k in range(24)]
    cyan = pal.add((118, 232, 240))
    cream = pal.add((252, 246, 226))
    shadow = pal.add((28, 30, 40))
    bands = [pal.add(c) for c in ((150, 200, 240), (240, 170, 200), (180, 150, 235), (228, 214, 184), (255, 255, 255))]
    brush = [pal.add(c) for c in ((64, 170, 156), (240, 150, 190), (160, 120, 230), (246, 214, 100), (250, 240, 214))]

    strokes = word_strokes()
    total_len = sum(len(s) for s in strokes)
    blank = bytes(W * H)
    frames = [blank]  # frame 1: empty

    # Frames 2-16: a small cream-white spark near the left edge, twinkling.
    sx, sy = 96.0, 250.0
    twinkles = [(sx + rng.uniform(-46, 46), sy + rng.uniform(-40, 40), rng.random() * math.tau) for _ in range(9)]
    for f in range(15):
        c = Canvas()
        pulse = 0.75 + 0.25 * math.sin(f * 1.3)
        arm = 18 * pulse
        c.line(sx - arm, sy, sx + arm, sy, 2.2, 0.6, cream)
        c.line(sx, sy - arm * 1.3, sx, sy + arm * 1.3, 2.2, 0.6, cream)
        c.line(sx - arm * 0.5, sy - arm * 0.5, sx + arm * 0.5, sy + arm * 0.5, 1.2, 0.5, cream)
        c.line(sx - arm * 0.5, sy + arm * 0.5, sx + arm * 0.5, sy - arm * 0.5, 1.2, 0.5, cream)
        c.disc(sx, sy, 4.0 * pulse, cream)
        for tx, ty, phase in twinkles:
            s = math.sin(f * 0.9 + phase)
            if s > 0.2:
                c.disc(tx, ty, 1.0 + 1.6 * s, cream)
        frames.append(bytes(c.px))

    # Frames 17-75: the word written from left to right, pen tip glinting cyan at first.
    writing = Canvas()
    drawn = 0
    order = [(si, pi) for si, s in enumerate(strokes) for pi in range(len(s))]
    for f in range(59):
        target = round(total_len * (f + 1) / 59)
        while drawn < target:
            si, pi = order[drawn]
            x, y = strokes[si][pi]
            shade = ink[min(23, int(23 * drawn / max(1, total_len - 1)))]
            writing.disc(x, y, 4.6 if len(strokes[si]) < 10 else 3.4, shade)
            drawn += 1
        frame = writing.copy()
        if f < 40 and drawn < total_len:
            si, pi = order[drawn - 1]
            x, y = strokes[si][pi]
            frame.disc(x, y, 5.5, cyan)
            frame.disc(x + 6, y - 6, 1.6, cyan)
        frames.append(bytes(frame.px))

    # Frames 76-78: the word shimmers and shrinks toward the centre in bands.
    cx, cy = W / 2, BASELINE - UNIT
    xs = [p[0] for s in strokes for p in s]
    x_min, x_max = min(xs), max(xs)
    for scale in (0.72, 0.42, 0.16):
        c = Canvas()
        for offset, use_shadow in ((4, True), (0, False)):
            for s in strokes:
                for x, y in s[::2]:
                    band = bands[min(4, int(5 * (x - x_min) / (x_max - x_min + 1)))]
                    px, py = cx + (x - cx) * scale + offset, cy + (y - cy) * scale + offset
                    c.disc(px, py, max(1.2, 3.4 * scale + 0.6), shadow if use_shadow else band)
        frames.append(bytes(c.px))

    # Frames 79-94: a burst of short brush strokes radiating from the centre.
    rays = []
    for k in range(34):
        ang = k / 34 * math.tau + rng.uniform(-0.08, 0.08)
        rays.append((ang, rng.uniform(0.65, 1.0), brush[k % 5], rng.uniform(3.0, 6.0)))
    for f in range(16):
        t = (f + 1) / 16
        c = Canvas()
        for offset, use_shadow in ((4, True), (0, False)):
            for ang, reach, color, width in rays:
                r_out = 40 + 300 * reach * (1 - (1 - t) ** 2.2)
                length = 70 * math.sin(math.pi * min(1.0, t * 1.05)) * reach + 4
                r_in = max(24.0, r_out - length)
                dx, dy = math.cos(ang), math.sin(ang) * 0.62
                w = width * (1 - 0.7 * t)
                c.line(cx + dx * r_in + offset, cy + dy * r_in + offset,
                       cx + dx * r_out + offset, cy + dy * r_out + offset,
                       w, w * 0.35, shadow if use_shadow else color, step=1.6)
        frames.append(bytes(c.px))

    frames.extend([blank] * 6)  # frames 95-100: empty
    assert len(frames) == 100
    return pal.colors, frames


# ---------------------------------------------------------------- outputs

def write(rel, data):
    path = os.path.join(ROOT, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data)
    print(f'{rel}: {len(data)} bytes')


def icon_image(size, logo):
    """The mark at `size` pixels: bold below 48 pixels, supersampled from a
    rendering of at least 480 pixels; the 256-pixel logo as it is."""
    if size == 256:
        return logo
    factor = -(-480 // size)
    return downsample(render_logo(size * factor, small=size < 48), size, factor)


def icon_include(size, rgba):
    lines = [
        '// Generated by scripts/brand-images.py: the window icon, %d x %d RGBA. Do not edit.' % (size, size),
        'constexpr int kWindowIconSize = %d;' % size,
        'constexpr unsigned char kWindowIconRgba[] = {',
    ]
    for i in range(0, len(rgba), 16):
        lines.append('    ' + ', '.join(str(b) for b in rgba[i:i + 16]) + ',')
    lines.append('};')
    return ('\n'.join(lines) + '\n').encode()


def main():
    logo = render_logo(256)
    logo_png = png_bytes(256, 256, logo)
    big = render_logo(512, small=True)
    small = {n: downsample(big, n, 512 // n) for n in (16, 32)}
    for rel in ('desktop/src/assets/logo-mark.png', 'desktop/public/favicon.png', 'desktop/public/logo-mark.png'):
        write(rel, logo_png)
    pngs = {n: png_bytes(n, n, small[n]) for n in small}
    write('desktop/public/favicon-32.png', pngs[32])
    write('desktop/public/favicon-16.png', pngs[16])
    write('desktop/public/favicon.ico', ico_bytes([(16, pngs[16]), (32, pngs[32])]))
    write('shell/config/window_icon_rgba.inc', icon_include(32, small[32]))
    # The executable's icon group: 32-bit bitmaps, the 256-pixel image as PNG.
    exe_icons = {n: small.get(n) or icon_image(n, logo) for n in (16, 24, 32, 48, 64, 256)}
    write('shell/src/main/tidewright.ico',
          ico_bytes([(n, png_bytes(n, n, px) if n == 256 else dib_bytes(n, px)) for n, px in exe_icons.items()]))
    colors, frames = brand_animation()
    write('desktop/src/assets/brand-tidewright.gif', gif_bytes(W, H, colors, frames, 5))
    # The home page shows the animation at most 96 px high: copies at that
    # size and twice it keep the decoded frames small (a 960 x 540 frame is 2 MB).
    for scale, height in (('1x', 96), ('2x', 192)):
        width = round(height * W / H)
        small = [shrink_indexed(f, colors, width, height) for f in frames]
        write(f'desktop/src/assets/brand-tidewright-{scale}.png', apng_bytes(width, height, small, 50))


if __name__ == '__main__':
    main()
