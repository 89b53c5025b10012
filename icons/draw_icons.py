#!/usr/bin/env python3
"""Draws the bundle icons (a teal rounded square with a white open book), the same
design as the window icon built into the program. Run from this folder to redraw."""
import math
import struct
import zlib


def pixel(x, y, n):
    # Work in the 32-unit design grid of the window icon, sampled 4x4 per pixel.
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(4):
        for sx in range(4):
            gx = (x + (sx + 0.5) / 4) * 32 / n
            gy = (y + (sy + 0.5) / 4) * 32 / n
            cx = max(abs(gx - 16) - 11.0, 0.0)
            cy = max(abs(gy - 16) - 11.0, 0.0)
            if math.hypot(cx, cy) > 5.0:
                continue
            col = (0x0F, 0x8B, 0x8D)
            page = 7 <= gx < 25 and 9 <= gy < 23 and not (15 <= gx < 17)
            spine = 15 <= gx < 17 and 10 <= gy < 24
            if page or spine:
                col = (0xFF, 0xFF, 0xFF)
                if page and any(l <= gy < l + 1 for l in (12, 15, 18)) and int(gx) % 8 != 7:
                    col = (0x9C, 0xD3, 0xD4)
            for i in range(3):
                acc[i] += col[i]
            acc[3] += 1
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return tuple(int(acc[i] / acc[3]) for i in range(3)) + (int(255 * acc[3] / 16),)


def png(n):
    rows = b"".join(b"\0" + bytes(c for x in range(n) for c in pixel(x, y, n)) for y in range(n))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for n, blob in images:
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def icns(images):
    body = b"".join(kind + struct.pack(">I", len(blob) + 8) + blob for kind, blob in images)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


if __name__ == "__main__":
    sizes = {n: png(n) for n in (16, 32, 48, 128, 256)}
    open("32x32.png", "wb").write(sizes[32])
    open("128x128.png", "wb").write(sizes[128])
    open("128x128@2x.png", "wb").write(sizes[256])
    open("icon.ico", "wb").write(ico([(n, sizes[n]) for n in (16, 32, 48, 256)]))
    open("icon.icns", "wb").write(icns([(b"ic07", sizes[128]), (b"ic08", sizes[256])]))
