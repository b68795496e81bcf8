#pragma once
#include "output/OutputNames.h"
#include "plan/SheetPlan.h"

#include <string>
#include <vector>

// Whether a run's outputs may take the place of what their names name: never a
// frame the run reads, never one another, and never art that a forgotten or
// split output name would destroy, nor a sequence that a later run would no
// longer find.

// The text of the tEXt "Software" entry that every PNG sheet carries, by which
// a rerun knows the sheet for its own: the same on every run and release.
extern const char OwnPngSoftware[];

// What the checks take beside the names.
struct COutputChecks {
    bool Png = false;     // the sheets are PNG files
    bool Webp = false;    // the sheets are WebP files, whatever Png says
    bool Force = false;   // art, and names that hide a sequence, may be replaced
    bool Classic = false; // a classic line: a hidden sequence is worth a warning, not a refusal
    bool Unpadded = false; // sources may be numbered without zero padding, as in a line with options
};

// False, with the name and the reason recorded (std/Failure.h), where an
// output may not be written. Every output is one of the sheets (every page),
// the atlases, the depfile; each is checked alike:
// - it reads as a source spec (a ".png=" parameter, or "!" or "?" before an
//   existing sequence), as the last argument does where the shell split the
//   command at an unquoted "&" or ";" (a sheet's name; refused even with Force);
// - it is one of the files the run reads (frame 0 of a sequence, or any frame
//   drawn, as Outcomes tell);
// - two outputs are one file, by the folder that holds them (device and inode)
//   and their name there, for names that exist and names that do not yet;
// - unless Force, the name holds art: a PNG file without frameloom's marker
//   that the output would replace with something that is no PNG sheet (a BMP
//   sheet, an atlas, a depfile), or a sheet's name that is a frame of a
//   numbered sequence of two or more files (unless Names.Paged), while the file
//   is not one of frameloom's own (IsOwnOutput);
// - unless Force, the name hides a numbered sequence (HiddenSequence): refused,
//   and in a classic line a warning in Warnings instead.
// Warnings also receives, for a paged run, the pages (and their atlases) that
// exist beyond the run's last from an earlier, larger run.
bool MayWriteOutputs(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes, const COutputNames &Names,
                     const COutputChecks &Checks, std::vector<std::string> &Warnings);

// False, with the later name and the reason recorded, where two of the outputs
// a line names could be one file whatever the run makes of them: Names are
// the sheet's, the atlas's, the depfile's and any other output's as the
// command line gives them ({n} numbering pages, empty for none). Two names are
// one file where they lie in one folder (device and inode, links followed) and
// their names there can be equal, {n} standing for any page number (0, 1, 2,
// ...); a name whose folder cannot be found yet is compared by its whole text
// the same way. Reads and writes nothing but the folders' identities.
bool CheckOutputsApart(const std::vector<std::string> &Names);

// Whether Path is a regular file that starts with the PNG signature.
bool IsPngFile(const char *Path);

// Whether Path is a file that frameloom wrote as an output and no art: a PNG
// file whose first chunks after the header (and its palette) hold the tEXt
// entry "Software" with OwnPngSoftware, or a BMP file of the layout frameloom
// writes (a 40-byte header of 8, 24 or 32 bits a pixel, the size field the
// file's size), which no frame can be.
bool IsOwnOutput(const char *Path);

// A file that, beside Path, makes Path a frame of a numbered sequence: the
// same name with a number up to MaxNumberStep away, zero-padded to the same
// width or unpadded; empty when there is none or Path does not exist.
std::string NeighbourFrame(const char *Path);

// The first frame of the numbered sequence that a spec naming Path reads while
// no file Path exists, and would no longer read once the output is there: for a
// ".png" name (any letter case) without a digit in its file name, the same name
// with "0000" before the extension, or, with Unpadded, with "0" or "1"; empty
// when none of them exists.
std::string HiddenSequence(const char *Path, bool Unpadded);

// Whether Name reads as a source spec rather than a file name.
bool ReadsAsSpec(const char *Name);
