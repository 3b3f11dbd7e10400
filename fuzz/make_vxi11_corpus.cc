// Writes the VXI-11 target's seed corpus: one file per case into the folder
// given.
#include <cstdio>
#include <fstream>

#include "vxi11_seeds.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    for (const auto &[name, script] : zfuzz::vxi11_seed_corpus()) {
        std::ofstream out(std::string(argv[1]) + "/" + name, std::ios::binary | std::ios::trunc);
        const std::string bytes = zfuzz::encode_vxi11(script);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return 0;
}
