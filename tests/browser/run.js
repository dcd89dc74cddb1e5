// The browser's folder played in Debian's headless Chromium, then in its Firefox ESR when that
// is installed, as a person plays it, and judged by the echo lines in the page's console panel,
// the canvas's pixels against the Linux build's own pictures of the same states, how the program
// ends, and the requests the page makes.
// Usage: node run.js FOLDER WRITE_FRAME [NAME-PART]
//   FOLDER: the folder ./package web leaves in dist/; WRITE_FRAME: the test build's write_frame;
//   NAME-PART: only the tests whose names hold it. XSI0_CHROMIUM names another Chromium,
//   XSI0_FIREFOX another Firefox.
'use strict';

const path = require('node:path');
const h = require('./harness');

const kTurn1 = 'Este randul jucatorului 1';
const kTurn2 = 'Este randul jucatorului 2';
const kWin1 = 'Jucatorul 1 a castigat';
const kComputerWins = 'Computerul a castigat';
const kDraw = 'Remiza';
const kEnded0 = 'Jocul s-a terminat. Codul de iesire: 0.';
const kEndLine0 = '[programul s-a terminat cu codul de iesire 0]';
const kWhite = 0xffffff;

const echo = (x, y) => `The mouse was clicked at: x=${x} y=${y}`;

function check(cond, what) {
    if (!cond) throw new Error(what);
}
function checkEqual(got, want, what) {
    check(JSON.stringify(got) === JSON.stringify(want),
          what + ': ' + JSON.stringify(got) + ' instead of ' + JSON.stringify(want));
}

// A game in one page: presses at game pixels, each looked for as the panel's next line.
class Game {
    constructor(t, p) {
        this.t = t;
        this.p = p;
        this.echoes = [];
    }

    static async start(t, how) {
        const game = new Game(t, await t.open(how));
        await game.p.waitRunning();
        return game;
    }

    // The canvas's box, which must lie on whole CSS pixels for a press to land on a known one.
    async box() {
        const b = await this.p.canvasBox();
        check([b.left, b.top, b.width, b.height].every(Number.isInteger),
              'the canvas is not on whole CSS pixels: ' + JSON.stringify(b));
        return b;
    }

    // A left press at CSS pixel (cx, cy) of the canvas, which the program must echo as game
    // pixel (x, y) in exactly one line.
    async pressCss(cx, cy, x, y) {
        const b = await this.box();
        await this.p.page.mouse.click(b.left + cx, b.top + cy);
        await this.expectEcho(x, y);
    }

    // A left press at game pixel (x, y) of a canvas shown at the game's own size.
    async press(x, y) {
        await this.pressCss(x, y, x, y);
    }

    async expectEcho(x, y) {
        this.echoes.push(echo(x, y));
        const n = this.echoes.length - 1;
        checkEqual(await this.p.line(n), this.echoes[n], 'echo ' + (n + 1));
    }

    async play(square) {
        const [x, y] = pointOf(this.t.g, square);
        await this.press(x, y);
    }

    async expect(board, status, what, x) {
        await this.p.expectFrame(this.t.frames.get(board, status, x), what);
    }

    async expectMenu(picture = true) {
        await this.p.expectFrame(this.t.frames.get(picture ? 'menu' : 'menu-black'), 'the menu');
    }

    // The menu's choice of two players (or of the computer), up to the empty board.
    async choose(computer = false) {
        await this.expectMenu();
        await this.press(500, computer ? 600 : 450);
        await this.expect('.........', kTurn1, 'the empty board');
    }

    // Plays `squares` (digits) in turn, player 1 first, the canvas checked after each move; the
    // last one ends the game with `outcome`, unless none.
    async playTwoPlayers(squares, outcome, x) {
        const board = [...'.........'];
        for (let k = 0; k < squares.length; ++k) {
            const s = Number(squares[k]);
            await this.play(s);
            board[s - 1] = k % 2 ? 'O' : 'X';
            const last = k + 1 === squares.length && outcome;
            await this.expect(board.join(''), last ? outcome : k % 2 ? kTurn1 : kTurn2,
                              'after square ' + s, last ? x : undefined);
        }
    }

