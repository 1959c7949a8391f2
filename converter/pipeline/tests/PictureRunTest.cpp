// Pictures through the running converter (the `make run` layout) and through
// the toolkit's images-to-PDF command come out as ImageMagick shows them:
// transparency keyed to palette entries, per-entry alpha, camera
// orientation, formats only the outside image tool reads (floating-point
// TIFF samples among them), resolutions that would shrink the picture to a
// speck, animated GIFs and GIF data of an LZW code size above 8, a bitmap's
// alpha mask. Each page is rendered by pdftoppm, cut to the picture and
// compared with ImageMagick's own rendering of the source on white; a GIF
// whose first frame covers a band of its screen gets the screen's page, clear
// around the frame. WMFs without the placeable header play their text (in
// the character sets their fonts name); pictures refused say why, and so
// does a job whose result folder is read-only.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>

#include "tests/support/InstallRoot.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace std::chrono_literals;
using kerneltest::Drop;
using kerneltest::ReadAll;
using kerneltest::RunningConverter;
using kerneltest::WaitFor;

// The fixtures, small and with shapes that reach their edges, so that a
// blank page, a lost shape and a picture cut by -trim all show.
const char kFixtures[] = R"PY(
import os, struct, subprocess, sys
from PIL import Image, ImageDraw
out = sys.argv[1]
def p(name): return os.path.join(out, name)

def palette_picture(colours, shapes, size=(48, 40)):
    im = Image.new('P', size, 0)
    flat = [v for c in colours for v in c]
    im.putpalette(flat + [0] * (768 - len(flat)))
    d = ImageDraw.Draw(im)
    for shape in shapes: shape(d)
    return im
W, H = 47, 39

# Transparent index 0 (a black entry) inside a blue frame.
palette_picture([(0, 0, 0), (0, 0, 255), (255, 0, 0), (0, 160, 0)],
                [lambda d: d.rectangle([0, 0, W, H], outline=1, width=3),
                 lambda d: d.ellipse([14, 10, 34, 30], fill=2),
                 lambda d: d.rectangle([6, 28, 14, 34], fill=3)]).save(p('gif-index0.gif'), transparency=0)
# The transparent entry 0 shares its red with the opaque entry 1 of the frame.
palette_picture([(255, 0, 0), (255, 0, 0), (0, 0, 255), (255, 255, 255)],
                [lambda d: d.rectangle([0, 0, W, H], outline=1, width=4),
                 lambda d: d.ellipse([16, 12, 32, 28], fill=2)]).save(p('gif-shared.gif'), transparency=0)
# tRNS on entry 0 only.
palette_picture([(0, 0, 0), (0, 128, 255), (255, 200, 0)],
                [lambda d: d.rectangle([0, 0, W, H], outline=1, width=4),
                 lambda d: d.polygon([(24, 8), (38, 32), (10, 32)], fill=2)]).save(p('png-trns0.png'), transparency=bytes([0]))
# Four alpha levels: 0, 85 and 170 inside an opaque frame.
palette_picture([(200, 0, 0), (0, 0, 200), (0, 150, 0), (90, 90, 90)],
                [lambda d: d.rectangle([0, 0, 23, 19], fill=0),
                 lambda d: d.rectangle([24, 0, W, 19], fill=1),
                 lambda d: d.rectangle([0, 20, 23, H], fill=2),
                 lambda d: d.rectangle([24, 20, W, H], fill=0),
                 lambda d: d.rectangle([0, 0, W, H], outline=3, width=3)]).save(p('png-alpha4.png'), transparency=bytes([0, 85, 170, 255]))
# A 1-bit palette with its transparent entry.
palette_picture([(255, 255, 0), (0, 0, 128)],
                [lambda d: d.rectangle([0, 0, W, H], outline=1, width=3),
                 lambda d: d.ellipse([12, 8, 34, 30], fill=1)]).save(p('png-pal1.png'), bits=1, transparency=0)
# Transparent colours of a 16-bit gray and an RGB picture, which go into the
# PDF as JPEG.
for name, ground, disc, kind in (('png-gray16-key.png', 'gray(100)', 'white', ['-depth', '16', '-define', 'png:color-type=0']),
                                 ('png-rgb-key.png', 'rgb(10,200,30)', 'red', ['-define', 'png:color-type=2'])):
    subprocess.run(['/usr/bin/convert', '-size', '48x40', 'xc:' + ground, '-fill', 'black', '-draw', 'rectangle 0,0 47,39',
                    '-fill', ground, '-draw', 'rectangle 5,5 42,34', '-fill', disc, '-draw', 'circle 24,20 31,20',
                    '-transparent', ground] + kind + [p(name)], check=True)

