#!/usr/bin/env bash
# Remakes the fuzzer's seed pictures in this directory: a few tiny ones in each format and
# layout the loader meets, and headers claiming sizes it must refuse. Needs ImageMagick's
# /usr/bin/convert (named in full: another `convert` may come first on PATH) and python3.
set -euo pipefail
cd "$(dirname "$0")"
im() { /usr/bin/convert "$@"; }

# No metadata: the seeds stay small and come out the same on every run.
plain=(-strip -define png:exclude-chunks=date,time)
scene=(-size 16x12 gradient:'#c02040-#2040e0' -fill '#f0e020' -draw 'rectangle 4,3 11,8')

im "${scene[@]}" "${plain[@]}" -quality 60 baseline.jpg
im "${scene[@]}" "${plain[@]}" -quality 60 -interlace JPEG progressive.jpg
im "${scene[@]}" "${plain[@]}" -quality 60 -colorspace Gray grey.jpg
im "${scene[@]}" "${plain[@]}" -alpha set -channel A -evaluate set 60% +channel PNG32:alpha.png
im "${scene[@]}" "${plain[@]}" -colors 8 PNG8:palette.png
im "${scene[@]}" "${plain[@]}" -interlace PNG PNG48:interlaced-16bit.png
im "${scene[@]}" "${plain[@]}" BMP3:rgb24.bmp
im "${scene[@]}" "${plain[@]}" -colors 8 -type Palette -compress RLE BMP3:rle8.bmp
im "${scene[@]}" "${plain[@]}" -alpha set -channel A -evaluate set 60% +channel BMP:argb32.bmp
im "${scene[@]}" "${plain[@]}" BMP2:os2.bmp
im "${scene[@]}" "${plain[@]}" -quality 60 -colorspace CMYK cmyk.jpg
im "${scene[@]}" "${plain[@]}" PNG48:rgb16.png
im "${scene[@]}" "${plain[@]}" -colorspace Gray -define png:color-type=0 grey.png

# A lossless JPEG of one scan a colour component, which its decoder holds whole as samples until
# the last scan: made by libjpeg-turbo's cjpeg from 3.0 on. An older cjpeg makes none, and the
# seed already here is kept.
if cjpeg -help 2>&1 | grep -q -- -lossless; then
    im "${scene[@]}" "${plain[@]}" -depth 8 ppm:- |
        cjpeg -rgb -lossless 1 -scans <(printf '0: 1 0 0 0;\n1: 1 0 0 0;\n2: 1 0 0 0;\n') \
            -outfile lossless-scans.jpg
else
    echo "cjpeg makes no lossless JPEGs: lossless-scans.jpg kept as it is" >&2
fi

# Headers claiming far more than 50 megapixels over small, otherwise sound pictures, or more than
# the memory budget; JPEGs cut short or damaged, which are drawn as far as they go; PNGs with
# colour profiles that do not fit them, which libpng ignores; and a scan bomb.
python3 - <<'PY'
import struct, zlib

def patch(src, dst, edit):
    b = bytearray(open(src, 'rb').read())
    edit(b)
    open(dst, 'wb').write(b)

def jpeg(b):  # the frame header: length, precision, height, width
    sof = b.index(b'\xff\xc0')
    b[sof + 5:sof + 9] = struct.pack('>HH', 60000, 60000)

def png(b):  # IHDR's width and height, and its checksum put right
    b[16:24] = struct.pack('>II', 100000, 100000)
    b[29:33] = struct.pack('>I', zlib.crc32(bytes(b[12:29])))

def bmp(b):  # negative height: rows stored top-down
    b[18:26] = struct.pack('<ii', 100000, -100000)

patch('baseline.jpg', 'huge-60000x60000.jpg', jpeg)
patch('alpha.png', 'huge-100000x100000.png', png)
patch('rgb24.bmp', 'huge-100000x100000.bmp', bmp)

def lossless(b):  # its frame header: 4200 x 4200 in colour, samples over the budget
    sof = b.index(b'\xff\xc3')
    b[sof + 5:sof + 9] = struct.pack('>HH', 4200, 4200)

patch('lossless-scans.jpg', 'lossless-scans-4200x4200.jpg', lossless)

def wide_png(b):  # 3,000,000 x 1: rows too wide for the budget
    b[16:24] = struct.pack('>II', 3000000, 1)
    b[29:33] = struct.pack('>I', zlib.crc32(bytes(b[12:29])))