    // The page's end with status 0, the panel holding the echoes and the page's line alone.
    async expectEnd0() {
        checkEqual(await this.p.waitEnd(), kEnded0, 'the end message');
        checkEqual(await this.p.panel(), [...this.echoes, kEndLine0], 'the console panel');
    }

    // Still waiting: the end message has not come, nor has anything been printed since the
    // echoes. Read after a round trip through the page, which runs the program's callbacks.
    async expectStillRunning(when) {
        const ended = await this.p.page.evaluate(() => !document.getElementById('joc-nou').hidden);
        check(!ended, 'the program ended ' + when);
        checkEqual(await this.p.panel(), this.echoes, 'the console panel ' + when);
    }

    // The space bar, by the name both Chromium's and Firefox's drivers know it by.
    async pressKey() {
        await this.p.page.keyboard.press(' ');
    }

    async closeControl() {
        await this.p.page.click('#inchide');
    }
}

// Where a test presses for each square: a different spot of each cell, corners included, as the
// end-to-end tests of the Linux build press.
function pointOf(g, square) {
    const offsets = [[0, 0], [149, 20], [75, 75], [10, 149], [149, 149], [60, 1], [1, 100],
                     [149, 0], [120, 90]];
    const [dx, dy] = offsets[square - 1];
    return [g.grila_stinga + g.latura * ((square - 1) % 3) + dx,
            g.grila_sus + g.latura * Math.floor((square - 1) / 3) + dy];
}

// ---- Reading the board off the canvas, from absolute pixels of the layout, without the kit --

// 'X', 'O', '.' or '?' a square: the X's diagonals meet in the cell's centre and end `e` off it
// level and plumb; the circle's outline passes raza_0 off it.
async function boardOn(game) {
    const g = game.t.g, e = g.latura / 2 - g.margine_x, r = g.raza_0, points = [];
    for (let s = 0; s < 9; ++s) {
        const cx = g.grila_stinga + g.latura * (s % 3) + g.latura / 2,
              cy = g.grila_sus + g.latura * Math.floor(s / 3) + g.latura / 2;
        points.push([cx, cy], [cx - e, cy - e], [cx + e, cy + e], [cx - e, cy + e],
                    [cx + e, cy - e], [cx - r, cy], [cx + r, cy], [cx, cy - r], [cx, cy + r]);
    }
    const c = await game.p.colours(points);
    if (!c) return '?????????';
    let board = '';
    for (let s = 0; s < 9; ++s) {
        const at = c.slice(s * 9, s * 9 + 9), xs = at.slice(0, 5), os = at.slice(5);
        const all = (list, colour) => list.every((v) => v === colour);
        board += all(xs, kWhite) && all(os, 0) ? 'X'
               : all(os, kWhite) && all(xs, 0) ? 'O'
               : all(xs, 0) && all(os, 0) ? '.' : '?';
    }
    return board;
}

const kLines = [[0, 1, 2], [3, 4, 5], [6, 7, 8], [0, 3, 6], [1, 4, 7], [2, 5, 8], [0, 4, 8],
                [2, 4, 6]];
const wins = (b, who) => kLines.some((l) => l.every((k) => b[k] === who));

// Completes a line of X's, else blocks a line of O's, else takes the centre, a corner, a side.
function goodSquare(b) {
    for (const who of 'XO')
        for (const l of kLines) {
            const mine = l.filter((k) => b[k] === who).length, free = l.find((k) => b[k] === '.');
            if (mine === 2 && free !== undefined) return free + 1;
        }
    return [5, 1, 3, 7, 9, 2, 4, 6, 8].find((s) => b[s - 1] === '.');
}

// Whether `after` is `before` with one O more.
function answers(before, after) {
    let added = 0;
    for (let k = 0; k < 9; ++k) {
        if (after[k] === before[k]) continue;
        if (before[k] !== '.' || after[k] !== 'O') return false;
        ++added;
    }
    return added === 1;
}

// Checks `done` until it holds or `limit` milliseconds have passed; its last value.
async function eventually(done, limit) {
    const end = Date.now() + limit;
    for (;;) {
        const v = await done();
        if (v || Date.now() >= end) return v;
        await new Promise((r) => setTimeout(r, 50));
    }
}

// ---- The tests ----------------------------------------------------------------------------

