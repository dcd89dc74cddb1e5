// The page's side of the browser platform (browser.cpp), an emscripten JS library: the program's
// waits handed back to the browser with Asyncify until input or the time's end, the canvas the
// window is shown on, and the close control the page offers.

mergeInto(LibraryManager.library, {
  $Xsi0: {
    wake: null,     // ends the wait under way, with what it returns; null while none is
    closing: false, // the page asked the program to end
    pointer: null,  // the latest pointer event, and where it was (xsi0_start)
    image: null,    // the last box put on the canvas (xsi0_put)
  },
  // Before the program starts, so that a page may ask for the close at any time.
  $Xsi0__postset: "Module['xsi0Close'] = function() {" +
                  "  Xsi0.closing = true;" +
                  "  if (Xsi0.wake) Xsi0.wake(2);" +
                  "};",

  // SDL's driver finds its canvas as "#canvas" and draws on Module.canvas: both are the page's
  // canvas, whatever its id. Each pointer event is noted before anything else sees it, to the
  // fraction of a pixel, for xsi0_pointer.
  xsi0_start__deps: ['$Xsi0', '$specialHTMLTargets'],
  xsi0_start: function() {
    specialHTMLTargets['#canvas'] = Module['canvas'];
    var exact = null; // the latest pointer event
    var note = function(e) {
      if (e.type.startsWith('pointer')) return exact = e;
      // A mouse event has its place in whole CSS pixels, the pointer event just before it to the
      // fraction; touches have theirs to the fraction.
      var p = e.changedTouches ? e.changedTouches[0] : e;
      if (!e.changedTouches && exact && Math.abs(exact.clientX - e.clientX) < 1 &&
          Math.abs(exact.clientY - e.clientY) < 1)
        p = exact;
      var canvas = Module['canvas'], box = canvas.getBoundingClientRect();
      if (!p || !box.width || !box.height) return;
      Xsi0.pointer = {event: e, x: (p.clientX - box.left) * canvas.width / box.width,
                      y: (p.clientY - box.top) * canvas.height / box.height};
    };
    ['pointermove', 'pointerdown', 'pointerup', 'pointerenter', 'pointerleave',
     'mousemove', 'mousedown', 'mouseup', 'mouseenter', 'mouseleave',
     'touchstart', 'touchmove', 'touchend', 'touchcancel'].forEach(function(type) {
      window.addEventListener(type, note, {capture: true, passive: true});
    });
  },

  // Where the page's event that SDL is taking in was made, in the canvas's own pixels, into
  // *x and *y (doubles); 0 when SDL is not taking in one. SDL's driver reads events in whole
  // CSS pixels, which are several of the game's where the canvas is shown smaller.
  xsi0_pointer__deps: ['$Xsi0'],
  xsi0_pointer: function(x, y) {
    var p = Xsi0.pointer;
    if (!p || p.event !== window.event) return 0;
    HEAPF64[x >> 3] = p.x;
    HEAPF64[y >> 3] = p.y;
    return 1;
  },

  // 1 when woken (input, or the page's close: 2), 0 when `ms` milliseconds (-1: no limit)
  // passed with neither. The browser runs meanwhile: nothing is polled.
  xsi0_wait__deps: ['$Xsi0', '$callUserCallback'],
  xsi0_wait: function(ms) {
    // Always through handleSleep, which also ends the wait's rewind when it wakes: it is called
    // again then.
    return Asyncify.handleSleep(function(wakeUp) {
      if (Xsi0.closing) return wakeUp(2); // at once, with no sleep
      var timer = ms >= 0 ? setTimeout(function() { done(0); }, ms) : null;
      function done(result) {
        if (Xsi0.wake !== done) return;
        Xsi0.wake = null;
        if (timer !== null) clearTimeout(timer);
        // Woken from inside SDL's event handler, whose event is queued only once it returns:
        // the program goes on after it, with nothing of the program's on the stack. The
        // program's end (exit) is then taken as any callback's.
        Promise.resolve().then(function() {
          callUserCallback(function() { wakeUp(result); });
        });
      }
      Xsi0.wake = done;
    });
  },

  xsi0_wake__deps: ['$Xsi0'],
  xsi0_wake: function() {
    if (Xsi0.wake) Xsi0.wake(1);
  },

  // The box of `width` x `height` at (x, y) of the window's surface, whose rows are `pitch`
  // bytes apart from `pixels` on, to the canvas: its pixels are the canvas's own RGBA bytes.
  // The last box's image is kept for the next of its size: a whole frame's is tens of megabytes.
  xsi0_put__deps: ['$Xsi0'],
  xsi0_put: function(pixels, pitch, x, y, width, height) {
    if (width <= 0 || height <= 0) return;
    var image = Xsi0.image;
    if (!image || image.width !== width || image.height !== height)
      image = Xsi0.image = new ImageData(width, height);
    var to = new Uint32Array(image.data.buffer), from = pixels >> 2;
    if (pitch === width * 4) {
      to.set(HEAPU32.subarray(from, from + width * height));
    } else {
      for (var row = 0; row < height; ++row, from += pitch >> 2)
        to.set(HEAPU32.subarray(from, from + width), row * width);
    }
    Module['canvas'].getContext('2d').putImageData(image, x, y);
  },

  // The window's size in the page: `width` x `height` CSS pixels, the game's own size, where the
  // viewport holds it, else the largest of its shape that fits; a page's stylesheet rule marked
  // !important has the last word.
  xsi0_show: function(width, height) {
    var style = Module['canvas'].style;
    style.width = 'min(' + width + 'px, 100vw, ' + (100 * width / height) + 'vh)';
    style.height = 'min(' + height + 'px, ' + (100 * height / width) + 'vw, 100vh)';
  },
});
