#!/usr/bin/python3
"""zrvsim's GPIB adapter against clients written elsewhere: pyserial on its
pseudo-terminal, and pyvisa with its pyvisa-py backend on the same
pseudo-terminal (ASRL<path>::INSTR) and on its TCP port
(TCPIP::127.0.0.1::1234::SOCKET), each sending the ++ commands by hand.

usage: adapter_clients_test.py ZRVSIM GROUP
  serial       pyserial: ++ver, the settings read back, ID?, a CURVE? block
               whose data holds line feeds, ++srq and ++spoll
  faces        the pseudo-terminal and the TCP port at once: what one face
               sets, the other reads
  visa_serial  pyvisa-py's serial resource on the pseudo-terminal: ID? and
               a CURVE? block
  visa_socket  pyvisa-py's socket resource on TCP port 1234 (another port
               when 1234 is taken): the same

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

ID = "ID ZRV 540,CF:91.1CT,FV:v2.1"
# A curve of two-byte points: its data holds every byte value, line feeds too.
SETUP = ["HEADER OFF", "DATA:ENCDG RIBINARY", "DATA:WIDTH 2", "DATA:START 1", "DATA:STOP 2000"]
BLOCK_LENGTH = 4000


def die_with_parent():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


def check(condition, what):
    if not condition:
        raise AssertionError(what)


class Adapter:
    def __init__(self, pty, port):
        self.pty = pty
        self.port = port


@contextlib.contextmanager
def zrvsim(binary, scenario, tcp_port=None):
    folder = tempfile.mkdtemp(prefix="zrvsim-adapter-")
    path = os.path.join(folder, "test.scenario")
    with open(path, "w") as f:
        f.write(scenario)
    pty = os.path.join(folder, "adapter")
    args = [binary, "--prologix-pty", pty]
    if tcp_port is not None:
        args += ["--prologix-tcp", str(tcp_port)]
    env = {k: v for k, v in os.environ.items() if not k.startswith("ZRV_SIM_")}
    process = subprocess.Popen(args + [path], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               env=env, preexec_fn=die_with_parent)
    try:
        port = None
        want = "prologix tcp " if tcp_port is not None else "prologix pty "
        while True:
            line = process.stdout.readline()
            if not line:
                raise AssertionError("zrvsim ended early: " + process.stderr.read())
            if line.startswith("prologix tcp "):
                port = int(line.split()[-1])
            if line.startswith(want):
                break
        yield Adapter(pty, port)
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()
        shutil.rmtree(folder, ignore_errors=True)


def block_of(raw):
    """The data of one definite-length block and what follows it."""
    check(raw[:1] == b"#", f"a block starts with #: {raw[:12]!r}")
    digits = int(raw[1:2])
    length = int(raw[2:2 + digits])
    return raw[2 + digits:2 + digits + length], raw[2 + digits + length:]


def group_serial(binary):
    import serial
    with zrvsim(binary, "model generic\nrecord_length 2000\naddress 5\n") as z:
        port = serial.Serial(z.pty, 115200, bytesize=8, parity="N", stopbits=1, timeout=5)

        def line(command):
            port.write(command.encode() + b"\n")
            return port.readline().decode().rstrip("\r\n")

        check("GPIB" in line("++ver"), "++ver names a GPIB adapter")
        port.write(b"++mode 1\n++auto 0\n++eoi 1\n++eos 3\n++eot_enable 0\n++addr 5\n")
        check(line("++addr") == "5", "++addr reads back")
        check(line("++eos") == "3", "++eos reads back")
        port.write(b"ID?\n")
        check(line("++read eoi") == ID, "ID? over ++read eoi")
        for message in SETUP:
            port.write(message.encode() + b"\n")
        port.write(b"CURVE?\n++read eoi\n")
        raw = port.read(2 + 4 + BLOCK_LENGTH + 1)
        data, rest = block_of(raw)
        check(len(data) == BLOCK_LENGTH and rest == b"\n", f"the block whole: {len(data)} bytes, then {rest!r}")
        check(b"\n" in data, "the curve's data holds line feeds")
        # The data bytes "+" and ESC go escaped; the instrument gets them as they are.
        port.write(b"ID\x1b+?\n++read eoi\n")
        port.timeout = 1
        check(port.readline() == b"", "no reply to a message that is no query")
        port.timeout = 5
        check(line("++srq") in ("0", "1"), "++srq answers")
        check(line("++spoll 5").isdigit(), "++spoll answers the status byte")
        check(line("++nonsense") == "Unrecognized command", "an unknown command")
        port.close()


def group_faces(binary):
    """The pseudo-terminal and the TCP port at once, one instrument behind both."""
    import serial
    import socket
    with zrvsim(binary, "model generic\n", tcp_port=0) as z:
        with socket.create_connection(("127.0.0.1", z.port), timeout=5) as tcp:
            tcp.sendall(b"++auto 0\nHEADER OFF\nDATA:WIDTH 2\n++addr\n")
            check(tcp.makefile("rb").readline() == b"1\r\n", "++addr over TCP")
            port = serial.Serial(z.pty, 115200, timeout=5)
            port.write(b"++auto 0\nDATA:WIDTH?\n++read eoi\n")
            check(port.readline() == b"2\n", "the width set over TCP, read on the pseudo-terminal")
            port.close()


def visa_checks(r):
    r.timeout = 5000
    r.write_termination = "\n"
    r.read_termination = "\n"
    r.write("++ver")
    check("GPIB" in r.read(), "++ver names a GPIB adapter")
    r.write("++auto 0")
    r.write("++eos 3")
    r.write("++addr 1")
    r.write("ID?")
    r.write("++read eoi")
    check(r.read() == ID, "ID? over ++read eoi")
    for message in SETUP:
        r.write(message)
    r.write("CURVE?")
    r.write("++read eoi")
    # The block by its length: line feeds in its data end no read here.
    values = r.read_binary_values(datatype="h", is_big_endian=True, expect_termination=True, header_fmt="ieee")
    check(len(values) == BLOCK_LENGTH // 2, f"a CURVE? block of {len(values)} values")


def group_visa_serial(binary):
    import pyvisa
    with zrvsim(binary, "model generic\nrecord_length 2000\n") as z:
        rm = pyvisa.ResourceManager("@py")
        r = rm.open_resource(f"ASRL{z.pty}::INSTR", baud_rate=115200, data_bits=8)
        visa_checks(r)
        r.close()
        rm.close()


def group_visa_socket(binary):
    import pyvisa
    try:
        with zrvsim(binary, "model generic\nrecord_length 2000\n", tcp_port=1234) as z:
            socket_checks(pyvisa, z.port)
    except AssertionError as e:
        if "cannot listen on TCP port 1234" not in str(e):
            raise
        with zrvsim(binary, "model generic\nrecord_length 2000\n", tcp_port=0) as z:
            socket_checks(pyvisa, z.port)


def socket_checks(pyvisa, port):
    rm = pyvisa.ResourceManager("@py")
    r = rm.open_resource(f"TCPIP::127.0.0.1::{port}::SOCKET")
    visa_checks(r)
    r.close()
    rm.close()


def took_too_long(*_):
    raise TimeoutError("the test took too long")


def main():
    binary, group = sys.argv[1], sys.argv[2]
    groups = {"serial": group_serial, "faces": group_faces, "visa_serial": group_visa_serial,
              "visa_socket": group_visa_socket}
    signal.signal(signal.SIGALRM, took_too_long)
    signal.alarm(90)
    groups[group](binary)
    print(f"{group}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