# Photos stored turned, with the orientation that shows them upright.
up = Image.new('RGB', (60, 40), (255, 255, 255))
d = ImageDraw.Draw(up)
d.rectangle([0, 0, 59, 39], outline=(0, 0, 0), width=3)
d.rectangle([5, 5, 26, 18], fill=(220, 0, 0))
d.ellipse([36, 20, 54, 35], fill=(0, 0, 220))
turned = {1: up, 3: up.transpose(Image.ROTATE_180), 6: up.transpose(Image.ROTATE_90), 8: up.transpose(Image.ROTATE_270)}
for o, im in turned.items():
    exif = Image.Exif()
    exif[0x0112] = o
    im.save(p('jpeg-o%d.jpg' % o), quality=95, exif=exif.tobytes())
# The same photo as WebP, which the image tool reads without turning it; the
# upright picture is the judge's reference there.
exif = Image.Exif()
exif[0x0112] = 6
turned[6].save(p('webp-o6.webp'), lossless=True, exif=exif.tobytes())
up.save(p('upright.png'))

# A 16-bit (5-5-5) targa, bottom-up. (Colour pictures go into the PDF as
# JPEG: large blocks of muted colours keep its losses within the judge's.)
w, h = 96, 64
def rgb555(r, g, b): return (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)
rows = []
for y in range(h):
    row = b''
    for x in range(w):
        if x < 8 or y < 8 or x >= w - 8 or y >= h - 8: c = (0, 0, 0)
        elif x < w // 2: c = (200, 64, 64)
        else: c = (64, 160, 64) if y < h // 2 else (64, 64, 200)
        row += struct.pack('<H', rgb555(*c))
    rows.append(row)
with open(p('tga16.tga'), 'wb') as f:
    f.write(struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, w, h, 16, 0) + b''.join(reversed(rows)))

