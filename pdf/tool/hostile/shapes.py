#!/usr/bin/python3
"""Small PDF files of the shapes the reader must survive or read as viewers do.

  shapes.py build FOLDER      writes every file into FOLDER
  shapes.py pages FILE [PW]   prints the number of pages qpdf's JSON lists
  shapes.py large FILE N      a plain document of about N objects (N / 4 pages)
  shapes.py objstm FILE N     a document whose N page objects lie in one
                              object stream

Files are made by hand (byte-exact cross-reference data) and with qpdf;
nothing binary is kept in the source tree.
"""
import json
import os
import re
import subprocess
import sys
import zlib

QPDF = "/usr/bin/qpdf"


def classic(bodies, trailer_extra="/Root 1 0 R", header=b"%PDF-1.4", entries=None):
    """A classic file: object n is bodies[n - 1] (bytes or str). entries may
    replace the offset written for an object number (a damaged entry)."""
    out = bytearray(header + b"\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for n, body in enumerate(bodies, 1):
        if isinstance(body, str):
            body = body.encode("latin-1")
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    if entries:
        for n, off in entries.items():
            offsets[n - 1] = off(offsets) if callable(off) else off
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(bodies) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<</Size %d %s>>\nstartxref\n%d\n%%%%EOF\n" % (
        len(bodies) + 1, trailer_extra.encode(), xref)
    return bytes(out)


def stream(dict_text, data, compress=False):
    if compress:
        data = zlib.compress(data, 9)
        dict_text += "/Filter/FlateDecode"
    return b"<<" + dict_text.encode() + b"/Length %d>>\nstream\n" % len(data) + data + b"\nendstream"


def objstm(members, extra=""):
    """An object stream of (number, body) pairs."""
    head, body = [], b""
    for num, text in members:
        head.append(b"%d %d" % (num, len(body)))
        body += text.encode() + b"\n"
    header = b" ".join(head) + b"\n"
    return stream("/Type/ObjStm/N %d/First %d%s" % (len(members), len(header), extra), header + body, True)


def xref_stream_file(direct, in_streams, root, extra_trailer=""):
    """direct: {num: body bytes}; in_streams: {num: (container, index)}.
    Writes the objects, then a cross-reference stream numbered past them."""
    out = bytearray(b"%PDF-1.5\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(direct):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + direct[num] + b"\nendobj\n"
    size = max(list(direct) + list(in_streams)) + 2
    xnum = size - 1
    offsets[xnum] = len(out)
    rows = b""
    for n in range(size):
        if n in offsets:
            rows += bytes([1]) + offsets[n].to_bytes(4, "big") + b"\0\0"
        elif n in in_streams:
            c, i = in_streams[n]
            rows += bytes([2]) + c.to_bytes(4, "big") + i.to_bytes(2, "big")
        else:
            rows += bytes([0]) + b"\0\0\0\0" + b"\xff\xff"
    at = len(out)
    out += b"%d 0 obj\n" % xnum + stream(
        "/Type/XRef/Size %d/W[1 4 2]/Root %s%s" % (size, root, extra_trailer), rows) + b"\nendobj\n"
    out += b"startxref\n%d\n%%%%EOF\n" % at
    return bytes(out)


PAGE = "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>>"


def tree_files():
    files = {}
    # A page tree 120 levels deep: object 3 + k is level k, the page last.
    depth = 120
    bodies = ["<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>"]
    for k in range(depth):
        nxt = 4 + k
        bodies.append("<</Type/Pages/Parent %d 0 R/Kids[%d 0 R]/Count 1>>" % (2 + k, nxt))
    bodies.append("<</Type/Page/Parent %d 0 R/MediaBox[0 0 100 100]>>" % (2 + depth))
    files["deep-tree.pdf"] = classic(bodies)
    # A loop: node 4 lists the root again; the two real pages stand.
    files["kids-loop.pdf"] = classic([
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
        PAGE,
        "<</Type/Pages/Parent 2 0 R/Kids[5 0 R 2 0 R]/Count 1>>",
        "<</Type/Page/Parent 4 0 R/MediaBox[0 0 200 200]>>"])
    # Nodes and pages without /Type.
    files["untyped-nodes.pdf"] = classic([
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Kids[3 0 R 4 0 R]/Count 3>>",
        "<</Parent 2 0 R/MediaBox[0 0 200 200]>>",
        "<</Parent 2 0 R/Kids[5 0 R 6 0 R]/Count 2>>",
        "<</Parent 4 0 R/MediaBox[0 0 300 300]>>",
        "<</Type/Page/Parent 4 0 R/MediaBox[0 0 400 400]>>"])
    # Page dictionaries given directly in /Kids.
    files["direct-kids.pdf"] = classic([
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]>> 3 0 R"
        " <</Type/Page/Parent 2 0 R/MediaBox[0 0 250 250]>>]/Count 3>>",
        PAGE])
    # One page object listed twice.
    files["page-twice.pdf"] = classic([
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R 3 0 R 4 0 R]/Count 3>>",
        PAGE, PAGE])
    # Doubled kids at every level: 2^40 leaves from a few hundred bytes.
    levels = 40
    bodies = ["<</Type/Catalog/Pages 2 0 R>>"]
    for k in range(levels):
        bodies.append("<</Type/Pages/Kids[%d 0 R %d 0 R]/Count 2>>" % (3 + k, 3 + k))
    bodies.append(PAGE)
    files["doubled-kids.pdf"] = classic(bodies)
    return files


