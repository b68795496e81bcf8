#pragma once
#include "sources/FrameSource.h"

// Numbered frame sequences: walk0000.png, walk0001.png, ... The sequence opened
// last is the current one; its frame 0 name is kept process-wide, and every frame
// name is built from it.

enum {
    FrameNameSize = 2048,       // bytes of a frame name buffer
    MaxSourceNameLength = 1024, // characters of a source name, with any ".png" and "0000" added
    MaxDigitRun = 100,          // characters of the digit run that numbers the frames
    MaxNumberStep = 50,         // the largest step between the numbers of consecutive frames
    MaxExtensionLength = 100,   // characters of an extension kept as typed
};

// What an open learnt beside the sequence itself, for the caller to report.
// Nothing here prints: a failed open records its reason (std/Failure.h).
struct CSequenceNotes {
    // Frame 0 is missing or its header could not be read: the failure that the
    // command line reports as "File check failure" with the current base name.
    bool FileCheckFailed = false;
    // Where counting stopped although the sequence seems to go on: the first
    // missing file, and a later file at the same step within the next 3 numbers,
    // or one whose number has one more digit. Empty when nothing goes on.
    char Missing[FrameNameSize] = "";
    char Later[FrameNameSize] = "";
    bool LongerNumber = false; // Later is the number with one more digit
};

// Resolves a source name as typed (without flags and parameters) into a numbered
// sequence and fills the zeroed Source. A name without extension is taken as png;
// avi and other extensions are refused. Notes, when not null, receives what the
// open learnt.
bool OpenFrameSource(const char *Name, CFrameSource &Source, CSequenceNotes *Notes = nullptr);

// Opens the numbered PNG sequence that Name belongs to: digit run, number step
// (1 to MaxNumberStep), the count of consecutive frames, and frame 0's header.
// Counting ends at the last number the digit run can hold. Fails when frame 0
// cannot be probed (Notes->FileCheckFailed), and for a name over
// MaxSourceNameLength characters (after any "0000"), a digit run over
// MaxDigitRun characters or frame numbers beyond the 32-bit range.
bool OpenPngSequence(const char *Name, CFrameSource &Source, CSequenceNotes *Notes = nullptr);

// AVI input is recognised but not supported: always false, nothing read or changed.
bool OpenAviSource(const char *Name, CFrameSource &Source);

// Length of the run of digits that ends just before the extension's dot (at the
// end of a name without extension). Never looks before the name's first character.
int CountTrailingDigits(const char *Name);

// The file name of frame Index: Base with its digit run overwritten by
// FirstNumber + Index x NumberStep, zero-padded to DigitCount. Destination must
// hold FrameNameSize bytes. Names never grow: a number that needs more characters
// than the digit run has gives the empty name, which names no file.
void GetFrameFileName(const char *Base, int Index, const CFrameSource &Source, char *Destination);
// The same into a shared buffer, valid until the next call.
const char *GetFrameFileName(const char *Base, int Index, const CFrameSource &Source);

// Frame 0's name of the sequence opened last; empty before the first open.
const char *GetCurrentBaseName();
