#!/usr/bin/env python3
"""Builds the toolkit's carried data files from Debian packages' files and a
C++ source that embeds them.

usage: make_resources.py OUTDIR FONTDIR_AFM FONTDIR_OTF CIDMAPDIR ICCDIR

Fonts keep their outlines and metrics but take the standard PostScript names
documents ask for; the CID maps are rewritten as one "XXXX" line per CID with
CR LF ends; the ICC profiles are copied unchanged.
"""
import os
import struct
import sys

FONTS = [
    ("COURIER", "Courier", "NimbusMonoPS-Regular"),
    ("COURIER_BOLD", "Courier-Bold", "NimbusMonoPS-Bold"),
    ("COURIER_BOLD_OBLIQUE", "Courier-BoldOblique", "NimbusMonoPS-BoldItalic"),
    ("COURIER_OBLIQUE", "Courier-Oblique", "NimbusMonoPS-Italic"),
    ("HELVETICA", "Helvetica", "NimbusSans-Regular"),
    ("HELVETICA_BOLD", "Helvetica-Bold", "NimbusSans-Bold"),
    ("HELVETICA_OBLIQUE", "Helvetica-Oblique", "NimbusSans-Italic"),
    ("HELVETICA_BOLD_OBLIQUE", "Helvetica-BoldOblique", "NimbusSans-BoldItalic"),
    ("SYMBOL", "Symbol", "StandardSymbolsPS"),
    ("TIMES_ROMAN", "Times-Roman", "NimbusRoman-Regular"),
    ("TIMES_BOLD", "Times-Bold", "NimbusRoman-Bold"),
    ("TIMES_BOLD_ITALIC", "Times-BoldItalic", "NimbusRoman-BoldItalic"),
    ("TIMES_ITALIC", "Times-Italic", "NimbusRoman-Italic"),
    ("ZAPF", "ZapfDingbats", "D050000L"),
]
CIDMAPS = [("MAP_CNS1", "Adobe-CNS1"), ("MAP_GB1", "Adobe-GB1"),
           ("MAP_JAPAN1", "Adobe-Japan1"), ("MAP_KOREA1", "Adobe-Korea1")]
ICC = [("GRAYICC", "default_gray.icc"), ("RGBICC", "srgb.icc"), ("CMYKICC", "default_cmyk.icc")]


def fail(msg):
    sys.stderr.write("make_resources: %s\n" % msg)
    sys.exit(1)


# ---- AFM ---------------------------------------------------------------------
def rename_afm(text, psname):
    family = psname.split("-")[0]
    full = psname.replace("-", " ")
    out = []
    for line in text.splitlines():
        key = line.split(" ", 1)[0]
        if key == "FontName":
            line = "FontName " + psname
        elif key == "FullName":
            line = "FullName " + full
        elif key == "FamilyName":
            line = "FamilyName " + family
        out.append(line)
    return ("\n".join(out) + "\n").encode("latin-1")


# ---- CFF ---------------------------------------------------------------------
def otf_cff_table(data):
    if data[:4] != b"OTTO":
        fail("not an OpenType font with CFF outlines")
    (num,) = struct.unpack(">H", data[4:6])
    for i in range(num):
        tag, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if tag == b"CFF ":
            return data[off:off + length]
    fail("no CFF table")


def read_index(data, pos):
    (count,) = struct.unpack(">H", data[pos:pos + 2])
    if count == 0:
        return [], pos + 2
    off_size = data[pos + 2]
    offs = []
    p = pos + 3
    for _ in range(count + 1):
        offs.append(int.from_bytes(data[p:p + off_size], "big"))
        p += off_size
    base = p - 1
    items = [data[base + offs[i]:base + offs[i + 1]] for i in range(count)]
    return items, base + offs[-1]


def write_index(items):
    if not items:
        return b"\0\0"
    total = sum(len(x) for x in items) + 1
    off_size = 1 if total < 0x100 else 2 if total < 0x10000 else 3 if total < 0x1000000 else 4
    out = struct.pack(">HB", len(items), off_size)
    off = 1
    out += off.to_bytes(off_size, "big")
    for x in items:
        off += len(x)
        out += off.to_bytes(off_size, "big")
    return out + b"".join(items)


def parse_dict(d):
    """Returns [(operator, [raw operand bytes...]), ...]."""
    entries, operands, i = [], [], 0
    while i < len(d):
        b = d[i]
        if b <= 21:
            if b == 12:
                op = (12, d[i + 1])
                i += 2
            else:
                op = (b,)
                i += 1
            entries.append((op, operands))
            operands = []
            continue
        start = i
        if b == 28:
            i += 3
        elif b == 29:
            i += 5
        elif b == 30:
            i += 1
            while True:
                n = d[i]
                i += 1
                if (n >> 4) == 0xF or (n & 0xF) == 0xF:
                    break
        elif 32 <= b <= 246:
            i += 1
        elif 247 <= b <= 254:
            i += 2
        else:
            fail("bad DICT byte %d" % b)
        operands.append(d[start:i])
    return entries


