// The page's sound: 16-bit stereo frames at the card's rate come in over the port and
// are played at the context's rate (linear interpolation). Playing starts once a lead
// has been buffered, so that the stream never starves; a lead that grows or shrinks
// against the wall clock is steered back by a slight change of the playing speed.
// Counts what it played (the card's frames and a hash of their samples) and the times
// it ran dry, and tells them when asked.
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
    }
  }

  report() {
    this.port.postMessage({ played: this.played, hash: this.hash >>> 0, underruns: this.underruns,
      drained: this.drained, queued: this.queued });
  }

  // The next frame of the stream into this.next; false when there is none.
  advance() {
    while (this.chunks.length && this.chunks[0].at * 2 >= this.chunks[0].frames.length) this.chunks.shift();
    if (!this.chunks.length) return false;
    const c = this.chunks[0];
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
    let dry = false;
    for (let i = 0; i < left.length; i++) {
      this.phase += this.step * adjust;
      while (this.phase >= 1) {
        if (!this.advance()) { dry = true; this.phase = 0; break; }
        this.phase -= 1;
      }
      if (dry) {
        left.fill(0, i); right.fill(0, i);
        break;
      }
      left[i] = this.prev[0] + (this.next[0] - this.prev[0]) * this.phase;
      right[i] = this.prev[1] + (this.next[1] - this.prev[1]) * this.phase;
    }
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
