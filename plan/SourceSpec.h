#pragma once
#include "sources/FrameSource.h"

// The longest source spec, in characters; its file name and each parameter are
// no longer. Buffers for them hold MaxSpecLength + 1 bytes.
enum { MaxSpecLength = 4096 };

// Splits a spec into its flag prefix (any run of "!" flip and "?" reverse), the file
// name (up to the first "=") and the parameter text after it. FileName must hold
// MaxSpecLength + 1 bytes and Spec at most MaxSpecLength characters. Returns the parameter text
// inside Spec, or null when the spec has no "=".
const char *ParseSourceSpec(const char *Spec, char *FileName, bool &Flip, bool &Reverse);

// Applies the "&"-separated parameters in order, up to the first empty one: a
// range first-last, a facet x,y,wdt,hgt, a target x,y or a single frame n, told
// apart by their count of "-" and ",". Numbers are read as sscanf reads them: a
// scan that stops early leaves the fields it did not reach as they were. Numbers
// beyond the 32-bit range saturate, and so does the frame count of a range.
// Unread, when not null (MaxSpecLength + 1 bytes), receives what was not taken as
// written: the first parameter that the syntax read only in part or not at all
// (=1..5, =3x, =a,b), or the parameters after an empty one; else it is empty.
// Target, when not null, receives which of the target's coordinates the
// parameters wrote: a target read in part ("=160,a") writes x alone.
struct CTargetWritten {
    bool X = false, Y = false;
};
void ApplySourceParameters(const char *ParameterText, CFrameSource &Source, char *Unread = nullptr,
                           CTargetWritten *Target = nullptr);
