#!/usr/bin/env python3
"""Compares the notes kadmo plays of an XM module with openmpt123's render of it.

    scripts/compare-notes.py [--kadmo PATH] [--device D] [--verbose] MODULE

openmpt123 renders a copy of the module in which kadmo's player and the trackers mean the
same: the effects and volume-column commands that `kadmo xm-info` calls ignored are
removed, envelopes, fadeout and automatic vibrato are switched off, the pitch is linear,
pattern breaks go to row 0, each tempo becomes the BPM whose tick is nearest the player's
whole milliseconds (so that notes repeated fast keep the player's rhythm), and the
player's three rules that trackers do not share are
written out the trackers' way (9 with parameter 00 starts the sample from its beginning:
the effect is dropped; an instrument byte without a note restarts the sample: the
channel's last note is added; effects 1 and 2 slide by the low nibble only: the
parameter keeps it). kadmo plays the module itself with `play --wav --timeline`.

The two renders are lined up row by row (kadmo's row times from its timeline, the copy's
from its speed and tempo as trackers time them), and each second of the copy's render is
compared with the same stretch of kadmo's: the energy of each of the 12 pitch classes
(65 Hz to 5 kHz), as a cosine similarity. Seconds where both are silent do not count;
one silent and the other not counts as 0.

Prints one line: the module, the median similarity, how many seconds fall below 0.8,
and "differs" when the median is below 0.9 or more than a fifth of the seconds fall below
0.8 (exit code 1); exit code 2 when the module cannot be compared (kadmo refuses it,
a tool is missing or fails).
"""
import argparse
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave

import numpy as np

SIMILAR = 0.8
MEDIAN_LIMIT = 0.9
LOW_SHARE_LIMIT = 0.2


def effect_key(effect, parameter):
    """The name `kadmo xm-info` lists the effect under (None: no effect)."""
    if effect == 0 and parameter == 0:
        return None
    if effect == 0x0E:
        return "E%X" % (parameter >> 4)
    if effect == 0x0F:
        return "F00-1F" if parameter < 0x20 else "F20-FF"
    if effect < 36:
        return "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[effect]
    return "effect %02X" % effect


def volume_key(volume):
    if volume < 0x10:
        return None
    if volume <= 0x50:
        return "volume column 10-50"
    if volume <= 0x5F:
        return "volume column 51-5F"
    return "volume column %Xx" % (volume >> 4)


def ignored_keys(info):
    keys = []
    for line in info.splitlines():
        if line.endswith("(ignored by the player)"):
            keys.append(line.strip())
    return keys


def is_ignored(key, ignored):
    return key is not None and any(line.startswith(key + " ") for line in ignored)


class Module:
    def __init__(self, data):
        self.data = bytearray(data)
        header_size = struct.unpack_from("<I", data, 60)[0]
        (self.length, _, self.channels, self.pattern_count, self.instrument_count, _, self.speed,
         self.bpm) = struct.unpack_from("<8H", data, 64)
        self.orders = list(data[80:80 + 256])
        at = 60 + header_size
        self.patterns = []
        for _ in range(self.pattern_count):
            head = struct.unpack_from("<I", data, at)[0]
            rows, packed = struct.unpack_from("<HH", data, at + 5)
            self.patterns.append(self.unpack(data[at + head:at + head + packed], rows))
            at += head + packed
        self.instruments_at = at

    def unpack(self, packed, rows):
        cells, i = [], 0
        for _ in range(rows * self.channels):
            cell = [0, 0, 0, 0, 0]
            if i < len(packed):
                first = packed[i]
                i += 1
                if first & 0x80:
                    for bit in range(5):
                        if first & (1 << bit):
                            cell[bit] = packed[i] if i < len(packed) else 0
                            i += 1
                else:
                    cell = [first] + list(packed[i:i + 4]) + [0] * max(0, 4 - len(packed[i:i + 4]))
                    i += 4
            cells.append(cell)
        return [cells[r * self.channels:(r + 1) * self.channels] for r in range(rows)]

    def instruments(self):
        """The instrument block with envelopes, fadeout and automatic vibrato switched off."""
        out = bytearray(self.data[self.instruments_at:])
        at = 0
        for _ in range(self.instrument_count):
            if at + 29 > len(out):
                break
            size = struct.unpack_from("<I", out, at)[0]
            samples = struct.unpack_from("<H", out, at + 27)[0]
            body = max(size, 29)
            if samples > 0 and size >= 241:
                out[at + 233] = 0                     # volume envelope off
                out[at + 234] = 0                     # panning envelope off
                out[at + 235:at + 239] = bytes(4)     # automatic vibrato off
                out[at + 239:at + 241] = bytes(2)     # fadeout 0
            sample_header = struct.unpack_from("<I", out, at + 29)[0] if samples > 0 else 0
            lengths = 0
            for s in range(samples):
                lengths += struct.unpack_from("<I", out, at + body + s * sample_header)[0]
            at += body + samples * sample_header + lengths
        return bytes(out)


