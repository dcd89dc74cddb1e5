// measure_web: the timed half of bench/measure-web.sh. In one Debian Chromium, headless, through
// the browser tests' harness (tests/browser/harness.js), it loads the game's folder and the
// bare-SDL2 yardstick's, plays scripted sessions and prints the table of figures:
//
//   - load: from navigation start (performance.now()'s origin) to the first animation frame in
//     which the canvas shows the menu picture, read at a few smooth, bright spots of it (their
//     colours decoded by the browser from the same background.jpg, within kTolerance); RUNS
//     runs, each in a fresh browser context with the HTTP cache off, the game and the yardstick
//     taking turns, the game first in odd runs. Both pages fetch background.jpg into the
//     program's files before they start it;
//   - press to echo: from a capturing pointerdown listener on the page (performance.now()) to the
//     page's console.log of the echo line, wrapped before the page's scripts: MENU_PRESSES in the
//     menu at spots that start nothing, the "two players" choice, GAME_PRESSES in the game window
//     off the grid, and the nine moves of a drawn two-player game, SPACING_MS apart once echoed;
//     an echo later than 1 s is counted as lost, and waited for still;
//   - press to drawn: from the same pointerdown to the first animation frame in which the grid's
//     corner (the choice) or the move's mark is on the canvas, polled from the press on; and
//     the final key (keydown) to the page's line that the program has ended;
//   - all that at each device pixel ratio of RATIOS, in a page of its own;
//   - CPU use over CPU_S idle seconds in the menu, in the game waiting for a press and in the
//     final key wait, at the first ratio: the page's renderer process (the one whose CPU time
//     grows by a busy loop run in the page), as ns on CPU from /proc/<pid>/task/*/schedstat and
//     utime+stime ticks from /proc/<pid>/stat, and Chromium's other processes beside it.
//
// Usage: node measure_web.js GAME_FOLDER BARE_FOLDER. The knobs come from the environment:
// RUNS=5 MENU_PRESSES=20 GAME_PRESSES=10 SPACING_MS=150 CPU_S=10 RATIOS="1 2 3". The goals
// (16 ms a press, 0.5 % of a core idle) are printed beside the figures, never enforced: the exit
// status is 0 unless the set-up fails; what goes wrong in a run is listed under the table.
'use strict';

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('../tests/browser/harness');

function knob(name, fallback) {
    const v = Number(process.env[name] ?? fallback);
    if (!Number.isInteger(v) || v < 0) throw new Error(name + ' is a whole number');
    return v;
}
const kRuns = knob('RUNS', 5);
const kMenuPresses = knob('MENU_PRESSES', 20);
const kGamePresses = knob('GAME_PRESSES', 10);
const kSpacingMs = knob('SPACING_MS', 150);
const kCpuS = knob('CPU_S', 10);
const kRatios = (process.env.RATIOS ?? '1 2 3').split(/\s+/).filter(Boolean).map(Number);
const kPressGoalMs = 16;
const kIdleGoal = 0.5; // % of one core
const kLostMs = 1000;
const kTolerance = 12; // per channel: the game draws the picture into a box a pixel larger
const kSettleMs = 1000; // after a state is reached, before its idle CPU is measured
const kDraw = [1, 2, 3, 5, 4, 6, 8, 7, 9]; // the squares of a drawn game, X first
const kEcho = 'The mouse was clicked at:';
const kEnded = '[programul s-a terminat';
const kWhite = [255, 255, 255];

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const seen = []; // what went wrong, listed under the table

// `promise`'s value, or null once `ms` have passed or should it fail (the page gone).
function within(promise, ms) {
    let timer;
    return Promise.race([promise.catch(() => null),
                         new Promise((r) => (timer = setTimeout(() => r(null), ms)))])
        .finally(() => clearTimeout(timer));
}

// fn(probe, arg), evaluated in the page after each of the probe's notes until it is not null: its
// value, or null once `ms` have passed.
function until(page, fn, arg, ms = h.kWait) {
    const b = 'window.xsi0Bench';
    return within(page.evaluate(`${b}.until(() => (${fn})(${b}, ${JSON.stringify(arg)}))`), ms);
}

