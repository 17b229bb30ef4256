// The page: starts the core (kadmo.js), renders a run when the address asks for it, and
// otherwise runs the show live: the canvas, the sound worklet, the keyboard, the status
// line, the person's own module or show folder. All files live in the core's memory
// file system; nothing the page is given leaves the browser.
'use strict';

const params = new URLSearchParams(location.search);
const $ = (id) => document.getElementById(id);
const canvas = $('picture');
const context2d = canvas.getContext('2d');

// Files the page takes at most (the virtual PC has 16 MB of memory).
const MAX_FILE_BYTES = 16 << 20;
const MAX_FOLDER_BYTES = 64 << 20;

// Browser key positions (KeyboardEvent.code) as USB HID usages, the numbers the window
// front end's scan code table is keyed by.
const HID = (() => {
  const m = {};
  for (let i = 0; i < 26; i++) m['Key' + String.fromCharCode(65 + i)] = 4 + i;
  for (let i = 1; i <= 9; i++) m['Digit' + i] = 29 + i;
  m.Digit0 = 39;
  for (let i = 1; i <= 12; i++) m['F' + i] = 57 + i;
  for (let i = 1; i <= 9; i++) m['Numpad' + i] = 88 + i;
  Object.assign(m, {
    Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46, BracketLeft: 47,
    BracketRight: 48, Backslash: 49, IntlHash: 50, Semicolon: 51, Quote: 52, Backquote: 53, Comma: 54,
    Period: 55, Slash: 56, CapsLock: 57, PrintScreen: 70, ScrollLock: 71, Pause: 72, Insert: 73, Home: 74,
    PageUp: 75, Delete: 76, End: 77, PageDown: 78, ArrowRight: 79, ArrowLeft: 80, ArrowDown: 81, ArrowUp: 82,
    NumLock: 83, NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86, NumpadAdd: 87, NumpadEnter: 88,
    Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100, ContextMenu: 101, ControlLeft: 224, ShiftLeft: 225,
    AltLeft: 226, MetaLeft: 227, ControlRight: 228, ShiftRight: 229, AltRight: 230, MetaRight: 231,
  });
  return m;
})();

// The devices by the dialog's menu texts and by what they play, as the status line says it.
const DEVICES = {
  ultrasound: 'UltraSound', gus: 'UltraSound', sb44: 'SB 44 mono: Sound Blaster 21,739 Hz stereo',
  sb22: 'SB 22 srnd: Sound Blaster 43,478 Hz mono', none: 'No sound',
};
const hzNames = new Map();
const hz = (rate) => {
  if (!hzNames.has(rate)) hzNames.set(rate, rate.toLocaleString('en-US') + ' Hz');
  return hzNames.get(rate);
};

// The title follows the state: ready, playing, ended, refused or failed (with why).
function setState(state, why) {
  document.title = 'kadmo: ' + state + (why ? ': ' + why.trim().split('\n')[0].replace(/^kadmo: /, '') : '');
}
let refusedParameters = '';

let core = null;        // the started kadmo.js module
let running = false;
let keys = [];          // queued for the core: HID usage, bit 16 when down
let audio = null;       // {context, node}
let sent = { frames: 0, hash: 0x811c9dc5 };
let imageData = null;
let pixels32 = null;
let runNumber = 0;
let shownStatus = '';
let latestStatus = '';
let statusShownAt = -Infinity;
let statusTimer = 0;
let saidLines = [];     // what a list's run said so far, line by line
// The Stop button's entry in the key queue (the core reads it as q).
const STOP_BUTTON = 1 << 26;

// The status line changes with every row; each change costs the browser a whole new
// frame (style, layout, paint, compositing), so it is shown at most this often, always
// with the newest text (what came meanwhile is shown when the interval is up). A picture
// drawn in the last part of the interval takes the waiting text along in its own frame.
const STATUS_INTERVAL_MS = 500;
const STATUS_WITH_PICTURE_MS = 400;
function showStatus() {
  statusTimer = 0;
  statusShownAt = performance.now();
  if (latestStatus !== shownStatus) $('status').textContent = shownStatus = latestStatus;
}
function setStatus(text) {
  latestStatus = text;
  if (text === shownStatus || statusTimer) return;
  const wait = statusShownAt + STATUS_INTERVAL_MS - performance.now();
  if (wait <= 0) showStatus();
  else statusTimer = setTimeout(showStatus, wait);
}

