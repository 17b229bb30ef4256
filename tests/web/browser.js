// Drives the site (build-web/site) in Debian's headless Chromium over the DevTools
// protocol (through --remote-debugging-pipe: no WebSocket and no npm package needed) and
// checks one behaviour of the page against the native program:
//
//   node browser.js CASE SITE KADMO
//     render-DEVICE   the rendered WAV equals `kadmo --headless --device DEVICE --wav`
//     frame           the canvas at a virtual time equals the native frame of that time
//     live-DEVICE     a live run plays exactly the samples the core produced, without
//                     running dry after the lead
//     play-DEVICE     the same for the show's module dropped on the page (played as
//                     `kadmo play` plays it; for scripts/bench.sh's figure)
//     dialog          the setup dialog answered with keys; Esc ends the show
//     module          a dropped module plays; a refused one shows the player's reason
//     folder          a chosen show folder runs; one without the show's files is named so
//     bad-address     parameters the command line would refuse are refused with its words,
//                     before the Start button and in a render; the Start button's names
//     trap            the dialog's defaults (Enter, Enter: no card there) end in a failed
//                     start, and the page shows the note of the answers that match
//     list            three chosen modules, one refused, play as `kadmo play` plays them: the
//                     dialog answered by keys once, the refused one named, the summary
//     list-keys       the player's keys: space holds the virtual PC and the sound, l seeks
//                     10 s exactly, m and n go to the next and previous file, Esc ends the
//                     song (the next follows), q ends the list; the keys listed on the page
//     stop            two dropped modules are a list; the Stop button ends it
//
// Exits 77 (skipped) when no Chromium is installed. Prints the figures it measured.
'use strict';
const { spawn, spawnSync, execFileSync } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const [testCase, site, kadmo] = process.argv.slice(2);
const BROWSERS = ['/usr/bin/chromium-headless-shell', '/usr/lib/chromium/chromium-headless-shell', '/usr/bin/chromium'];
const browserPath = process.env.KADMO_CHROMIUM || BROWSERS.find((p) => fs.existsSync(p));
if (!browserPath) {
  console.log('skipped: no headless Chromium (apt-get install chromium-headless-shell)');
  process.exit(77);
}
if (!fs.existsSync(path.join(site, 'index.html'))) {
  console.log(`skipped: no site at ${site} (scripts/web-build.sh builds it)`);
  process.exit(77);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kadmo-web-'));

// CPU seconds used so far by a process and all its descendants (Linux /proc).
function treeCpuSeconds(root) {
  const procs = [];
  for (const d of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      procs.push({ pid: Number(d), ppid: Number(f[1]), cpu: (Number(f[11]) + Number(f[12])) / 100 });
    } catch (e) { /* gone */ }
  }
  const inTree = new Set([root]);
  let grew = true;
  while (grew) {
    grew = false;
    for (const p of procs) if (!inTree.has(p.pid) && inTree.has(p.ppid)) { inTree.add(p.pid); grew = true; }
  }
  return procs.filter((p) => inTree.has(p.pid)).reduce((a, p) => a + p.cpu, 0);
}

function fail(message) { throw new Error(message); }
function sleep(ms) { return new Promise((r) => setTimeout(r, ms)); }