// Installed in each page before its own scripts. Notes every press on the canvas, every key, and
// every line the page logs that is an echo or its end line, with performance.now(); finds the
// first animation frame that shows `spots` (the menu picture's); from a press on, looks each
// frame for what `watch` arms. Nothing runs between presses but the page itself.
function benchProbe(spots, tolerance, echo, ended) {
    const b = {shown: null, downs: [], keys: [], echoes: [], ended: null, watch: null};
    window.xsi0Bench = b;
    let waiters = [];
    const changed = () => {
        const w = waiters;
        waiters = [];
        for (const f of w) f();
    };
    // Resolves to fn()'s value once it is not null, looked at after each note.
    b.until = (fn) =>
        new Promise((resolve) => {
            const look = () => {
                const v = fn();
                if (v === null) waiters.push(look);
                else resolve(v);
            };
            look();
        });
    // Whether game pixels [x, y] all show [r, g, b], each the top left device pixel of its block.
    const shows = (points, colour) => {
        const c = document.getElementById('canvas');
        if (!c || !c.width) return false;
        const ctx = c.getContext('2d'), scale = c.width / 1000;
        return points.every(([x, y, rgb = colour]) => {
            const d = ctx.getImageData(x * scale, y * scale, 1, 1).data;
            return d[3] === 255 && [0, 1, 2].every((k) => Math.abs(d[k] - rgb[k]) <= tolerance);
        });
    };
    const log = console.log;
    console.log = function (...args) {
        const line = String(args[0]);
        if (line.startsWith(echo)) b.echoes.push(performance.now());
        else if (line.startsWith(ended)) b.ended = performance.now();
        changed();
        return log.apply(this, args);
    };
    const frame = () => {
        if (shows(spots)) {
            b.shown = performance.now();
            changed();
        } else {
            requestAnimationFrame(frame);
        }
    };
    requestAnimationFrame(frame);
    // Armed before a press: from the press on, each frame looks for `points` in `colour`.
    b.arm = (points, colour) => {
        b.watch = {points, colour, drawn: null};
        b.watched = null;
    };
    window.addEventListener('pointerdown', (e) => {
        if (e.target.id !== 'canvas') return;
        b.downs.push(performance.now());
        const w = b.watch;
        if (!w) return;
        b.watch = null;
        const look = () => {
            if (!shows(w.points, w.colour)) return requestAnimationFrame(look);
            w.drawn = performance.now();
            changed();
        };
        requestAnimationFrame(look);
        b.watched = w;
    }, {capture: true});
    window.addEventListener('keydown', () => b.keys.push(performance.now()), {capture: true});
    // The median time between `n` animation frames, the grain of the times to the canvas.
    b.frameTime = (n) =>
        new Promise((resolve) => {
            const at = [];
            const frame = (t) => {
                at.push(t);
                if (at.length <= n) return requestAnimationFrame(frame);
                const gaps = at.slice(1).map((t, i) => t - at[i]).sort((x, y) => x - y);
                resolve(gaps[Math.floor(n / 2)]);
            };
            requestAnimationFrame(frame);
        });
    // Keeps the thread busy for `ms`: how the page's renderer process is told from the others.
    b.busy = (ms) => {
        const end = performance.now() + ms;
        while (performance.now() < end);
    };
}

// Smooth, bright spots of the menu picture and their colours as the browser decodes them: a
// grid of candidates, each kept when its 9 x 9 neighbourhood varies by at most 6 a channel.
async function pictureSpots(browser, origin) {
    const context = await browser.createBrowserContext();
    try {
        const page = await context.newPage();
        await page.goto(origin + '/background.jpg');
        return await page.evaluate(async () => {
            const bitmap = await createImageBitmap(await (await fetch('background.jpg')).blob());
            const c = new OffscreenCanvas(bitmap.width, bitmap.height), ctx = c.getContext('2d');
            ctx.drawImage(bitmap, 0, 0);
            const d = ctx.getImageData(0, 0, c.width, c.height).data;
            const at = (x, y, k) => d[(y * c.width + x) * 4 + k];
            const spots = [];
            for (let y = 20; y < Math.min(800, c.height) - 20; y += 40)
                for (let x = 20; x < Math.min(1000, c.width) - 20; x += 40) {
                    let flat = true;
                    for (let k = 0; k < 3 && flat; ++k) {
                        let lo = 255, hi = 0;
                        for (let dy = -4; dy <= 4; ++dy)
                            for (let dx = -4; dx <= 4; ++dx) {
                                lo = Math.min(lo, at(x + dx, y + dy, k));
                                hi = Math.max(hi, at(x + dx, y + dy, k));
                            }
                        flat = hi - lo <= 6;
                    }
                    const rgb = [0, 1, 2].map((k) => at(x, y, k));
                    if (flat && rgb[0] + rgb[1] + rgb[2] >= 150) spots.push([x, y, rgb]);
                }
            const step = Math.max(1, Math.floor(spots.length / 16));
            return spots.filter((_, i) => i % step === 0).slice(0, 16);
        });
    } finally {
        await context.close();
    }
}

