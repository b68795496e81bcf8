#pragma once
#include <string>

// UTF-8 as the text formats a run writes need it: JSON, XML and the others
// carry names of files, whose bytes need not be UTF-8 at all.

// Whether Text is valid UTF-8: no stray continuation bytes, overlong forms,
// surrogates or code points beyond U+10FFFF.
bool IsUtf8(const std::string &Text);

// Text with every byte sequence that is no UTF-8 replaced by U+FFFD, as JSON
// writers replace them: a byte that cannot start a character is one
// replacement; a sequence broken off is one, and the byte that broke it off
// starts afresh. Valid UTF-8 comes back as it is.
std::string ReplaceNonUtf8(const std::string &Text);
