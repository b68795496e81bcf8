#pragma once
#include <string>

// The benchmark's data sets: numbered PNG sequences drawn from a fixed seed, so
// every run and every machine decodes the same bytes.

enum class EContent {
    Sprite, // an antialiased shape moving over a transparent background
    Photo,  // smooth gradients drifting from frame to frame, plus noise
    Figure  // an animated figure drawn in flat shaded colours with a dark outline, over transparency
};

// Sources sequences of Frames frames each, every frame Width x Height pixels of
// Channels 8-bit channels (1 gray, 3 RGB, 4 RGBA). Directory is relative to the
// scratch directory; sets that draw the same frames may share one.
struct CDataSet {
    const char *Name;
    const char *Group; // the table the set is printed in
    const char *Directory;
    int Sources, Frames, Width, Height, Channels;
    EContent Content;
};

// Name of frame Frame of source Source, relative to the set's directory. Frame 0's
// name is also what frameloom is given: a digit run before the extension makes it
// a sequence, and the letters before it hold no digit that could be taken for one.
std::string FrameFileName(const CDataSet &Set, int Source, int Frame);

// Bytes of the largest decoded frame of the set.
long long FrameBytes(const CDataSet &Set);

// Draws the set's frames into Directory (created with its parents), unless an
// earlier run left them complete there. False, with a line on standard error,
// when a file cannot be written.
bool MakeDataSet(const CDataSet &Set, const std::string &Directory);

// Creates Path and its missing parents; true when it exists as a directory.
bool MakeDirectories(const std::string &Path);
