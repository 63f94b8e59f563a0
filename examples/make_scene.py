#!/usr/bin/env python3
"""Draws the example image examples/scene.pgm: a street scene in 8-bit gray.

Buildings with lit and dark windows, a house with a gabled roof, trees, hills,
a road in perspective with its markings, a sky with a sun and clouds. Every
region has a gradient or a texture, so the edge image shows strong outlines
and weak texture the way a photograph would.

The picture is drawn at twice the size and averaged down 2 by 2 (anti-aliased
outlines), then a little grain is added. Only +, -, *, / and sqrt are used and
the random numbers come from seeded generators, so the bytes are the same on
every run and every machine with IEEE doubles.

    python3 examples/make_scene.py examples/scene.pgm
"""
import math
import random
import sys

WIDTH, HEIGHT = 480, 320  # the image, in output pixels
SS = 2  # supersampling factor
HORIZON = 190.0  # where the grass meets the hills
VANISH_X = 245.0  # the road's vanishing point is (VANISH_X, HORIZON)


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def smoothstep(e0, e1, v):
    t = clamp((v - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


class Noise:
    """Smooth value noise on a wrapped 64 x 64 lattice, values in 0 .. 1."""

    N = 64

    def __init__(self, seed):
        rnd = random.Random(seed)
        self.table = [rnd.random() for _ in range(self.N * self.N)]

    def __call__(self, x, y):
        n = self.N
        xi, yi = int(x // 1), int(y // 1)
        fx, fy = x - xi, y - yi
        fx = fx * fx * (3.0 - 2.0 * fx)
        fy = fy * fy * (3.0 - 2.0 * fy)
        x0, x1 = xi % n, (xi + 1) % n
        r0, r1 = (yi % n) * n, ((yi + 1) % n) * n
        t = self.table
        top = t[r0 + x0] + (t[r0 + x1] - t[r0 + x0]) * fx
        bot = t[r1 + x0] + (t[r1 + x1] - t[r1 + x0]) * fx
        return top + (bot - top) * fy

    def fbm(self, x, y, octaves=3):
        total, amp, norm = 0.0, 1.0, 0.0
        for _ in range(octaves):
            total += amp * self(x, y)
            norm += amp
            amp *= 0.5
            x, y = x * 2.03 + 17.0, y * 2.03 + 31.0
        return total / norm


cloud_noise = Noise(1)
hill_noise = Noise(2)
grass_noise = Noise(3)
leaf_noise = Noise(4)
grain_noise = Noise(5)


class Canvas:
    """Gray values 0 .. 255 as floats, at SS times the output size."""

    def __init__(self):
        self.w, self.h = WIDTH * SS, HEIGHT * SS
        self.px = [[0.0] * self.w for _ in range(self.h)]

    def paint(self, x0, y0, x1, y1, shade):
        """Calls shade(x, y, old) for every sample centre in the box given in
        output pixels; a result of None leaves the sample as it was."""
        i0, i1 = max(0, int(y0 * SS)), min(self.h, int(y1 * SS) + 1)
        j0, j1 = max(0, int(x0 * SS)), min(self.w, int(x1 * SS) + 1)
        for i in range(i0, i1):
            y = (i + 0.5) / SS
            row = self.px[i]
            for j in range(j0, j1):
                v = shade((j + 0.5) / SS, y, row[j])
                if v is not None:
                    row[j] = v

    def rect(self, x0, y0, x1, y1, shade):
        def inside(x, y, old):
            if x0 <= x < x1 and y0 <= y < y1:
                return shade(x, y) if callable(shade) else shade
            return None

        self.paint(x0, y0, x1, y1, inside)


_hill_tops = {}


def hill_top(x):
    if x not in _hill_tops:
        _hill_tops[x] = HORIZON - 14.0 - 22.0 * hill_noise.fbm(x / 90.0, 3.5, 2)
    return _hill_tops[x]


def background(x, y, old):
    if y < hill_top(x):  # sky: darker at the top, with a sun and clouds
        v = 140.0 + 75.0 * (y / HORIZON)
        dx, dy = x - 405.0, y - 50.0
        d = math.sqrt(dx * dx + dy * dy)
        if d < 13.0:
            v = 252.0
        elif d < 70.0:
            glow = 1.0 - d / 70.0
            v += 40.0 * glow * glow
        cover = 1.0 - smoothstep(90.0, 140.0, y)
        if cover > 0.0:
            cover *= smoothstep(0.52, 0.72, cloud_noise.fbm(x / 70.0, y / 22.0))
        if cover > 0.0:
            body = 238.0 - 45.0 * smoothstep(0.6, 0.85, cloud_noise.fbm(x / 70.0, (y + 6.0) / 22.0))
            v += (body - v) * cover
        return v
    if y < HORIZON:  # hills, hazier towards their top
        return 118.0 + 28.0 * (HORIZON - y) / 40.0 + 14.0 * hill_noise.fbm(x / 9.0, y / 9.0)
    # grass: the texture gets coarser and darker towards the viewer
    t = (y - HORIZON) / (HEIGHT - HORIZON)
    scale = 2.0 + 10.0 * t
    return 112.0 - 30.0 * t + (16.0 + 20.0 * t) * (grass_noise.fbm(x / scale, y / (scale * 0.5), 2) - 0.5)


def road(x, y, old):
    if y < HORIZON + 0.5:
        return None
    t = (y - HORIZON) / (HEIGHT - HORIZON)  # 0 at the horizon, 1 at the bottom
    left, right = VANISH_X - 135.0 * t, VANISH_X + 190.0 * t
    if not left <= x < right:
        return None
    width = right - left
    u = (x - left) / width  # 0 .. 1 across the road
    v = 92.0 - 20.0 * t + 10.0 * (grain_noise(x / 1.5, y / 1.5) - 0.5)
    line = 0.025  # edge lines, as a fraction of the road's width
    if u < line or 1.0 - u < line:
        return 200.0
    depth = 1.0 / t  # distance along the road
    if abs(u - 0.44) < 0.012 and t > 0.04 and (depth * 1.6) % 1.0 < 0.5:
        return 215.0
    return v


def building(canvas, x0, x1, top, base, face, cols, rows, seed):
    """A flat-roofed block lit from the left, with a grid of windows."""
    rnd = random.Random(seed)
    lit = [[rnd.random() < 0.3 for _ in range(cols)] for _ in range(rows)]
    width, height = x1 - x0, base - top
    cell_w, cell_h = width / cols, (height - 12.0) / rows

    def shade(x, y):
        v = face - 25.0 * (x - x0) / width + 8.0 * (y - top) / height
        cx, cy = (x - x0) / cell_w, (y - top - 6.0) / cell_h
        ci, cj = int(cy), int(cx)
        if 0 <= ci < rows and 0 <= cj < cols:
            fx, fy = cx - cj, cy - ci
            if 0.25 < fx < 0.75 and 0.2 < fy < 0.75:
                return 200.0 - 20.0 * fy if lit[ci][cj] else 50.0 + 15.0 * fy
        return v

    canvas.rect(x0, top, x1, base, shade)
    canvas.rect(x0 - 1.0, top - 2.5, x1 + 1.0, top, face + 30.0)  # parapet


def house(canvas):
    x0, x1, wall_top, base = 300.0, 390.0, 152.0, 202.0
    apex_x, apex_y = 345.0, 112.0

    def wall(x, y):
        if 334.0 <= x < 352.0 and 172.0 <= y:  # door
            return 70.0 + 6.0 * (y - 172.0) / 30.0
        for wx in (310.0, 362.0):  # windows with a cross bar
            if wx <= x < wx + 18.0 and 163.0 <= y < 183.0:
                if abs(x - wx - 9.0) < 1.0 or abs(y - 173.0) < 1.0:
                    return 200.0
                return 120.0 + 40.0 * (y - 163.0) / 20.0
        return 190.0 - 15.0 * (x - x0) / (x1 - x0)

    canvas.rect(x0, wall_top, x1, base, wall)

    def roof(x, y, old):
        half = (y - apex_y) / (wall_top + 4.0 - apex_y) * 53.0
        if y < apex_y or y >= wall_top + 4.0 or abs(x - apex_x) > half:
            return None
        v = 80.0 if x < apex_x else 58.0  # the right slope is in shade
        if (y - apex_y) % 5.0 < 1.0:  # rows of tiles
            v -= 18.0
        return v

    canvas.paint(292.0, apex_y, 398.0, wall_top + 4.0, roof)
    canvas.rect(365.0, 116.0, 375.0, 134.0, lambda x, y: 100.0 - 20.0 * (x - 365.0) / 10.0)


def tree(canvas, cx, cy, r, trunk_base, seed):
    """A trunk and a round, leafy crown lit from the upper left."""
    trunk_w = max(2.0, r / 5.0)
    canvas.rect(cx - trunk_w / 2.0, cy, cx + trunk_w / 2.0, trunk_base,
                lambda x, y: 70.0 - 25.0 * (x - cx + trunk_w / 2.0) / trunk_w)
    rnd = random.Random(seed)
    blobs = [(cx, cy, r)] + [
        (cx + rnd.uniform(-0.6, 0.6) * r, cy + rnd.uniform(-0.5, 0.3) * r, r * rnd.uniform(0.5, 0.7))
        for _ in range(4)
    ]
    ox, oy = seed * 7.0, seed * 11.0

    def crown(x, y, old):
        edge = 0.8 + 0.35 * leaf_noise(x / 4.0 + ox, y / 4.0 + oy)
        inside = False
        for bx, by, br in blobs:
            dx, dy = x - bx, y - by
            limit = br * edge
            if dx * dx + dy * dy < limit * limit:
                inside = True
                break
        if not inside:
            return None
        light = ((x - cx) + (y - cy)) / (2.0 * r)  # -1 upper left .. 1 lower right
        return 78.0 - 30.0 * light + 45.0 * (leaf_noise.fbm(x / 2.5 + ox, y / 2.5 + oy, 2) - 0.5)

    reach = r * 1.9
    canvas.paint(cx - reach, cy - reach, cx + reach, cy + reach, crown)


def pole_and_wire(canvas):
    for px, top, base in ((268.0, 120.0, 196.0), (470.0, 96.0, 238.0)):
        canvas.rect(px - 1.2, top, px + 1.2, base, 45.0)
        canvas.rect(px - 7.0, top + 4.0, px + 7.0, top + 6.0, 45.0)
    ax, ay, bx, by = 268.0, 124.0, 470.0, 100.0

    def wire(x, y, old):
        s = (x - ax) / (bx - ax)
        wy = ay + (by - ay) * s + 18.0 * s * (1.0 - s) * 4.0  # sagging
        return 55.0 if abs(y - wy) < 0.5 else None

    canvas.paint(ax, 95.0, bx, 150.0, wire)


def render():
    c = Canvas()
    c.paint(0.0, 0.0, WIDTH, HEIGHT, background)
    c.paint(0.0, HORIZON, WIDTH, HEIGHT, road)
    building(c, 6.0, 70.0, 58.0, 196.0, 150.0, 4, 9, 10)
    building(c, 70.0, 122.0, 96.0, 196.0, 112.0, 3, 6, 11)
    building(c, 122.0, 196.0, 126.0, 196.0, 178.0, 4, 4, 12)
    c.rect(140.0, 112.0, 158.0, 126.0, lambda x, y: 120.0 - 30.0 * (x - 140.0) / 18.0)  # water tank
    house(c)
    pole_and_wire(c)
    tree(c, 222.0, 178.0, 11.0, 196.0, 1)
    tree(c, 290.0, 184.0, 9.0, 200.0, 2)
    tree(c, 432.0, 168.0, 34.0, 236.0, 3)
    tree(c, 92.0, 206.0, 30.0, 266.0, 4)

    # Average SS x SS samples per pixel, add grain, round to 8 bits.
    rnd = random.Random(6)
    out = bytearray()
    for i in range(HEIGHT):
        rows = c.px[i * SS:(i + 1) * SS]
        for j in range(WIDTH):
            total = 0.0
            for row in rows:
                total += sum(row[j * SS:(j + 1) * SS])
            v = total / (SS * SS) + (rnd.random() - 0.5) * 5.0
            out.append(int(clamp(v, 0.0, 255.0) + 0.5))
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_scene.py OUTPUT.pgm")
    header = b"P5\n# edgefilter example, made by examples/make_scene.py\n%d %d\n255\n" % (WIDTH, HEIGHT)
    with open(sys.argv[1], "wb") as f:
        f.write(header + render())


if __name__ == "__main__":
    main()
