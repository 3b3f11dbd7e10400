#!/usr/bin/python3
"""zrvsim against clients written elsewhere: pyvisa with its pyvisa-py
backend, rpcinfo, and rpcbind as the portmapper already there.

usage: real_clients_test.py ZRVSIM GROUP
  visa        the instrument through pyvisa: identification, a curve block,
              the status byte, clear, two links at once, wrong addresses
  rpcinfo     rpcinfo lists and calls the portmapper and the core channel
  faults      net_error, net_drop and net_stall as pyvisa meets them
  registered  zrvsim registered with rpcbind, found by pyvisa through it,
              and gone from its table at zrvsim's end

Every group needs the portmapper on port 111, served by zrvsim or
registered with; where neither can be had (an unprivileged user, say) the
group is skipped with status 77. Every zrvsim and rpcbind started here is
killed when the test ends, however it ends.
"""

import contextlib
import ctypes
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

import pyvisa

SKIP = 77
ID = "ID ZRV 540,CF:91.1CT,FV:v2.1"
# Short time-outs for the cases that wait one out.
FAST = "time_scale 0.01\n"


class Skipped(Exception):
    pass


def die_with_parent():
    # A child outlives a test killed by its time-out unless told otherwise.
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def program(name):
    found = shutil.which(name) or shutil.which(name, path="/usr/sbin:/sbin")
    if not found:
        raise AssertionError(f"{name} is not installed (deps/debian-packages, group test)")
    return found


class Server:
    def __init__(self, process, lines):
        self.process = process
        self.lines = lines
        self.vxi11_port = int(lines[-1].split()[-1])

    def stop(self, number=signal.SIGTERM):
        self.process.send_signal(number)
        return self.process.wait(timeout=30)


@contextlib.contextmanager
def zrvsim(binary, scenario="", require_portmapper=True):
    folder = tempfile.mkdtemp(prefix="zrvsim-py-")
    path = os.path.join(folder, "test.scenario")
    with open(path, "w") as f:
        f.write(scenario)
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZRV_SIM_")}
    process = subprocess.Popen([binary, "--vxi11", path], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, env=env,
                               preexec_fn=die_with_parent)
    try:
        lines = []
        while not lines or not lines[-1].startswith("vxi11 tcp "):
            line = process.stdout.readline()
            if not line:
                raise AssertionError("zrvsim ended early: " + process.stderr.read())
            lines.append(line.rstrip("\n"))
        if require_portmapper and lines[0] not in ("portmapper tcp 111", "portmapper registered 111"):
            raise Skipped("port 111 can be neither served nor registered with here: "
                          + process.stderr.readline().strip())
        yield Server(process, lines)
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        shutil.rmtree(folder, ignore_errors=True)


def check(condition, what):
    if not condition:
        raise AssertionError(what)


def expect_failure(what, action):
    """action must raise: a VISA error, or the exception pyvisa-py lets out."""
    try:
        action()
    except Exception as e:  # pyvisa-py raises plain exceptions as well as VisaIOError
        return e
    raise AssertionError(f"{what}: no error")


def opened(rm, device, timeout=5000):
    r = rm.open_resource(f"TCPIP::127.0.0.1::{device}::INSTR")
    r.timeout = timeout
    r.write_termination = "\n"
    # No read termination: a binary block may hold any byte, so replies end
    # with the message's end alone.
    return r


def ask(r, message):
    return r.query(message).rstrip("\n")


def group_visa(binary):
    with zrvsim(binary, "model generic\nrecord_length 500\n"):
        rm = pyvisa.ResourceManager("@py")
        links = [opened(rm, "inst0"), opened(rm, "gpib0,1")]  # at once, on two connections
        for r in links + links:
            check(ask(r, "ID?") == ID, f"{r.resource_name}: ID?")
        for r in links:
            r.write("HEADER OFF;DATA:ENCDG RIBINARY;DATA:WIDTH 1;DATA:START 1;DATA:STOP 500")
            r.write("CURVE?")
            block = r.read_raw()
            check(block[:5] == b"#3500" and len(block) == 506 and block[-1:] == b"\n",
                  f"{r.resource_name}: the curve block {block[:12]!r}... of {len(block)} bytes")
            # A reply waiting sets message available (16); clear drops it.
            r.write("ID?")
            check(r.read_stb() & 16 == 16, f"{r.resource_name}: message available")
            r.clear()
            check(r.read_stb() & 16 == 0, f"{r.resource_name}: nothing waits after clear")
            r.close()
        nobody = opened(rm, "gpib0,5", timeout=2000)
        e = expect_failure("a query at an empty address", lambda: nobody.query("ID?"))
        check(isinstance(e, pyvisa.errors.VisaIOError) and e.error_code == pyvisa.constants.VI_ERROR_IO,
              f"an empty address gives an I/O error, not {e!r}")
        nobody.close()
        expect_failure("a link to another board", lambda: opened(rm, "gpib1,1"))
        rm.close()