// ---- Chromium's processes, from /proc ------------------------------------------------------

function statOf(pid) {
    try {
        const s = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
        const f = s.slice(s.lastIndexOf(')') + 2).split(' ');
        return {ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12])};
    } catch {
        return null;
    }
}

// ns on CPU over all of the process's threads.
function nsOf(pid) {
    let ns = 0;
    try {
        for (const t of fs.readdirSync(`/proc/${pid}/task`)) {
            try {
                const schedstat = fs.readFileSync(`/proc/${pid}/task/${t}/schedstat`, 'utf8');
                ns += Number(schedstat.split(' ')[0]);
            } catch {} // a thread gone meanwhile
        }
    } catch {
        return null;
    }
    return ns;
}

// The browser's process and all below it, renderers marked.
function chromiumProcesses(root) {
    const children = new Map();
    for (const name of fs.readdirSync('/proc')) {
        if (!/^\d+$/.test(name)) continue;
        const s = statOf(name);
        if (!s) continue;
        if (!children.has(s.ppid)) children.set(s.ppid, []);
        children.get(s.ppid).push(Number(name));
    }
    const all = [], todo = [root];
    while (todo.length) {
        const pid = todo.pop();
        let cmd = '';
        try {
            cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
        } catch {
            continue;
        }
        all.push({pid, renderer: cmd.includes('--type=renderer')});
        todo.push(...(children.get(pid) || []));
    }
    return all;
}

// The renderer of the page: the one whose CPU grows by a busy loop in it.
async function rendererOf(page, root) {
    const renderers = chromiumProcesses(root).filter((p) => p.renderer);
    const before = renderers.map((p) => nsOf(p.pid));
    await page.evaluate(() => window.xsi0Bench.busy(300));
    const grew = renderers.map((p, i) => (nsOf(p.pid) ?? 0) - (before[i] ?? 0));
    const most = grew.indexOf(Math.max(...grew));
    return most >= 0 && grew[most] > 150e6 ? renderers[most].pid : null;
}

// The page's renderer's CPU and the rest of Chromium's over `seconds` of waiting.
async function idleCpu(renderer, root, seconds) {
    const others = chromiumProcesses(root).map((p) => p.pid).filter((p) => p !== renderer);
    const t0 = process.hrtime.bigint(), ns0 = nsOf(renderer), ticks0 = statOf(renderer)?.ticks;
    const rest0 = new Map(others.map((p) => [p, nsOf(p)]));
    await sleep(seconds * 1000);
    const ns1 = nsOf(renderer), ticks1 = statOf(renderer)?.ticks;
    const wall = Number(process.hrtime.bigint() - t0);
    let rest = 0;
    for (const [p, ns] of rest0) {
        const now = nsOf(p);
        if (ns !== null && now !== null) rest += now - ns;
    }
    if (ns0 === null || ns1 === null) return null;
    const tck = 100; // USER_HZ, what /proc/<pid>/stat counts in on Linux
    return {renderer: (ns1 - ns0) / wall * 100, ticks: (ticks1 - ticks0) / tck / (wall / 1e9) * 100,
            rest: rest / wall * 100};
}

// ---- The sessions --------------------------------------------------------------------------

async function open(run, spots, ratio) {
    return h.GamePage.open(run, {
        ratio,
        before: async (page) => {
            await page.setCacheEnabled(false);
            await page.evaluateOnNewDocument(benchProbe, spots, kTolerance, kEcho, kEnded);
        },
    });
}

// ms from navigation start to the menu picture on the canvas, or null.
async function load(run, spots) {
    const p = await open(run, spots, 1);
    try {
        return await until(p.page, (b) => b.shown);
    } finally {
        await p.close();
    }
}