// ---- a static server for the site -----------------------------------------------------------
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.css': 'text/css' };
function serve() {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(path.resolve(site), path.normalize(name));
    if (!file.startsWith(path.resolve(site)) || !fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// ---- the browser over its DevTools pipe -------------------------------------------------------
class Browser {
  constructor() {
    const args = ['--headless', '--remote-debugging-pipe', '--autoplay-policy=no-user-gesture-required',
      '--no-first-run', '--disable-gpu', `--user-data-dir=${path.join(work, 'profile')}`, 'about:blank'];
    // Chromium's sandbox refuses to start as root.
    if (process.getuid && process.getuid() === 0) args.unshift('--no-sandbox');
    this.proc = spawn(browserPath, args, { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });
    // A browser that cannot start (a sandbox it cannot set up, say) fails the test with
    // what it said, rather than leaving it waiting.
    this.stderr = '';
    this.proc.stderr.on('data', (d) => { this.stderr = (this.stderr + d).slice(-4000); });
    this.proc.on('exit', (code, signal) => {
      for (const { reject } of this.pending.values())
        reject(new Error(`the browser ended (${code ?? signal}): ${this.stderr.trim().split('\n').slice(-5).join(' / ')}`));
      this.pending.clear();
      this.exited = true;
    });
    this.proc.on('error', (e) => { this.stderr += String(e.message); });
    this.proc.stdio[3].on('error', () => {});
    this.next = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffer = Buffer.alloc(0);
    this.proc.stdio[4].on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      for (let end; (end = buffer.indexOf(0)) >= 0; buffer = buffer.subarray(end + 1)) {
        const m = JSON.parse(buffer.subarray(0, end).toString());
        if (m.id && this.pending.has(m.id)) {
          const { resolve, reject } = this.pending.get(m.id);
          this.pending.delete(m.id);
          if (m.error) reject(new Error(`${m.error.message} (${JSON.stringify(m.error.data || '')})`)); else resolve(m.result);
        } else if (m.method) {
          for (const l of this.listeners) l(m);
        }
      }
    });
  }
  send(method, params = {}, sessionId) {
    if (this.exited) return Promise.reject(new Error('the browser has ended: ' + this.stderr.trim().split('\n').pop()));
    const id = this.next++;
    const message = { id, method, params };
    if (sessionId) message.sessionId = sessionId;
    this.proc.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, { resolve, reject }));
  }
  async open(url) {
    const { targetId } = await this.send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await this.send('Target.attachToTarget', { targetId, flatten: true });
    const tab = new Tab(this, sessionId);
    await tab.send('Runtime.enable');
    tab.errors = [];
    this.listeners.push((m) => {
      if (m.sessionId === sessionId && m.method === 'Runtime.exceptionThrown') tab.errors.push(JSON.stringify(m.params.exceptionDetails));
    });
    await tab.send('Page.enable');
    await tab.send('Page.navigate', { url });
    return tab;
  }
  close() { this.proc.kill(); }
}

class Tab {
  constructor(browser, sessionId) { this.browser = browser; this.sessionId = sessionId; }
  send(method, params) { return this.browser.send(method, params, this.sessionId); }
  async eval(expression) {
    const r = await this.send('Runtime.evaluate', { expression, awaitPromise: true, returnByValue: true });
    if (r.exceptionDetails) fail('in the page: ' + JSON.stringify(r.exceptionDetails));
    return r.result.value;
  }
  async waitFor(expression, seconds, what) {
    const until = Date.now() + seconds * 1000;
    while (Date.now() < until) {
      if (await this.eval(expression)) return;
      await sleep(50);
    }
    fail(`timed out after ${seconds} s waiting for ${what || expression}; page says: ` +
      (await this.eval("location.href + ' ' + document.title + ' ' + document.getElementById('status').textContent + ' ' + document.getElementById('message').textContent")) +
      ' ' + this.errors.join(' '));
  }
  async key(code, key, vk) {
    for (const type of ['rawKeyDown', 'keyUp'])
      await this.send('Input.dispatchKeyEvent', { type, code, key, windowsVirtualKeyCode: vk });
  }
}

// ---- the native program's side ------------------------------------------------------------------
function native(args) { return execFileSync(kadmo, args, { stdio: ['ignore', 'pipe', 'pipe'] }).toString(); }
const nativeShow = path.join(work, 'show');
native(['make-data', nativeShow]);
function sha256(buffer) { return crypto.createHash('sha256').update(buffer).digest('hex'); }