function say(text) { $('message').textContent = text; }

// ---- what the core calls (Module.page) ---------------------------------------------------
const page = {
  // The picture (RGB, width x height), of which only the area x, y, w, h is new: only
  // that is copied and handed to the canvas (a cursor's blink is one cell).
  draw(rgb, width, height, x, y, w, h) {
    if (canvas.width !== width || canvas.height !== height || !imageData) {
      canvas.width = width;
      canvas.height = height;
      imageData = context2d.createImageData(width, height);
      pixels32 = new Uint32Array(imageData.data.buffer);
      x = 0; y = 0; w = width; h = height;
    }
    // One 32-bit store per pixel: R, G, B, A in memory order on a little-endian machine.
    for (let row = y; row < y + h; row++) {
      for (let j = row * width + x, i = j * 3, end = j + w; j < end; i += 3, j++)
        pixels32[j] = 0xff000000 | rgb[i + 2] << 16 | rgb[i + 1] << 8 | rgb[i];
    }
    context2d.putImageData(imageData, 0, 0, x, y, w, h);
    if (statusTimer && performance.now() - statusShownAt >= STATUS_WITH_PICTURE_MS) {
      clearTimeout(statusTimer);
      showStatus();
    }
  },
  status(position, row, elapsedMs, rate, channels, bits) {
    // The card by what it plays: the UltraSound 16-bit, the Sound Blaster 8-bit.
    const device = !rate ? (position || row ? 'no sound' : 'setup') :
      `${bits === 16 ? 'UltraSound' : 'Sound Blaster'} ${hz(rate)} ${channels === 2 ? 'stereo' : 'mono'}`;
    const s = Math.floor(elapsedMs / 1000);
    const time = `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
    setStatus(`${device} · order ${position} · row ${row} · ${time}`);
  },
  sound(frames, rate, card) {
    if (card) {
      sent.frames += frames.length / 2;
      let h = sent.hash;
      for (let i = 0; i < frames.length; i++) h = Math.imul(h ^ (frames[i] & 0xffff), 16777619);
      sent.hash = h;
    }
    if (audio) audio.node.port.postMessage({ frames, rate, card }, [frames.buffer]);
  },
  nextKey() { return keys.length ? keys.shift() : -1; },
  // A module's status line: the terminal's text, which file of the list (from 0), the
  // song's time in ms, paused. window.kadmoPlay keeps the latest and the player keys taken.
  playStatus(text, file, songMs, paused) {
    Object.assign(window.kadmoPlay, { file, songMs, paused, text });
    window.kadmoPlay.statuses.push({ file, songMs, paused });
    setStatus(text);
  },
  playerKey(key, songMs) { window.kadmoPlay.keys.push({ key, songMs, file: window.kadmoPlay.file }); },
  // How long after the worklet plays a sample it is heard (0 without sound).
  outputLatencyMs() { return audio ? ((audio.context.baseLatency || 0) + (audio.context.outputLatency || 0)) * 1000 : 0; },
  holdSound(hold) { if (audio) audio.node.port.postMessage({ hold }); },
  dropSound() { if (audio) audio.node.port.postMessage({ drop: true }); },
  said(line) {
    saidLines.push(line);
    say(saidLines.join('\n'));
  },
};

// ---- the memory file system -----------------------------------------------------------------
function removeTree(path) {
  const FS = core.FS;
  if (!FS.analyzePath(path).exists) return;
  for (const name of FS.readdir(path)) {
    if (name === '.' || name === '..') continue;
    const p = path + '/' + name;
    if (FS.isDir(FS.stat(p).mode)) removeTree(p); else FS.unlink(p);
  }
  FS.rmdir(path);
}

function writeFile(path, bytes) {
  const FS = core.FS;
  const parts = path.split('/').filter(Boolean);
  let dir = '';
  for (const part of parts.slice(0, -1)) {
    dir += '/' + part;
    if (!FS.analyzePath(dir).exists) FS.mkdir(dir);
  }
  FS.writeFile(path, bytes);
}

// A file name as one component of a path in the memory file system.
function safeName(name) {
  const n = name.replace(/[\\/\0]/g, '_');
  return n === '.' || n === '..' || n === '' ? '_' + n : n;
}

function cstr(ptr) { return core.UTF8ToString(ptr); }
function call(name, args) { return core.ccall(name, 'number', args.map(() => 'string'), args); }

// ---- render mode ----------------------------------------------------------------------------
function renderRun() {
  const device = params.get('device') || '';
  const seconds = params.get('seconds') || '';
  const wavPath = '/render.wav';
  say('Rendering…');
  const started = performance.now();
  const code = call('kadmo_render', ['/show', '', device, params.get('keys') || '', seconds, wavPath, params.get('frame') || '']);
  const wallMs = performance.now() - started;
  const message = cstr(call('kadmo_message', []));
  const result = { code, message, wallMs };
  if (core.FS.analyzePath(wavPath).exists) {
    const bytes = core.FS.readFile(wavPath);
    result.bytes = bytes.length;
    const blob = new Blob([bytes], { type: 'audio/wav' });
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = `kadmo-${device || 'ultrasound'}.wav`;
    a.id = 'wav';
    a.textContent = 'Download WAV';
    $('download').replaceChildren(a);
    result.blob = blob;
  }
  window.kadmoRender = result;
  if (code !== 0) {
    // A render that failed: what went wrong, not a "done".
    say(message || `The render failed (exit code ${code}).`);
    setState('failed', message || `exit code ${code}`);
    return;
  }
  say(`Rendered ${seconds ? seconds + ' s' : 'the show'} (exit code ${code}) in ${(wallMs / 1000).toFixed(2)} s.` +
      (message ? '\n' + message : ''));
  setState('done');
}

// ---- live runs ------------------------------------------------------------------------------
async function openAudio() {
  if (audio) return audio;
  try {
    // 'playback': the browser's audio output works in larger blocks (about 23 ms at 44.1 kHz
    // rather than 10), which wakes its audio threads less than half as often; its added
    // latency is told to the core, which shows the picture that much later.
    const context = new AudioContext({ latencyHint: 'playback', renderSizeHint: 1024 });
    await context.audioWorklet.addModule('kadmo-audio.js');
    const node = new AudioWorkletNode(context, 'kadmo-sound', { numberOfInputs: 0, outputChannelCount: [2] });
    node.connect(context.destination);
    await context.resume();
    audio = { context, node };
  } catch (e) {
    say('No sound in this browser (' + e.message + '); the show runs silently.');
    audio = null;
  }
  return audio;
}

function workletStats() {
  if (!audio) return Promise.resolve(null);
  return new Promise((resolve) => {
    const node = audio.node;
    const listen = (e) => {
      if (!e.data.drained && e.data.queued > 0) { setTimeout(() => node.port.postMessage({ stats: true }), 50); return; }
      node.port.removeEventListener('message', listen);
      resolve(e.data);
    };
    node.port.addEventListener('message', listen);
    node.port.start();
    node.port.postMessage({ end: true });
    node.port.postMessage({ stats: true });
  });
}

function closeAudio() {
  if (audio) {
    audio.node.disconnect();
    audio.context.close();
    audio = null;
  }
}

// What the worklet has played so far ({played, hash, underruns, ...}; null without sound).
function soundNow() {
  if (!audio) return Promise.resolve(null);
  return new Promise((resolve) => {
    const node = audio.node;
    const listen = (e) => { node.port.removeEventListener('message', listen); resolve(e.data); };
    node.port.addEventListener('message', listen);
    node.port.start();
    node.port.postMessage({ stats: true });
  });
}
window.kadmoSoundNow = soundNow;

// target: {dir} for a show, {modules: [paths]} for modules (played as `kadmo play` plays
// a list); what: words for the page.
async function startLive(target, what) {
  if (running || !core || refusedParameters) return;
  running = true;
  runNumber++;
  keys = [];
  sent = { frames: 0, hash: 0x811c9dc5 };
  saidLines = target.notes ? [...target.notes] : [];
  window.kadmoPlay = { file: -1, songMs: 0, paused: false, text: '', statuses: [], keys: [] };
  setBusy(true);
  $('cover').hidden = true;
  $('stop').hidden = !target.modules;
  say(saidLines.join('\n'));
  setState('playing');
  await openAudio();
  canvas.focus();
  let code, failure = '';
  try {
    const device = params.get('device') || '', keyScript = params.get('keys') || '', seconds = params.get('seconds') || '';
    code = target.modules
      ? await core.ccall('kadmo_play', 'number', ['string', 'string', 'string', 'string', 'string'],
        [target.modules.join('\n'), device, keyScript, seconds,
         audio ? `Web Audio ${audio.context.sampleRate} Hz` : 'no sound in this browser'], { async: true })
      : await core.ccall('kadmo_live', 'number', ['string', 'string', 'string', 'string', 'string'],
        [target.dir, '', device, keyScript, seconds], { async: true });
  } catch (e) {
    failure = String(e && e.message || e);
  }
  $('stop').hidden = true;
  const played = await workletStats();
  closeAudio();
  running = false;
  const message = failure ? '' : cstr(call('kadmo_message', []));
  window.kadmoLive = { code, failure, message, sent: { frames: sent.frames, hash: sent.hash >>> 0 }, played };
  let text;
  if (failure) text = `${what} stopped: ${failure}. Reload the page to start again.`;
  else if (code === 0) text = `${what} ended (exit code 0).`;
  else text = `${what} ended with exit code ${code}.`;
  if (message) text += '\n' + message.trim();
  if (target.notes && target.notes.length) text = target.notes.join('\n') + '\n' + text;
  say(text);
  $('start').textContent = 'Start again';
  $('cover').hidden = false;
  setBusy(false, !!failure);
  // A list that played through, refused files and all, has ended; one where a file failed
  // has failed. Its summary says how.
  const summary = target.modules && target.modules.length > 1 ? /^kadmo: \d+ of \d+ files played.*$/m.exec(message) : null;
  const listEnded = summary && code === 1 && !/, \d+ failed/.test(summary[0]);
  if (failure || (code !== 0 && !listEnded)) setState('failed', failure || (summary && summary[0]) || message || `exit code ${code}`);
  else setState('ended');
}

function setBusy(busy, dead) {
  for (const id of ['start', 'module', 'folder']) $(id).disabled = busy || !!dead;
}

// Keys go to the virtual PC while a run is live; F11 is the page's full screen.
function onKey(e, down) {
  if (e.code === 'F11') {
    if (down) toggleFullscreen();
    e.preventDefault();
    return;
  }
  if (!running) return;
  const hid = HID[e.code];
  if (hid === undefined) return;
  e.preventDefault();
  // The character too, for the player's keys (by the layout, as the window takes them).
  const typed = e.key.length === 1 && e.key.charCodeAt(0) < 128 ? e.key.charCodeAt(0) : 0;
  keys.push(hid | (down ? 0x10000 : 0) | (e.repeat ? 0x20000 : 0) | typed << 18);
}
window.addEventListener('keydown', (e) => onKey(e, true));
window.addEventListener('keyup', (e) => onKey(e, false));

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else $('screen').requestFullscreen().catch(() => {});
}
$('fullscreen').addEventListener('click', toggleFullscreen);
// Stop ends the list, as q does.
$('stop').addEventListener('click', () => { if (running) keys.push(STOP_BUTTON); canvas.focus(); });

// ---- the person's own music and shows -----------------------------------------------------------
// The files the page does not take are named and left out; one module the player refuses
// is not started (its verdict is shown); several play as a list, where a module the
// player refuses is named with its reason and skipped.
async function playModuleFiles(files) {
  if (running || !core || refusedParameters || !files.length) return;
  const notes = [], names = [], shown = [];
  core.FS.chdir('/');
  removeTree('/music');
  core.FS.mkdir('/music');
  for (const file of files) {
    if (!/\.xm$/i.test(file.name)) { notes.push(`${file.name} is not an .xm module.`); continue; }
    if (file.size > MAX_FILE_BYTES) {
      notes.push(`${file.name} is too large: ${(file.size / 1048576).toFixed(1)} MB (the virtual PC takes modules up to 16 MB).`);
      continue;
    }
    // A second file of the same name goes into a folder of its own.
    // (What DOS would read as a drive, a wildcard or a path separator becomes _.)
    let name = safeName(file.name).replace(/[\\:*?\x00-\x1f]/g, '_');
    if (names.includes(name)) name = `${names.length + 1}/${name}`;
    try {
      writeFile('/music/' + name, new Uint8Array(await file.arrayBuffer()));
    } catch (e) {
      notes.push(`${file.name} cannot be read: ${e.message || e}`);
      continue;
    }
    names.push(name);
    shown.push(file.name);
  }
  // The list's paths are the names in /music, as the summary names them.
  core.FS.chdir('/music');
  if (!names.length) { say(notes.join('\n')); return; }
  if (names.length === 1) {
    const verdict = cstr(call('kadmo_module_verdict', [names[0]]));
    if (!verdict.startsWith('Loads: yes')) {
      say([...notes, `${shown[0]}: the player refuses it.\n${verdict}`].join('\n'));
      window.kadmoRefused = verdict;
      setState('refused', `${shown[0]}: the player refuses it`);
      return;
    }
  }
  await startLive({ modules: names, notes }, names.length === 1 ? `The module ${shown[0]}` : `The list of ${names.length} modules`);
}

async function runFolder(files) {
  if (running || !core || !files.length || refusedParameters) return;
  let total = 0;
  for (const f of files) total += f.size;
  if (total > MAX_FOLDER_BYTES) { say(`That folder is too large: ${(total / 1048576).toFixed(1)} MB (up to 64 MB).`); return; }
  try {
    removeTree('/own');
    for (const f of files) {
      // "folder/data/x.rlz" -> "/own/data/x.rlz"
      const parts = (f.webkitRelativePath || f.name).split('/');
      const rel = (parts.length > 1 ? parts.slice(1) : parts).map(safeName).join('/');
      writeFile('/own/' + rel, new Uint8Array(await f.arrayBuffer()));
    }
  } catch (e) {
    say(`That folder cannot be read: ${e.message || e}`);
    return;
  }
  const missing = cstr(call('kadmo_missing_show_files', ['/own']));
  if (missing) {
    say(missing.replace('/own', 'you chose') + '.');
    setState('refused', 'not a show folder');
    return;
  }
  await startLive({ dir: '/own' }, 'Your show');
}

$('module').addEventListener('change', (e) => { playModuleFiles([...e.target.files]); e.target.value = ''; });
$('folder').addEventListener('change', (e) => { runFolder([...e.target.files]); e.target.value = ''; });
document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  playModuleFiles([...e.dataTransfer.files]);
});

// ---- start ----------------------------------------------------------------------------------
$('start').addEventListener('click', () => startLive({ dir: '/show' }, 'The show'));

// The render module when rendering (no Asyncify: faster), the live one otherwise.
function loadCore() {
  const name = params.has('render') ? 'kadmo-render' : 'kadmo';
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = name + '.js';
    script.onload = () => resolve(name === 'kadmo' ? createKadmo : createKadmoRender);
    script.onerror = () => reject(new Error('cannot load ' + script.src));
    document.head.appendChild(script);
  });
}

// Both modules pack the same show and font: one file serves them.
const locateFile = (name) => (name === 'kadmo-render.data' ? 'kadmo.data' : name);

loadCore().then((create) => create({ page, locateFile, print: () => {}, printErr: (t) => console.warn(t) })).then((m) => {
  core = m;
  if (params.has('render')) {
    $('cover').hidden = true;
    renderRun();
    return;
  }
  $('machine').textContent = cstr(call('kadmo_machine_cards', []));
  $('keys').textContent = cstr(call('kadmo_player_keys', []));
  // Parameters the command line would refuse are refused here, before the Start button.
  refusedParameters = cstr(call('kadmo_check_parameters', [params.get('device') || '', params.get('keys') || '',
    params.get('seconds') || '']));
  if (refusedParameters) {
    $('start').textContent = 'Start';
    say(refusedParameters);
    setState('refused', refusedParameters);
    return;
  }
  const device = params.get('device');
  $('start').textContent = device ? `Start (${DEVICES[device.toLowerCase()] || device})` : 'Start';
  setBusy(false);
  setState('ready');
}, (e) => say('The page could not start: ' + e));
