#!/usr/bin/env python3
"""The script's part of client_test.cc from Python's ctypes, over the built
library: find the board, open the device, configure, write, read to the
end-of-string character, serial poll, wait for the service request on a
second thread while the first one writes, clear, go to local, close.
Usage: client_test.py path/to/libgpib.so.0"""
import ctypes
import os
import sys
import threading
import time

ERR, TIMO, END, SRQI, RQS, CMPL = 0x8000, 0x4000, 0x2000, 0x1000, 0x0800, 0x0100
IBC_TMO, IBC_EOSRD, IBC_EOSCHAR, IBA_PAD = 3, 0xC, 0xF, 1

failures = []


def check(what, got, want):
    if got != want:
        failures.append(f"{what}: got {got!r}, want {want!r}")


def main():
    os.environ["ZRV_SIM_SCENARIO"] = ""
    g = ctypes.CDLL(sys.argv[1], mode=os.RTLD_NOW)
    g.ibwrt.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_long]
    g.ibrd.argtypes = [ctypes.c_int, ctypes.c_char_p, ctypes.c_long]
    g.ThreadIbcntl.restype = ctypes.c_long
    g.gpib_error_string.restype = ctypes.c_char_p

    def write(ud, text):
        return g.ibwrt(ud, text, len(text))

    def read(ud):
        buf = ctypes.create_string_buffer(128)
        status = g.ibrd(ud, buf, 128)
        return status, buf.raw[: g.ThreadIbcntl()]

    board = g.ibfind(b"GPIB0")
    check("board descriptor", board, 0)
    dev = g.ibdev(0, 1, 0, 11, 1, 0)
    check("device descriptor", dev, 16)
    value = ctypes.c_int()
    check("ibask", g.ibask(dev, IBA_PAD, ctypes.byref(value)), CMPL)
    check("primary address", value.value, 1)
    check("ibconfig TMO", g.ibconfig(dev, IBC_TMO, 12), CMPL)
    check("ibconfig EOSchar", g.ibconfig(dev, IBC_EOSCHAR, ord(",")), CMPL)
    check("ibconfig EOSrd", g.ibconfig(dev, IBC_EOSRD, 1), CMPL)

    check("write *IDN?", write(dev, b"*IDN?"), CMPL)
    check("first part", read(dev), (CMPL | END, b"ZRV,"))
    check("second part", read(dev), (CMPL | END, b"ZRV 540,"))
    g.ibconfig(dev, IBC_EOSRD, 0)
    check("the rest", read(dev), (CMPL | END, b"0,CF:91.1CT,FV:v2.1\n"))

    spr = ctypes.c_char()
    check("serial poll", g.ibrsp(dev, ctypes.byref(spr)), CMPL)
    check("status byte", spr.value, b"\x00")

    waited = {}

    def waiter():
        waited["status"] = g.ibwait(board, SRQI | TIMO)
        waited["iberr"] = g.ThreadIberr()

    start = time.monotonic()
    thread = threading.Thread(target=waiter)
    thread.start()
    time.sleep(0.05)
    check("*CLS", write(dev, b"*CLS"), CMPL)
    check("arming", write(dev, b"DESE 1;*ESE 1;*SRE 32"), CMPL)
    if time.monotonic() - start > 2:
        failures.append("the writes waited for the 3 s wait")
    check("*OPC", write(dev, b"*OPC"), CMPL | RQS)
    check("this thread's count", g.ThreadIbcntl(), 4)
    thread.join()
    check("the wait", waited, {"status": SRQI | CMPL, "iberr": 0})
    check("serial poll", g.ibrsp(dev, ctypes.byref(spr)), CMPL)
    check("status byte", spr.value, b"\x60")

    check("ibclr", g.ibclr(dev), CMPL)
    check("ibloc", g.ibloc(dev), CMPL)
    check("ibonl", g.ibonl(dev, 0), CMPL)
    check("closed", write(dev, b"*CLS"), ERR)
    check("error text", g.gpib_error_string(g.ThreadIberr()), b"EARG 4: Bad argument")

    for f in failures:
        print("FAILED:", f)
    print("client_test.py:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
