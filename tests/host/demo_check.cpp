// Checks what auhost demo wrote: finite, as long as the input, and compressed.

#include "AudioChecks.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_check DEMO_FOLDER\n");
        return 2;
    }
    const std::vector<std::string> problems = demoProblems(argv[1]);
    for (const std::string& problem : problems) {
        std::fprintf(stderr, "demo_check: %s\n", problem.c_str());
    }
    std::printf("demo_check: %s\n", problems.empty()
                                        ? "the demo's renders are finite, complete and compressed"
                                        : "the demo's renders are faulty");
    return problems.empty() ? 0 : 1;
}
