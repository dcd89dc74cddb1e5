# Sourced by the scripts that draw or photograph the game: `layout NAME` prints one number of the
# game's layout, read from the header that holds it (its `constexpr int NAME = number;` lines).
layout_header="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/layout/geometry.h"

layout() {
    local v
    v=$(sed -n "s/^constexpr int $1 = \([0-9]*\);.*/\1/p" "$layout_header")
    [ -n "$v" ] || { echo "no $1 in layout/geometry.h" >&2; exit 1; }
    echo "$v"
}
