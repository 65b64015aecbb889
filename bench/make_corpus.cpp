// Writes (or reuses) the readers' benchmark corpus and prints its paths, one a line.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/corpus.h"

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : tavrin::bench::BenchDir() + "/readers";
    int count = argc > 2 ? std::atoi(argv[2]) : 2000;
    for (const auto& f : tavrin::bench::MakeCorpus(dir, count)) std::printf("%s\n", f.path.c_str());
    return 0;
}
