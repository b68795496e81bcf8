#pragma once
#include "image/PngReader.h"
#include "sources/FrameSource.h"

#include <cstdint>
#include <string>
#include <vector>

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

// Records that Name is longer than a source name may be, and returns false.
bool FailNameTooLong(const char *Name);

// What looking for one frame number finds, while a sequence's step is sought.
enum ENumberLook { NumberExists, NumberMissing, NumberBeyondNames, NumberBeyondRange };

// The step between the numbers of a sequence starting at First: the first of 1
// to MaxNumberStep at which Look(First + Step) finds a file, else 1. Looking
// stops at a number the names cannot hold (larger steps overshoot further);
// false at one beyond the 32-bit range, for the caller to report.
bool FindNumberStep(int64_t First, ENumberLook (*Look)(int64_t Number, const void *Context), const void *Context,
                    int32_t &Step);

// Frame 0's name of the sequence opened last; empty before the first open.
const char *GetCurrentBaseName();

// What a sequence is, apart from what a spec selects of it: frame 0's file
// name, the names of every frame where it is a list (a folder, a list file),
// how many frames were found when it was opened, frame 0's size and depth (as
// the frames are decoded), and the numbering of its file names.
struct CSequence {
    std::string BaseName;
    std::vector<std::string> Files;
    int32_t FoundFrames = 0;
    int32_t FrameWidth = 0, FrameHeight = 0, BitsPerPixel = 0, FramePitch = 0;
    int32_t DigitCount = 0, FirstNumber = 0, NumberStep = 1;
};

// The sequence an opened source record describes, frame 0 being BaseName, and
// Files where it is a list.
CSequence DescribeSequence(const CFrameSource &Opened, const std::string &BaseName,
                           const std::vector<std::string> &Files = std::vector<std::string>());

// The record of a freshly opened Sequence: every frame found, the whole frame
// as facet, at the origin.
CFrameSource OpenedSource(const CSequence &Sequence);

// The file name of frame Index of Sequence into Destination (FrameNameSize
// bytes): the list's entry, or the numbered name GetFrameFileName builds; empty
// where the sequence has no such frame.
void GetSequenceFrameName(const CSequence &Sequence, int Index, char *Destination);

// Whether frame Index lies outside the frames Sequence was found to have, and no
// file of its name exists: ranges count frames from 0, which a range written
// with file numbers misses. Numbered sequences and lists have such frames.
bool IsBeyondSequence(const CSequence &Sequence, int Index);
// Records why such a frame cannot be had, naming the sequence's extent, and
// returns false.
bool FailBeyondSequence(const CSequence &Sequence, int Index);

// Fills Source's frame size, depth and facet from the header of frame 0, Name,
// as every kind of sequence is filled: the whole frame as facet, FrameCount
// frames from 0. False where frame 0's rows are too large for the record.
bool TakeFirstFrame(const char *Name, const CPngHeader &Header, CFrameSource &Source);
