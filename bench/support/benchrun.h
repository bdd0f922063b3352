#pragma once
// The command line the file benchmarks share: --reps N and --dir FOLDER.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

struct BenchRun {
    int reps;
    std::string folder; // made new in --dir (default: the temporary folder)
};

// Ends the program with a message when the folder cannot be made.
inline BenchRun parseBenchRun(int argc, char** argv, int defaultReps, const char* name)
{
    BenchRun run{defaultReps, {}};
    std::string parent = std::filesystem::temp_directory_path().string();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--reps") == 0)
            run.reps = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--dir") == 0)
            parent = argv[i + 1];
    }
    run.folder = parent + "/" + name + "-XXXXXX";
    if (!::mkdtemp(run.folder.data())) {
        std::fprintf(stderr, "%s: cannot make a folder in %s\n", name, parent.c_str());
        std::exit(1);
    }
    return run;
}