const tests = [
    {
        name: 'the menu shows its picture, pixel for pixel as the Linux build draws it',
        async run(t) {
            const game = await Game.start(t);
            await game.expectMenu(true);
            const b = await game.box();
            checkEqual([b.width, b.height], [1000, 1000], 'the canvas on the page');
        },
    },
    {
        name: 'without its picture the menu is black, and a choice still works',
        async run(t) {
            const game = await Game.start(t, {withoutPicture: true});
            await game.expectMenu(false);
            await game.press(500, 450);
            await game.expect('.........', kTurn1, 'the empty board');
        },
    },
    {
        name: 'two players: a row of three wins, every press echoed, then a key ends with status 0',
        async run(t) {
            const game = await Game.start(t);
            await game.choose();
            await game.playTwoPlayers('14253', kWin1);
            await game.expectStillRunning('at the outcome');
            await game.pressKey();
            await game.expectEnd0();
            // The browser's console has the program's lines too, in the same order.
            const lines = game.p.console.filter((l) => l.startsWith('The mouse'));
            checkEqual(lines, game.echoes, 'the browser console');
        },
    },
    {
        name: 'two players: a draw, its message where the Linux build puts it',
        async run(t) {
            const game = await Game.start(t);
            await game.choose();
            await game.playTwoPlayers('123546879', kDraw, t.g.remiza_stinga);
            await game.pressKey();
            await game.expectEnd0();
        },
    },
    {
        name: 'presses off the grid and on a taken square are echoed and change nothing',
        async run(t) {
            const game = await Game.start(t);
            await game.choose();
            const g = t.g, x0 = g.grila_stinga, y0 = g.grila_sus, x1 = g.grila_dreapta,
                  y1 = g.grila_jos, l = g.latura;
            // Each press, and the board after it: the grid runs up to, not including, its right
            // and bottom outlines; a shared corner belongs to the cell below right.
            const steps = [
                [[x1, 100], '.........', kTurn1], [[600, y1], '.........', kTurn1],
                [[x1, y1], '.........', kTurn1], [[x0 - 1, 100], '.........', kTurn1],
                [[300, y0 - 1], '.........', kTurn1],
                [[x1 - 1, y1 - 1], '........X', kTurn2], [[x0, y0], 'O.......X', kTurn1],
                [[x0 + l, y0 + l], 'O...X...X', kTurn2],
                [[300, 60], 'O...X...X', kTurn2], // square 1, taken by player 2 themselves
                [[x0 + 2 * l, y0 + 2 * l - 1], 'O...XO..X', kTurn1],
                [[700, 300], 'O...XO..X', kTurn1], // square 6, taken by the opponent
                [[x0, y0 + 2 * l], 'O...XOX.X', kTurn2],
            ];
            for (const [[x, y], board, status] of steps) {
                await game.press(x, y);
                await game.expect(board, status, 'after the press at ' + x + ',' + y);
            }
            await game.expectStillRunning('after the presses');
        },
    },
    {
        name: 'against the computer: a game to its outcome, the board read off the canvas',
        async run(t) {
            const game = await Game.start(t);
            await game.choose(true);
            let board = '.........', outcome = null, x;
            while (!outcome) {
                const s = goodSquare(board);
                await game.play(s);
                board = board.slice(0, s - 1) + 'X' + board.slice(s);
                if (wins(board, 'X')) {
                    outcome = kWin1;
                } else if (!board.includes('.')) {
                    outcome = kDraw;
                    x = t.g.remiza_stinga;
                } else {
                    const before = board;
                    board = await eventually(async () => {
                        const seen = await boardOn(game);
                        return answers(before, seen) && seen;
                    }, h.kComputerWait);
                    check(board, 'no answer from the computer to ' + before + '; the canvas shows ' +
                          await boardOn(game));
                    if (wins(board, 'O')) outcome = kComputerWins;
                }
                await game.expect(board, outcome || kTurn1, 'board ' + board, x);
            }
            await game.expectStillRunning('at the outcome');
            await game.pressKey();
            await game.expectEnd0();
        },
    },
    // The canvas's backing store is the game's size times the device pixel ratio, rounded down,
    // or less where the viewport does not hold that many device pixels: at ratio 3, 894 CSS
    // pixels down are 2682 device pixels, room for twice the game's size and not three times.
    // Each game pixel is then a block of that many device pixels, and the game is shown at
    // `shown` CSS pixels, a press landing on the game pixel under it.
    ...[[2, 1280, 1100, 2, 1000], [3, 900, 894, 2, 800]].map(([ratio, width, height, scale,
                                                              shown]) => ({
        name: `at device pixel ratio ${ratio} in ${width} x ${height} the canvas is ${scale} ` +
              `times the game's size, each pixel a ${scale}x${scale} block`,
        async run(t) {
            const game = await Game.start(t, {ratio, width, height});
            await game.expectMenu();
            const size = await game.p.page.evaluate(() => {
                const c = document.getElementById('canvas');
                return [c.width, c.height];
            });
            checkEqual(size, [1000 * scale, 1000 * scale], 'the canvas\'s backing store');
            const b = await game.box();
            checkEqual([b.width, b.height], [shown, shown], 'the canvas on the page, in CSS px');
            const at = (c) => Math.floor(c * 1000 / shown);
            const press = (cx, cy) => game.pressCss(cx, cy, at(cx), at(cy));
            const css = (x) => x * shown / 1000;
            await press(css(500), css(450));
            await game.expect('.........', kTurn1, 'the empty board');
            // Square 5 near its bottom right corner, square 3 at its top left one: game pixels
            // at whole CSS pixels at either size.
            await press(css(570), css(345));
            await game.expect('....X....', kTurn2, 'square 5');
            await press(css(575), css(50));
            await game.expect('..O.X....', kTurn1, 'square 3');
        },
    })),
    {
        name: 'in a narrow viewport the game is scaled down whole and a press lands on the pixel under it',
        async run(t) {
            // 458 CSS pixels across leave the game 400 of them: a CSS pixel is 2.5 game pixels,
            // and a press at its left edge is on game pixel floor(2.5 * x).
            const game = await Game.start(t, {width: 458, height: 800});
            await game.expectMenu();
            const b = await game.box();
            checkEqual([b.width, b.height], [400, 400], 'the canvas on the page');
            const inView = await game.p.page.evaluate(() =>
                document.documentElement.scrollHeight <= innerHeight &&
                document.documentElement.scrollWidth <= innerWidth);
            check(inView, 'the page scrolls');
            const at = (c) => Math.floor(2.5 * c);
            await game.pressCss(200, 180, at(200), at(180)); // two players
            await game.expect('.........', kTurn1, 'the empty board');
            // Across the grid's outlines: the right one (725) from the last column (722), the
            // top left corner (275, 50) from the pixels left of it and above it.
            for (const [cx, cy, board, status] of [[290, 100, '.........', kTurn1],
                                                   [289, 100, '.....X...', kTurn2],
                                                   [110, 19, '.....X...', kTurn2],
                                                   [109, 200, '.....X...', kTurn2],
                                                   [110, 20, 'O....X...', kTurn1],
                                                   [170, 80, 'O...XX...', kTurn2]]) {
                await game.pressCss(cx, cy, at(cx), at(cy));
                await game.expect(board, status, 'after the press at CSS ' + cx + ',' + cy);
            }
        },
    },
    {
        name: 'a tap is a press where it was tapped, and after the outcome a tap ends the program',
        skip: (run) => run.browser.protocol !== 'cdp' &&
            'headless Firefox has no touch screen, and its driver makes no touches without one',
        async run(t) {
            const game = await Game.start(t, {touch: true});
            await game.expectMenu();
            const b = await game.box();
            // A tap reaches the program as a fraction of the canvas: the echo may be a pixel
            // short of the tapped one, never more, and once only.
            const tap = async (x, y) => {
                await game.p.page.touchscreen.tap(b.left + x, b.top + y);
                const n = game.echoes.length;
                const line = await game.p.line(n);
                const m = /^The mouse was clicked at: x=(\d+) y=(\d+)$/.exec(line);
                check(m && [x - m[1], y - m[2]].every((d) => d === 0 || d === 1),
                      'the tap at ' + x + ',' + y + ' echoed as ' + JSON.stringify(line));
                game.echoes.push(line);
            };
            await tap(500, 450);
            await game.expect('.........', kTurn1, 'the empty board');
            const board = [...'.........'];
            for (const [k, s] of [...'14253'].entries()) {
                // Inside the cell, so that the pixel short of the one tapped is the same square.
                const n = Number(s) - 1;
                await tap(t.g.grila_stinga + t.g.latura * (n % 3) + 70 + k,
                          t.g.grila_sus + t.g.latura * Math.floor(n / 3) + 80 - k);
                board[s - 1] = k % 2 ? 'O' : 'X';
                await game.expect(board.join(''), k === 4 ? kWin1 : k % 2 ? kTurn1 : kTurn2,
                                  'after square ' + s);
            }
            await game.expectStillRunning('at the outcome');
            await game.p.page.touchscreen.tap(b.left + 500, b.top + 900);
            await game.expectEnd0();
        },
    },
    {
        name: 'after the end a new game starts in the menu and plays to its own end',
        async run(t) {
            const game = await Game.start(t);
            await game.expectMenu();
            await game.closeControl();
            await game.expectEnd0();
            await game.p.page.click('#joc-nou');
            await game.p.waitRunning();
            // The panel keeps the first program's end, then the page's line for the new one.
            game.echoes.push(kEndLine0, '[joc nou]');
            await game.choose();
            await game.playTwoPlayers('14253', kWin1);
            await game.pressKey();
            await game.expectEnd0();
        },
    },
    {
        name: 'the folder\'s files are there, and the page has its policy, no inline script or ' +
              'style, and nothing from elsewhere',
        async run(t) {
            const files = ['index.html', 'page.js', 'page.css', 'icon.png', 'xsi0.js', 'xsi0.wasm',
                           'background.jpg', 'LICENSE.txt', 'NOTICE.txt', 'licenses/SDL2.txt',
                           'licenses/libjpeg-turbo.txt', 'licenses/libpng.txt',
                           'licenses/zlib.txt', 'licenses/Liberation-Mono.txt'];
            const text = {};
            for (const f of files) {
                const r = await fetch(t.origin + '/' + f);
                text[f] = await r.text();
                check(r.ok && text[f].length > 0, 'the folder has no ' + f);
            }
            const page = text['index.html'];
            check(page.includes('<meta http-equiv="Content-Security-Policy" content="' +
                                'default-src \'none\'; script-src \'self\' \'wasm-unsafe-eval\';'),
                  'index.html has not its policy');
            check(!/<script>|<script [^>]*>[^<]|<style| style=| on[a-z]+=/.test(page),
                  'index.html has inline script or style');
            for (const f of ['index.html', 'page.css'])
                check(!/(src|href)="(https?:)?\/\//i.test(text[f]), f + ' names another origin');
        },
    },
    ...[['in the menu', async () => {}],
        ['during a game', async (game) => {
            await game.choose();
            await game.play(5);
            await game.expect('....X....', kTurn2, 'square 5');
        }],
        ['after the outcome', async (game) => {
            await game.choose();
            await game.playTwoPlayers('14253', kWin1);
        }]].map(([when, before]) => ({
        name: 'the close control ends the program with status 0 ' + when,
        async run(t) {
            const game = await Game.start(t);
            await game.expectMenu();
            await before(game);
            await game.closeControl();
            await game.expectEnd0();
        },
    })),
];

async function main() {
    const [folder, writeFrame, only] = process.argv.slice(2);
    if (!folder || !writeFrame) {
        console.error('usage: node run.js FOLDER WRITE_FRAME [NAME-PART]');
        process.exit(2);
    }
    const layout = h.readLayout(path.join(__dirname, '../../layout/geometry.h'));
    const frames = new h.Frames(path.resolve(writeFrame), layout);
    const server = await h.serve(path.resolve(folder));
    let failed = 0, passed = 0;
    try {
        for (const firefox of [false, true]) {
            const browser = await h.launchBrowser({firefox});
            if (!browser) {
                console.log('firefox-esr is not installed: the tests are not run in Firefox');
                continue;
            }
            try {
                console.log('in ' + (await browser.browser.version()));
                const counts = await h.runTests(tests, {origin: server.origin,
                                                        browser: browser.browser, frames, layout,
                                                        only});
                failed += counts.failed;
                passed += counts.passed;
            } finally {
                await browser.close();
            }
        }
        process.exitCode = failed || passed === 0 ? 1 : 0;
    } finally {
        server.stop();
    }
}

main().catch((e) => {
    console.error(e);
    process.exit(1);
});
