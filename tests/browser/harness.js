// What the browser's tests stand on: the folder served by Python's http.server on 127.0.0.1, one
// Debian Chromium, headless, driven through its DevTools protocol by puppeteer-core (or Debian's
// Firefox ESR, through WebDriver BiDi), a fresh browser context a test, the expected pictures
// from the Linux build's own drawing code (write_frame), and a result line a test with a count at
// the end that CI can read.
'use strict';

const {execFileSync, spawn} = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');

// Bounds on waits for the page's and the program's own signals, reached only when a test fails.
const kWait = 30000;
// The computer retries a taken square until the clock's second turns, which may take a while.
const kComputerWait = 90000;

// The layout the game promises, from its one header: the plain `name = number;` lines, as the
// header asks of scripts, and the grid's far outlines, which it computes.
function readLayout(file) {
    const g = {};
    for (const [, name, value] of fs.readFileSync(file, 'utf8').matchAll(
        /^constexpr int (\w+) = (-?\d+);$/gm))
        g[name] = Number(value);
    g.grila_dreapta = g.grila_stinga + 3 * g.latura;
    g.grila_jos = g.grila_sus + 3 * g.latura;
    return g;
}

// Serves `folder` on 127.0.0.1 at a port the system picks; resolves to its origin once it
// listens.
function serve(folder) {
    const server = spawn('python3', ['-u', '-m', 'http.server', '0', '--bind', '127.0.0.1',
                                     '--directory', folder],
                         {stdio: ['ignore', 'pipe', 'pipe']});
    return new Promise((resolve, reject) => {
        let said = '';
        const timer = setTimeout(() => fail('it said nothing'), kWait);
        function fail(why) {
            clearTimeout(timer);
            server.kill();
            reject(new Error('http.server did not start: ' + why + '\n' + said));
        }
        server.on('error', (e) => fail(e.message));
        server.on('exit', (code) => fail('it ended with ' + code));
        server.stdout.on('data', (data) => {
            said += data;
            const port = /port (\d+)/.exec(said);
            if (!port) return;
            clearTimeout(timer);
            server.removeAllListeners('exit');
            server.stdout.removeAllListeners('data');
            server.stdout.resume();
            resolve({origin: 'http://127.0.0.1:' + port[1], stop: () => server.kill()});
        });
        server.stderr.resume(); // its request log, not read
    });
}

// Debian's Chromium, or the one XSI0_CHROMIUM names, headless, on a profile of its own that
// fetches nothing of its own accord. The sandbox needs a user other than root. With `firefox`,
// Debian's Firefox ESR (or XSI0_FIREFOX) instead, through WebDriver BiDi, on a profile puppeteer
// makes with its own settings against updates and other fetches; null when there is none.
async function launchBrowser({firefox = false} = {}) {
    if (firefox) {
        const executablePath = process.env.XSI0_FIREFOX || onPath('firefox-esr');
        if (!executablePath) return null;
        const browser = await puppeteer.launch({
            browser: 'firefox',
            executablePath,
            headless: true,
            protocolTimeout: kComputerWait * 2,
        });
        return {browser, close: () => browser.close()};
    }
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'xsi0-browser-'));
    const args = ['--disable-gpu', '--disable-background-networking', '--disable-component-update',
                  '--disable-sync', '--no-first-run', '--mute-audio'];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    const executablePath = process.env.XSI0_CHROMIUM || onPath('chromium');
    if (!executablePath)
        throw new Error('no chromium on PATH (apt-get install chromium), nor XSI0_CHROMIUM set');
    const browser = await puppeteer.launch({
        executablePath,
        headless: true,
        userDataDir: profile,
        args,
        protocolTimeout: kComputerWait * 2,
    });
    return {
        browser,
        close: async () => {
            await browser.close();
            fs.rmSync(profile, {recursive: true, force: true});
        },
    };
}

// The program `name` on PATH, or null.
function onPath(name) {
    for (const dir of (process.env.PATH || '').split(':')) {
        const file = path.join(dir, name);
        if (dir && fs.existsSync(file)) return file;
    }
    return null;
}

// The pictures the Linux build draws of the game's windows, as 0xRRGGBB pixels 1000 x 1000 in
// base64, the page's side of the comparison; each made once a run.
class Frames {
    constructor(writeFrame, layout) {
        this.writeFrame = writeFrame;
        this.layout = layout;
        this.made = new Map();
    }

    // menu, menu-black, or a board (one of "XO." a square) with the status text at x.
    get(what, status, x) {
        const args = [what];
        if (status !== undefined) args.push(status, String(x ?? this.layout.mesaj_stinga));
        const key = args.join('\0');
        if (!this.made.has(key)) {
            const ppm = execFileSync(this.writeFrame, args, {maxBuffer: 16 << 20});
            const header = /^P6\n(\d+) (\d+)\n255\n/.exec(ppm.subarray(0, 32).toString('latin1'));
            if (!header) throw new Error('write_frame ' + args.join(' ') + ' wrote no PPM');
            this.made.set(key, {
                name: args.join(' '),
                width: Number(header[1]),
                height: Number(header[2]),
                rgb: ppm.subarray(header[0].length).toString('base64'),
            });
        }
        return this.made.get(key);
    }
}

