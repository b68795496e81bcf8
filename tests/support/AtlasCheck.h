#pragma once
#include <set>
#include <string>
#include <vector>

// Reads back the atlases a run wrote, as a game engine would, and holds every
// frame entry against the frame file its key names.

struct CAtlasCheck {
    // Animations whose frames the sheet shows mirrored.
    std::set<std::string> Mirrored;
    // The spacing the run asked for: extrusion, padding and border.
    int Extrude = 0, Padding = 0, Border = 0;
};

struct CAtlasSeen {
    int Entries = 0;            // frame entries checked
    int Places = 0;             // distinct rectangles among them
    std::vector<std::string> Pages; // the page images, in the order the atlases name them
    long long CellPixels = 0, PagePixels = 0;
};

// Checks every entry of the atlases (paths inside Dir; hash, array or phaser
// layout, any number of pages): its page image exists; frame lies inside its
// page with the border and its extrusion; the pixels of frame are those of the
// key's frame file (the key without "#N") as shown, mirrored for the Mirrored
// animations, at spriteSourceSize, whose size is frame's; sourceSize is the
// file's; entries that share a rectangle show the same pixels and no others
// come nearer each other than the padding and their extrusions; and each
// extruded pixel repeats its cell's edge. Returns what failed, or "" when all
// holds; Seen receives what was read.
std::string CheckAtlases(const std::string &Dir, const std::vector<std::string> &Atlases, const CAtlasCheck &Check,
                         CAtlasSeen &Seen);
