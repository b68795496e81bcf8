#pragma once
#include <cstdint>

// PNG decoding over libpng. Both functions print nothing of their own; libpng's
// default handlers print its errors and warnings on standard error.

// Reads the size and channel class of a PNG file from its header. The class comes
// from the colour type alone: gray 1, gray with alpha 2, RGB 3, RGBA 4, palette and
// anything else 0. Any pointer may be null; outputs are written only on success.
bool ProbePngHeader(const char *Path, int32_t *Width, uint32_t *Height, int32_t *Channels);

// Decodes a whole PNG file into a new packed buffer of Height rows of
// Width x Channels bytes, bottom row first, no padding. Channels is 1 (gray),
// 3 (blue, green, red) or 4 (blue, green, red, alpha, or Filler where the picture
// has no alpha); BlueFirst false swaps red and blue. Every file is converted to
// exactly the channel count asked for: 16-bit samples keep their high byte; colour
// asked for as gray is weighed 0.299 R + 0.587 G + 0.114 B by libpng, truncated on
// 8-bit samples, rounded on 16-bit ones before the high byte is kept, and in
// linear light when the file states a gamma (gAMA) other than 1; everything else
// converts as ConvertPixels converts. The caller owns
// *Pixels (delete[]). False, outputs untouched and nothing left allocated, on any
// failure, including a truncated file and a picture whose buffer would not fit
// 31 bits.
bool LoadPngImage(const char *Path, unsigned char **Pixels, uint32_t *Width, uint32_t *Height, int Channels,
                  bool BlueFirst, unsigned char Filler = 0);
