// libFuzzer target: the input as page limits and boxes for the packer (fuzz/FuzzDrivers.h).
#include "fuzz/FuzzDrivers.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    if (!FuzzPacker(Data, Size)) {
        fputs("FuzzPacker: the packer broke its word on this input (see fuzz/FuzzDrivers.h)\n", stderr);
        abort();
    }
    return 0;
}
