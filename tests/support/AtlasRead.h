#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Reads an atlas in any of frameloom's formats back into one list of frames,
// as the engines that load each format read it: JSON through nlohmann, the
// Sparrow and Cocos2d XML through libxml2, Godot's text resources, the spine
// atlas and the stylesheet through small readers of their own here. The
// readers know the formats, not the writers: they take what the formats
// allow (any white space, any order of fields where the format leaves it
// free) and refuse what an engine would refuse or misread.

struct CReadRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
};

struct CReadFrame {
    // The entry's own name where the format gives one (a JSON key, a Cocos2d
    // key or alias, a SubTexture's name, a class name, a spine region's name);
    // empty for Godot's frames, which have none.
    std::string Name;
    // Its animation and its place in it where the format says them (Cocos2d
    // does not: empty and -1). Sparrow and CSS names are split as a game
    // splits them: the trailing digits are the place.
    std::string Animation;
    long long Index = -1;
    size_t Page = 0;  // in CReadAtlas::Pages
    CReadRect Frame;  // its pixels on the page
    CReadRect Shown;  // where those pixels lie in the frame as shown; the size is Frame's
    int SourceWidth = 0, SourceHeight = 0;
    // Milliseconds the frame shows where the format gives it per frame (JSON's
    // duration), else 0.
    int Duration = 0;
};

struct CReadAnimation {
    std::string Name;
    std::vector<size_t> Frames; // in CReadAtlas::Frames, in the order it plays
    double Fps = 0;             // where the format gives a rate, else 0
};

struct CReadAtlas {
    std::vector<std::string> Pages; // the page images as the atlas names them
    std::vector<CReadFrame> Frames;
    // The animations as the format lists them; formats that only name frames
    // after them (spine, sparrow) grouped by name and ordered by place.
    std::vector<CReadAnimation> Animations;
    bool Premultiplied = false;
};

// Reads the texts of the format named Format ("hash", "array", "phaser",
// "godot", "godot3", "spine", "sparrow", "cocos", "css"): one a page for a
// format of one file a page, in page order, else one. Returns what failed to
// read, or "" with Atlas filled.
std::string ReadAtlasTexts(const std::string &Format, const std::vector<std::string> &Texts, CReadAtlas &Atlas);

// The same for atlas files, read from disk.
std::string ReadAtlasFiles(const std::string &Format, const std::vector<std::string> &Paths, CReadAtlas &Atlas);