// An 8-bit palette PNG (as the native frame writer makes them) as RGB.
function decodeIndexedPng(file) {
  const b = fs.readFileSync(file);
  let at = 8, width = 0, height = 0, palette = null;
  const idat = [];
  while (at < b.length) {
    const len = b.readUInt32BE(at), type = b.toString('latin1', at + 4, at + 8), data = b.subarray(at + 8, at + 8 + len);
    if (type === 'IHDR') { width = data.readUInt32BE(0); height = data.readUInt32BE(4); if (data[8] !== 8 || data[9] !== 3) fail('not an 8-bit palette PNG'); }
    if (type === 'PLTE') palette = data;
    if (type === 'IDAT') idat.push(data);
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const rgb = Buffer.alloc(width * height * 3);
  const prior = Buffer.alloc(width), row = Buffer.alloc(width);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (width + 1)];
    for (let x = 0; x < width; x++) {
      const v = raw[y * (width + 1) + 1 + x], left = x ? row[x - 1] : 0, up = prior[x], ul = x ? prior[x - 1] : 0;
      let p = 0;
      if (filter === 1) p = left; else if (filter === 2) p = up; else if (filter === 3) p = (left + up) >> 1;
      else if (filter === 4) { const e = left + up - ul, pa = Math.abs(e - left), pb = Math.abs(e - up), pc = Math.abs(e - ul); p = pa <= pb && pa <= pc ? left : pb <= pc ? up : ul; }
      row[x] = (v + p) & 255;
    }
    row.copy(prior);
    for (let x = 0; x < width; x++) palette.copy(rgb, (y * width + x) * 3, row[x] * 3, row[x] * 3 + 3);
  }
  return { width, height, rgb };
}

const WAV_SHA = `(async () => { const b = await window.kadmoRender.blob.arrayBuffer();
  const d = await crypto.subtle.digest('SHA-256', b);
  return [...new Uint8Array(d)].map((x) => x.toString(16).padStart(2, '0')).join(''); })()`;

// ---- the cases ----------------------------------------------------------------------------------
async function renderCase(tab, base, device) {
  const seconds = Number(process.env.KADMO_RENDER_SECONDS || 20);
  await tab.send('Page.navigate', { url: `${base}/?device=${device}&seconds=${seconds}&render` });
  await tab.waitFor("document.title === 'kadmo: done'", 60);
  const r = await tab.eval('({ code: kadmoRender.code, wallMs: kadmoRender.wallMs, message: kadmoRender.message, link: !!document.querySelector("a#wav[download]") })');
  if (r.code !== 0) fail(`the render ended with ${r.code}: ${r.message}`);
  if (!r.link) fail('no "Download WAV" link');
  const wav = path.join(work, `${device}.wav`);
  native([nativeShow, '--headless', '--device', device, '--seconds', String(seconds), '--wav', wav]);
  const page = await tab.eval(WAV_SHA);
  if (page !== sha256(fs.readFileSync(wav))) fail(`${device}: the page's WAV differs from the native one`);
  // The show runs on StopGrace-free: virtual time rendered is about the seconds asked.
  console.log(`render ${device}: ${seconds} s virtual in ${(r.wallMs / 1000).toFixed(3)} s: ${(seconds * 1000 / r.wallMs).toFixed(1)}x real time`);
}

async function frameCase(tab, base) {
  const at = 9.5, device = 'sb22';
  await tab.send('Page.navigate', { url: `${base}/?device=${device}&seconds=10&render&frame=${at}s` });
  await tab.waitFor("document.title === 'kadmo: done'", 120);
  const canvas = await tab.eval(`(() => { const c = document.getElementById('picture');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data; let s = '';
    for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
    return { width: c.width, height: c.height, rgb: btoa(s) }; })()`);
  const frames = path.join(work, 'frames');
  native([nativeShow, '--headless', '--device', device, '--seconds', '10', '--frames', frames]);
  const due = fs.readdirSync(frames).filter((f) => Number(/_(\d+)ms\.png$/.exec(f)[1]) <= at * 1000).sort();
  if (!due.length) fail('no native frame before the time');
  const expected = decodeIndexedPng(path.join(frames, due[due.length - 1]));
  if (canvas.width !== expected.width || canvas.height !== expected.height) fail(`canvas ${canvas.width}x${canvas.height}, native ${expected.width}x${expected.height}`);
  if (!Buffer.from(canvas.rgb, 'base64').equals(expected.rgb)) fail(`the canvas differs from the native frame ${due[due.length - 1]}`);
  console.log(`frame at ${at} s: equals native ${due[due.length - 1]}`);
}