def content(text):
    return stream("", text.encode())


def damaged_files():
    files = {}
    # The entry of object 5 (a content stream) points at object 4's bytes.
    files["wrong-entry.pdf"] = classic([
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents[4 0 R 5 0 R]>>",
        content("0 0 m 100 100 l S"),
        content("10 10 m 90 90 l S")],
        entries={5: lambda offs: offs[3]})
    # An object stream that lists itself besides the page tree it holds.
    stm = objstm([(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"), (4, "<</Foo 1>>"),
                  (3, PAGE)])
    files["objstm-self.pdf"] = xref_stream_file(
        {1: b"<</Type/Catalog/Pages 2 0 R>>", 4: stm},
        {2: (4, 0), 3: (4, 2)}, "1 0 R")
    # The reader's use-after-free shape: object 6 lies in object stream 5,
    # object 7 in "object stream" 6, and /Pages names 6.
    stm5 = objstm([(6, "<</Type/Pages/Kids[7 0 R]/Count 1>>")])
    files["objstm-chain.pdf"] = xref_stream_file(
        {1: b"<</Type/Catalog/Pages 6 0 R>>", 5: stm5}, {6: (5, 0), 7: (6, 0)}, "1 0 R")
    # Cross-reference stream with a wrong startxref: only the rebuild reads it.
    good = xref_stream_file(
        {1: b"<</Type/Catalog/Pages 2 0 R>>", 4: objstm([(2, "<</Type/Pages/Kids[3 0 R]/Count 1>>"),
                                                          (3, PAGE)])},
        {2: (4, 0), 3: (4, 1)}, "1 0 R")
    files["xrefstm-bad-startxref.pdf"] = re.sub(rb"startxref\n\d+", b"startxref\n17", good)
    # A /Prev that points into the middle of an older section.
    base = classic(["<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>", PAGE])
    files["prev-mid-section.pdf"] = base.replace(b"/Root 1 0 R", b"/Root 1 0 R/Prev 40")
    return files


def recovery_files():
    """One damage kind each, as the widely used readers repair it; the page
    tree itself stays readable to qpdf, which judges the page count."""
    files = {}
    cat = "<</Type/Catalog/Pages 2 0 R>>"
    kids = "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>"

    def page(extra=""):
        return "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]%s>>" % extra

    def doc(p3=None, p4=None, extra=(), trailer="/Root 1 0 R", pages=kids):
        return classic([cat, pages, p3 or page(), p4 or page()] + list(extra), trailer)

    # Object syntax, in the resources of a page, in the page tree, in Info.
    files["syntax-array-token.pdf"] = doc(page("/Resources<</ProcSet[/PDF >> /Text ) /ImageB]>>"))
    files["syntax-key-not-name.pdf"] = doc(pages="<</Type/Pages 12 (x) /Kids[3 0 R 4 0 R]/Count 2>>")
    files["syntax-duplicate-key.pdf"] = doc(pages="<</Type/Pages/Kids[3 0 R]/Kids[3 0 R 4 0 R]/Count 2>>")
    files["syntax-dict-cut-by-endobj.pdf"] = doc(extra=["<</Title(cut)/Author"], trailer="/Root 1 0 R/Info 5 0 R")
    files["syntax-dict-cut-by-stream.pdf"] = doc(page("/Contents 5 0 R"),
                                                 extra=[b"<</Length 17\nstream\n0 0 m 10 10 l S\nendstream"])
    files["syntax-hex-string.pdf"] = doc(extra=["<</Title<48G65 6C-6C6F>>>"], trailer="/Root 1 0 R/Info 5 0 R")
    files["syntax-trailer.pdf"] = doc(trailer="/Root 1 0 R /ID [<4G1> ) ] 7 /Info")
    # Cross-reference data.
    base = doc()
    at = int(re.search(rb"startxref\n(\d+)", base).group(1))
    files["xref-prev-loop.pdf"] = base.replace(b"/Root 1 0 R", b"/Root 1 0 R/Prev %d" % at)
    update = base + b"2 0 obj\n<</Type/Pages/Kids[3 0 R 4 0 R 5 0 R]/Count 3>>\nendobj\n"
    two = base.__len__()
    update += b"5 0 obj\n" + page().encode() + b"\nendobj\n"
    five = update.rindex(b"5 0 obj")
    xref = len(update)
    update += (b"xref\n2 1\n%010d 00000 n \n5 1\n%010d 00000 n \ntrailer\n<</Size 6/Root 1 0 R/Prev 99999>>\n"
               b"startxref\n%d\n%%%%EOF\n" % (two, five, xref))
    files["xref-prev-broken.pdf"] = update
    files["xref-entry-other-object.pdf"] = classic([cat, kids, page(), page()], entries={2: lambda o: o[2]})
    # Object 3 stands in the file, but its entry lists it in "object
    # stream" 5, a plain dictionary.
    data = xref_stream_file({1: cat.encode(), 2: kids.encode(), 3: page().encode(), 4: page().encode(),
                             5: b"<</Foo 1>>"}, {}, "1 0 R")
    row = bytes([1]) + data.index(b"3 0 obj").to_bytes(4, "big") + b"\0\0"
    files["xref-objstm-not-one.pdf"] = data.replace(row, bytes([2]) + (5).to_bytes(4, "big") + b"\0\0", 1)
    # A newer section whose trailer cannot be parsed over a sound older one.
    files["xref-trailer-unparsable.pdf"] = base + b"xref\n0 1\n0000000000 65535 f \ntrailer\n<<<<(\nstartxref\n%d\n%%%%EOF\n" % len(base)
    files["xref-no-header.pdf"] = base.replace(b"%PDF-1.4", b"%XYZ-1.4")
    files["xref-no-startxref.pdf"] = re.sub(rb"startxref\n\d+\n%%EOF\n", b"", base)
    body = base[:base.index(b"xref\n0 ")]
    files["xref-root-in-trailer.pdf"] = body + b"trailer\n<</Size 5/Root <</Type/Catalog/Pages 2 0 R>> >>\n%%EOF\n"
    return files


def hostile_files():
    files = {}
    # A million-line shape, kept to about 1 MiB: every line opens a string.
    files["trailer-strings.pdf"] = b"%PDF-1.4\n" + b"trailer (\n" * 100000
    files["trailer-dicts.pdf"] = b"%PDF-1.4\n" + b"trailer <</A [\n" * 35000
    # Thousands of objects in one object stream, all reached from pages.
    members = [(2, "<</Type/Pages/Kids[%s]/Count %d>>" % (
        " ".join("%d 0 R" % (3 + i) for i in range(1500)), 1500))]
    members += [(3 + i, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources %d 0 R>>" % (1503 + i))
                for i in range(1500)]
    members += [(1503 + i, "<</ProcSet[/PDF]>>") for i in range(1500)]
    big = objstm(members)
    files["objstm-many.pdf"] = xref_stream_file(
        {1: b"<</Type/Catalog/Pages 2 0 R>>", 4000: big},
        {num: (4000, i) for i, (num, _) in enumerate(members)}, "1 0 R")
    # Streams that inflate to 6 MiB each from a few KiB.
    bodies = ["<</Type/Catalog/Pages 2 0 R>>", "<</Type/Pages/Kids[3 0 R]/Count 1>>",
              "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents[%s]>>"
              % " ".join("%d 0 R" % (4 + i) for i in range(4))]
    bodies += [stream("", b"\n" * (6 << 20), True) for _ in range(4)]
    files["flate-bombs.pdf"] = classic(bodies)
    # One page listed 4,000 times by 40 nodes: every listing is a page of
    # its own, each one a copy of a few entries.
    nodes = 40
    bodies = ["<</Type/Catalog/Pages 2 0 R>>",
              "<</Type/Pages/Kids[%s]/Count %d>>" % (" ".join("%d 0 R" % (4 + k) for k in range(nodes)), 100 * nodes),
              "<</Type/Page/Parent 4 0 R/MediaBox[0 0 200 200]>>"]
    bodies += ["<</Type/Pages/Parent 2 0 R/Kids[%s]/Count 100>>" % " ".join(["3 0 R"] * 100)] * nodes
    files["page-listed-often.pdf"] = classic(bodies)
    # A page of 300,000 direct entries listed 4,000 times: its copies would
    # hold over a billion entries, from a file of 600 KiB.
    files["large-page-listed-often.pdf"] = classic([
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[%s]/Count 4000>>" % " ".join(["3 0 R"] * 4),
        "<</Type/Pages/Parent 2 0 R/Kids[%s]/Count 1000>>" % " ".join(["4 0 R"] * 1000),
        "<</Type/Page/Parent 3 0 R/MediaBox[0 0 200 200]/Filler[%s]>>" % " ".join(["0"] * 300000)])
    return files


def jpeg_declaring(width, height):
    """A real 8x8 JPEG whose frame header is made to declare width x height."""
    jpeg = subprocess.run(["/usr/bin/convert", "-size", "8x8", "xc:red", "jpg:-"],
                          check=True, capture_output=True).stdout
    at = jpeg.index(b"\xff\xc0")
    return jpeg[:at + 5] + height.to_bytes(2, "big") + width.to_bytes(2, "big") + jpeg[at + 9:]


def image_file():
    jpeg = jpeg_declaring(24000, 24000)
    return classic([
        "<</Type/Catalog/Pages 2 0 R>>",
        "<</Type/Pages/Kids[3 0 R]/Count 1>>",
        "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Resources<</XObject<</I 4 0 R>>>>"
        "/Contents 5 0 R>>",
        stream("/Type/XObject/Subtype/Image/Width 24000/Height 24000/BitsPerComponent 8"
               "/ColorSpace/DeviceRGB/Filter/DCTDecode", jpeg),
        content("q 200 0 0 200 0 0 cm /I Do Q")])


def qpdf(*args):
    subprocess.run([QPDF, *args], check=True)


def patch_encrypt(data, old, new):
    """Replaces old by new inside the Encrypt dictionary of a classic file
    and moves every later offset by the difference."""
    at = data.index(b"/Filter /Standard") if b"/Filter /Standard" in data else data.index(b"/Filter/Standard")
    start = data.rindex(b"obj", 0, at)
    end = data.index(b"endobj", at)
    pos = data.index(old, start, end)
    delta = len(new) - len(old)
    data = data[:pos] + new + data[pos + len(old):]
    xref = data.rindex(b"\nxref\n") + 1

    def shift(m):
        off = int(m.group(1))
        return b"%010d %s" % (off + delta if off > pos else off, m.group(2))
    table_end = data.index(b"trailer", xref)
    table = re.sub(rb"(\d{10}) (\d{5} [nf])", shift, data[xref:table_end])
    data = data[:xref] + table + data[table_end:]
    return re.sub(rb"startxref\n(\d+)", lambda m: b"startxref\n%d" % (int(m.group(1)) + delta), data)


def qpdf_files(folder):
    src = os.path.join(folder, "source.pdf")
    with open(src, "wb") as f:
        f.write(classic(["<</Type/Catalog/Pages 2 0 R>>",
                         "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
                         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 5 0 R>>",
                         "<</Type/Page/Parent 2 0 R/MediaBox[0 0 300 300]/Contents 5 0 R>>",
                         content("0 0 m 100 100 l S")]))
    qpdf("--force-version=2.0", "--object-streams=generate", src, os.path.join(folder, "version-2.0.pdf"))
    # AES-256 with /P written as an unsigned number.
    aes = os.path.join(folder, "aes256.tmp")
    qpdf("--object-streams=disable", "--encrypt", "u", "o", "256", "--print=none", "--",
         src, aes)
    with open(aes, "rb") as f:
        data = f.read()
    p = int(re.search(rb"/P (-?\d+)", data).group(1))
    with open(os.path.join(folder, "aes256-unsigned-p.pdf"), "wb") as f:
        f.write(patch_encrypt(data, b"/P %d" % p, b"/P %d" % (p & 0xFFFFFFFF)))
    os.remove(aes)
    # RC4 128 with /Length 41 in the Encrypt dictionary.
    rc4 = os.path.join(folder, "rc4.tmp")
    qpdf("--allow-weak-crypto", "--object-streams=disable", "--encrypt", "u", "o", "128", "--use-aes=n", "--", src, rc4)
    with open(rc4, "rb") as f:
        data = f.read()
    with open(os.path.join(folder, "rc4-length-41.pdf"), "wb") as f:
        f.write(patch_encrypt(data, b"/Length 128", b"/Length 41"))
    os.remove(rc4)
    os.remove(src)


def large(path, objects):
    """Pages of four objects each: page, contents, resources, font."""
    pages = max(1, objects // 4)
    bodies = ["<</Type/Catalog/Pages 2 0 R>>",
              "<</Type/Pages/Kids[%s]/Count %d>>" % (" ".join("%d 0 R" % (3 + 4 * i) for i in range(pages)), pages)]
    for i in range(pages):
        n = 3 + 4 * i
        bodies.append("<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Contents %d 0 R/Resources %d 0 R>>"
                      % (n + 1, n + 2))
        bodies.append(stream("", b"BT /F1 12 Tf 72 720 Td (Page %d) Tj ET" % (i + 1), True))
        bodies.append("<</Font<</F1 %d 0 R>>>>" % (n + 3))
        bodies.append("<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>")
    with open(path, "wb") as f:
        f.write(classic(bodies))


def objstm_pages(path, count):
    members = [(2, "<</Type/Pages/Kids[%s]/Count %d>>" % (" ".join("%d 0 R" % (3 + i) for i in range(count)), count))]
    members += [(3 + i, "<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]>>") for i in range(count)]
    container = count + 10
    with open(path, "wb") as f:
        f.write(xref_stream_file({1: b"<</Type/Catalog/Pages 2 0 R>>", container: objstm(members)},
                                 {num: (container, i) for i, (num, _) in enumerate(members)}, "1 0 R"))


def build(folder):
    os.makedirs(folder, exist_ok=True)
    made = {}
    made.update(tree_files())
    made.update(damaged_files())
    made.update(hostile_files())
    made.update(recovery_files())
    made["jpeg-24000.pdf"] = image_file()
    for name, data in made.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    qpdf_files(folder)


def pages(path, password=""):
    args = [QPDF, "--json", "--json-key=pages"]
    if password:
        args.append("--password=" + password)
    r = subprocess.run(args + [path], capture_output=True)
    if not r.stdout:
        print(-1)
        return
    print(len(json.loads(r.stdout)["pages"]))


if __name__ == "__main__":
    if sys.argv[1] == "build":
        build(sys.argv[2])
    elif sys.argv[1] == "large":
        large(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "objstm":
        objstm_pages(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "pages":
        pages(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
