#pragma once
#include "support/AtlasRead.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// Reads back the atlases a run wrote, in any format, as a game engine would
// (support/AtlasRead), and holds every frame entry against the frame file its
// key names.

struct CAtlasCheck {
    // Animations whose frames the sheet shows mirrored.
    std::set<std::string> Mirrored;
    // The spacing the run asked for: extrusion, padding and border.
    int Extrude = 0, Padding = 0, Border = 0;
    // The atlases' format, as --atlas-format names it.
    std::string Format = "hash";
    // Each animation's frame keys in play order, as the hash layout of the same
    // run lists them (AnimationKeys): what tells the frame file of an entry in
    // a format that names entries after their animation and place (godot,
    // spine, sparrow, css), and the animation of one in a format without
    // animations (cocos). Not needed for the JSON layouts.
    std::map<std::string, std::vector<std::string>> Animations;
};

// Each animation's frame keys in play order, as Atlas lists them.
std::map<std::string, std::vector<std::string>> AnimationKeys(const CReadAtlas &Atlas);

struct CAtlasSeen {
    int Entries = 0;            // frame entries checked
    int Places = 0;             // distinct rectangles among them
    std::vector<std::string> Pages; // the page images, in the order the atlases name them
    long long CellPixels = 0, PagePixels = 0;
};

// Checks every entry of the atlases (paths inside Dir, in Check.Format, any
// number of pages; one file a page in page order for a format of one file a
// page): its page image exists; frame lies inside its
// page with the border and its extrusion; the pixels of frame are those of the
// key's frame file (the key without "#N") as shown, mirrored for the Mirrored
// animations, at its offset in the frame as shown; the frame's size is the
// file's; entries that share a rectangle show the same pixels and no others
// come nearer each other than the padding and their extrusions; and each
// extruded pixel repeats its cell's edge. Returns what failed, or "" when all
// holds; Seen receives what was read.
std::string CheckAtlases(const std::string &Dir, const std::vector<std::string> &Atlases, const CAtlasCheck &Check,
                         CAtlasSeen &Seen);