async function liveResult(tab, seconds) {
  await tab.waitFor("document.title === 'kadmo: ended'", seconds, 'the live run to end');
  return tab.eval('window.kadmoLive');
}

function checkPlayed(r, what) {
  if (r.failure || r.code !== 0) fail(`${what}: exit ${r.code} ${r.failure} ${r.message}`);
  if (!r.played) fail(`${what}: no sound in the browser`);
  if (r.sent.frames === 0) fail(`${what}: the core produced no sound`);
  if (r.played.played !== r.sent.frames || r.played.hash !== r.sent.hash)
    fail(`${what}: played ${r.played.played} frames (hash ${r.played.hash}), the core produced ${r.sent.frames} (hash ${r.sent.hash})`);
  if (r.played.underruns !== 0) fail(`${what}: the sound ran dry ${r.played.underruns} times`);
}

// The show, or (`module`) the show's module dropped on the page.
async function liveCase(tab, base, device, module) {
  const seconds = Number(process.env.KADMO_LIVE_SECONDS || 4);
  await tab.send('Page.navigate', { url: `${base}/?device=${device}&seconds=${seconds}` });
  await tab.waitFor("document.title === 'kadmo: ready'", 30);
  if (module) {
    const tune = path.join(work, 'tune.xm');
    fs.copyFileSync(path.join(nativeShow, 'szia_any.uuu'), tune);
    await tab.send('DOM.enable', {});
    await drop(tab, tune);
  } else {
    await tab.eval("document.getElementById('start').click()");
  }
  // The CPU of the show as it plays: from 4 s into the run to 2 s before its end (the
  // start, with the audio context, the dialog and the module's load, and the end left out).
  let share = null;
  if (seconds >= 10) {
    await sleep(4000);
    const cpu = treeCpuSeconds(tab.browser.proc.pid), wall = Date.now();
    await sleep((seconds - 6) * 1000);
    share = (treeCpuSeconds(tab.browser.proc.pid) - cpu) / ((Date.now() - wall) / 1000);
  }
  const r = await liveResult(tab, seconds + 30);
  checkPlayed(r, device);
  console.log(`${module ? 'play' : 'live'} ${device}: ${r.sent.frames} frames played as produced, no underrun` +
    (share === null ? '' : `; the browser's processes used ${(share * 100).toFixed(1)} % of a core`));
}

async function dialogCase(tab, base) {
  await tab.send('Page.navigate', { url: `${base}/` });
  await tab.waitFor("document.title === 'kadmo: ready'", 30);
  await tab.eval("document.getElementById('start').click()");
  await tab.waitFor("document.getElementById('status').textContent.includes('setup')", 10, 'the dialog');
  await sleep(300);
  // Sound Blaster 44 kHz mono, port 220h, IRQ 7: Right, then Enter three times.
  await tab.key('ArrowRight', 'ArrowRight', 39);
  for (let i = 0; i < 3; i++) { await sleep(200); await tab.key('Enter', 'Enter', 13); }
  await tab.waitFor("document.getElementById('status').textContent.startsWith('Sound Blaster')", 10, 'the Sound Blaster to play');
  await sleep(1000);
  await tab.key('Escape', 'Escape', 27);
  const r = await liveResult(tab, 20);
  if (r.code !== 0 || r.failure) fail(`the show ended with ${r.code} ${r.failure} ${r.message}`);
  const said = await tab.eval("document.getElementById('message').textContent");
  if (!said.includes('exit code 0')) fail(`the page says "${said}"`);
  console.log(`dialog: answered with keys; Esc ended the show: "${said}"`);
}

async function drop(tab, ...files) {
  const { root } = await tab.send('DOM.getDocument', {});
  await tab.send('Input.dispatchDragEvent', { type: 'dragEnter', x: 10, y: 10, data: { items: [], files, dragOperationsMask: 1 } });
  await tab.send('Input.dispatchDragEvent', { type: 'drop', x: 10, y: 10, data: { items: [], files, dragOperationsMask: 1 } });
  return root;
}

