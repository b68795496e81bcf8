#pragma once
#include "image/PngDecode.h"

#include <cstddef>
#include <cstdio>

// PNG decoding over libpng, for every file the fast path does not take. Nothing
// here prints: a failure records the file and a reason worded for a person
// (std/Failure.h), libpng's own message in it where libpng found the fault;
// libpng's warnings are dropped, since they never change the pixels.

// Where libpng reads a file from, its 8-byte signature already read and checked:
// an open stream just past it, or the whole file in memory (Data[0, Size),
// signature included). The caller keeps and closes the stream.
struct CLibpngInput {
    FILE *File = nullptr;
    const unsigned char *Data = nullptr;
    size_t Size = 0;
};

// Reads the header of the PNG file Path from Input, up to its image data. False,
// Header untouched, on any failure.
bool ProbeWithLibpng(const char *Path, const CLibpngInput &Input, CPngHeader &Header);

// Decodes the PNG file Path from Input, as Request says, into the view Target
// places, or into Placed where that is not null: the view the picture was placed
// in already, of the header's size. Delivered holds libpng's rows where it
// delivers another pixel size than the one asked for. False on any failure,
// including a truncated file and a picture whose rows would not fit 31 bits; the
// view may then hold part of the picture.
bool DecodeWithLibpng(const char *Path, const CLibpngInput &Input, const CPngRequest &Request, CPngTarget &Target,
                      CByteBuffer &Delivered, const CPixelView *Placed);