// One press at game pixel (x, y), after `arm` (points and a colour) if given: ms from the press
// to its echo, and to the armed points drawn; lost ones counted in `lost`.
async function press(p, x, y, lost, what, arm) {
    const b = await p.page.evaluate((a) => {
        const b = window.xsi0Bench;
        if (a) b.arm(...a);
        return {downs: b.downs.length, echoes: b.echoes.length};
    }, arm || null);
    const box = await p.canvasBox();
    await p.page.mouse.click(box.left + x * box.width / 1000, box.top + y * box.height / 1000);
    const wait = (ms) => until(p.page, (b, n) => (b.echoes.length > n ? b.echoes[n] : null),
                               b.echoes, ms);
    let echo = await wait(kLostMs);
    if (echo === null) {
        ++lost[what];
        echo = await wait(h.kWait);
        if (echo === null) throw new Error(`no echo of the press at ${x},${y} (${what})`);
        echo = null;
    }
    let drawn = null;
    if (arm) {
        drawn = await until(p.page, (b) => b.watched?.drawn ?? null);
        if (drawn === null) seen.push(`the press at ${x},${y} (${what}) never drew`);
    }
    const down = await p.page.evaluate((n) => window.xsi0Bench.downs[n], b.downs);
    const since = (t) => (t === null ? null : t - down);
    const r = {echo: since(echo), drawn: since(drawn)};
    await sleep(kSpacingMs);
    return r;
}

// The game pixels that show a move: an X's diagonals cross in its cell's centre, the circle
// passes raza_0 left of it.
function mark(g, square, k) {
    const cx = g.grila_stinga + g.latura * ((square - 1) % 3) + g.latura / 2,
          cy = g.grila_sus + g.latura * Math.floor((square - 1) / 3) + g.latura / 2;
    return {at: [cx, cy], points: k % 2 ? [[cx - g.raza_0, cy]] : [[cx, cy]]};
}

// A session at one device pixel ratio: the menu's presses, the choice, presses off the grid, a
// drawn game, the final key; the idle CPU in each wait when `cpu`.
async function session(run, spots, ratio, cpu, root) {
    const g = run.layout;
    const s = {ratio, menu: [], select: [], grid: [], game: [], move: [], drawn: [], exit: [],
               lost: {menu: 0, select: 0, game: 0, move: 0}, cpu: {}};
    const p = await open(run, spots, ratio);
    try {
        const page = p.page;
        const shown = await until(page, (b) => b.shown);
        if (shown === null) throw new Error('the menu picture never showed');
        s.load = shown;
        const info = await page.evaluate(() => {
            const c = document.getElementById('canvas');
            return {dpr: devicePixelRatio, cores: navigator.hardwareConcurrency,
                    canvas: c.width + 'x' + c.height};
        });
        Object.assign(s, info);
        s.frame = await within(page.evaluate(() => window.xsi0Bench.frameTime(30)), h.kWait);
        let renderer = null;
        const idle = async (state) => {
            if (!cpu) return;
            renderer ??= await rendererOf(page, root);
            if (!renderer) {
                seen.push('ratio ' + ratio + ': the page\'s renderer process was not found');
                cpu = false;
                return;
            }
            await sleep(kSettleMs);
            s.cpu[state] = await idleCpu(renderer, root, kCpuS);
        };
        await idle('menu');
        for (let k = 0; k < kMenuPresses; ++k) {
            // Above the choices, across the picture.
            const r = await press(p, 40 + (k * 83) % 920, 330 + (k % 3) * 20, s.lost, 'menu');
            if (r.echo !== null) s.menu.push(r.echo);
        }
        const corner = [[g.grila_stinga, g.grila_sus]];
        let r = await press(p, 500, Math.round((g.doi_jucatori_sus + g.doi_jucatori_jos) / 2),
                            s.lost, 'select', [corner, kWhite]);
        if (r.echo !== null) s.select.push(r.echo);
        s.grid.push(r.drawn);
        await idle('game');
        for (let k = 0; k < kGamePresses; ++k) {
            // Left of the grid, down the window.
            r = await press(p, 20 + (k * 23) % (g.grila_stinga - 40), 80 + (k * 83) % 840, s.lost,
                            'game');
            if (r.echo !== null) s.game.push(r.echo);
        }
        for (const [k, square] of kDraw.entries()) {
            const m = mark(g, square, k);
            r = await press(p, ...m.at, s.lost, 'move', [m.points, kWhite]);
            if (r.echo !== null) s.move.push(r.echo);
            s.drawn.push(r.drawn);
        }
        await idle('final');
        const keys = await page.evaluate(() => window.xsi0Bench.keys.length);
        await page.keyboard.press('Space');
        const ended = await until(page, (b) => b.ended);
        const key = await page.evaluate((n) => window.xsi0Bench.keys[n], keys);
        if (ended === null) seen.push('ratio ' + ratio + ': the program did not end at the key');
        else s.exit.push(ended - key);
        if (p.errors.length) seen.push('ratio ' + ratio + ': ' + p.errors.join('; '));
    } finally {
        await p.close();
    }
    return s;
}

