// Stand-in GPIB driver libraries for the loader's fallbacks, built as
// libgpib.so.0 in folders of their own:
//  - STUB_DATA_STATUS: the status values only as exported data (no Thread*
//    functions); ibfind fails with ENEB and a count of 7.
//  - STUB_NO_IBCLR: every operation but ibclr; the board and the device open.
extern "C" {

int ibsta = 0;
int iberr = 0;
int ibcnt = 0;
long ibcntl = 0;

#ifndef STUB_DATA_STATUS
int ThreadIbsta() { return ibsta; }
int ThreadIberr() { return iberr; }
long ThreadIbcntl() { return ibcntl; }
#endif

static int done(int status, int error, long count)
{
    ibsta = status;
    iberr = error;
    ibcnt = static_cast<int>(count);
    ibcntl = count;
    return status;
}

int ibfind(const char *)
{
#ifdef STUB_DATA_STATUS
    done(0x8000, 7, 7);
    return -1;
#else
    done(0x0100, 0, 0);
    return 0;
#endif
}

int ibdev(int, int, int, int, int, int)
{
    done(0x0100, 0, 0);
    return 1;
}

#ifndef STUB_NO_IBCLR
int ibclr(int) { return done(0x0100, 0, 0); }
#endif
int ibsre(int, int) { return done(0x0100, 0, 0); }
int ibwrt(int, const void *, long count) { return done(0x0100, 0, count); }
int ibrd(int, void *, long) { return done(0xc100, 6, 0); }
int ibwait(int, int) { return done(0x4100, 0, 0); }
int ibrsp(int, char *) { return done(0x0100, 0, 0); }
int ibloc(int) { return done(0x0100, 0, 0); }
int ibonl(int, int) { return done(0x0100, 0, 0); }
}
