#pragma once
#include <cstddef>

// libdeflate reads some malformed deflate streams that zlib, and so libpng,
// refuses: Huffman codes that leave codewords unused, more length or distance
// codes than the format has, and the length symbols 286 and 287 and distance
// symbols 30 and 31 that only the fixed code can spell. A stream that passes this
// check uses none of that, so where libdeflate inflates it zlib inflates it to the
// same bytes.

// Whether the raw deflate stream Stream[0, Size) (a zlib stream less its 2-byte
// header) keeps to zlib's rules up to the end of its final block: every block
// type, stored length, code length set and symbol as zlib accepts them, except
// that any incomplete Huffman code is refused, which zlib allows only for a code
// of one symbol and which zlib's own encoder never writes. False too where the
// stream ends before its final block does. It checks only what decides between
// the two inflaters: distances and the output size are libdeflate's to check.
// Inflated[0, InflatedSize) is what libdeflate made of the stream; it only speeds
// the check up, and the answer is the same whatever bytes it holds.
bool DeflateMeetsZlibRules(const unsigned char *Stream, size_t Size, const unsigned char *Inflated,
                           size_t InflatedSize);