// ---- The table -----------------------------------------------------------------------------

function stats(v) {
    v = v.filter((x) => x !== null && x !== undefined).sort((a, b) => a - b);
    const n = v.length;
    if (!n) return {median: 'n/a', min: 'n/a', max: 'n/a', n: 0};
    const m = n % 2 ? v[(n - 1) / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median: m.toFixed(2), min: v[0].toFixed(2), max: v[n - 1].toFixed(2), n, value: m};
}

function row(figure, s, unit, notes = '') {
    const pad = (t, w) => String(t).padStart(w);
    console.log(figure.padEnd(50) + ' ' + pad(s.median, 10) + ' ' + pad(s.min, 10) + ' ' +
                pad(s.max, 10) + '  ' + unit.padEnd(6) + ' ' + pad(s.n, 4) + '  ' + notes);
}

function printTable(game, bare, sessions) {
    row('figure', {median: 'median', min: 'min', max: 'max', n: 'n'}, 'unit', 'notes');
    row('-'.repeat(50), {median: '------', min: '------', max: '------', n: '----'}, '------',
        '-----');
    const gs = stats(game), bs = stats(bare);
    const runs = (v) => v.map((x) => (x === null ? 'lost' : x.toFixed(1))).join(' ');
    row('navigation start -> menu picture on the canvas', gs, 'ms', 'runs: ' + runs(game));
    const paired = game.map((x, i) => (x !== null && bare[i] ? x / bare[i] : null));
    row('  yardstick: bare SDL2 + libjpeg page, same picture', bs, 'ms',
        'runs: ' + runs(bare) + '; game/bare ' +
            (gs.value && bs.value ? (gs.value / bs.value).toFixed(2) : 'n/a') +
            ', run by run (median) ' + stats(paired).median);
    const goal = (s) => 'goal <= ' + kPressGoalMs + ' ms' +
        (s.value === undefined ? '' : s.value <= kPressGoalMs ? ' (met)' : ' (missed)');
    for (const s of sessions) {
        console.log(`\nat device pixel ratio ${s.dpr} (canvas ${s.canvas}; this page's load ` +
                    `${s.load.toFixed(1)} ms; animation frames every ` +
                    `${s.frame === null ? '?' : s.frame.toFixed(1)} ms)`);
        const lost = (what) => 'lost: ' + s.lost[what];
        let st = stats(s.menu);
        row('menu press (ignored spot) -> echo', st, 'ms', lost('menu') + '; ' + goal(st));
        row('menu "two players" press -> echo', stats(s.select), 'ms', lost('select'));
        row('menu "two players" press -> grid on the canvas', stats(s.grid), 'ms');
        st = stats(s.game);
        row('game window press (off the grid) -> echo', st, 'ms', lost('game') + '; ' + goal(st));
        st = stats(s.move);
        row('game move press (free cell) -> echo', st, 'ms', lost('move') + '; ' + goal(st));
        row('game move press (free cell) -> mark on the canvas', stats(s.drawn), 'ms',
            'the nine moves of a draw');
        row('final key -> the page\'s end line', stats(s.exit), 'ms');
    }
    const c = sessions.find((s) => Object.keys(s.cpu).length);
    const pct = (x) => String(x === undefined ? 'n/a' : x.toFixed(3)).padStart(12);
    console.log('\n' + `CPU over ${kCpuS} s idle (ratio ${c ? c.dpr : 'none'})`.padEnd(50) +
                ' ' + 'renderer %'.padStart(12) + ' ' + '(ticks) %'.padStart(12) + ' ' +
                'Chromium rest %'.padStart(16) + '  goal');
    console.log('-'.repeat(50) + ' ' + '------'.padStart(12) + ' ' + '------'.padStart(12) + ' ' +
                '------'.padStart(16) + '  ----');
    for (const [state, label] of [['menu', 'menu, waiting for a press'],
                                  ['game', 'two-player game, waiting for a press'],
                                  ['final', 'after the draw, waiting for a key']]) {
        const i = c && c.cpu[state];
        console.log(label.padEnd(50) + ' ' + pct(i?.renderer) + ' ' + pct(i?.ticks) + ' ' +
                    pct(i?.rest).padStart(16) + '  <= ' + kIdleGoal + ' %' +
                    (!i ? '' : i.renderer <= kIdleGoal ? ' (met)' : ' (missed)'));
    }
    console.log('(% of one core; renderer % from schedstat ns over all its threads, ticks % from ' +
                'utime+stime at 1/100 s; Chromium rest: the browser, GPU, utility and other ' +
                'renderer processes, the compositing of the page\'s frames included)');
    console.log('(press times from the page\'s pointerdown to its console.log of the echo, or to ' +
                'the first animation frame showing the change; performance.now() has a grain of ' +
                '0.1 ms in a page that is not cross-origin isolated)');
}

