// Runs a program with transparent huge pages switched off for it and its
// children (prctl PR_SET_THP_DISABLE, kept across exec), so that whole-
// process timings can be taken with and without them on one machine:
//   bench_NoTHP PROGRAM [ARGUMENTS...]
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PROGRAM [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    if (::prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) {
        std::perror("prctl(PR_SET_THP_DISABLE)");
        return 126;
    }
    ::execvp(argv[1], argv + 1);
    std::perror(argv[1]);
    return 127;
}
