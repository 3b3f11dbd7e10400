// Builds scripts of whole runs the way a well-behaved instrument and operator
// would play them, for the seed corpus and for the regression tests.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fuzz_input.h"

namespace zfuzz
{

struct Case {
    std::string id = "HALVORINE,ZRV 340,0,CF:91.1CT FV:v2.1\n"; // the "ID?" reply
    int source = 1; // the source answer (8: four channels on a generic instrument)
    int width = 1;
    int acquisitions = 1;
    int record_length = 50;   // points
    int length_digits = 0;    // digits of the block length; 0: as many as it has
    std::string save = "y";   // answer to the save question
    std::string kind = "b";   // answer to the file-kind question
    std::string header = "y"; // answer to every header question
    std::string preamble = ":WFMPRE:BYT_NR 1;BIT_NR 8;ENCDG BIN;BN_FMT RI;BYT_OR LSB;NR_PT 50\n";
    std::string scale = "1.0E0;4.0E-3;0.0E0;2.0E-6;0\n"; // the scale reply of every channel
    std::vector<Failure> failures;
    std::vector<unsigned char> polls;
    std::vector<int> waits;
    std::vector<Obstacle> obstacles;
};

// Four curves per acquisition: source 8 on an instrument of no known family.
int channels_of(const Case &c);

Script build(const Case &c);

// The seed corpus: a name and a script for each case.
std::vector<std::pair<std::string, Script>> seed_corpus();

} // namespace zfuzz
