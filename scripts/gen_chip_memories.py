#!/usr/bin/env python3
"""Writes core/chip_memories_table.cpp from avr-libc's io headers.

    scripts/gen_chip_memories.py [--include DIR] [--output FILE | --check FILE]

--check regenerates the table and compares it with FILE (exit 1 and a diff
when they differ), so a test can keep the checked-in table honest.

Which header stands for which catalogue code: the catalogue names a chip
family member without its suffix; the header chosen is the one whose part
matches the signature the box reports for that code:
  kATmega328 -> iom328p.h with __AVR_ATmega328__ (the plain 328, 1E 95 14;
                the same header serves the 328P)
  kATmega164 -> iom164p.h, kATmega324 -> iom324p.h (the P parts)
  kAT90PWM3  -> io90pwmx.h (AT90PWM2/3, not the B parts)
  kAT90PWM316 -> io90pwm316.h
  kATmega103 and kATmega161 have a single fuse byte; the row says so.
The AT90S codes (< 20) and the generic CPUs have no row: their fuses and
lock bits are not reached through these instructions.

Per header: E2END, FUSE_MEMORY_SIZE, the FUSE_<bit> macros of each byte (a
byte's bits are the ones defined before its LFUSE_/HFUSE_/EFUSE_DEFAULT or
FUSE_DEFAULT line), the default values, and the lock bits the chip has
(__LOCK_BITS_EXIST: LB1 LB2; __BOOT_LOCK_BITS_0_EXIST: BLB01 BLB02;
__BOOT_LOCK_BITS_1_EXIST: BLB11 BLB12, in the bit positions avr/lock.h uses).
"""
import argparse
import difflib
import os
import re
import sys

# code, catalogue constant, header, the part's macro
ROWS = [
    (20, "kATmega8", "iom8.h", "__AVR_ATmega8__"),
    (21, "kATmega16", "iom16.h", "__AVR_ATmega16__"),
    (22, "kATmega8515", "iom8515.h", "__AVR_ATmega8515__"),
    (23, "kATmega32", "iom32.h", "__AVR_ATmega32__"),
    (24, "kATmega64", "iom64.h", "__AVR_ATmega64__"),
    (25, "kATmega128", "iom128.h", "__AVR_ATmega128__"),
    (26, "kATmega103", "iom103.h", "__AVR_ATmega103__"),
    (27, "kATmega161", "iom161.h", "__AVR_ATmega161__"),
    (28, "kATmega323", "iom323.h", "__AVR_ATmega323__"),
    (29, "kAT90PWM3", "io90pwmx.h", "__AVR_AT90PWM3__"),
    (30, "kAT90PWM316", "io90pwm316.h", "__AVR_AT90PWM316__"),
    (31, "kATmega164", "iom164p.h", "__AVR_ATmega164P__"),
    (32, "kATmega324", "iom324p.h", "__AVR_ATmega324P__"),
    (33, "kAT90CAN128", "iocan128.h", "__AVR_AT90CAN128__"),
    (34, "kATmega328", "iom328p.h", "__AVR_ATmega328__"),
    (40, "kATtiny2313", "iotn2313.h", "__AVR_ATtiny2313__"),
    (50, "kATtiny13", "iotn13.h", "__AVR_ATtiny13__"),
    (51, "kATtiny45", "iotn45.h", "__AVR_ATtiny45__"),
    (52, "kATtiny25", "iotn25.h", "__AVR_ATtiny25__"),
    (53, "kATtiny44", "iotn44.h", "__AVR_ATtiny44__"),
    (54, "kATtiny24", "iotn24.h", "__AVR_ATtiny24__"),
]

BYTE_OF_DEFAULT = {"LFUSE_DEFAULT": 0, "FUSE_DEFAULT": 0, "HFUSE_DEFAULT": 1, "EFUSE_DEFAULT": 2}
BYTE_NAMES = ["FuseByte::Low", "FuseByte::High", "FuseByte::Extended", "FuseByte::Lock"]
LOCK_BITS = [
    ("__LOCK_BITS_EXIST", [("LB1", 0x01), ("LB2", 0x02)]),
    ("__BOOT_LOCK_BITS_0_EXIST", [("BLB01", 0x04), ("BLB02", 0x08)]),
    ("__BOOT_LOCK_BITS_1_EXIST", [("BLB11", 0x10), ("BLB12", 0x20)]),
]