def ms_per_tick(bpm):
    """The player's tick: 1000 / (2 x BPM / 5), both divisions truncated."""
    return 1000 // ((min(max(bpm, 10), 639) * 2) // 5)


def tracker_bpm(bpm, lowest):
    """The BPM whose tick in a tracker (2.5 / BPM s) is nearest the player's whole milliseconds."""
    return min(max(round(2500 / ms_per_tick(bpm)), lowest), 255)


def tracker_copy(module, ignored):
    """The copy openmpt123 renders, and the copy's row times in seconds (trackers' timing)."""
    last_note = [0] * module.channels
    seen = set()
    times, now = [], 0.0
    speed, bpm = module.speed, tracker_bpm(module.bpm, 1)
    for position in range(module.length):
        pattern = module.orders[position]
        if pattern >= module.pattern_count:
            times.extend(now + i * speed * 2.5 / bpm for i in range(64))
            now += 64 * speed * 2.5 / bpm
            continue
        first_visit = pattern not in seen
        seen.add(pattern)
        for row in module.patterns[pattern]:
            pattern_break = False
            for channel, cell in enumerate(row):
                if first_visit:
                    note, instrument, volume, effect, parameter = cell
                    if is_ignored(volume_key(volume), ignored):
                        cell[2] = 0
                    if is_ignored(effect_key(effect, parameter), ignored):
                        cell[3] = cell[4] = 0
                    elif effect == 0x0F and parameter >= 0x20:
                        cell[4] = tracker_bpm(parameter, 0x20)
                    elif effect == 0x0D:
                        cell[4] = 0
                    elif effect == 0x09 and parameter == 0:
                        cell[3] = 0
                    elif effect in (1, 2) and parameter >= 0x10:
                        cell[4] = parameter & 0x0F if parameter <= 0xE0 else 0
                        if cell[4] == 0:
                            cell[3] = 0
                    if note == 0 and instrument != 0 and last_note[channel] != 0:
                        cell[0] = last_note[channel]
                if 1 <= cell[0] <= 96:
                    last_note[channel] = cell[0]
                if cell[3] == 0x0F and 0 < cell[4] < 0x20:
                    speed = cell[4]
                if cell[3] == 0x0F and cell[4] >= 0x20:
                    bpm = cell[4]
                if cell[3] == 0x0D:
                    pattern_break = True
            times.append(now)
            now += speed * 2.5 / bpm
            if pattern_break:
                break
    times.append(now)

    out = bytearray(module.data[:60 + struct.unpack_from("<I", module.data, 60)[0]])
    flags = struct.unpack_from("<H", out, 74)[0] | 1  # linear frequencies, as the player plays
    struct.pack_into("<H", out, 74, flags)
    struct.pack_into("<H", out, 78, tracker_bpm(module.bpm, 1))
    for rows in module.patterns:
        cells = b"".join(bytes([0x80 | 0x1F] + cell) for row in rows for cell in row)
        out += struct.pack("<IBHH", 9, 0, len(rows), len(cells)) + cells
    out += module.instruments()
    return bytes(out), times


def read_wav(path):
    with wave.open(path) as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        raw = w.readframes(w.getnframes())
    if width == 1:
        samples = np.frombuffer(raw, np.uint8).astype(np.float64) - 128.0
    else:
        samples = np.frombuffer(raw, "<i2").astype(np.float64)
    return samples.reshape(-1, channels).mean(axis=1), rate


def chroma(samples, rate):
    if len(samples) < 256:
        return np.zeros(12)
    size = 1 << int(math.ceil(math.log2(len(samples))))
    spectrum = np.abs(np.fft.rfft(samples * np.hanning(len(samples)), size)) ** 2
    freqs = np.fft.rfftfreq(size, 1.0 / rate)
    band = (freqs >= 65) & (freqs <= 5000)
    classes = np.round(12 * np.log2(freqs[band] / 261.6256)).astype(int) % 12
    return np.bincount(classes, weights=spectrum[band], minlength=12)


