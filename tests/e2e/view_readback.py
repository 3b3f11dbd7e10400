"""Reads zrvview's merged CSV files and HDF5 file of a run back with pandas,
numpy and h5py, with the lines docs/file-formats.md shows, and compares every
value with the logger's own ASCII files of the same run at their printed
precision.

usage: view_readback.py ASCII_DIR CSV_DIR RUN_H5 ACQUISITIONS CHANNELS
Prints what disagrees and ends with status 1, or prints "ok".
"""
import sys

import h5py
import numpy
import pandas

ascii_dir, csv_dir, run_h5 = sys.argv[1:4]
acquisitions, channels = int(sys.argv[4]), int(sys.argv[5])
problems = []


def ascii_columns(path):
    """The x and y numbers of a logger ASCII file (no header), with the unit
    of the last printed digit of each."""
    columns = ([], [], [], [])
    with open(path) as f:
        for line in f:
            for k, text in enumerate(line.strip().split(",")):
                mantissa, exponent = text.split("e")
                digits = len(mantissa.split(".")[1]) if "." in mantissa else 0
                columns[k].append(float(text))
                columns[k + 2].append(10.0 ** (int(exponent) - digits))
    return [numpy.array(c) for c in columns]


def agree(name, got, want, unit):
    """Within half a printed digit of the ASCII file, plus what its 32-bit
    scale values may add (a few 1e-7 of the column's largest value)."""
    got = numpy.asarray(got, dtype=float)
    if got.shape != want.shape:
        problems.append(f"{name}: {got.shape} values, the ASCII file {want.shape}")
        return
    tolerance = 0.5 * unit + 2.4e-7 * numpy.max(numpy.abs(want)) + 1e-15
    bad = numpy.nonzero(numpy.abs(got - want) > tolerance)[0]
    if len(bad):
        i = bad[0]
        problems.append(f"{name}: {len(bad)} values disagree, first at {i}: {got[i]!r} against {want[i]!r}")


names = ["time (s)"] + [f"CH{c} (V)" for c in range(1, channels + 1)]
h5 = h5py.File(run_h5, "r")
for a in range(1, acquisitions + 1):
    f = f"{csv_dir}/hlv{a}.csv"
    table = pandas.read_csv(f, comment="#")
    if list(table.columns) != names:
        problems.append(f"{f}: pandas columns {list(table.columns)}")
        continue
    array = numpy.genfromtxt(f, delimiter=",", names=True, comments="#")
    if array.dtype.names != tuple(n.replace(" (", "_").rstrip(")") for n in names):
        problems.append(f"{f}: numpy names {array.dtype.names}")
        continue
    group = h5[f"acquisition_{a}"]
    for c in range(1, channels + 1):
        x, y, x_unit, y_unit = ascii_columns(f"{ascii_dir}/hlv{a}-{c}.dat")
        where = f"acquisition {a}, CH{c}"
        agree(f"{where}: pandas time", table["time (s)"], x, x_unit)
        agree(f"{where}: pandas volts", table[f"CH{c} (V)"], y, y_unit)
        agree(f"{where}: numpy time", array["time_s"], x, x_unit)
        agree(f"{where}: numpy volts", array[f"CH{c}_V"], y, y_unit)
        curve = group[f"CH{c}"]
        samples, volts = curve["samples"], curve["volts"]
        if samples.dtype not in (numpy.int8, numpy.int16) or volts.dtype != numpy.float64:
            problems.append(f"{where}: samples {samples.dtype}, volts {volts.dtype}")
        agree(f"{where}: h5py volts", volts[:], y, y_unit)
        # The samples and the scale values give the volts, as the preamble says.
        scaled = (samples[:].astype(float) - float(curve.attrs["YOFF"])) * float(curve.attrs["YMULT"]) + float(
            curve.attrs["YZERO"]
        )
        agree(f"{where}: h5py samples scaled", scaled, y, y_unit)
        start, step = curve.attrs["time_start"], curve.attrs["time_increment"]
        agree(f"{where}: h5py time", start + step * numpy.arange(len(volts)), x, x_unit)
        for attribute in ("XUNIT", "YUNIT", "preamble", "identification"):
            if attribute not in curve.attrs:
                problems.append(f"{where}: no attribute {attribute}")
        if curve.attrs.get("YUNIT") != "V" or curve.attrs.get("XUNIT") != "s":
            problems.append(f"{where}: units {curve.attrs.get('XUNIT')!r}, {curve.attrs.get('YUNIT')!r}")
        if not str(curve.attrs.get("identification", "")).startswith(f"Ch{c},"):
            problems.append(f"{where}: identification {curve.attrs.get('identification')!r}")

for p in problems[:20]:
    print(p)
if problems:
    sys.exit(1)
print("ok")
