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

# Headers claiming far more than 50 megapixels over small, otherwise sound pictures.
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
PY
