// The page's sound: 16-bit stereo frames at the card's rate come in over the port and
// are played at the context's rate (linear interpolation). Playing starts once a lead
// has been buffered, so that the stream never starves; a lead that grows or shrinks
// against the wall clock is steered back by a slight change of the playing speed.
// Counts what it played (the card's frames and a hash of their samples) and the times
// it ran dry, and tells them when asked. Held (a pause), it plays silence and keeps what
// it has for when it goes on; what it has not played can be dropped (a song left early).
const LEAD_S = 0.1;

class KadmoSound extends AudioWorkletProcessor {
  constructor() {
    super();
    this.chunks = [];   // {frames: Int16Array, rate, card, at}
    this.queued = 0;    // seconds of sound in the chunks
    this.playing = false;
    this.ending = false;
    this.prev = [0, 0];
    this.next = [0, 0];
    this.phase = 0;
    this.step = 0;
    this.played = 0;    // card frames played
    this.hash = 0x811c9dc5;
    this.underruns = 0;
    this.drained = false;
    this.held = false;
    this.port.onmessage = (e) => this.message(e.data);
  }

  message(m) {
    if (m.frames) {
      this.chunks.push({ frames: m.frames, rate: m.rate, card: m.card, at: 0 });
      this.queued += m.frames.length / 2 / m.rate;
      this.drained = false;
    } else if (m.end) {
      this.ending = true;
      if (!this.playing && this.queued > 0) this.playing = true;
    } else if (m.stats) {
      this.report();
    } else if (m.hold !== undefined) {
      this.held = m.hold;
    } else if (m.drop) {
      this.chunks = [];
      this.queued = 0;
      this.playing = false;
    }
  }

  report() {
    this.port.postMessage({ played: this.played, hash: this.hash >>> 0, underruns: this.underruns,
      drained: this.drained, queued: this.queued });
  }

  // The first chunk that still has frames, or null: finished chunks are dropped.
  current() {
    const chunks = this.chunks;
    while (chunks.length && chunks[0].at * 2 >= chunks[0].frames.length) chunks.shift();
    return chunks.length ? chunks[0] : null;
  }

  // The next frame of the stream into this.next; false when there is none.
  advance() {
    const c = this.current();
    if (!c) return false;
    const l = c.frames[c.at * 2], r = c.frames[c.at * 2 + 1];
    c.at++;
    this.queued -= 1 / c.rate;
    this.prev[0] = this.next[0]; this.prev[1] = this.next[1];
    this.next[0] = l / 32768; this.next[1] = r / 32768;
    this.step = c.rate / sampleRate;
    if (c.card) {
      this.played++;
      this.hash = Math.imul(this.hash ^ (l & 0xffff), 16777619);
      this.hash = Math.imul(this.hash ^ (r & 0xffff), 16777619);
    }
    return true;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0], right = out[1] || out[0];
    if (this.held) {
      left.fill(0); right.fill(0);
      return true;
    }
    if (!this.playing) {
      if (this.queued >= LEAD_S) {
        this.playing = true;
        this.advance();
        this.advance();
        this.phase = 0;
      } else {
        left.fill(0); right.fill(0);
        return true;
      }
    }
    // Steer the lead: a little faster when it has grown, slower when it runs low.
    const adjust = this.ending ? 1 : this.queued > 2 * LEAD_S ? 1.002 : this.queued < LEAD_S / 2 ? 0.998 : 1;
    // The loop works on local copies of the stream's state (the same arithmetic as
    // advance(), frame by frame), and writes them back at the end.
    let dry = false;
    let phase = this.phase, step = this.step, queued = this.queued, played = this.played, hash = this.hash;
    let prevL = this.prev[0], prevR = this.prev[1], nextL = this.next[0], nextR = this.next[1];
    let c = this.current();
    let frames = c ? c.frames : null, at = c ? c.at : 0, end = c ? c.frames.length / 2 : 0;
    let frameSeconds = c ? 1 / c.rate : 0, chunkStep = c ? c.rate / sampleRate : 0, card = c ? c.card : false;
    for (let i = 0; i < left.length; i++) {
      phase += step * adjust;
      while (phase >= 1) {
        if (at >= end) {
          if (c) c.at = at;
          c = this.current();
          if (!c) { dry = true; phase = 0; break; }
          frames = c.frames; at = c.at; end = frames.length / 2;
          frameSeconds = 1 / c.rate; chunkStep = c.rate / sampleRate; card = c.card;
        }
        const l = frames[at * 2], r = frames[at * 2 + 1];
        at++;
        queued -= frameSeconds;
        prevL = nextL; prevR = nextR;
        nextL = l / 32768; nextR = r / 32768;
        step = chunkStep;
        if (card) {
          played++;
          hash = Math.imul(hash ^ (l & 0xffff), 16777619);
          hash = Math.imul(hash ^ (r & 0xffff), 16777619);
        }
        phase -= 1;
      }
      if (dry) {
        left.fill(0, i); right.fill(0, i);
        break;
      }
      left[i] = prevL + (nextL - prevL) * phase;
      right[i] = prevR + (nextR - prevR) * phase;
    }
    if (c) c.at = at;
    this.phase = phase; this.step = step; this.queued = queued; this.played = played; this.hash = hash;
    this.prev[0] = prevL; this.prev[1] = prevR; this.next[0] = nextL; this.next[1] = nextR;
    if (dry) {
      this.playing = false;
      if (this.ending) {
        this.drained = true;
        this.report();
      } else {
        this.underruns++;
      }
    }
    return true;
  }
}

registerProcessor('kadmo-sound', KadmoSound);