async function moduleCase(tab, base) {
  const good = path.join(work, 'tune.xm');
  fs.copyFileSync(path.join(nativeShow, 'szia_any.uuu'), good);
  await tab.send('Page.navigate', { url: `${base}/?device=sb22&seconds=3` });
  await tab.waitFor("document.title === 'kadmo: ready'", 30);
  await tab.send('DOM.enable', {});
  await drop(tab, good);
  const r = await liveResult(tab, 40);
  checkPlayed(r, 'the dropped module');

  // Not a module: the page says what `kadmo xm-info` says.
  const bad = path.join(work, 'broken.xm');
  const module = fs.readFileSync(good);
  fs.writeFileSync(bad, module.subarray(0, 400));
  let verdict = '';
  try { native(['xm-info', bad]); } catch (e) { verdict = e.stdout.toString(); }
  verdict = /Loads: .*/.exec(verdict)[0];
  await drop(tab, bad);
  await tab.waitFor("document.title.startsWith('kadmo: refused: ')", 20);
  const said = await tab.eval("document.getElementById('message').textContent");
  if (!said.includes(verdict)) fail(`the page says "${said}", xm-info "${verdict}"`);
  if (said.includes('xm-info')) fail(`the page sends the reader to xm-info: "${said}"`);
  // The title follows the state: a good module after the refused one plays.
  await drop(tab, good);
  await tab.waitFor("document.title === 'kadmo: playing'", 20, 'the title to follow the state');
  checkPlayed(await liveResult(tab, 40), 'the module after the refused one');
  console.log(`module: the dropped module played (${r.sent.frames} frames); the refused one: "${verdict}"`);
}

async function badAddressCase(tab, base) {
  for (const [query, words] of [['device=foo', 'foo'], ['device=sb44&seconds=soon', 'soon'], ['keys=Hyper', 'Hyper']]) {
    // A render: it fails, and the title says so with the command line's words.
    await tab.send('Page.navigate', { url: `${base}/?${query}&render` });
    await tab.waitFor("document.title.startsWith('kadmo: failed: ')", 30);
    const r = await tab.eval('({ code: kadmoRender.code, message: kadmoRender.message, link: !!document.getElementById("wav"), title: document.title })');
    if (r.code !== 2 || !r.message.startsWith('kadmo: ') || !r.message.includes(words) || r.link || !r.title.includes(words))
      fail(`?${query}: exit ${r.code}, "${r.message}", title "${r.title}"${r.link ? ', with a WAV' : ''}`);
    const said = await tab.eval("document.getElementById('message').textContent");
    if (!said.includes(r.message.trim())) fail(`?${query}: the page says "${said}"`);
    // A live run: refused before the Start button, in the same words.
    await tab.send('Page.navigate', { url: `${base}/?${query}` });
    await tab.waitFor("document.title.startsWith('kadmo: refused: ')", 30);
    const live = await tab.eval("({ said: document.getElementById('message').textContent, start: document.getElementById('start').disabled })");
    if (live.said !== r.message.trim() || !live.start) fail(`?${query} live: "${live.said}", Start ${live.start ? 'disabled' : 'enabled'}`);
    console.log(`?${query}: ${r.message.trim()}`);
  }
  // The Start button names the devices as the menu and the status line do.
  for (const [device, name] of [['sb22', 'SB 22 srnd: Sound Blaster 43,478 Hz mono'], ['sb44', 'SB 44 mono: Sound Blaster 21,739 Hz stereo']]) {
    await tab.send('Page.navigate', { url: `${base}/?device=${device}` });
    await tab.waitFor("document.title === 'kadmo: ready'", 30);
    const start = await tab.eval("document.getElementById('start').textContent");
    if (start !== `Start (${name})`) fail(`?device=${device}: the button says "${start}"`);
  }
}

