// libFuzzer target: the input as the names of a run's outputs and frames
// (fuzz/FuzzDrivers.h).
#include "fuzz/FuzzDrivers.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!freopen("/dev/null", "w", stdout) || !SetUpFuzzFixture()) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (!FuzzOutputNames(Data, Size)) {
        fputs("FuzzOutputNames: the program broke its word on this input (see fuzz/FuzzDrivers.h)\n", stderr);
        abort();
    }
    return 0;
}