// Installed in each page before its own scripts: reads the game's canvas back, compares it with
// an expected picture at the canvas's scale (each game pixel a block of scale x scale), and reads
// single game pixels. Evaluated through the DevTools protocol, which the page's policy leaves be.
function pageProbe() {
    const frames = {};
    const pixels = () => {
        const c = document.getElementById('canvas');
        const ctx = c.width && c.getContext('2d');
        return ctx ? {c, data: ctx.getImageData(0, 0, c.width, c.height).data} : null;
    };
    window.xsi0Probe = {
        store(name, width, height, base64) {
            const bytes = Uint8Array.from(atob(base64), (ch) => ch.charCodeAt(0));
            frames[name] = {width, height, bytes};
        },
        // 0 when the canvas shows the picture exactly, opaque; else how many pixels differ, the
        // first, and the canvas's size.
        differ(name) {
            const want = frames[name], got = pixels();
            if (!got) return {differ: -1, why: 'no 2D canvas'};
            const {c, data} = got, scale = c.width / want.width;
            if (!Number.isInteger(scale) || c.height !== want.height * scale)
                return {differ: -1, why: 'the canvas is ' + c.width + 'x' + c.height};
            let differ = 0, first = null;
            for (let y = 0; y < c.height; ++y)
                for (let x = 0; x < c.width; ++x) {
                    const i = (y * c.width + x) * 4,
                          j = (Math.floor(y / scale) * want.width + Math.floor(x / scale)) * 3;
                    if (data[i] === want.bytes[j] && data[i + 1] === want.bytes[j + 1] &&
                        data[i + 2] === want.bytes[j + 2] && data[i + 3] === 255)
                        continue;
                    if (!first)
                        first = {x, y, seen: Array.from(data.subarray(i, i + 4)),
                                 want: Array.from(want.bytes.subarray(j, j + 3))};
                    ++differ;
                }
            return {differ, first, width: c.width, height: c.height};
        },
        // The colours of game pixels [x, y] as 0xRRGGBB: the top left device pixel of each block.
        colours(points) {
            const got = pixels();
            if (!got) return null;
            const scale = got.c.width / 1000;
            return points.map(([x, y]) => {
                const i = (y * scale * got.c.width + x * scale) * 4;
                return (got.data[i] << 16) | (got.data[i + 1] << 8) | got.data[i + 2];
            });
        },
    };
}

// One test's page: the game's page in a browser context of its own, at a viewport of its own,
// with every request, every line of the console panel and of the browser's console, and every
// error the page meets recorded. `before(page)`, if given, is awaited just before the page is
// loaded (the benchmark's probes go in there).
class GamePage {
    constructor(run, page) {
        this.run = run;
        this.page = page;
        this.requests = [];
        this.console = [];
        this.errors = [];
        this.stored = new Set();
        // Rejected at the page's first error: a wait under way then ends at once.
        this.broken = new Promise((_, reject) => (this.broke = reject));
        this.broken.catch(() => {});
    }

    // `promise`, or the page's error should one come first.
    orBroken(promise) {
        return Promise.race([promise, this.broken]);
    }

    static async open(run, {width = 1280, height = 1100, ratio = 1, touch = false,
                            withoutPicture = false, before} = {}) {
        const context = await run.browser.createBrowserContext();
        const page = await context.newPage();
        const p = new GamePage(run, page);
        p.context = context;
        page.on('request', (r) => {
            p.requests.push(r.url());
            if (r.isInterceptResolutionHandled()) return;
            // Without the picture: the page's fetch of it finds nothing, as from a folder
            // without it.
            if (withoutPicture && new URL(r.url()).pathname.endsWith('/background.jpg'))
                r.respond({status: 404, contentType: 'text/plain', body: 'not here'});
            else if (withoutPicture) r.continue();
        });
        if (withoutPicture) await page.setRequestInterception(true);
        page.on('console', (m) => {
            p.console.push(m.text());
            if (m.type() === 'error' && /Content.Security.Policy|Refused to/i.test(m.text()))
                p.errors.push('the browser refused: ' + m.text());
        });
        page.on('pageerror', (e) => {
            p.errors.push('page error: ' + e.message);
            p.broke(new Error('page error: ' + e.message));
        });
        await page.setViewport({width, height, deviceScaleFactor: ratio, hasTouch: touch});
        // A screen the size of the viewport, as a browser's window on a desktop or a phone has
        // at least: headless Chromium's own is 800 x 600 whatever the viewport. Firefox's driver
        // has no such override; the scale comes from the viewport, which SDL reads, either way.
        if (run.browser.protocol === 'cdp') {
            const cdp = await page.createCDPSession();
            await cdp.send('Emulation.setDeviceMetricsOverride', {
                width, height, deviceScaleFactor: ratio, mobile: false, screenWidth: width,
                screenHeight: height,
            });
        }
        await page.evaluateOnNewDocument(pageProbe);
        if (before) await before(page);
        await page.goto(run.origin + '/index.html', {waitUntil: 'load'});
        return p;
    }