async function trapCase(tab, base) {
  await tab.send('Page.navigate', { url: `${base}/` });
  await tab.waitFor("document.title === 'kadmo: ready'", 30);
  const cards = await tab.eval("document.getElementById('machine').textContent");
  if (!cards.includes('UltraSound 240h') || !cards.includes('Sound Blaster Pro 220h IRQ 7') || !cards.includes('Enter, Right Right Enter'))
    fail(`the line beside the canvas says "${cards}"`);
  await tab.eval("document.getElementById('start').click()");
  await tab.waitFor("document.getElementById('status').textContent.includes('setup')", 10, 'the dialog');
  await sleep(300);
  // The dialog's defaults: UltraSound, 220h.
  for (let i = 0; i < 2; i++) { await sleep(200); await tab.key('Enter', 'Enter', 13); }
  await tab.waitFor("document.title.startsWith('kadmo: failed: ')", 20, 'the failed start');
  const said = await tab.eval("document.getElementById('message').textContent");
  if (!said.includes('the answers that match: UltraSound, 240h (Enter, Right Right Enter)') || said.includes('xm-info'))
    fail(`the page says "${said}"`);
  console.log(`trap: ${cards} The failed start: "${said}"`);
}

async function chooseFiles(tab, selector, files) {
  const { root } = await tab.send('DOM.getDocument', {});
  const { nodeId } = await tab.send('DOM.querySelector', { nodeId: root.nodeId, selector });
  await tab.send('DOM.setFileInputFiles', { nodeId, files });
}

async function folderCase(tab, base) {
  await tab.send('Page.navigate', { url: `${base}/?device=sb22&seconds=3` });
  await tab.waitFor("document.title === 'kadmo: ready'", 30);
  await tab.send('DOM.enable', {});
  await chooseFiles(tab, '#folder', [nativeShow]);
  const r = await liveResult(tab, 40);
  checkPlayed(r, 'the chosen show');

  const empty = path.join(work, 'not-a-show');
  fs.mkdirSync(empty);
  fs.writeFileSync(path.join(empty, 'notes.txt'), 'nothing here\n');
  await tab.eval("document.title = 'kadmo: waiting'");
  await chooseFiles(tab, '#folder', [empty]);
  await tab.waitFor("document.getElementById('message').textContent.includes('has no module file')", 20, 'the missing files to be named');
  const said = await tab.eval("document.getElementById('message').textContent");
  console.log(`folder: the chosen show ran (${r.sent.frames} frames); a folder without it: "${said}"`);
}

// ---- lists of modules -------------------------------------------------------------------------
// Copies of the default show's module under `names` in the work folder (a name starting
// with "broken" gets the module's first 400 bytes: the player refuses it).
function listFiles(names) {
  const module = fs.readFileSync(path.join(nativeShow, 'szia_any.uuu'));
  return names.map((name) => {
    const file = path.join(work, name);
    fs.writeFileSync(file, name.startsWith('broken') ? module.subarray(0, 400) : module);
    return file;
  });
}

// What `kadmo play` says of the same list on its error stream, as the page says it (the
// page has no xm-info to point to).
function nativeList(names, args) {
  const said = spawnSync(path.resolve(kadmo), ['play', ...names, '--headless', ...args], { cwd: work, stdio: ['ignore', 'ignore', 'pipe'] }).stderr;
  return said.toString().replace(/(; )?`kadmo xm-info` on the module says more/g, '').trim().split('\n');
}

const PLAY = 'window.kadmoPlay';
// Waits for a status of `file` at least `ms` into its song, after the `from`th status.
async function waitPlaying(tab, file, ms, from = 0, what) {
  await tab.waitFor(`${PLAY} && ${PLAY}.statuses.slice(${from}).some((s) => s.file === ${file} && s.songMs >= ${ms})`, 30,
    what || `file ${file + 1} to play ${ms} ms`);
}
// The modules chosen in the file chooser, or dropped on the page.
async function chooseList(tab, base, query, names, dropped) {
  await tab.send('Page.navigate', { url: `${base}/?${query}` });
  await tab.waitFor("document.title === 'kadmo: ready'", 30);
  await tab.send('DOM.enable', {});
  if (dropped) await drop(tab, ...listFiles(names));
  else await chooseFiles(tab, '#module', listFiles(names));
}

