#!/usr/bin/python3
"""Prints a Standard MIDI File as text, one event a line, for the merrow tests.

First line: "format <f> tracks <n> ticks <t> length <ok|bad>" (length: whether the track
length in the header matches the file size). Then per event: "<delta> <type> <field>=<value>...",
with pitch-wheel values as the raw 14-bit number (8192 is the centre).
"""
import struct
import sys

import mido


def track_length_ok(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 22 or data[14:18] != b"MTrk":
        return False
    return struct.unpack(">I", data[18:22])[0] == len(data) - 22


def describe(msg):
    fields = msg.dict()
    fields.pop("type")
    delta = fields.pop("time")
    if msg.type == "pitchwheel":
        fields["pitch"] += 8192
    order = ["channel"] + [k for k in fields if k != "channel"]
    text = " ".join(f"{k}={fields[k]}" for k in order if k in fields)
    return f"{delta} {msg.type} {text}".rstrip()


def main():
    path = sys.argv[1]
    midi = mido.MidiFile(path)
    length = "ok" if track_length_ok(path) else "bad"
    print(f"format {midi.type} tracks {len(midi.tracks)} ticks {midi.ticks_per_beat} length {length}")
    for track in midi.tracks:
        for msg in track:
            print(describe(msg))


main()
