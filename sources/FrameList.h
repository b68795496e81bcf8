#pragma once
#include "sources/FrameSequence.h"

#include <string>
#include <vector>

// Frame lists: a source given as an explicit, ordered list of frame file names
// instead of a zero-padded numbering. The PNG files of a folder, the names in a
// list file, and frames numbered without padding (explosion_1.png ...
// explosion_12.png) each become such a list. Only names are gathered here; the
// frames are read, and a missing one reported, when they are drawn. Nothing
// prints: a failure records its subject and reason (std/Failure.h) and returns
// false with Names empty.

enum {
    // Characters of every name listed, and of a line of a list file: a listed
    // name goes wherever a source name goes, so it keeps to the same length.
    MaxListedNameLength = MaxSourceNameLength,
    // Names in one list. No sheet holds more frames; the bound keeps a runaway
    // list file or folder from taking all memory.
    MaxListedFrames = 1000000,
};

using CFrameNames = std::vector<std::string>;

// Natural order of names: runs of digits compare by their value, so walk_2
// sorts before walk_10, and every other byte compares as an unsigned byte (a
// name that ends sorts first). Names that tie that way, differing only in the
// zero padding of their numbers (walk_01, walk_1), are ordered bytewise, so
// only identical names are equivalent. A strict weak order; null counts as "".
bool NaturalLess(const char *First, const char *Second);

// Whether Name names a folder, symbolic links followed.
bool IsFolder(const char *Name);

// The .png files (extension in any letter case) directly inside Folder, in
// natural order of their names, each as Folder + "/" + name, without doubling a
// "/" that ends Folder. Regular files and symbolic links to them count; folders,
// FIFOs, devices, dangling links and dot files do not. Fails for a folder that
// cannot be read or searched (the system's reason), one without such files, a
// Folder or listed name longer than MaxListedNameLength, or more than
// MaxListedFrames files.
bool ListFolderFrames(const char *Folder, CFrameNames &Names);

// The names listed in the list file ListName (the source "@ListName" less its
// "@"), one per line, in their order and as written, so relative names are
// relative to the current folder, as command-line arguments are. A CR that ends
// a line is dropped, and lines that are empty or hold only blanks and tabs are
// skipped; other blanks belong to the name. The listed files are not looked at.
// Fails when ListName is not a regular file that can be read (a FIFO is
// refused, never waited on), for a line longer than MaxListedNameLength, a line
// holding a NUL byte, more than MaxListedFrames names, or a list that names no
// file at all.
bool ReadFrameList(const char *ListName, CFrameNames &Names);

// Whether Name, a source name as typed (a name without extension taken as .png),
// starts a numbering without zero padding:
// - its digit run (before the extension's dot) has no leading zero (walk_1.png,
//   walk9.png, walk_0.png), its value fits 32 bits, and the file exists; or
// - its file name holds no digit and neither it nor the classic first frame
//   (walk_.png: walk_0000.png) exists, but prefix + "0" or else prefix + "1"
//   does (walk_0.png, walk_1.png), which then starts it.
// Any other name is read by the classic rules. Records no failure.
bool ReadsAsUnpadded(const char *Name);

// The frames of Name's unpadded numbering: its first number, then first + step,
// first + 2 x step, ... written without padding (walk_9.png, walk_10.png), for as
// long as the files exist. The step is the first of 1 to MaxNumberStep whose
// number exists, else 1, as for the classic sequences. Fails when Name does not
// read this way (ReadsAsUnpadded), when a number to look for leaves the 32-bit
// range, when an existing frame's name is longer than MaxListedNameLength, or
// past MaxListedFrames frames. DiffersFromClassic, when not null, tells whether
// OpenFrameSource would read other frames (or none) from the same name: some
// number listed has more digits than the name's run, which a name without
// digits always has, since the classic rules find no frame there.
bool ListUnpaddedFrames(const char *Name, CFrameNames &Names, bool *DiffersFromClassic = nullptr);

// Whether Name reads as an unpadded numbering that gives other frames than the
// classic rules give it: for warning where one reading is used and the other
// may have been meant. Costs what listing the frames costs; leaves the failure
// record as it was.
bool UnpaddedReadingDiffers(const char *Name);

// Fills the zeroed Source for a list of frames as OpenPngSequence fills it for a
// numbered sequence: Names.size() frames, the size and depth of frame 0 read
// from its header, the whole frame as facet, and no digit run. Fails, as a
// numbered sequence does, when frame 0 cannot be probed (Notes->FileCheckFailed)
// or its frames are too large for the record.
bool OpenFrameList(const CFrameNames &Names, CFrameSource &Source, CSequenceNotes *Notes = nullptr);