async function listCase(tab, base) {
  const names = ['one.xm', 'broken.xm', 'three.xm'];
  await chooseList(tab, base, 'seconds=3', names);
  await tab.waitFor(`${PLAY} && ${PLAY}.file === 0`, 30, 'the first file');
  await sleep(600);
  // The first file's dialog: Sound Blaster 44 kHz mono, port 220h, IRQ 7.
  await tab.key('ArrowRight', 'ArrowRight', 39);
  for (let i = 0; i < 3; i++) { await sleep(200); await tab.key('Enter', 'Enter', 13); }
  await tab.waitFor("document.title === 'kadmo: ended'", 60, 'the list to end');
  const r = await tab.eval(`({ live: window.kadmoLive, play: ${PLAY}, said: document.getElementById('message').textContent })`);
  // The third file's dialog took the first one's answer, with no key typed: it played the
  // Sound Blaster.
  const third = r.play.statuses.filter((s) => s.file === 2);
  if (!third.length || Math.max(...third.map((s) => s.songMs)) < 1000) fail(`the third file did not play: ${JSON.stringify(third.slice(-3))}`);
  if (!r.play.text.startsWith('[3/3] three.xm') || !r.play.text.includes('SB 44 mono 220h IRQ 7')) fail(`the third file's status: ${r.play.text}`);
  if (r.live.code !== 1) fail(`the list ended with ${r.live.code}, not 1 (a file refused): ${r.live.message}`);
  // Each line `kadmo play` says of the list, the page says too (the time heard aside: the
  // first file's dialog took its time here).
  const untimed = (line) => line.replace(/\d+:\d\d\.\d in all/, 'T in all');
  const native = nativeList(names, ['--device', 'sb44', '--port', '220', '--irq', '7', '--seconds', '3']);
  const page = r.said.split('\n').map(untimed);
  for (const line of native.map(untimed)) if (!page.includes(line)) fail(`the page does not say "${line}"; it says:\n${r.said}`);
  if (!/kadmo: 2 of 3 files played, 1 refused; \d+:\d\d\.\d in all/.test(r.said)) fail(`the summary: ${r.said}`);
  console.log(`list: the dialog answered once; the page says:\n${r.said}`);
}

async function listKeysCase(tab, base) {
  const names = ['one.xm', 'two.xm', 'three.xm'];
  await chooseList(tab, base, 'device=sb44&seconds=60', names);
  // The keys the page lists are play's, as --help lists them.
  const listed = await tab.eval("document.getElementById('keys').textContent");
  const help = native(['play', '--help']).replace(/\s+/g, ' ');
  const keys = /\): (space .*?it\.)/.exec(listed);
  if (!keys || !help.includes(keys[1])) fail(`the page lists "${listed}"`);
  const statuses = () => tab.eval(`${PLAY}.statuses.length`);
  const produced = () => tab.eval('sent.frames');

  await waitPlaying(tab, 0, 2000);
  // Space: the virtual PC stands still (no sound made, none played), and goes on.
  await tab.key('Space', ' ', 32);
  await tab.waitFor(`${PLAY}.paused`, 10, 'the pause');
  await sleep(300);
  const held = { made: await produced(), played: (await tab.eval('kadmoSoundNow()')).played, at: await tab.eval(`${PLAY}.songMs`) };
  await sleep(1500);
  const later = { made: await produced(), played: (await tab.eval('kadmoSoundNow()')).played };
  if (later.made !== held.made || later.played !== held.played) fail(`paused, yet made ${held.made} -> ${later.made}, played ${held.played} -> ${later.played}`);
  let from = await statuses();
  await tab.key('Space', ' ', 32);
  await tab.waitFor(`!${PLAY}.paused && sent.frames > ${held.made}`, 10, 'the song to go on');
  const on = await tab.eval(`${PLAY}.statuses.slice(${from}).find((s) => !s.paused)`);
  if (!on || on.file !== 0 || on.songMs < held.at || on.songMs > held.at + 1000) fail(`after the pause at ${held.at} ms: ${JSON.stringify(on)}`);

  // l: the same file from 10 s later, exactly.
  await waitPlaying(tab, 0, held.at + 1000);
  from = await statuses();
  await tab.key('KeyL', 'l', 76);
  await tab.waitFor(`${PLAY}.keys.some((k) => k.key === 'l')`, 10, 'the l key');
  const asked = (await tab.eval(`${PLAY}.keys`)).find((k) => k.key === 'l').songMs;
  await waitPlaying(tab, 0, asked + 5000, from, 'the seek');
  const landed = await tab.eval(`${PLAY}.statuses.slice(${from}).find((s) => s.songMs >= ${asked + 5000})`);
  if (landed.file !== 0 || landed.songMs < asked + 10000 - 1 || landed.songMs > asked + 10000 + 30)
    fail(`l at ${asked} ms landed at ${landed.songMs} ms of file ${landed.file + 1}`);

  // m: the next file; n: the one before; Esc (the program's): the song ends, the next follows.
  for (const [code, key, vk, file] of [['KeyM', 'm', 77, 1], ['KeyN', 'n', 78, 0], ['Escape', 'Escape', 27, 1]]) {
    from = await statuses();
    await tab.key(code, key, vk);
    await waitPlaying(tab, file, 1000, from, `${key} to play file ${file + 1}`);
  }
  // q: the list ends; the third file was not reached.
  await tab.key('KeyQ', 'q', 81);
  await tab.waitFor("document.title === 'kadmo: ended'", 30, 'q to end the list');
  const said = await tab.eval("document.getElementById('message').textContent");
  if (!/kadmo: 2 of 3 files played, 0 refused, 1 not reached; /.test(said) || !said.includes('kadmo:   not reached three.xm (the list was ended)'))
    fail(`after q the page says:\n${said}`);
  console.log(`list-keys: paused at ${held.at} ms (nothing made or played for 1.5 s); l at ${asked} ms landed at ${landed.songMs} ms; m, n, Esc, q; the page says:\n${said}`);
}

