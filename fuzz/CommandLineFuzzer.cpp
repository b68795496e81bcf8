// libFuzzer target: the input as the program's arguments (fuzz/FuzzDrivers.h).
#include "fuzz/FuzzDrivers.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    // The program's messages would only slow the runs down.
    if (!freopen("/dev/null", "w", stdout) || !SetUpFuzzFixture()) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (!FuzzCommandLine(Data, Size)) {
        fputs("FuzzCommandLine: the program broke its word on this input (see fuzz/FuzzDrivers.h)\n", stderr);
        abort();
    }
    return 0;
}
