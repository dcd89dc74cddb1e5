#!/usr/bin/env bash
# Regenerates the application icon next to this script: icon-48.png, icon-128.png and
# icon-256.png, a coral X and a teal 0 on the menu picture's dark blue, in a rounded square.
# Needs the Debian package imagemagick (IM6, /usr/bin/convert).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
IM=/usr/bin/convert # full path on purpose: another "convert" may come first in PATH
[[ -e "$IM" ]] || { echo "missing $IM (install imagemagick)" >&2; exit 1; }

# The menu picture's palette.
BG_TOP='#1c2b4d'
BG_BOTTOM='#05070d'
BORDER='#8fb8ff'
X_COLOR='#ff5d6c'
O_COLOR='#3fd9c9'

# Drawn at each size rather than scaled down from the largest, so that strokes stay crisp.
for size in 48 128 256; do
    s() { echo $(( ($1 * size + 128) / 256 )); } # a length on the 256-pixel grid, at this size
    last=$((size - 1)) r=$(s 44) border=$(s 6) stroke=$(s 26)
    (( border >= 2 )) || border=2
    "$IM" -size "${size}x${size}" xc:none \
        \( -size "${size}x${size}" gradient:"$BG_TOP"-"$BG_BOTTOM" \
           \( -size "${size}x${size}" xc:black -fill white \
              -draw "roundrectangle 0,0 $last,$last $r,$r" \) \
           -alpha off -compose copy-opacity -composite \) \
        -compose over -composite \
        -fill none -stroke "$BORDER" -strokewidth "$border" \
        -draw "roundrectangle $((border / 2)),$((border / 2)) $((last - border / 2)),$((last - border / 2)) $r,$r" \
        -stroke "$X_COLOR" -strokewidth "$stroke" \
        -draw "stroke-linecap round line $(s 48),$(s 78) $(s 118),$(s 178)" \
        -draw "stroke-linecap round line $(s 48),$(s 178) $(s 118),$(s 78)" \
        -stroke "$O_COLOR" \
        -draw "ellipse $(s 180),$(s 128) $(s 34),$(s 50) 0,360" \
        -depth 8 -strip -define png:exclude-chunks=date,time "$here/icon-$size.png"
done

echo "wrote $here/icon-48.png, icon-128.png and icon-256.png"
