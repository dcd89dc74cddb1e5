#!/usr/bin/env bash
# Regenerates background.jpg (1000x800 start-menu picture of "X si 0") next to this script.
# Needs the Debian packages imagemagick (IM6, /usr/bin/convert) and fonts-liberation.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
out="$here/background.jpg"

IM=/usr/bin/convert # full path on purpose: another "convert" may come first in PATH
FONT=/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf
for f in "$IM" "$FONT"; do
    [[ -e "$f" ]] || { echo "missing $f (install imagemagick and fonts-liberation)" >&2; exit 1; }
done

# The game's layout, a name at a time, from the header that holds it.
. "$here/../tools/layout.sh"
# The picture is as large as the box the menu draws it into.
W=$(layout imagine_dreapta)
H=$(layout imagine_jos)
# The two choices, both bounds included: each button is exactly its choice.
LEFT=$(layout alegeri_stinga)
RIGHT1=$(layout doi_jucatori_dreapta)
TOP1=$(layout doi_jucatori_sus)
BOTTOM1=$(layout doi_jucatori_jos)
RIGHT2=$(layout calculator_dreapta)
TOP2=$(layout calculator_sus)
BOTTOM2=$(layout calculator_jos)

tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Palette.
BG_TOP='#1c2b4d'
BG_BOTTOM='#05070d'
X_COLOR='#ff5d6c'  # crosses: coral red
O_COLOR='#3fd9c9'  # noughts: teal
TEXT='#f4f6fb'
BTN_BORDER='#8fb8ff'
BTN_TOP='#34558f'
BTN_BOTTOM='#1b2d52'
BTN_SHINE='#5d80bd'

# 1. Background: dark vertical gradient with a soft blue glow behind the title
#    and a gentle vignette towards the corners.
"$IM" -size "${W}x${H}" gradient:"$BG_TOP"-"$BG_BOTTOM" \
    \( -size "${W}x${H}" -define gradient:center=500,210 -define gradient:radii=520,330 \
       radial-gradient:'rgba(90,140,230,0.32)'-'rgba(90,140,230,0)' \) \
    -compose over -composite \
    \( -size "${W}x${H}" radial-gradient:'rgba(0,0,0,0)'-'rgba(0,0,0,0.55)' \) \
    -compose multiply -composite -compose over \
    "$tmp/bg.png"

# 2. Decorative noughts and crosses, faint, kept to the sides (clear of the
#    buttons, the two choices of the menu).
marks=()
cross() { # cx cy half-size stroke-width colour
    local cx=$1 cy=$2 s=$3 w=$4 c=$5
    marks+=(-stroke "$c" -strokewidth "$w"
        -draw "stroke-linecap round line $((cx - s)),$((cy - s)) $((cx + s)),$((cy + s))"
        -draw "stroke-linecap round line $((cx - s)),$((cy + s)) $((cx + s)),$((cy - s))")
}
nought() { # cx cy radius stroke-width colour
    local cx=$1 cy=$2 r=$3 w=$4 c=$5
    marks+=(-stroke "$c" -strokewidth "$w" -draw "circle $cx,$cy $((cx + r)),$cy")
}
cross 105 130 34 12 "$X_COLOR"
nought 900 115 36 11 "$O_COLOR"
nought 70 330 26 9 "$O_COLOR"
cross 935 320 24 9 "$X_COLOR"
cross 130 520 28 10 "$X_COLOR"
nought 870 500 30 10 "$O_COLOR"
nought 95 700 40 12 "$O_COLOR"
cross 905 690 36 12 "$X_COLOR"
"$IM" -size "${W}x${H}" xc:none -fill none "${marks[@]}" "$tmp/marks.png"
"$IM" "$tmp/marks.png" -channel A -evaluate multiply 0.17 +channel "$tmp/marks.png"

# 3. Title "X si 0": coral X, white "si", teal 0, with a soft glow and a drop shadow.
TS=200
"$IM" -background none -font "$FONT" -pointsize $TS \
    \( -fill "$X_COLOR" label:X \) \
    \( -size 40x1 xc:none +size \) \
    \( -fill "$TEXT" label:si \) \
    \( -size 40x1 xc:none +size \) \
    \( -fill "$O_COLOR" label:0 \) \
    -gravity center +append -trim +repage "$tmp/title.png"
"$IM" "$tmp/title.png" -bordercolor none -border 40 \
    \( -clone 0 -background 'rgba(120,170,255,0.55)' -shadow 100x16+0+0 \) \
    \( -clone 0 -background black -shadow 70x4+6+8 \) \
    \( -clone 0 \) \
    -delete 0 -background none -layers merge +repage "$tmp/title_all.png"

# 4. Buttons. Each is an image exactly the size of its clickable region, so
#    nothing of the button can land outside it: a light rounded border (3 px)
#    and a vertical gradient face with a thin highlight along the top.
button() { # width height label output
    local w=$1 h=$2 text=$3 dst=$4 r=14 b=3
    local iw=$((w - 2 * b)) ih=$((h - 2 * b))
    "$IM" -size "${w}x${h}" xc:none \
        -fill "$BTN_BORDER" -draw "roundrectangle 0,0 $((w - 1)),$((h - 1)) $r,$r" \
        \( -size "${iw}x${ih}" gradient:"$BTN_TOP"-"$BTN_BOTTOM" \
           -fill "$BTN_SHINE" -draw "line 0,1 $((iw - 1)),1" \
           \( -size "${iw}x${ih}" xc:black -fill white \
              -draw "roundrectangle 0,0 $((iw - 1)),$((ih - 1)) $((r - b)),$((r - b))" \) \
           -alpha off -compose copy-opacity -composite \) \
        -geometry +$b+$b -compose over -composite \
        -gravity center -font "$FONT" -pointsize 32 \
        -fill 'rgba(0,0,0,0.45)' -annotate +1+3 "$text" \
        -fill "$TEXT" -annotate +0+1 "$text" \
        "$dst"
}
button $((RIGHT1 - LEFT + 1)) $((BOTTOM1 - TOP1 + 1)) "Doi jucatori" "$tmp/btn1.png"
button $((RIGHT2 - LEFT + 1)) $((BOTTOM2 - TOP2 + 1)) "Jucator contra calculator" "$tmp/btn2.png"

# 5. Put it together and write a plain baseline sRGB JPEG without metadata.
"$IM" "$tmp/bg.png" \
    "$tmp/marks.png" -compose over -composite \
    "$tmp/title_all.png" -gravity north -geometry +3+60 -composite \
    -gravity northwest \
    "$tmp/btn1.png" -geometry "+$LEFT+$TOP1" -composite \
    "$tmp/btn2.png" -geometry "+$LEFT+$TOP2" -composite \
    -alpha off -colorspace sRGB -type TrueColor -strip \
    -interlace none -sampling-factor 1x1 -quality 90 \
    "$out"

echo "wrote $out"
