// Prints the digests of the golden scenes as the rows of the table in GoldenDigests.cpp, for a
// change that means to alter frames (and says so): lw_golden_frames [THREADS]
#include "minihost/EffectLibrary.h"
#include "tests/golden/GoldenFrames.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

int main(int argc, char** argv)
{
    try {
        const int threads = argc > 1 ? std::atoi(argv[1]) : 1;
        const lw::mh::EffectLibrary library(lw::mh::defaultEffectPath());
        for (const lw::test::FrameDigest& d : lw::test::renderGoldenScenes(library.mainEntry(), threads))
            std::printf("    {\"%s\", 0x%016llxull},\n", d.scene.c_str(), static_cast<unsigned long long>(d.digest));
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lw_golden_frames: %s\n", e.what());
        return 1;
    }
}