def rpcinfo_table(rpcinfo):
    out = subprocess.run([rpcinfo, "-p", "127.0.0.1"], capture_output=True, text=True, timeout=30)
    check(out.returncode == 0, "rpcinfo -p: " + out.stderr)
    rows = set()
    for line in out.stdout.splitlines()[1:]:
        words = line.split()
        rows.add((int(words[0]), int(words[1]), words[2], int(words[3])))
    return rows


def group_rpcinfo(binary):
    rpcinfo = program("rpcinfo")
    with zrvsim(binary) as z:
        rows = rpcinfo_table(rpcinfo)
        check((100000, 2, "tcp", 111) in rows, f"the portmapper in {rows}")
        check((395183, 1, "tcp", z.vxi11_port) in rows, f"the core channel in {rows}")
        for how, program_number, version in (("-t", "395183", "1"), ("-t", "100000", "2"),
                                             ("-u", "100000", "2")):
            out = subprocess.run([rpcinfo, how, "127.0.0.1", program_number, version],
                                 capture_output=True, text=True, timeout=30)
            check(out.returncode == 0 and "ready and waiting" in out.stdout,
                  f"rpcinfo {how} {program_number}: {out.stdout}{out.stderr}")


def group_faults(binary):
    cases = [
        ("net_error device_write 15 1", lambda r: r.write("ID?"), pyvisa.constants.VI_ERROR_TMO),
        ("net_error device_read 17 1", lambda r: r.query("ID?"), pyvisa.constants.VI_ERROR_IO),
        ("net_drop device_read 1", lambda r: r.query("ID?"), None),
        ("net_stall device_readstb 1", lambda r: r.read_stb(), None),
        ("net_drop create_link 1", None, None),
        ("net_error create_link 3 1", None, None),
    ]
    for setting, action, code in cases:
        with zrvsim(binary, FAST + setting + "\n"):
            rm = pyvisa.ResourceManager("@py")
            if action is None:
                expect_failure(setting, lambda: opened(rm, "inst0", timeout=1000))
            else:
                r = opened(rm, "inst0", timeout=1000)
                e = expect_failure(setting, lambda: action(r))
                check(code is None or getattr(e, "error_code", None) == code, f"{setting}: {e!r}")
            # The server serves on: a new session works.
            again = opened(rm, "inst0")
            check(ask(again, "ID?") == ID, f"{setting}: a new session after the fault")
            again.close()
            rm.close()


def port_111_answers():
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", 111)) == 0


@contextlib.contextmanager
def rpcbind():
    """The portmapper already there: a system one, else an rpcbind started here."""
    if port_111_answers():
        yield
        return
    if os.geteuid() != 0:
        raise Skipped("no portmapper on port 111, and only root may start one")
    process = subprocess.Popen([program("rpcbind"), "-f"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True, preexec_fn=die_with_parent)
    try:
        for _ in range(100):
            if port_111_answers() or process.poll() is not None:
                break
            time.sleep(0.05)
        if not port_111_answers():
            raise Skipped("rpcbind did not start: " + (process.stderr.read() if process.poll() is not None else ""))
        yield
    finally:
        process.kill()
        process.wait()


def group_registered(binary):
    rpcinfo = program("rpcinfo")
    with rpcbind():
        with zrvsim(binary) as z:
            check(z.lines[0] == "portmapper registered 111", f"registered: {z.lines}")
            check((395183, 1, "tcp", z.vxi11_port) in rpcinfo_table(rpcinfo), "the core channel listed")
            rm = pyvisa.ResourceManager("@py")
            r = opened(rm, "inst0")
            check(ask(r, "ID?") == ID, "ID? through the registration")
            r.close()
            rm.close()
            check(z.stop() == 0, "zrvsim's exit status")
        check(all(row[0] != 395183 for row in rpcinfo_table(rpcinfo)), "the core channel unregistered")


def took_too_long(*_):
    raise TimeoutError("the test took too long")


def main():
    binary, group = sys.argv[1], sys.argv[2]
    groups = {"visa": group_visa, "rpcinfo": group_rpcinfo, "faults": group_faults,
              "registered": group_registered}
    # Bounded below ctest's own time-out, so the clean-up still runs.
    signal.signal(signal.SIGALRM, took_too_long)
    signal.alarm(90)
    try:
        groups[group](binary)
    except Skipped as e:
        print(f"skipped: {e}")
        return SKIP
    print(f"{group}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