def operand_int(raw):
    b = raw[0]
    if b == 28:
        return struct.unpack(">h", raw[1:3])[0]
    if b == 29:
        return struct.unpack(">i", raw[1:5])[0]
    if 32 <= b <= 246:
        return b - 139
    if 247 <= b <= 250:
        return (b - 247) * 256 + raw[1] + 108
    if 251 <= b <= 254:
        return -(b - 251) * 256 - raw[1] - 108
    fail("offset operand is not an integer")


OFFSET_OPS = {(15,), (16,), (17,), (12, 36), (12, 37)}


def rename_cff(cff, psname):
    hdr_size = cff[2]
    names, pos = read_index(cff, hdr_size)
    tops, pos = read_index(cff, pos)
    if len(names) != 1 or len(tops) != 1:
        fail("expected a CFF with one font")
    rest_start = pos
    entries = parse_dict(tops[0])

    def build(delta):
        out = b""
        for op, operands in entries:
            ops = list(operands)
            if op in OFFSET_OPS or op == (18,):
                idx = len(ops) - 1  # Private: size then offset; others: offset
                v = operand_int(ops[idx])
                predefined = (op == (15,) and v <= 2) or (op == (16,) and v <= 1)
                if not predefined:
                    v += delta
                ops[idx] = b"\x1d" + struct.pack(">i", v)
            out += b"".join(ops) + bytes(op)
        return out

    name_index = write_index([psname.encode("ascii")])
    top = build(0)  # fixed-width offsets: the size does not depend on delta
    new_rest_start = hdr_size + len(name_index) + len(write_index([top]))
    delta = new_rest_start - rest_start
    top = build(delta)
    out = cff[:hdr_size] + name_index + write_index([top]) + cff[rest_start:]
    assert len(write_index([top])) + hdr_size + len(name_index) == new_rest_start
    return out


# ---- CID maps ----------------------------------------------------------------
def convert_cidmap(text):
    lines = []
    for raw in text.split():
        v = int(raw, 16)
        if v > 0xFFFF:
            v = 0  # four hex digits cannot hold it: counted as unmapped
        lines.append("%04X\r\n" % v)
    return "".join(lines).encode("ascii")


def main():
    if len(sys.argv) != 6:
        fail(__doc__)
    outdir, afmdir, otfdir, cidmapdir, iccdir = sys.argv[1:]
    os.makedirs(outdir, exist_ok=True)
    resources = []  # (name, file)

    def emit(name, data):
        path = os.path.join(outdir, name.lower() + ".bin")
        old = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                old = f.read()
        if old != data:
            with open(path, "wb") as f:
                f.write(data)
        resources.append((name.lower(), os.path.abspath(path)))

    for res, psname, urw in FONTS:
        with open(os.path.join(afmdir, urw + ".afm"), "rb") as f:
            emit(res + "_AFM", rename_afm(f.read().decode("latin-1"), psname))
        with open(os.path.join(otfdir, urw + ".otf"), "rb") as f:
            emit(res + "_CFF", rename_cff(otf_cff_table(f.read()), psname))
    for res, name in CIDMAPS:
        with open(os.path.join(cidmapdir, name), "r", encoding="ascii") as f:
            emit(res, convert_cidmap(f.read()))
    for res, name in ICC:
        with open(os.path.join(iccdir, name), "rb") as f:
            emit(res, f.read())

    src = ['// Generated at build time; do not edit.',
           '#include "pdf/base/LibResources_unit.h"', '',
           '__asm__(".section .rodata\\n"']
    for i, (_, path) in enumerate(resources):
        src.append('        ".balign 16\\n.globl tessa_libres_%d\\n.hidden tessa_libres_%d\\n'
                   'tessa_libres_%d:\\n.incbin \\"%s\\"\\n'
                   '.globl tessa_libres_%d_end\\n.hidden tessa_libres_%d_end\\ntessa_libres_%d_end:\\n"'
                   % (i, i, i, path, i, i, i))
    src.append('        ".previous\\n");')
    src.append('extern "C" {')
    for i in range(len(resources)):
        src.append('extern const uint8_t tessa_libres_%d[], tessa_libres_%d_end[];' % (i, i))
    src.append('}')
    src.append('namespace pdfbase {')
    src.append('std::span<const TLibResource> LibResources() {')
    src.append('  static const TLibResource table[] = {')
    for i, (name, _) in enumerate(resources):
        src.append('      {"%s", tessa_libres_%d, static_cast<size_t>(tessa_libres_%d_end - tessa_libres_%d)},'
                   % (name, i, i, i))
    src.append('  };')
    src.append('  return table;')
    src.append('}')
    src.append('}  // namespace pdfbase')
    text = "\n".join(src) + "\n"
    cpp = os.path.join(outdir, "LibResourceTable.cpp")
    with open(cpp, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main()
