// Drives the game's page, loaded in a frame the size of the viewport (or of ?size=WxH), through
// the steps in the query (?do=STEP;STEP...), as a player would, then writes what it saw as JSON into #result and
// the title "done". Steps: click:X,Y (a left press at the game's pixel X,Y), key (a key), wait:MS,
// close (the close control), end (waits for the end message), newgame (its button, then waits
// for the new program to run), pixel:X,Y (notes the colour of the game's pixel X,Y, when the
// canvas is a 2D one).
'use strict';

const query = new URLSearchParams(location.search);
const steps = (query.get('do') || '').split(';').filter(Boolean);
const frame = document.getElementById('frame');
if (query.get('size')) {
    const [width, height] = query.get('size').split('x');
    frame.style.width = width + 'px';
    frame.style.height = height + 'px';
}
const sleep = (ms) => new Promise((done) => setTimeout(done, ms));

async function until(what, test) {
    for (let waited = 0; !test(); waited += 50) {
        if (waited > 30000) throw new Error('timed out waiting for ' + what);
        await sleep(50);
    }
}

function mouse(w, target, type, x, y) {
    target.dispatchEvent(new w.MouseEvent(type, {
        bubbles: true, cancelable: true, view: w, clientX: x, clientY: y, button: 0,
        buttons: type === 'mouseup' ? 0 : 1,
    }));
}

function key(w, d, type) {
    const event = new w.KeyboardEvent(type, {bubbles: true, cancelable: true, key: 'a', code: 'KeyA'});
    // The constructor leaves the legacy codes at 0, which SDL still reads.
    Object.defineProperty(event, 'keyCode', {get: () => 65});
    Object.defineProperty(event, 'which', {get: () => 65});
    d.dispatchEvent(event);
}

async function drive() {
    const w = frame.contentWindow, d = frame.contentDocument;
    const running = () => d.getElementById('mesaj').hidden;
    const ended = () => !d.getElementById('joc-nou').hidden;
    await until('the program to start', () => running() || ended());
    const pixels = [];
    for (const step of steps) {
        const [name, arg] = step.split(':');
        const canvas = d.getElementById('canvas');
        if (name === 'click') {
            const [x, y] = arg.split(',').map(Number);
            const box = canvas.getBoundingClientRect();
            const cx = box.left + (x + 0.5) * box.width / canvas.width;
            const cy = box.top + (y + 0.5) * box.height / canvas.height;
            mouse(w, canvas, 'mousemove', cx, cy);
            mouse(w, canvas, 'mousedown', cx, cy);
            await sleep(30);
            mouse(w, canvas, 'mouseup', cx, cy);
            await sleep(120);
        } else if (name === 'key') {
            key(w, d, 'keydown');
            await sleep(30);
            key(w, d, 'keyup');
        } else if (name === 'wait') {
            await sleep(Number(arg));
        } else if (name === 'close') {
            d.getElementById('inchide').click();
        } else if (name === 'end') {
            await until('the end message', ended);
        } else if (name === 'pixel') {
            const [x, y] = arg.split(',').map(Number);
            const context = canvas.getContext('2d');
            pixels.push(context ? [...context.getImageData(x, y, 1, 1).data.slice(0, 3)] : null);
        } else if (name === 'newgame') {
            d.getElementById('joc-nou').click();
            await until('the new program to start', running);
        } else {
            throw new Error('no step ' + name);
        }
    }
    const canvas = d.getElementById('canvas');
    const box = canvas.getBoundingClientRect();
    const root = d.documentElement;
    return {
        console: [...d.getElementById('consola').children].map((line) => line.textContent),
        message: d.getElementById('mesaj').hidden ? '' : d.getElementById('mesaj-text').textContent,
        canvas: {left: box.left, top: box.top, width: box.width, height: box.height,
                 pixels: [canvas.width, canvas.height]},
        pixels: pixels,
        viewport: [w.innerWidth, w.innerHeight],
        scrolls: root.scrollWidth > w.innerWidth || root.scrollHeight > w.innerHeight,
    };
}

frame.addEventListener('load', () => {
    drive().then((result) => result, (error) => ({error: String(error)})).then((result) => {
        document.getElementById('result').textContent = JSON.stringify(result);
        document.title = 'done';
    });
}, {once: true});
frame.src = 'index.html';
