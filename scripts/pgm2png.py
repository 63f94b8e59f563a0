#!/usr/bin/env python3
"""Copies an 8-bit PGM image into a grayscale PNG, sample for sample.

    pgm2png.py IN.pgm OUT.png        write OUT.png (IN may be - for stdin)
    pgm2png.py --check IN.pgm PNG    exit 1 unless PNG holds IN's samples

Only what the README pictures need: raw (P5) input with maxval 255, and
PNGs as this script writes them (8-bit gray, no interlace). The samples are
copied unchanged, so the PNG of an edge image shows it exactly as the program
wrote it. Python 3 standard library only.
"""
import struct
import sys
import zlib

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def read_pgm(data):
    """Returns (width, height, samples) of a raw PGM image with maxval 255."""
    fields, pos = [], 2
    if data[:2] != b"P5":
        raise ValueError("not a raw PGM (P5) image")
    while len(fields) < 3:
        while pos < len(data) and (data[pos:pos + 1].isspace() or data[pos:pos + 1] == b"#"):
            if data[pos:pos + 1] == b"#":
                while pos < len(data) and data[pos:pos + 1] not in (b"\n", b"\r"):
                    pos += 1
            pos += 1
        start = pos
        while pos < len(data) and data[pos:pos + 1].isdigit():
            pos += 1
        if start == pos:
            raise ValueError("bad PGM header")
        fields.append(int(data[start:pos]))
    width, height, maxval = fields
    if maxval != 255:
        raise ValueError("maxval is %d; only 255 is supported" % maxval)
    samples = data[pos + 1:pos + 1 + width * height]
    if len(samples) != width * height:
        raise ValueError("the PGM raster is short")
    return width, height, samples


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def write_png(width, height, samples):
    # Filter type 1 (difference to the left neighbour) on every row.
    raw = bytearray()
    for y in range(height):
        row = samples[y * width:(y + 1) * width]
        raw.append(1)
        raw.append(row[0])
        raw.extend((row[x] - row[x - 1]) & 0xFF for x in range(1, width))
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    return (PNG_SIGNATURE + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def read_png(data):
    """Returns (width, height, samples) of a PNG written by write_png."""
    if data[:8] != PNG_SIGNATURE:
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, color, _, _, interlace = header
    if (depth, color, interlace) != (8, 0, 0):
        raise ValueError("not an 8-bit gray PNG without interlace")
    raw, samples = zlib.decompress(idat), bytearray()
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        if line[0] == 0:
            samples.extend(line[1:])
        elif line[0] == 1:
            row = bytearray(line[1:])
            for x in range(1, width):
                row[x] = (row[x] + row[x - 1]) & 0xFF
            samples.extend(row)
        else:
            raise ValueError("row filter %d is not supported" % line[0])
    return width, height, bytes(samples)


def main(args):
    check = args[:1] == ["--check"]
    if check:
        args = args[1:]
    if len(args) != 2:
        sys.exit("usage: pgm2png.py IN.pgm OUT.png\n       pgm2png.py --check IN.pgm PNG")
    source, target = args
    try:
        if source == "-":
            pgm = read_pgm(sys.stdin.buffer.read())
        else:
            with open(source, "rb") as f:
                pgm = read_pgm(f.read())
        if check:
            with open(target, "rb") as f:
                if read_png(f.read()) != pgm:
                    sys.exit("pgm2png: %s does not hold the samples of %s" % (target, source))
        else:
            with open(target, "wb") as f:
                f.write(write_png(*pgm))
    except (OSError, ValueError) as e:
        sys.exit("pgm2png: %s" % e)


if __name__ == "__main__":
    main(sys.argv[1:])
