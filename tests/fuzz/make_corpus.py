#!/usr/bin/env python3
"""Writes the fuzzer's seed corpus (corpus/) and, written out by hand, the
inputs of the faults it found (crashes/), in the byte layout HostileCall.h
describes. Run it again after changing that layout; the fuzzer grows its own
corpus from these. Inputs the fuzzer wrote itself (crash-*) are kept in
crashes/ as they are."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Indices of the parameters, as the effect declares them.
COMPLETION, SOFTNESS, AUTO, GROUP, LAYER, PROPERTY, BLUR, INVERSE, GROUP_END = range(1, 10)
EDGES = {0: 0, 1: 1, -1: 2, 2: 3, 0x7FFFFFFF: 4, -0x80000000: 5, 0x7FFFFFFE: 6, -0x7FFFFFFF: 7}
CALLBACKS = ["AddParam", "CheckoutParam", "CheckinParam", "CopyWorld", "FillWorld", "FormatText",
             "AcquireSuite", "ReleaseSuite", "NewWorld", "DisposeWorld", "Iterate8", "Iterate16",
             "Register"]


def extreme(value):
    if value in EDGES:
        return bytes([EDGES[value]])
    return b"\x80" + struct.pack("<I", value & 0xFFFFFFFF)


def world(width, height, deep=False, bottom_up=False, no_memory=False, padding=0, sized=True,
          negative_width=False):
    flags = (1 if deep else 0) | (2 if bottom_up else 0) | (4 if no_memory else 0) \
        | ((padding // 8) << 3) | (0x20 if negative_width else 0)
    return (bytes([width, height]) if sized else b"") + bytes([flags])


def call(command=0, threads=2, values=None, keys=None, layer=1, input_world=None, output=None,
         layer_image=None, time=0, step=1, scale=24, downsample=((1, 1), (1, 1)), aspect=(1, 1),
         faults=(), refuse=0, scratch=0, message=None):
    """values: {index: raw}; keys: {index: ([(time, scale, value)], ease)};
    layer: 0 none, 1 the effect's own, 2 the layer image; output: None for
    the input's size and depth, else (world bytes, own size, own depth)."""
    values = values or {}
    keys = keys or {}
    out = bytearray([command, threads - 1])
    for index in range(1, 10):
        if index == LAYER:
            out.append(layer)
        elif index in keys:
            points, ease = keys[index]
            out += bytes([2, len(points) - 1])
            for t, s, v in points:
                out += extreme(t) + struct.pack("<I", s - 1) + extreme(v)
            out.append(ease)
        elif index in values:
            out += b"\x01" + extreme(values[index])
        else:
            out.append(0)
    out += input_world if input_world is not None else world(6, 4)
    if output is None:
        out += b"\x00" + world(0, 0, sized=False)
    else:
        bytes_, own_size, own_depth = output
        out += bytes([(1 if own_size else 0) | (2 if own_depth else 0)]) + bytes_
    out += layer_image if layer_image is not None else world(6, 4)
    out += extreme(time) + extreme(step) + struct.pack("<I", scale - 1)
    for num, den in (*downsample, aspect):
        out += extreme(num) + extreme(den)
    out.append(len(faults))
    for name, nth, code in faults:
        out += bytes([CALLBACKS.index(name), nth - 1, code])
    out += bytes([refuse, 0] if refuse else [refuse])  # a refused suite answers 77
    out.append(scratch)
    if message is not None:
        out += bytes([len(message)]) + message
    return bytes(out)


HALF = 0x8000
BLUR2 = 2 * 65536
SEEDS = {
    "hard-wipe-8": call(values={COMPLETION: HALF, SOFTNESS: 0}),
    "soft-wipe-16-own-layer": call(values={COMPLETION: 0x6000}, input_world=world(7, 5, deep=True)),
    "layer-image-blur-bottom-up": call(values={COMPLETION: HALF, BLUR: BLUR2, PROPERTY: 7}, layer=2,
                                       input_world=world(9, 5, bottom_up=True, padding=16),
                                       layer_image=world(9, 5, deep=True)),
    "mismatched-sizes-blur": call(values={COMPLETION: HALF, BLUR: 65536}, layer=2,
                                  input_world=world(5, 3),
                                  output=(world(7, 2), True, False), layer_image=world(2, 6)),
    "animated-auto-softness": call(values={AUTO: 1, INVERSE: 1},
                                   keys={COMPLETION: ([(0, 24, 0), (24, 24, 0x10000)], 3)}, time=12),
    "huge-downsample": call(values={COMPLETION: HALF, BLUR: 0x7FFFFFFF}, downsample=((0x7FFFFFFF, 1), (1, 0)),
                            aspect=(-0x80000000, 0x7FFFFFFF)),
    "zero-and-one-pixel": call(values={COMPLETION: HALF, BLUR: BLUR2}, input_world=world(1, 0)),
    "failing-new-world": call(values={COMPLETION: HALF, BLUR: BLUR2}, faults=[("NewWorld", 1, 0)]),
    "failing-checkin": call(values={COMPLETION: HALF}, faults=[("CheckinParam", 1, 1)], refuse=3),
    "scratch-without-memory": call(values={COMPLETION: HALF, BLUR: BLUR2}, scratch=1),
    "scratch-short-of-the-request": call(values={COMPLETION: HALF, BLUR: BLUR2}, scratch=(1 << 1) | (3 << 3)),
    "copy-and-clear": call(values={COMPLETION: 6}, output=(world(4, 4, deep=True), True, True)),
    "about-unterminated": call(command=4, message=b"x" * 255),
    "dynamic-flags": call(command=7, values={AUTO: 0x100}),
    "parameter-setup-fault": call(command=6, faults=[("AddParam", 3, 0)]),
    "unknown-command": call(command=8) + struct.pack("<i", -5),
}
# Inputs the fuzzer found faults with; each must stay clean.
CRASHES = {
    # Frame time and step near the 32-bit limit with automatic softness on.
    "auto-softness-time-overflow": call(values={COMPLETION: HALF, AUTO: 1},
                                        time=0x7FFFFFFF, step=0x7FFFFFFF),
    "auto-softness-time-underflow": call(values={COMPLETION: HALF, AUTO: 1},
                                         time=-0x80000000, step=0x7FFFFFFF),
    # An 8-bit input under a 16-bit output, blurred, no layer.
    "mixed-depth-input-blur": call(values={COMPLETION: HALF, BLUR: BLUR2}, layer=0,
                                   output=(world(0, 0, deep=True, sized=False), False, True)),
    # An input with a size and no pixels, blurred, no layer.
    "input-without-pixels-blur": call(values={COMPLETION: HALF, BLUR: BLUR2}, layer=0,
                                      input_world=world(6, 4, no_memory=True)),
    # A layer copied into an output of no width and no memory, which then is
    # the gradient of a blurred field.
    "gradient-without-pixels-blur": call(values={COMPLETION: HALF, BLUR: BLUR2}, layer=2,
                                         output=(world(0, 4, no_memory=True, bottom_up=True, padding=16), True, False)),
}

for folder, inputs in (("corpus", SEEDS), ("crashes", CRASHES)):
    os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    for name, data in inputs.items():
        with open(os.path.join(HERE, folder, name), "wb") as f:
            f.write(data)