async function main() {
    const [gameFolder, bareFolder] = process.argv.slice(2);
    if (!gameFolder || !bareFolder) {
        console.error('usage: node measure_web.js GAME_FOLDER BARE_FOLDER');
        process.exit(2);
    }
    const layout = h.readLayout(path.join(__dirname, '../layout/geometry.h'));
    const game = await h.serve(path.resolve(gameFolder));
    const bare = await h.serve(path.resolve(bareFolder));
    let browser;
    try {
        browser = await h.launchBrowser();
        const root = browser.browser.process().pid;
        const gameRun = {origin: game.origin, browser: browser.browser, layout};
        const bareRun = {origin: bare.origin, browser: browser.browser, layout};
        const spots = await pictureSpots(browser.browser, game.origin);
        if (spots.length < 4) throw new Error('too few smooth, bright spots in background.jpg');
        console.log(`browser  ${await browser.browser.version()} ` +
                    `(${browser.browser.process().spawnfile}), ` +
                    `headless, --disable-gpu; node ${process.version}, puppeteer-core ` +
                    JSON.parse(fs.readFileSync(path.join(__dirname,
                        '../tests/browser/node_modules/puppeteer-core/package.json'))).version);
        console.log(`runs     ${kRuns} loads of each page; at ratios ${kRatios.join(', ')}: ` +
                    `${kMenuPresses} menu + ${kGamePresses} game-window presses + the 9 moves ` +
                    `of a draw, ${kSpacingMs} ms apart once echoed; idle CPU over ${kCpuS} s`);
        console.log(`picture  ${spots.length} spots: ` +
                    spots.map(([x, y]) => x + ',' + y).join(' ') +
                    `; within ${kTolerance} a channel\n`);
        const loads = {game: [], bare: []};
        for (let r = 0; r < kRuns; ++r) {
            const order = r % 2 ? ['bare', 'game'] : ['game', 'bare'];
            for (const which of order) {
                const t = await load(which === 'game' ? gameRun : bareRun, spots);
                if (t === null) seen.push(`run ${r + 1}: the ${which} page never showed it`);
                loads[which].push(t);
            }
        }
        const sessions = [];
        for (const [i, ratio] of kRatios.entries()) {
            try {
                sessions.push(await session(gameRun, spots, ratio, i === 0 && kCpuS > 0, root));
            } catch (e) {
                seen.push(`ratio ${ratio}: ${e.message.split('\n')[0]}`);
            }
        }
        console.log(`cores    ${os.cpus().length} (navigator.hardwareConcurrency ` +
                    `${sessions[0]?.cores ?? '?'}); device pixel ratios as the pages saw them: ` +
                    sessions.map((s) => s.dpr).join(', ') + '\n');
        printTable(loads.game, loads.bare, sessions);
        console.log('\nload average ' + os.loadavg().map((l) => l.toFixed(2)).join(' ') +
                    ' at the end (other work on the machine shows as spread in the timings)');
        if (seen.length) console.log('\nseen during the runs:\n' + seen.join('\n'));
    } finally {
        if (browser) await browser.close();
        game.stop();
        bare.stop();
    }
}

main().catch((e) => {
    console.error('measure_web: ' + (e.stack || e));
    process.exit(1);
});
