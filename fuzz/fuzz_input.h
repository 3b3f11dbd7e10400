// One fuzz input: the operator's standard input and a script for the fake
// driver, packed into one byte string that the fuzzer mutates.
//
// Layout: a length (LEB128) and that many bytes of standard input, then
// records until the end, each one tag byte and its fields:
//   'R' len bytes                 one reply message of the instrument
//   'F' op nth status err count   the nth call (from 1; 0: every call) of op
//                                 returns status, with iberr err and ibcntl
//                                 count (an ibrd delivers up to count bytes)
//   'P' byte                      the next serial poll byte
//   'W' status                    the next ibwait status
//   'O' acquisition channel kind  an obstacle put in the working folder
//                                 before the run, where that file will go
// len, nth and count are LEB128, status two bytes little-endian, err one
// signed byte, op one byte taken modulo the number of operations. Any other
// tag byte is skipped and a record cut short by the end is taken as far as
// it goes, so every byte string is a valid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/driver_rules.h"

namespace zfuzz
{

// The driver's calls, as the stand-in drivers' rules name them.
using stand_in::Op;
using enum stand_in::Op;
using stand_in::op_name;

struct Failure {
    Op op = IBRD;
    uint32_t nth = 1;
    int status = 0x8000;
    int error = 0;
    long count = 0;
};

// Something in the way of one waveform file (hlvA-C-.isf or hlvA-C.dat): a
// folder of that name (the file cannot be created) or a link to /dev/full
// (which the file replaces, never writing through it).
struct Obstacle {
    int acquisition = 1; // 1 to 100
    int channel = 1;     // 1 to 4
    bool binary = true;
    bool full_device = false; // a link to /dev/full, else a folder

    std::string name() const;
};

struct Script {
    std::string input;                // the operator's standard input
    std::vector<std::string> replies; // reply messages, read in order
    std::vector<Failure> failures;    // scripted results of single calls
    std::vector<unsigned char> polls; // serial poll bytes in order (then 0x60)
    std::vector<int> waits;           // ibwait results in order (then RQS | CMPL)
    std::vector<Obstacle> obstacles;
};

Script decode(const uint8_t *data, std::size_t size);
std::string encode(const Script &script);

} // namespace zfuzz
