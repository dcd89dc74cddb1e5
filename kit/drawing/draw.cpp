// Lines, rectangles and circles in the current window, always in white.

#include "graphics.h"
#include "draw.h"

void line(int x1, int y1, int x2, int y2) {
    // The call record holds every argument the drawing uses, because a repeat on an unchanged
    // canvas is recognised by comparing that record alone.
    kit::draw({kit::Op::Line, {x1, y1, x2, y2}},
              [&](kit::Window& w) { w.canvas.line(x1, y1, x2, y2, kit::kWhite); });
}

void rectangle(int left, int top, int right, int bottom) {
    kit::draw({kit::Op::Rectangle, {left, top, right, bottom}},
              [&](kit::Window& w) { w.canvas.rectangle(left, top, right, bottom, kit::kWhite); });
}

void circle(int x, int y, int radius) {
    // Three arguments leave the fourth at 0; the operation keeps circles distinct.
    kit::draw({kit::Op::Circle, {x, y, radius}},
              [&](kit::Window& w) { w.canvas.circle(x, y, radius, kit::kWhite); });
}
