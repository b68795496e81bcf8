#pragma once
#include <string>

// Text formatted as printf formats it, of any length, for messages and reasons
// built from names and numbers.
std::string FormatText(const char *Format, ...) __attribute__((format(printf, 1, 2)));
