# Writes the archives the archive tests unpack.
#   make_archive.py zip OUT NAME BODY [NAME BODY]...   deflated entries
#   make_archive.py symlink OUT NAME TARGET            a symbolic-link entry, then NAME/inner.txt
#   make_archive.py zeros OUT NAME MIB                 one entry of MIB mebibytes of zeros
#   make_archive.py many OUT COUNT                     COUNT empty entries
#   make_archive.py rar OUT NAME BODY [NAME BODY]...   store-only RAR (format 2.9)
#   make_archive.py rar-locked OUT NAME BODY           the same, its entry marked encrypted
import struct
import sys
import zipfile
import zlib


def zip_entries(out, pairs):
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, body in pairs:
            z.writestr(zipfile.ZipInfo(name), body.encode("utf-8"), zipfile.ZIP_DEFLATED)


def zeros(out, name, mebibytes):
    # Each mebibyte deflated on its own (a full flush between them) packs to
    # the same bytes, so the stream is one block repeated: fast to make.
    block = bytes(1 << 20)
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed_block = packer.compress(block) + packer.flush(zlib.Z_FULL_FLUSH)
    data = packed_block * mebibytes + b"\x03\x00"  # an empty final block ends the stream
    crc = 0
    for _ in range(mebibytes):
        crc = zlib.crc32(block, crc)
    size = mebibytes << 20
    raw = name.encode("utf-8")
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(data), size, len(raw), 0) + raw
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(data), size,
                          len(raw), 0, 0, 0, 0, 0, 0) + raw
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(data), 0)
    with open(out, "wb") as f:
        f.write(local + data + central + end)


def rar_block(kind, flags, body):
    head = struct.pack("<BHH", kind, flags, 7 + len(body)) + body
    return struct.pack("<H", zlib.crc32(head) & 0xFFFF) + head


def rar(out, pairs, locked=False):
    blocks = [b"Rar!\x1a\x07\x00", rar_block(0x73, 0, b"\0" * 6)]
    for name, text in pairs:
        data = text.encode("utf-8")
        raw = name.encode("utf-8")
        flags = 0x8000 | (0x04 if locked else 0)
        fields = struct.pack("<IIBIIBBHI", len(data), len(data), 3, zlib.crc32(data), 0x5A8E5C00,
                             29, 0x30, len(raw), 0o100644)
        blocks.append(rar_block(0x74, flags, fields + raw) + data)
    blocks.append(rar_block(0x7B, 0x4000, b""))
    with open(out, "wb") as f:
        f.write(b"".join(blocks))


def main(argv):
    mode, out, rest = argv[1], argv[2], argv[3:]
    pairs = list(zip(rest[0::2], rest[1::2]))
    if mode == "zip":
        zip_entries(out, pairs)
    elif mode == "symlink":
        with zipfile.ZipFile(out, "w") as z:
            link = zipfile.ZipInfo(rest[0])
            link.create_system = 3
            link.external_attr = 0o120777 << 16
            z.writestr(link, rest[1])
            z.writestr(rest[0] + "/inner.txt", "through the link")
    elif mode == "zeros":
        zeros(out, rest[0], int(rest[1]))
    elif mode == "many":
        with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
            for i in range(int(rest[0])):
                z.writestr("e%06d.txt" % i, b"")
    elif mode in ("rar", "rar-locked"):
        rar(out, pairs, mode == "rar-locked")
    else:
        sys.exit("unknown mode " + mode)


main(sys.argv)