# An icon: one 32x32 two-colour bitmap with its AND mask (two corners transparent).
n = 32
xor = andm = b''
for y in range(n):
    yy = n - 1 - y
    bits = mbits = 0
    for x in range(n):
        bits = bits << 1 | ((x // 8 + yy // 8) % 2)
        mbits = mbits << 1 | (1 if (x < 6 and yy < 6) or (x >= n - 6 and yy >= n - 6) else 0)
    xor += bits.to_bytes(4, 'big')
    andm += mbits.to_bytes(4, 'big')
dib = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 1, 0, len(xor) + len(andm), 0, 0, 2, 0)
dib += bytes([0, 0, 0, 0, 255, 255, 255, 0]) + xor + andm
with open(p('icon.ico'), 'wb') as f:
    f.write(struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', n, n, 2, 0, 1, 1, len(dib), 22) + dib)

# 32x32 pixels at 6,153 pixels per centimetre.
subprocess.run(['/usr/bin/convert', '-size', '30x30', 'xc:white', '-fill', 'black', '-draw', 'rectangle 0,0 13,29',
                '-fill', 'gray50', '-draw', 'circle 22,15 27,15', '-bordercolor', 'black', '-border', '1',
                '-units', 'PixelsPerCentimeter', '-density', '6153', '-depth', '8', '-alpha', 'off',
                '-compress', 'lzw', p('dense.tif')], check=True)

# Two frames; the second brings its own colour table.
first = palette_picture([(255, 255, 255), (200, 0, 0), (0, 0, 0)],
                        [lambda d: d.rectangle([0, 0, W, H], outline=2, width=2),
                         lambda d: d.ellipse([12, 8, 36, 32], fill=1)])
second = palette_picture([(0, 90, 0), (255, 255, 0), (0, 0, 255), (9, 9, 9)],
                         [lambda d: d.rectangle([10, 10, 30, 30], fill=2)])
first.save(p('anim.gif'), save_all=True, append_images=[second], duration=200, loop=0)

# Image data of LZW minimum code size 11 (above the format's 8), written by
# a plain LZW encoder; its frame inside a blue border.
def lzw(indices, size):
    clear = 1 << size; end = clear + 1
    def fresh(): return {(i,): i for i in range(clear)}
    table, nxt, width, codes, w = fresh(), end + 1, size + 1, [(clear, size + 1)], ()
    for k in indices:
        if w + (k,) in table:
            w += (k,); continue
        codes.append((table[w], width))
        if nxt < 4096:
            table[w + (k,)] = nxt
            if nxt == 1 << width and width < 12: width += 1
            nxt += 1
        else:
            codes.append((clear, width)); table, nxt, width = fresh(), end + 1, size + 1
        w = (k,)
    codes += [(table[w], width), (end, width)]
    bits = held = 0; data = bytearray()
    for c, n in codes:
        bits |= c << held; held += n
        while held >= 8: data.append(bits & 255); bits >>= 8; held -= 8
    if held: data.append(bits)
    return bytes([size]) + b''.join(bytes([len(data[i:i + 255])]) + data[i:i + 255] for i in range(0, len(data), 255)) + b'\0'
picture = palette_picture([(255, 255, 255), (0, 0, 255), (220, 0, 0), (0, 150, 0)],
                          [lambda d: d.rectangle([0, 0, W, H], outline=1, width=3),
                           lambda d: d.ellipse([10, 8, 30, 28], fill=2), lambda d: d.rectangle([32, 20, 42, 34], fill=3)])
header = b'GIF89a' + struct.pack('<HHBBB', 48, 40, 0x81, 0, 0) + bytes([255, 255, 255, 0, 0, 255, 220, 0, 0, 0, 150, 0])
open(p('gif-lzw11.gif'), 'wb').write(header + b',' + struct.pack('<HHHHB', 0, 0, 48, 40, 0) + lzw(list(picture.getdata()), 11) + b';')

# A WMF without the placeable header whose text holds letters of its code
# page, and one whose records cannot be read.
def record(fn, payload): return struct.pack('<IH', 3 + len(payload) // 2, fn) + payload
text = 'Gr\u00fc\u00dfe \u2022 a<b&c'.encode('cp1252')
font = struct.pack('<hhhhhBBBBBBBB', -40, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0) + b'Arial'.ljust(32, b'\0')
body = b''.join([record(0x20B, struct.pack('<hh', 0, 0)), record(0x20C, struct.pack('<hh', 200, 600)),
                 record(0x2FB, font), record(0x12D, struct.pack('<h', 0)),
                 record(0x521, struct.pack('<h', len(text)) + text + b'\0' * (len(text) % 2) + struct.pack('<hh', 100, 20)),
                 record(0, b'')])
open(p('text.wmf'), 'wb').write(struct.pack('<HHHIHIH', 1, 9, 0x300, 9 + len(body) // 2, 1, 64, 0) + body)
open(p('broken.wmf'), 'wb').write(struct.pack('<HHHIHIH', 1, 9, 0x300, 40, 1, 64, 0) + b'\xff' * 40)

# An animation whose first frame covers a band of its logical screen; no
# colour of it is transparent, its background is blue.
def frame(left, top, w, h, indices):
    return (b'!\xf9\x04' + struct.pack('<BHB', 4, 10, 0) + b'\0' + b',' + struct.pack('<HHHHB', left, top, w, h, 0) +
            lzw(indices, 2))
band = [1 if x < 3 or x >= 45 or y < 2 or y >= 18 else (3 if 16 <= x < 30 and 5 <= y < 15 else 2)
        for y in range(20) for x in range(48)]
header = b'GIF89a' + struct.pack('<HHBBB', 48, 40, 0x81, 0, 0) + bytes([0, 0, 255, 0, 0, 0, 220, 0, 0, 0, 150, 0])
open(p('gif-frame.gif'), 'wb').write(header + frame(0, 10, 48, 20, band) + frame(10, 0, 10, 40, [3] * 400) + b';')

# Floating-point samples (ImageMagick reads them; our reader hands them on),
# in blocks wide enough for the page's JPEG to keep.
w, h = 48, 40
def colour(x, y):
    if x < 4 or y < 4 or x >= w - 4 or y >= h - 4: return (0.0, 0.0, 0.0)
    return (0.85, 0.2, 0.2) if x < w // 2 else ((0.2, 0.6, 0.25) if y < h // 2 else (0.25, 0.25, 0.8))
data = b''.join(struct.pack('<fff', *colour(x, y)) for y in range(h) for x in range(w))
tags = [(256, 4, w), (257, 4, h), (258, 3, 32), (259, 3, 1), (262, 3, 2), (273, 4, 8), (277, 3, 3), (278, 4, h),
        (279, 4, len(data)), (284, 3, 1), (339, 3, 3)]
at = 8 + len(data)
extra = struct.pack('<HHH', 32, 32, 32) + struct.pack('<HHH', 3, 3, 3)
ifd = struct.pack('<H', len(tags))
for tag, kind, value in tags:
    if tag in (258, 339):
        ifd += struct.pack('<HHII', tag, kind, 3, at + 2 + 12 * len(tags) + 4 + (0 if tag == 258 else 6))
    else:
        ifd += struct.pack('<HHI', tag, kind, 1) + struct.pack('<I' if kind == 4 else '<Hxx', value)
open(p('float.tif'), 'wb').write(b'II*\0' + struct.pack('<I', at) + data + ifd + struct.pack('<I', 0) + extra)

# A V4 bitmap whose bit fields carry alpha: a see-through middle in an opaque frame.
rows = b''
for y in range(h):
    for x in range(w):
        edge = x < 4 or y < 4 or x >= w - 4 or y >= h - 4
        a = 255 if edge else (0 if x < w // 2 else 140)
        r, g, b = (0, 0, 0) if edge else ((200, 30, 30) if y < h // 2 else (30, 30, 200))
        rows += struct.pack('<I', a << 24 | r << 16 | g << 8 | b)
head = struct.pack('<IiiHHIIiiII', 108, w, h, 1, 32, 3, len(rows), 2835, 2835, 0, 0)
head += struct.pack('<IIII', 0xFF0000, 0xFF00, 0xFF, 0xFF000000) + b'\0' * 52
open(p('bmp-alpha.bmp'), 'wb').write(b'BM' + struct.pack('<IHHI', 14 + len(head) + len(rows), 0, 0, 14 + len(head)) + head + rows)

# A WMF whose fonts name the Japanese and the Chinese character sets.
cjk = b''
for charset, text in ((128, '\u666e\u6797\u65af'.encode('cp932')), (134, '\u4e2d\u6587'.encode('gb2312'))):
    font = struct.pack('<hhhhhBBBBBBBB', -60, 0, 0, 0, 400, 0, 0, 0, charset, 0, 0, 0, 0) + b'Arial'.ljust(32, b'\0')
    cjk += record(0x2FB, font) + record(0x12D, struct.pack('<h', 0))
    cjk += record(0xA32, struct.pack('<hhhH', 100 if charset == 128 else 300, 20, len(text), 0) + text +
                  struct.pack('<' + 'h' * len(text), *([60] * len(text))))
    cjk += record(0x1F0, struct.pack('<h', 0))
body = record(0x20B, struct.pack('<hh', 0, 0)) + record(0x20C, struct.pack('<hh', 400, 600)) + cjk + record(0, b'')
open(p('cjk.wmf'), 'wb').write(struct.pack('<HHHIHIH', 1, 9, 0x300, 9 + len(body) // 2, 1, 64, 0) + body)

# Failures: a PNG cut short (the toolkit refuses it) and a targa that is
# none (the image tool refuses it).
data = open(p('png-alpha4.png'), 'rb').read()
open(p('cut.png'), 'wb').write(data[:len(data) // 2])
open(p('broken.tga'), 'wb').write(b'\x00\x00\x7f' + b'no targa at all ' * 4)
)PY";

// The entries name files the Python script above writes, so a new entry needs its picture there
// too. The part before the extension also names the PDF and the judges' scratch files, so two
// entries must not differ in extension alone.
struct Fixture {
  const char* file;
  const char* why;
  // Left null, the test falls back to the file itself. Only the judge sees this name; the
  // converter and the toolkit are always given the real source.
  const char* reference = nullptr;  // what the page shows when not the file as ImageMagick turns it
};
// Documents that fail, and a word of the reason their log line gives.
const std::pair<const char*, const char*> kRefused[] = {
    {"cut.png", "PNG"}, {"broken.tga", "improper image header"}, {"broken.wmf", "The metafile cannot be read"}};
// Pictures no judge reads (ImageMagick plays no WMF): they convert, and
// their page is not blank.
const char* const kPlayed[] = {"text.wmf", "cjk.wmf"};

// Each entry is judged twice, once as the running converter's PDF and once as the toolkit's. The
// second text only labels a failure and plays no part in the check.
const Fixture kPictures[] = {
    {"gif-index0.gif", "transparent index 0 keeps the background transparent"},
    {"gif-shared.gif", "the opaque entry of the transparent entry's colour stays"},
    {"png-trns0.png", "tRNS on entry 0"},
    {"png-alpha4.png", "four alpha levels become a soft mask"},
    {"png-pal1.png", "1-bit palette with a transparent entry"},
    {"png-gray16-key.png", "16-bit gray transparent colour under JPEG"},
    {"png-rgb-key.png", "RGB transparent colour under JPEG"},
    {"jpeg-o1.jpg", "orientation 1"},
    {"jpeg-o3.jpg", "orientation 3"},
    {"jpeg-o6.jpg", "orientation 6"},
    {"jpeg-o8.jpg", "orientation 8"},
    {"webp-o6.webp", "WebP orientation 6 through the image tool", "upright.png"},
    {"tga16.tga", "16-bit targa through the image tool"},
    {"icon.ico", "icon with an AND mask through the image tool"},
    {"dense.tif", "6,153 pixels per centimetre"},
    {"anim.gif", "animated GIF with a local colour table"},
    {"gif-lzw11.gif", "GIF image data of LZW minimum code size 11"},
    {"float.tif", "floating-point samples through the image tool"},
    {"bmp-alpha.bmp", "a V4 bitmap's alpha mask becomes a soft mask"},
};

// A GIF whose first frame covers a band of its logical screen.
const char kFramed[] = "gif-frame.gif";

// Cuts at the last dot, so "gif-index0.gif" gives "gif-index0". Without a dot, rfind returns npos
// and the whole name comes back.
std::string Base(const std::string& file) { return file.substr(0, file.rfind('.')); }

// ImageMagick's normalised RMSE of two pictures, or 1 when it cannot tell.
double Difference(const std::string& a, const std::string& b) {
  // The exit code is deliberately not consulted: compare exits with 1 for pictures that merely
  // differ, which is an ordinary answer here. The null: output discards the difference picture, as
  // only the printed figure is wanted.
  const tessatest::RunResult r = tessatest::Run({"/usr/bin/compare", "-metric", "RMSE", a, b, "null:"});
  std::smatch m;
  // compare prints the absolute error and then the normalised one in parentheses, as in "1285.3
  // (0.0196)", and the group takes the second. The character class admits exponents, so a tiny
  // difference such as 1.2e-05 is read whole.
  static const std::regex kValue(R"(\(([0-9.e+-]+)\))");
  // An unreadable input prints no such figure. The 1 returned then lies far above the judges'
  // limit of 0.05, so a failed comparison can never pass for a match.
  if (!std::regex_search(r.output, m, kValue)) return 1;
  return std::stod(m[1]);
}

// The first page's picture against the source's first frame on white, both
// scaled to 64x64 by pixel averaging (-scale: the renderer draws an image
// enlarged 4 times as blocks, which a filter would blur unlike the source);
// empty when they match.
std::string JudgePage(const std::string& pdf, const std::string& source, const std::string& scratch) {
  // The scratch argument is a path prefix and not a folder. The page name carries no extension
  // because pdftoppm adds ".png" itself, which is why later steps append it when they read the
  // file.
  const std::string page = scratch + "-page", cut = scratch + "-cut.png", want = scratch + "-want.png";
  // 288 dpi is four times the 72 points of an inch, so a page 48 points wide comes out 192 pixels
  // wide. With -singlefile no page number is put into the name, which keeps the output file
  // predictable.
  tessatest::RunResult r = tessatest::Run({"/usr/bin/pdftoppm", "-r", "288", "-f", "1", "-l", "1", "-singlefile", "-png",
                                           pdf, page});
  if (r.code != 0) return "pdftoppm: " + r.output;
  // A white margin first: -trim takes the colour of the corner, which is the
  // picture's own when the page is the picture.
  r = tessatest::Run({"/usr/bin/convert", page + ".png", "-bordercolor", "white", "-border", "8", "-trim", "+repage",
                      "-scale", "64x64!", cut});
  if (r.code != 0) return "convert: " + r.output;
  // [0] picks the first frame, -auto-orient applies the camera orientation (a photo stored 40x60
  // becomes 60x40) and -flatten settles transparency on white, like the paper of the rendered
  // page. Nothing is trimmed on this side, so a fixture must have non-white pixels reaching all
  // four edges, or the page would be cut smaller than its reference.
  r = tessatest::Run({"/usr/bin/convert", source + "[0]", "-auto-orient", "-background", "white", "-flatten",
                      "-scale", "64x64!", want});
  if (r.code != 0) return "convert: " + r.output;
  const double d = Difference(cut, want);
  // The limit leaves room for JPEG losses and scaling but not for a lost shape. Of the 4096
  // pixels, ten that are black instead of white give sqrt(10/4096) = 0.049 and pass, while eleven
  // give 0.052 and fail.
  if (d > 0.05) return "normalised RMSE " + std::to_string(d);
  return {};
}

// The page of kFramed: the logical screen's size, the frame whole at its
// offset and clear around it, judged over magenta (a ground the picture
// does not hold) against ImageMagick's picture of the first frame on its
// screen; empty when they match.
std::string JudgeFramePage(const std::string& pdf, const std::string& gif, const std::string& scratch) {
  // The size must be that of the GIF's logical screen, one point for each pixel, and not the 48x20
  // of its first frame. The search text includes pdfinfo's column spacing. The exit code needs no
  // check of its own, because a failed run lacks this line.
  tessatest::RunResult r = tessatest::Run({"/usr/bin/pdfinfo", pdf});
  if (r.output.find("Page size:       48 x 40 pts") == std::string::npos) return "pdfinfo: " + r.output;
  const std::string page = scratch + "-page", ours = scratch + "-ours.png", want = scratch + "-want.png";
  // pdftocairo with -transp leaves unpainted parts of the page transparent. pdftoppm, used by the
  // other judge, would paint them as white paper, and a clear area could not be told from a white
  // one.
  r = tessatest::Run({"/usr/bin/pdftocairo", "-png", "-transp", "-r", "288", "-singlefile", pdf, page});
  if (r.code != 0) return "pdftocairo: " + r.output;
  // Scaling from 192x160 to 48x40 averages each 4x4 block back into one source pixel. There is no
  // -trim, so the frame's offset stays part of the comparison: a frame drawn at the top instead of
  // ten rows down would show.
  r = tessatest::Run({"/usr/bin/convert", page + ".png", "-scale", "48x40!", "-background", "magenta", "-flatten", ours});
  if (r.code != 0) return "convert: " + r.output;
  // Flattening sets the 48x20 frame at its offset on the 48x40 screen and fills the rest with
  // magenta, which gives both pictures the same size without scaling this one.
  r = tessatest::Run({"/usr/bin/convert", gif + "[0]", "-background", "magenta", "-flatten", want});
  if (r.code != 0) return "convert: " + r.output;
  const double d = Difference(ours, want);
  // The frame covers 20 of the 40 rows. White around it instead of clear would differ from magenta
  // in the green channel over half the picture, far beyond this limit, and so would the blue of
  // the GIF's background.
  if (d > 0.05) return "normalised RMSE " + std::to_string(d);
  return {};
}

// Every /Mask range of the document's images against its bits per
// component; empty when all lie within 0 .. 2^bpc - 1.
std::string JudgeMasks(const std::string& pdf) {
  const tessatest::RunResult list = tessatest::Run({"/usr/bin/pdfimages", "-list", pdf});
  // Without this check a PDF that cannot be opened would list no images and so count as having no
  // bad mask.
  if (list.code != 0) return "pdfimages: " + list.output;
  std::istringstream lines(list.output);
  std::string line, problems;
  // Picks the image and smask rows; the headings do not fit and are skipped. For a row such as "1
  // 0 image 48 40 index 1 8 image no 8 0" the second group takes the last 8, the object number,
  // and the closing 0 is its generation.
  static const std::regex kRow(R"(^\s*\d+\s+\d+\s+(image|smask)\s+\d+\s+\d+\s+\S+\s+\d+\s+\d+\s+\S+\s+\S+\s+(\d+)\s+0)");
  // Matches the array form of /Mask only, which is a colour key of sample ranges. A /Mask that
  // refers to another object is a stencil, has no ranges to check and is passed over.
  static const std::regex kMask(R"(/Mask\s*\[([^\]]*)\])"), kBits(R"(/BitsPerComponent\s+(\d+))");
  while (std::getline(lines, line)) {
    std::smatch row;
    if (!std::regex_search(line, row, kRow)) continue;
    // For a stream, qpdf prints the dictionary and not the data, which is enough here because the
    // mask and the bit depth both stand in it.
    const std::string object = tessatest::Run({"/usr/bin/qpdf", "--show-object=" + row[2].str(), pdf}).output;
    std::smatch mask, bits;
    // An image without a colour key is in order for this check; its transparency, if it has one,
    // is judged by the rendered page.
    if (!std::regex_search(object, mask, kMask)) continue;
    if (!std::regex_search(object, bits, kBits)) return "no /BitsPerComponent: " + object;
    // The highest value a sample can hold: 1 for 1 bit, 255 for 8 bits, 65535 for 16. The key of a
    // 16-bit gray of 100 is 100 * 257 = 25700, which would be caught if it stayed so in an image
    // written with 8 bits.
    const long most = (1L << std::stoi(bits[1])) - 1;
    std::istringstream values(mask[1].str());
    // The array holds a lowest and a highest value for each component, and both have the same
    // bounds, so the numbers are read as one flat row until none is left. An object with several
    // values out of range is reported once for each.
    for (long v; values >> v;)
      if (v < 0 || v > most) problems += object + "\n";
  }
  return problems;
}

// One converter takes all the pictures in a single batch, and judging starts only when the log
// shows an outcome for every one of them. Setup steps use ASSERT because nothing after them would
// make sense; the checks on pictures mostly use EXPECT, so that one bad picture does not hide the
// results of the others.
TEST(PictureRun, PicturesLookAsTheirViewersShowThemThroughTheConverterAndTheToolkit) {
  RunningConverter converter;
  // The closing slash matters, because file names are appended to this path directly. The sources
  // stay here and only their bytes are dropped into the input folder, so the judges and the
  // toolkit can still read them whatever the converter does with its input.
  const std::string fixtures = converter.base.path + "fixtures/";
  std::filesystem::create_directories(fixtures);
  // With -c, Python puts "-c" into argv[0], so the folder arrives as argv[1]. The script runs
  // convert with check=True, which turns a failing call into a non-zero exit code that the next
  // line catches.
  const tessatest::RunResult made = tessatest::Run({"/usr/bin/python3", "-c", kFixtures, fixtures});
  ASSERT_EQ(made.code, 0) << made.output;

  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();
  for (const Fixture& f : kPictures) Drop(in, f.file, ReadAll(fixtures + f.file));
  for (const auto& [file, word] : kRefused) Drop(in, file, ReadAll(fixtures + file));
  for (const char* file : kPlayed) Drop(in, file, ReadAll(fixtures + file));
  Drop(in, kFramed, ReadAll(fixtures + kFramed));
  // Both outcomes count as filed. A picture that fails unexpectedly is then reported by its own
  // check below and does not use up the whole waiting time. The full path and the " | " after it
  // keep one name from matching inside another.
  const auto filed = [&](const std::string& name) {
    const std::string log = converter.Log();
    return log.find("] End converting: " + in + name + " | ") != std::string::npos ||
           log.find("] Error converting: " + in + name + " | ") != std::string::npos;
  };
  // The 300 seconds are for the whole batch and not for each picture, so a longer list of fixtures
  // draws on the same allowance. The log is read afresh for each name.
  ASSERT_TRUE(WaitFor([&] {
    for (const Fixture& f : kPictures)
      if (!filed(f.file)) return false;
    for (const auto& [file, word] : kRefused)
      if (!filed(file)) return false;
    for (const char* file : kPlayed)
      if (!filed(file)) return false;
    return filed(kFramed);
  }, 300s)) << converter.Log() << ReadAll(converter.output);

  // The toolkit's own command finds the image tool where the converter does.
  const std::string toolkitOut = converter.base.path + "toolkit/";
  // A folder apart from the converter's results, since both roads produce the same names:
  // gif-index0.gif becomes gif-index0.pdf in each.
  std::filesystem::create_directories(toolkitOut);
  tessatest::RunOptions toolkit;
  toolkit.environment = {"TESSALINE_REGISTRY=" + converter.root + "registry"};
  toolkit.workFolder = toolkitOut;

  // Read once, after every job has been filed, so all the checks below look at the same finished
  // text.
  const std::string log = converter.Log();
  for (const Fixture& f : kPictures) {
    SCOPED_TRACE(std::string(f.file) + ": " + f.why);
    const std::string source = fixtures + f.file, pdf = out + Base(f.file) + ".pdf";
    // For webp-o6.webp this is upright.png. The judge's -auto-orient has nothing to turn there,
    // and the page has to match the upright picture as it stands.
    const std::string reference = fixtures + (f.reference ? f.reference : f.file);
    EXPECT_NE(log.find("] End converting: " + in + f.file + " | "), std::string::npos) << log;
    EXPECT_EQ(JudgePage(pdf, reference, converter.base.path + "judge-" + Base(f.file)), "") << "converter";
    // The rendered page alone does not settle this: a viewer may still draw a picture acceptably
    // when its colour key lies out of range, so the numbers in the PDF are checked as well.
    EXPECT_EQ(JudgeMasks(pdf), "") << "converter";

    const std::string direct = toolkitOut + Base(f.file) + ".pdf";
    // The toolkit reads the same source without the converter, so a failure here as well points to
    // the shared conversion, and one above alone to the converter's own handling. The "judge-f11-"
    // prefix below keeps these scratch pictures from overwriting the converter's.
    const tessatest::RunResult r = tessatest::Run({TESSA_VRIMG_PROGRAM, "f11", source, direct, "end"}, toolkit);
    EXPECT_EQ(r.code, 0) << r.output;
    EXPECT_EQ(JudgePage(direct, reference, converter.base.path + "judge-f11-" + Base(f.file)), "") << "f11";
    EXPECT_EQ(JudgeMasks(direct), "") << "f11";
  }
  for (const char* file : kPlayed) {
    SCOPED_TRACE(file);
    EXPECT_NE(log.find("] End converting: " + in + file + " | "), std::string::npos) << log;
    const std::string page = converter.base.path + "played-" + Base(file);
    const std::string pdf = out + Base(file) + ".pdf";
    // ASSERT, because the measurement that follows reads the picture made here.
    ASSERT_EQ(tessatest::Run({"/usr/bin/pdftoppm", "-r", "72", "-singlefile", "-png", pdf, page}).code, 0);
    // Prints the average brightness of the gray page, from 0 for black to 1 for white, as plain
    // text.
    const tessatest::RunResult mean =
        tessatest::Run({"/usr/bin/convert", page + ".png", "-colorspace", "gray", "-format", "%[fx:mean]", "info:"});
    // Must come before std::stod, which throws on an error message in place of a number.
    ASSERT_EQ(mean.code, 0) << mean.output;
    // An empty white page gives 1. To fall below 0.97 the page needs ink worth more than 3 percent
    // of its area in solid black. This shows that something was drawn, not that the letters are
    // the right ones.
    EXPECT_LT(std::stod(mean.output), 0.97) << mean.output;
  }
  {
    // This picture has a judge of its own because JudgePage trims the page, which would remove the
    // clear bands above and below the frame and with them the offset under test.
    SCOPED_TRACE(kFramed);
    EXPECT_NE(log.find(std::string("] End converting: ") + in + kFramed + " | "), std::string::npos) << log;
    EXPECT_EQ(JudgeFramePage(out + Base(kFramed) + ".pdf", fixtures + kFramed, converter.base.path + "judge-frame"), "");
  }
  // A refused picture's log says why, in the toolkit's or the tool's words.
  for (const auto& [file, word] : kRefused) {
    SCOPED_TRACE(file);
    // A refusal leaves two entries: this one closes the job with the general kind of error, and
    // the one looked up next carries the detail.
    EXPECT_NE(log.find("] Error converting: " + in + file + " | Error parsing image"), std::string::npos) << log;
    const size_t at = log.find("] Error parsing image: " + in + file + " | ");
    // Has to stop the test here, since substr throws when its start is npos.
    ASSERT_NE(at, std::string::npos) << log;
    // Narrows the search to this one entry, so that a word elsewhere in the log cannot satisfy it.
    // If no newline follows, the huge length is clamped to the end of the log.
    const std::string line = log.substr(at, log.find('\n', at) - at);
    // The match is case-sensitive: "PNG" has to come from the reason, as the file name cut.png in
    // the same line holds only small letters.
    EXPECT_NE(line.find(word), std::string::npos) << line;
    // The reason is meant for the reader of the log, so the path of the outside program must not
    // appear in it.
    EXPECT_EQ(line.find("/imagetool"), std::string::npos) << line;
  }
  converter.Stop();
}

// A picture whose result folder is read-only: the job fails, and its log
// names the system's reason, not only the kind of failure. The test runs in
// a mount namespace of its own, so the read-only OUT is seen by the
// converter it starts and by nothing else of the machine.
TEST(PictureRun, AReadOnlyResultFolderIsNamedAsTheReason) {
  // Mounting needs privileges that an ordinary account lacks, so the test is skipped there and not
  // counted as failed.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
  // A child process inherits the namespace of its parent, so this has to happen before the
  // converter is started. The test does not switch back afterwards.
  ASSERT_EQ(::unshare(CLONE_NEWNS), 0) << std::strerror(errno);
  // A new namespace starts with copies of the old mounts, and where these are shared, as is common
  // for the root, later mounts would spread back to the machine. Making the whole tree private
  // first prevents that.
  ASSERT_EQ(::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << std::strerror(errno);
  RunningConverter converter;
  // Startup is completed while the result folder can still be written, so the failures below come
  // from the jobs and not from the start.
  ASSERT_TRUE(converter.Ready()) << ReadAll(converter.output);
  const std::string in = converter.In(), out = converter.Out();
  // Binding the folder onto itself turns it into a mount point, which can then have flags of its
  // own.
  ASSERT_EQ(::mount(out.c_str(), out.c_str(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
  // A second call is needed because Linux ignores the read-only flag when a bind mount is first
  // made. MS_REMOUNT with MS_BIND changes this mount alone and not the file system below it, so
  // the input and log folders keep their access.
  ASSERT_EQ(::mount(nullptr, out.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  const std::string png = converter.base.path + "picture.png";
  ASSERT_EQ(tessatest::Run({"/usr/bin/convert", "-size", "40x30", "gradient:red-blue", png}).code, 0);
  // Each road of a picture job: to PDF, and to pictures written directly.
  const std::vector<std::pair<std::string, std::string>> jobs = {
      {"picture.png", ""},
      {"tiff.png", "[JO]\r\nJobType=TIF\r\nImageDevice=tiff24lzw\r\n"},
      {"jpeg.png", "[JO]\r\nJobType=JPG\r\nImageDevice=jpeg\r\n"},
      {"png.png", "[JO]\r\nJobType=PNG\r\nImageDevice=png16m\r\n"},
  };
  for (const auto& [name, ticket] : jobs) {
    // The ticket, here for example "tiff.png.$$$", goes in before its picture, so that the job
    // cannot be taken up without its settings.
    if (!ticket.empty()) Drop(in, name + ".$$$", ticket);
    Drop(in, name, ReadAll(png));
  }
  // The jobs may end in any order. Waiting in the order of the list still works, because an entry
  // already logged is found at once. Each job has its own 120 seconds.
  for (const auto& [name, ticket] : jobs)
    ASSERT_TRUE(WaitFor([&] { return converter.Log().find("] Error converting: " + in + name + " | ") != std::string::npos; },
                        120s))
        << converter.Log();
  const std::string log = converter.Log();
  // One reason for each job, beside its end line.
  EXPECT_EQ(tessatest::Occurrences(log, "\": Read-only file system\r\n"), jobs.size()) << log;
  // The quoted path has to begin with the result folder, which shows that the refused file was to
  // be created there and not in some other place.
  EXPECT_EQ(tessatest::Occurrences(log, "] Unable to write the result: Cannot create a temporary file for \"" + out),
            jobs.size())
      << log;
  EXPECT_TRUE(kerneltest::Names(out).empty());
  // The failed job must not lose its source: the picture has to be in the error folder or still in
  // the input folder.
  for (const auto& [name, ticket] : jobs)
    EXPECT_TRUE(std::filesystem::exists(converter.Error() + name) || std::filesystem::exists(in + name)) << name;
  // The bind and its remount are a single mount, so one umount undoes both. It comes before the
  // stop, so the converter shuts down with its result folder writable again.
  ASSERT_EQ(::umount(out.c_str()), 0) << std::strerror(errno);
  converter.Stop();
}

}  // namespace