def active_lines(path, defined):
    """The header's lines that the preprocessor keeps for this part (only
    the conditionals the io headers use: defined(), !, &&, ||)."""
    def truth(expr):
        expr = re.sub(r"/\*.*?\*/", "", expr).split("//")[0]
        expr = re.sub(r"defined\s*\(\s*(\w+)\s*\)", lambda m: " 1 " if m.group(1) in defined else " 0 ", expr)
        expr = re.sub(r"defined\s+(\w+)", lambda m: " 1 " if m.group(1) in defined else " 0 ", expr)
        expr = re.sub(r"\b[A-Za-z_]\w*\b", " 0 ", expr)
        expr = expr.replace("&&", " and ").replace("||", " or ")
        expr = re.sub(r"!(?!=)", " not ", expr)
        return bool(eval(expr, {"__builtins__": {}}))

    stack = []  # (this branch on, some branch taken, parent on)
    on = True
    with open(path, encoding="latin-1") as f:
        for line in f:
            d = re.match(r"\s*#\s*(\w+)\s*(.*)", line)
            word = d.group(1) if d else ""
            if word in ("if", "ifdef", "ifndef"):
                if word == "ifdef":
                    t = d.group(2).split()[0] in defined
                elif word == "ifndef":
                    t = d.group(2).split()[0] not in defined
                else:
                    t = truth(d.group(2))
                stack.append((on, t))
                on = on and t
            elif word == "elif":
                parent, taken = stack[-1]
                t = not taken and truth(d.group(2))
                stack[-1] = (parent, taken or t)
                on = parent and t
            elif word == "else":
                parent, taken = stack[-1]
                stack[-1] = (parent, True)
                on = parent and not taken
            elif word == "endif":
                on = stack.pop()[0]
            elif on:
                yield line


def parse(path, part):
    defined = {part}
    macros = {}
    bits = {0: [], 1: [], 2: []}
    pending = []
    defaults = {}
    for line in active_lines(path, defined):
        m = re.match(r"\s*#\s*define\s+(\w+)(.*)", line)
        if not m:
            continue
        name, body = m.group(1), re.sub(r"/\*.*?\*/", "", m.group(2)).strip()
        defined.add(name)
        macros[name] = body
        b = re.match(r"\(unsigned char\)\s*~\s*_BV\((\d+)\)$", body)
        if name.startswith("FUSE_") and b:
            pending.append((name[5:], 1 << int(b.group(1))))
        elif name in BYTE_OF_DEFAULT:
            byte = BYTE_OF_DEFAULT[name]
            bits[byte] = pending
            pending = []
            value = 0xFF
            for term in re.findall(r"FUSE_\w+", body):
                mask = dict(bits[byte]).get(term[5:])
                if mask is None:
                    raise SystemExit(f"{path}: {name} names {term}, not a bit of its byte")
                value &= ~mask & 0xFF
            if not re.findall(r"FUSE_\w+", body):
                value = int(body.strip("() "), 0) & 0xFF
            defaults[byte] = value
    if pending:
        raise SystemExit(f"{path}: fuse bits after the last default: {pending}")
    e2end = int(macros["E2END"].rstrip("Uu"), 0)
    fuse_bytes = int(macros["FUSE_MEMORY_SIZE"], 0)
    lock = []
    for flag, names in LOCK_BITS:
        if flag in defined:
            lock += names
    return e2end + 1, fuse_bytes, [defaults.get(i, 0xFF) for i in range(3)], bits, lock


def generate(include):
    out = []
    w = out.append
    w("// Generated by scripts/gen_chip_memories.py from avr-libc's io headers;")
    w("// run it again instead of editing this file.")
    w("// clang-format off")
    w("")
    w('#include "core/chip_memories.h"')
    w("")
    w("#include <array>")
    w("")
    w('#include "core/processors.h"')
    w("")
    w("namespace zembo {")
    w("")
    w("namespace {")
    w("")
    rows = []
    for code, const, header, part in ROWS:
        size, fuse_bytes, defaults, bits, lock = parse(os.path.join(include, header), part)
        w(f"constexpr FuseBit {const}Bits[] = {{")
        for byte in range(3):
            for name, mask in bits[byte]:
                w(f'    {{"{name}", {BYTE_NAMES[byte]}, 0x{mask:02X}}},')
        for name, mask in lock:
            w(f'    {{"{name}", {BYTE_NAMES[3]}, 0x{mask:02X}}},')
        w("};")
        w("")
        d = ", ".join(f"0x{v:02X}" for v in defaults)
        rows.append(f'    {{{const}, "{header}", {size}, {fuse_bytes}, {{{d}}}, {const}Bits}},')
    w(f"const std::array<ChipMemories, {len(rows)}> kTable{{{{")
    out.extend(rows)
    w("}};")
    w("")
    w("}  // namespace")
    w("")
    w("std::span<const ChipMemories> chipMemoryTable() {")
    w("    return kTable;")
    w("}")
    w("")
    w("}  // namespace zembo")
    w("// clang-format on")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--include", default="/usr/lib/avr/include/avr")
    g = ap.add_mutually_exclusive_group()
    g.add_argument("--output")
    g.add_argument("--check")
    args = ap.parse_args()
    text = generate(args.include)
    if args.check:
        with open(args.check, encoding="utf-8") as f:
            have = f.read()
        if have != text:
            sys.stdout.writelines(difflib.unified_diff(
                have.splitlines(True), text.splitlines(True), args.check, "regenerated"))
            print(f"{args.check} differs from what {args.include} gives: run {sys.argv[0]} --output {args.check}")
            return 1
        return 0
    if args.output:
        with open(args.output, "w", encoding="utf-8") as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