    async close() {
        await this.context.close();
    }

    // Requests that left the page's origin.
    offsite() {
        return this.requests.filter((u) => new URL(u).origin !== this.run.origin);
    }

    // Waits until `fn(arg)`, evaluated in the page, is truthy; its value.
    async until(what, fn, arg, timeout = kWait) {
        try {
            const handle =
                await this.orBroken(this.page.waitForFunction(fn, {timeout, polling: 50}, arg));
            const value = await handle.jsonValue();
            await handle.dispose();
            return value;
        } catch (e) {
            throw new Error('waited in vain for ' + what + ': ' + e.message.split('\n')[0]);
        }
    }

    // The lines of the console panel, as shown.
    panel() {
        return this.page.evaluate(() =>
            Array.from(document.querySelectorAll('#consola > div'), (d) => d.textContent));
    }

    async waitRunning() {
        await this.until('the program to start', () => document.getElementById('mesaj').hidden);
    }

    // Waits for the panel's line number n (from 0), and returns it.
    async line(n, timeout = kWait) {
        return this.until('line ' + (n + 1) + ' of the console panel', (k) => {
            const l = document.querySelectorAll('#consola > div')[k];
            return l ? l.textContent : null;
        }, n, timeout);
    }

    // The canvas's box on the page, in CSS pixels.
    canvasBox() {
        return this.page.evaluate(() => {
            const r = document.getElementById('canvas').getBoundingClientRect();
            return {left: r.left, top: r.top, width: r.width, height: r.height};
        });
    }

    // Waits until the canvas shows `frame` exactly, at whatever scale the canvas is.
    async expectFrame(frame, what, timeout = kWait) {
        if (!this.stored.has(frame.name)) {
            await this.page.evaluate((...a) => window.xsi0Probe.store(...a), frame.name,
                                     frame.width, frame.height, frame.rgb);
            this.stored.add(frame.name);
        }
        try {
            await this.orBroken(this.page.waitForFunction(
                (n) => window.xsi0Probe.differ(n).differ === 0, {timeout, polling: 100},
                frame.name));
        } catch (e) {
            if (this.errors.length) throw e;
            const d = await this.page.evaluate((n) => window.xsi0Probe.differ(n), frame.name);
            throw new Error(what + ': the canvas is not ' + frame.name + ': ' + JSON.stringify(d));
        }
    }

    colours(points) {
        return this.page.evaluate((p) => window.xsi0Probe.colours(p), points);
    }

    // The end the page shows once the program has ended, with its exit status.
    async waitEnd() {
        return this.until('the end message', () => {
            const b = document.getElementById('joc-nou');
            return !b.hidden && document.getElementById('mesaj-text').textContent;
        });
    }
}

// Runs the tests in turn, each in a page of its own, and prints a line each and the counts.
async function runTests(tests, {origin, browser, frames, layout, only}) {
    const run = {origin, browser, frames, layout};
    const counts = {passed: 0, failed: 0, skipped: 0};
    for (const t of tests) {
        if (only && !t.name.includes(only)) continue;
        const skip = typeof t.skip === 'function' ? t.skip(run) : t.skip;
        if (skip) {
            console.log('skip ' + t.name + ': ' + skip);
            ++counts.skipped;
            continue;
        }
        const started = Date.now();
        const pages = [];
        const open = async (how) => {
            const p = await GamePage.open(run, how);
            pages.push(p);
            return p;
        };
        let failure = null;
        try {
            await t.run({open, frames, g: layout, origin});
            for (const p of pages) {
                if (p.errors.length) throw new Error(p.errors.join('; '));
                const off = p.offsite();
                if (off.length) throw new Error('requests outside the page\'s origin: ' + off.join(' '));
            }
        } catch (e) {
            failure = e;
        }
        for (const p of pages) {
            if (failure) {
                if (p.errors.length && !failure.message.includes(p.errors[0]))
                    failure.message += '\n    ' + p.errors.join('\n    ');
                const panel = await p.panel().catch(() => []);
                failure.message += '\n    console panel: ' + JSON.stringify(panel.slice(-12));
            }
            await p.close().catch(() => {});
        }
        const took = ((Date.now() - started) / 1000).toFixed(1) + ' s';
        if (failure) {
            console.log('FAIL ' + t.name + ' (' + took + '): ' + failure.message);
            ++counts.failed;
        } else {
            console.log('ok   ' + t.name + ' (' + took + ')');
            ++counts.passed;
        }
    }
    console.log(`${counts.passed} passed, ${counts.failed} failed, ${counts.skipped} skipped`);
    return counts;
}

module.exports = {kWait, kComputerWait, readLayout, serve, launchBrowser, Frames, GamePage, runTests};
