#include "wire/serial.h"

#include <windows.h>

#include "wire/deadline.h"

namespace wire
{

namespace
{

HANDLE handle_of(const SerialPort &p) { return reinterpret_cast<HANDLE>(p.handle); }

Io failed(std::string &why, const char *what)
{
    const DWORD error = GetLastError();
    char text[256] = {};
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                   0, text, sizeof text, nullptr);
    std::string t(text, n);
    t.erase(t.find_last_not_of(" .\r\n") + 1);
    why = std::string(what) + ": " + (t.empty() ? "error " + std::to_string(error) : t);
    return Io::failed;
}

// The time-outs of one ReadFile or WriteFile: a read gives what has come as
// soon as anything has, waiting at most ms for the first byte (0: at once).
bool set_timeouts(HANDLE h, int ms)
{
    COMMTIMEOUTS t {};
    if (ms <= 0) {
        t.ReadIntervalTimeout = MAXDWORD;
    } else {
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
    }
    t.WriteTotalTimeoutConstant = ms <= 0 ? 1 : static_cast<DWORD>(ms);
    return SetCommTimeouts(h, &t) != 0;
}

} // namespace

Io open_serial(SerialPort &out, const std::string &device, long baud, std::string &why)
{
    // COM10 and above are reached only by their name in the device space.
    const std::string path = device.rfind("\\\\", 0) == 0 ? device : "\\\\.\\" + device;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed(why, device.c_str());
    DCB dcb {};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
        failed(why, "not a serial port");
        CloseHandle(h);
        return Io::failed;
    }
    dcb.BaudRate = static_cast<DWORD>(baud);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    if (!SetCommState(h, &dcb) || !set_timeouts(h, 0)) {
        failed(why, "SetCommState");
        CloseHandle(h);
        return Io::failed;
    }
    out.handle = reinterpret_cast<std::intptr_t>(h);
    return Io::ok;
}

Io send_serial(SerialPort &p, const void *data, std::size_t count, int timeout_ms, std::string &why)
{
    const Deadline deadline = deadline_after(timeout_ms);
    const char *at = static_cast<const char *>(data);
    std::size_t sent = 0;
    while (sent < count) {
        const int left = remaining_ms(deadline);
        if (left == 0 || !set_timeouts(handle_of(p), left)) {
            why = "timed out";
            return Io::timed_out;
        }
        DWORD n = 0;
        if (!WriteFile(handle_of(p), at + sent, static_cast<DWORD>(count - sent), &n, nullptr))
            return failed(why, "WriteFile");
        sent += n;
    }
    return Io::ok;
}

Io receive_serial(SerialPort &p, void *data, std::size_t count, std::size_t &got, int timeout_ms,
                  std::string &why)
{
    got = 0;
    if (!set_timeouts(handle_of(p), timeout_ms))
        return failed(why, "SetCommTimeouts");
    DWORD n = 0;
    if (!ReadFile(handle_of(p), data, static_cast<DWORD>(count), &n, nullptr))
        return failed(why, "ReadFile");
    if (n == 0) {
        why = "timed out";
        return Io::timed_out;
    }
    got = n;
    return Io::ok;
}

void close_serial(SerialPort &p)
{
    if (p.handle == -1)
        return;
    CloseHandle(handle_of(p));
    p.handle = -1;
}

void pause_ms(int ms) { Sleep(static_cast<DWORD>(ms)); }

} // namespace wire