def similarity(a, b, quiet):
    loud_a, loud_b = a.sum() > quiet, b.sum() > quiet
    if not loud_a and not loud_b:
        return None
    if not (loud_a and loud_b):
        return 0.0
    a, b = a - a.mean(), b - b.mean()
    norm = math.sqrt(np.dot(a, a) * np.dot(b, b))
    return float(np.dot(a, b) / norm) if norm > 0 else 1.0


def kadmo_rows(timeline):
    times = []
    with open(timeline) as f:
        for line in f:
            fields = line.split("\t")
            if fields[0] == "row":
                times.append(int(fields[1]) / 1000.0)
    return times


def main():
    parser = argparse.ArgumentParser(description="kadmo's notes against openmpt123's render of a module")
    parser.add_argument("--kadmo", default="build/kadmo")
    parser.add_argument("--device", default="ultrasound")
    parser.add_argument("--verbose", action="store_true", help="print each second's similarity")
    parser.add_argument("module")
    args = parser.parse_args()
    if not shutil.which("openmpt123"):
        print(f"{args.module}: openmpt123 is not installed", file=sys.stderr)
        return 2
    with open(args.module, "rb") as f:
        data = f.read()
    info = subprocess.run([args.kadmo, "xm-info", args.module], capture_output=True, text=True).stdout
    if not re.search(r"^Loads: yes", info, re.M):
        print(f"{args.module}: not compared: kadmo does not load it")
        return 2
    work = tempfile.mkdtemp(prefix="kadmo-notes-")
    try:
        copy, copy_rows = tracker_copy(Module(data), ignored_keys(info))
        copy_path = os.path.join(work, "copy.xm")
        with open(copy_path, "wb") as f:
            f.write(copy)
        ours, timeline = os.path.join(work, "kadmo.wav"), os.path.join(work, "kadmo.tl")
        played = subprocess.run([args.kadmo, "play", args.module, "--headless", "--device", args.device, "--wav", ours,
                                 "--timeline", timeline], capture_output=True, text=True)
        rendered = subprocess.run(["openmpt123", "--quiet", "--render", "--force", "--no-float", "--filter", "2", "--samplerate",
                                   "44100", copy_path], capture_output=True, text=True)
        if played.returncode != 0 or rendered.returncode != 0 or not os.path.exists(copy_path + ".wav"):
            print(f"{args.module}: not compared: {played.stderr.strip() or rendered.stderr.strip()}")
            return 2
        a, rate_a = read_wav(ours)
        b, rate_b = read_wav(copy_path + ".wav")
        rows = kadmo_rows(timeline)
        count = min(len(rows), len(copy_rows))
        if count < 2:
            print(f"{args.module}: not compared: no rows")
            return 2
        # Where each moment of the copy's render falls in kadmo's, row by row.
        ours_at = lambda t: float(np.interp(t, copy_rows[:count], rows[:count]))
        seconds = int(copy_rows[count - 1])
        pairs = []
        for s in range(seconds):
            start, end = ours_at(s), ours_at(s + 1)
            pairs.append((chroma(a[int(start * rate_a):int(end * rate_a)], rate_a),
                          chroma(b[int(s * rate_b):int((s + 1) * rate_b)], rate_b)))
        if not pairs:
            print(f"{args.module}: not compared: shorter than a second")
            return 2
        # Silence: below a thousandth of the loudest second's energy on that side.
        quiet_a = max(p[0].sum() for p in pairs) / 1000
        quiet_b = max(p[1].sum() for p in pairs) / 1000
        values = []
        for s, (x, y) in enumerate(pairs):
            value = similarity(x / quiet_a, y / quiet_b, 1.0)
            if args.verbose:
                print(f"  {s // 60}:{s % 60:02d} {'silent' if value is None else f'{value:.3f}'}")
            if value is not None:
                values.append(value)
        if not values:
            print(f"{args.module}: not compared: silent")
            return 2
        median = float(np.median(values))
        low = sum(1 for v in values if v < SIMILAR)
        differs = median < MEDIAN_LIMIT or low > LOW_SHARE_LIMIT * len(values)
        print(f"{args.module}: notes {median:.3f} (median of {len(values)} s), {low} s below {SIMILAR}"
              + (": differs" if differs else ""))
        return 1 if differs else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
