#!/usr/bin/python3
"""zrvsim --socket against a client written elsewhere: pyvisa with its
pyvisa-py backend, through its TCPIP SOCKET resource.

usage: socket_clients_test.py ZRVSIM

Identification, curve blocks of one and two bytes a point (their data holds
line feeds, which must not end the reply), the status byte by *STB?, two
connections at once on one instrument, and a fault of the instrument that
closes the connection. The face listens on a port of the system's choice.
Every zrvsim started here is killed when the test ends, however it ends.
"""

import contextlib
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile

import pyvisa

ID = "ID ZRV 540,CF:91.1CT,FV:v2.1"


def die_with_parent():
    # A child outlives a test killed by its time-out unless told otherwise.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


@contextlib.contextmanager
def zrvsim(binary, scenario=""):
    folder = tempfile.mkdtemp(prefix="zrvsim-socket-")
    path = os.path.join(folder, "test.scenario")
    with open(path, "w") as f:
        f.write(scenario)
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZRV_SIM_")}
    process = subprocess.Popen([binary, "--socket", "0", path], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=env,
                               preexec_fn=die_with_parent)
    try:
        line = process.stdout.readline()
        if not line.startswith("socket tcp "):
            raise AssertionError(f"zrvsim said {line!r}: " + process.stderr.read())
        yield int(line.split()[-1])
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        shutil.rmtree(folder, ignore_errors=True)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def opened(rm, port):
    r = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET")
    r.timeout = 5000
    r.write_termination = "\n"
    r.read_termination = "\n"
    return r


def curve(r, width):
    r.write("HEADER OFF;DATA:ENCDG RIBINARY;DATA:START 1;DATA:STOP 500")
    r.write(f"DATA:WIDTH {width}")
    return r.query_binary_values("CURVE?", datatype="B" if width == 1 else "h", is_big_endian=True,
                                 container=bytes if width == 1 else list)


def main():
    binary = sys.argv[1]
    with zrvsim(binary, "model generic\n") as port:
        rm = pyvisa.ResourceManager("@py")
        links = [opened(rm, port), opened(rm, port)]  # at once, on two connections
        for r in links:
            check(r.query("ID?") == ID, f"{r.resource_name}: ID?")
        one = curve(links[0], 1)
        check(len(one) == 500, f"a curve of {len(one)} points, not 500")
        check(b"\n" in one, "the curve's data holds no line feed to be read past")
        two = curve(links[1], 2)
        check(len(two) == 500, f"a two-byte curve of {len(two)} points, not 500")
        # After the block the reply's line feed is read with it: the next
        # query's reply is its own (without its header now: one instrument).
        check(links[0].query("ID?") == ID[3:], "ID? after a curve")
        # The end of an acquisition, as a socket client sees it: *STB?.
        r = links[0]
        r.write("DESE 1;*ESE 1;*SRE 32;*CLS;ACQUIRE:STOPAFTER SEQ;ACQUIRE:STATE ON;*OPC")
        for _ in range(2000):
            stb = int(r.query("*STB?"))
            if stb & 0x40:
                break
        check(stb == 0x60, f"status byte {stb:#x} after the acquisition, not 0x60")
        for r in links:
            r.close()
    with zrvsim(binary, 'fail ibwrt 1 text="CURVE?" iberr=2\n') as port:
        rm = pyvisa.ResourceManager("@py")
        r = opened(rm, port)
        r.timeout = 1000  # in case a closed connection is only seen at the time-out
        check(r.query("ID?") == ID, "ID? before the fault")
        try:
            r.query("CURVE?")
        except Exception:  # pyvisa-py lets a closed connection out as a VISA error or its own
            pass
        else:
            raise AssertionError("a refused CURVE? gave a reply")
    print("socket_clients_test: pyvisa-py reads zrvsim's socket face")
    return 0


if __name__ == "__main__":
    sys.exit(main())
