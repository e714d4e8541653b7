"""Small half-float OpenEXR files written byte by byte, for the tests of every front that
reads one (a stored type whose largest finite value, 65504, is what +inf is repaired to)."""
import struct


def write_half_exr(path, width, height, value_at):
    """An uncompressed scan-line OpenEXR file of half-float R, G, B channels, grey pixels of
    value_at(x, y)."""
    def attribute(name, kind, data):
        return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(data)) + data

    channels = b"".join(name + b"\0" + struct.pack("<iB3xii", 1, 0, 1, 1) for name in (b"B", b"G", b"R"))
    window = struct.pack("<4i", 0, 0, width - 1, height - 1)
    header = (struct.pack("<ii", 20000630, 2)
              + attribute("channels", "chlist", channels + b"\0")
              + attribute("compression", "compression", b"\0")
              + attribute("dataWindow", "box2i", window)
              + attribute("displayWindow", "box2i", window)
              + attribute("lineOrder", "lineOrder", b"\0")
              + attribute("pixelAspectRatio", "float", struct.pack("<f", 1))
              + attribute("screenWindowCenter", "v2f", struct.pack("<2f", 0, 0))
              + attribute("screenWindowWidth", "float", struct.pack("<f", 1)) + b"\0")
    line_size = width * 2 * 3
    first_block = len(header) + 8 * height
    offsets = b"".join(struct.pack("<Q", first_block + y * (8 + line_size)) for y in range(height))
    blocks = b""
    for y in range(height):
        row = struct.pack("<%de" % width, *[value_at(x, y) for x in range(width)])
        blocks += struct.pack("<ii", y, line_size) + row * 3  # B, G, R alike
    with open(path, "wb") as file:
        file.write(header + offsets + blocks)