def deep_bmp(b):  # 4100 x 4100 at 24 bits a pixel: over the budget
    b[18:26] = struct.pack('<ii', 4100, 4100)

patch('alpha.png', 'wide-3000000x1.png', wide_png)
patch('rgb24.bmp', 'deep-4100x4100.bmp', deep_bmp)

def cut(src, dst, keep):
    b = open(src, 'rb').read()
    open(dst, 'wb').write(b[:keep(b)])

cut('baseline.jpg', 'no-end.jpg', lambda b: len(b) - 2)
cut('progressive.jpg', 'cut-progressive.jpg', lambda b: b.rindex(b'\xff\xda') + 12)

# An iCCP chunk after IHDR holding a small profile of colour space `space` and class `kind`,
# with some bulk: libpng reads none shorter than 92 bytes.
def with_profile(src, dst, space, kind=b'mntr'):
    d50 = struct.pack('>iii', 63190, 65536, 54061)
    wtpt = b'XYZ ' + bytes(4) + d50
    text = b'text' + bytes(4) + bytes(97 + (k * 7919) % 26 for k in range(200))
    table = 128 + 4 + 2 * 12
    h = bytearray(128)
    h[0:4] = struct.pack('>I', table + len(wtpt) + len(text))
    h[4:12] = b'none' + bytes([2, 0x10, 0, 0])
    h[12:24] = kind + space + b'XYZ '
    h[36:40] = b'acsp'
    h[68:80] = d50
    profile = (bytes(h) + struct.pack('>I', 2) +
               b'wtpt' + struct.pack('>II', table, len(wtpt)) +
               b'cprt' + struct.pack('>II', table + len(wtpt), len(text)) + wtpt + text)
    data = b'icc\0\0' + zlib.compress(profile, 9)
    chunk = struct.pack('>I', len(data)) + b'iCCP' + data + struct.pack('>I', zlib.crc32(b'iCCP' + data))
    b = open(src, 'rb').read()
    open(dst, 'wb').write(b[:33] + chunk + b[33:])

with_profile('grey.png', 'grey-rgb-profile.png', b'RGB ')
with_profile('rgb16.png', 'rgb-grey-profile.png', b'GRAY')
with_profile('rgb16.png', 'abstract-profile.png', b'RGB ', b'abst')

def corrupt(b):  # a run of one bits (0xFF stuffed as FF 00) in the middle of the scan data
    sos = b.index(b'\xff\xda')
    data = sos + 2 + struct.unpack('>H', b[sos + 2:sos + 4])[0]
    middle = data + (len(b) - 2 - data) // 2
    b[middle:middle + 8] = b'\xff\x00' * 4

patch('baseline.jpg', 'corrupt-scan.jpg', corrupt)

# A progressive 7000 x 7000 grey JPEG of 10,000 empty scans, each a pass over the whole picture
# for the decoder, with an end marker inside a comment after the first.
def segment(marker, payload):
    return bytes([0xFF, marker]) + struct.pack('>H', len(payload) + 2) + payload

one_code = bytes([1] + [0] * 15 + [0])  # one Huffman code, '0', for the symbol 0
empty_scan = segment(0xDA, bytes([1, 1, 0x00, 0, 0, 0]))
bomb = (b'\xff\xd8' + segment(0xDB, bytes([0] + [1] * 64)) +
        segment(0xC2, bytes([8]) + struct.pack('>HH', 7000, 7000) + bytes([1, 1, 0x11, 0])) +
        segment(0xC4, bytes([0x00]) + one_code + bytes([0x10]) + one_code) + empty_scan +
        segment(0xFE, b'end \xff\xd9') + empty_scan * 9999 + b'\xff\xd9')
open('hidden-scan-bomb-7000x7000.jpg', 'wb').write(bomb)

# A progressive grey JPEG whose coefficients (52 MB) are just over the memory budget, so they go
# through a temporary file, flat in one scan: each block's code '0' (no change), padded with ones.
blocks = 638 * 638
over = (b'\xff\xd8' + segment(0xDB, bytes([0] + [1] * 64)) +
        segment(0xC2, bytes([8]) + struct.pack('>HH', 5100, 5100) + bytes([1, 1, 0x11, 0])) +
        segment(0xC4, bytes([0x00]) + one_code + bytes([0x10]) + one_code) + empty_scan +
        bytes(blocks // 8) + bytes([0xFF >> (blocks % 8)]) + b'\xff\xd9')
open('over-budget-progressive-5100x5100.jpg', 'wb').write(over)
PY
