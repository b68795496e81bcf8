// libFuzzer target: the input as a PNG file for the fast decoder, against libpng (fuzz/FuzzDrivers.h).
#include "fuzz/FuzzDrivers.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!freopen("/dev/null", "w", stdout) || !SetUpFuzzFixture()) abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (!FuzzFastPngBytes(Data, Size)) {
        fputs("FuzzFastPngBytes: the fast decoder and libpng disagree on this input (see fuzz/FuzzDrivers.h)\n",
              stderr);
        abort();
    }
    return 0;
}
