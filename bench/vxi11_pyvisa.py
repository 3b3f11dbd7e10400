#!/usr/bin/python3
"""A common VISA client in Python reading curves over VXI-11, for comparison
with zrvlog against the same virtual instrument.

    vxi11_pyvisa.py RESOURCE CURVES POINTS

Sends the set-up zrvlog sends for two-byte curves of CH1, then CURVES times
"CURVE?" and one read_raw() of the reply; checks that every reply is one
block of 2 * POINTS bytes and prints the seconds the curve loop took (the
set-up excluded, as zrvlog's reported time excludes it).
"""
import sys
import time

import pyvisa


def main():
    resource, curves, points = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    manager = pyvisa.ResourceManager("@py")
    scope = manager.open_resource(resource)
    scope.timeout = 10000
    # One message each, as zrvlog sends them: joined by ";" the later ones
    # would carry on from the first one's DATA: path and not be understood.
    for command in ("HEADER OFF", "DATA:ENCDG SRIBINARY", "DATA:WIDTH 2", "DATA:SOURCE CH1",
                    "DATA:START 1", "DATA:STOP %d" % points):
        scope.write(command)
    length = str(2 * points).encode()
    header = b"#" + str(len(length)).encode() + length
    start = time.perf_counter()
    for _ in range(curves):
        scope.write("CURVE?")
        reply = scope.read_raw()
        # A reply of another shape would make the rate meaningless.
        if not reply.startswith(header) or len(reply) < len(header) + 2 * points:
            sys.exit("vxi11_pyvisa.py: unexpected reply of %d bytes: %r" % (len(reply), reply[:16]))
    took = time.perf_counter() - start
    scope.close()
    manager.close()
    print("%.9f" % took)


if __name__ == "__main__":
    main()
