/*
 * Formats in two passes, one to measure and one to write; a formatting error gives an empty
 * string.
 */
#include "std/Format.h"

#include <cstdarg>
#include <cstdio>

std::string FormatText(const char *Format, ...) {
    va_list Arguments;
    va_start(Arguments, Format);
    va_list Again;
    // The measuring pass uses up Arguments, so the writing pass needs its own copy.
    va_copy(Again, Arguments);
    const int Length = vsnprintf(nullptr, 0, Format, Arguments);
    va_end(Arguments);
    std::string Text;
    if (Length > 0) {
        Text.resize(size_t(Length));
        vsnprintf(&Text[0], size_t(Length) + 1, Format, Again);
    }
    va_end(Again);
    return Text;
}
