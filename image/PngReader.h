#pragma once
#include "image/PngDecode.h"

#include <cstdint>

struct CFileId;

// Loading PNG frames from their files: the header alone, or the whole picture
// through the decoder that suits it (image/DecoderChoice.h). Nothing here prints:
// a failure records the file and a reason worded for a person (std/Failure.h).
// Frames are opened only when they are regular files, so a pipe or a device
// among them fails at once instead of blocking the run.

// Reads the header of a PNG file, up to its image data. False, Header untouched,
// on any failure.
bool ProbePngFile(const char *Path, CPngHeader &Header);

// Reads the size and channel class of a PNG file from its header. Any pointer may
// be null; outputs are written only on success.
bool ProbePngHeader(const char *Path, int32_t *Width, uint32_t *Height, int32_t *Channels);

// Decodes the PNG file Path whole into the view Target places. Id, when not
// null, receives the identity of the file read. False on any failure, including a
// truncated file and a picture whose rows would not fit 31 bits; the view may
// then hold part of the picture.
bool DecodePngFile(const char *Path, const CPngRequest &Request, CPngTarget &Target, CPngScratch &Scratch,
                   CFileId *Id = nullptr);

// Decodes a whole PNG file into a new packed buffer of Height rows of
// Width x Channels bytes, bottom row first, no padding, as CPngRequest says. The
// caller owns *Pixels (delete[]). False, outputs untouched and nothing left
// allocated, on any failure.
bool LoadPngImage(const char *Path, unsigned char **Pixels, uint32_t *Width, uint32_t *Height, int Channels,
                  bool BlueFirst, unsigned char Filler = 0);