async function stopCase(tab, base) {
  await chooseList(tab, base, 'device=sb44&seconds=60', ['one.xm', 'two.xm'], true);
  await waitPlaying(tab, 0, 1000);
  if (await tab.eval("document.getElementById('stop').hidden")) fail('no Stop button while the list plays');
  await tab.eval("document.getElementById('stop').click()");
  await tab.waitFor("document.title === 'kadmo: ended'", 30, 'Stop to end the list');
  const r = await tab.eval("({ said: document.getElementById('message').textContent, hidden: document.getElementById('stop').hidden, code: kadmoLive.code })");
  if (r.code !== 0 || !r.hidden || !/kadmo: 1 of 2 files played, 0 refused, 1 not reached; /.test(r.said))
    fail(`after Stop: exit ${r.code}, the button ${r.hidden ? 'hidden' : 'shown'}, the page says:\n${r.said}`);
  console.log(`stop: the list ended; the page says:\n${r.said}`);
}

(async () => {
  const server = await serve();
  const base = `http://127.0.0.1:${server.address().port}`;
  const browser = new Browser();
  let code = 0;
  try {
    const tab = await browser.open('about:blank');
    if (testCase.startsWith('render-')) await renderCase(tab, base, testCase.slice(7));
    else if (testCase === 'frame') await frameCase(tab, base);
    else if (testCase.startsWith('live-')) await liveCase(tab, base, testCase.slice(5));
    else if (testCase.startsWith('play-')) await liveCase(tab, base, testCase.slice(5), true);
    else if (testCase === 'dialog') await dialogCase(tab, base);
    else if (testCase === 'module') await moduleCase(tab, base);
    else if (testCase === 'folder') await folderCase(tab, base);
    else if (testCase === 'bad-address') await badAddressCase(tab, base);
    else if (testCase === 'trap') await trapCase(tab, base);
    else if (testCase === 'list') await listCase(tab, base);
    else if (testCase === 'list-keys') await listKeysCase(tab, base);
    else if (testCase === 'stop') await stopCase(tab, base);
    else fail('unknown case ' + testCase);
    if (tab.errors.length) fail('errors in the page: ' + tab.errors.join('\n'));
  } catch (e) {
    console.log('FAIL: ' + e.message);
    code = 1;
  } finally {
    browser.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  process.exit(code);
})();
