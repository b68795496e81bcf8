#pragma once
#include "output/Atlas.h"
#include "plan/SheetPlan.h"

#include <cstdio>
#include <string>

// How a run composes, beyond what its specs say.
struct CComposeOptions {
    // Where the banner, the echoes and the messages go: standard output, standard
    // error when the sheet itself goes to standard output, or nowhere (null).
    // Warnings and reasons always go to standard error.
    FILE *Messages = stdout;
    CPlanOptions Plan;
    // Regular frames through the fast decoder, the others through libpng; false
    // sends every frame through libpng (FRAMELOOM_DECODER=libpng).
    bool FastPath = true;
    // The sheet as a PNG file instead of a BMP file.
    bool Png = false;
    // Where to write a JSON atlas of the sheet too; empty for none. Both files are
    // written and saved to disk before either is renamed into place, and the two
    // renames run one after the other under a lock on the folders: where the
    // second fails, the first is undone, and concurrent runs never leave a pair
    // of two. A crash between the two renames leaves the new sheet beside the old
    // atlas, and each old file under a hidden second name (.frameloom-*.old) too.
    std::string Atlas;
    EAtlasFormat AtlasFormat = AtlasHash;
    // Where to write the run's inputs as a Make rule (sheet atlas: frames ...);
    // empty for none. Replaced with the sheet.
    std::string Depfile;
    // zlib's level for a PNG sheet, 0 to 9; -1 for the encoder's own.
    int PngLevel = -1;
    // The output's extension chose the sheet's form, as in a line with options:
    // a name that is neither .png nor .bmp is worth a word.
    bool FormatFromName = false;
    // Every warning fails the run, and composing nothing does too.
    bool Strict = false;
    // An existing PNG file, or a frame of a numbered sequence, may be replaced.
    bool Force = false;
    // One line after the save that says what was written.
    bool Summary = false;
};

// Composes every ";"-separated source spec of SourceList, strip below strip, into
// one sheet and saves it as a BMP (or PNG) file under OutputName. Stops at the first empty
// spec. True when every spec succeeded and the sheet was written; false, nothing
// saved, at the first failing spec, and false when the save fails. Each source's
// echo and messages come out once it and every source before it are drawn; a
// failure prints its message and, on standard error, its reason.
bool ComposeSheet(const char *SourceList, const char *OutputName);
bool ComposeSheet(const char *SourceList, const char *OutputName, const CComposeOptions &Options);
