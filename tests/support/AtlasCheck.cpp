/*
 * Compares packed atlases pixel by pixel with the frame files they were made from. CheckAtlases
 * has Read resolve each entry to a key, page and animation, loads the pages, passes each entry to
 * CheckEntry and last compares the distances between cells. The first failure ends the check and
 * travels up as a message, with an empty string for success. Seen is added to along the way and
 * not reset, so it must come in fresh, and after a failure it holds only part of the counts.
 */
#include "support/AtlasCheck.h"
#include "support/TestPng.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>

namespace {

struct CRect {
    int X, Y, W, H;
    bool operator<(const CRect &O) const { return std::tie(X, Y, W, H) < std::tie(O.X, O.Y, O.W, O.H); }
    bool operator==(const CRect &O) const { return X == O.X && Y == O.Y && W == O.W && H == O.H; }
};

CRect RectOf(const CReadRect &Rect) { return CRect{Rect.X, Rect.Y, Rect.Width, Rect.Height}; }

// A picture as libpng decodes it to four bytes a pixel (palette sheets, gray and
// colour without alpha included), top row first.
struct CPicture {
    int Width = 0, Height = 0;
    CPngPixels Png;
    bool Load(const std::string &Path) {
        if (!ReadPngPixels(Path, 4, Png)) return false;
        Width = Png.Width;
        Height = Png.Height;
        return true;
    }
    const unsigned char *At(int X, int Y) const { return Png.At(X, Y); }
};

// An entry as read, with the frame file its key names and its animation.
struct CEntry {
    std::string Key, Page, Animation;
    CReadFrame Read;
};

std::string FolderOf(const std::string &Path) {
    const size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? "." : Path.substr(0, Slash);
}

bool KeysFrames(const std::string &Format) {
    return Format == "hash" || Format == "array" || Format == "phaser" || Format == "cocos";
}

// The entries of the atlases, each with its key and page file: the key is the
// entry's name where the format keys entries by it, else the one the hash
// layout of the run lists at the entry's animation and place.
std::string Read(const std::string &Dir, const std::vector<std::string> &Atlases, const CAtlasCheck &Check,
                 std::vector<CEntry> &Entries, std::vector<std::string> &Pages) {
    std::vector<std::string> Paths;
    for (const std::string &Atlas : Atlases) Paths.push_back(Dir + "/" + Atlas);
    // The JSON layouts tell themselves apart: Phaser's multi-atlas holds textures.
    std::string Format = Check.Format;
    // Only the first file decides. Parsing with exceptions off turns bad JSON into a discarded
    // value that contains nothing, so the format stays as given and the error is left to the
    // reader.
    if ((Format == "hash" || Format == "array") && !Paths.empty()) {
        const std::vector<unsigned char> Text = ReadWholeFile(Paths[0]);
        if (nlohmann::json::parse(Text.begin(), Text.end(), nullptr, false).contains("textures")) Format = "phaser";
    }
    CReadAtlas Atlas;
    const std::string Failed = ReadAtlasFiles(Format, Paths, Atlas);
    if (!Failed.empty()) return Failed;
    // One file a page names its page beside itself; one for all, beside that one.
    for (size_t Page = 0; Page < Atlas.Pages.size(); ++Page)
        Pages.push_back(FolderOf(Paths[Paths.size() == Atlas.Pages.size() ? Page : 0]) + "/" + Atlas.Pages[Page]);
    // The reverse of Check.Animations, for entries that come without an animation. A key listed
    // under two animations ends up with the one whose name sorts last.
    std::map<std::string, std::string> AnimationOfKey;
    for (const auto &Animation : Check.Animations)
        for (const std::string &Key : Animation.second) AnimationOfKey[Key] = Animation.first;
    for (const CReadFrame &Frame : Atlas.Frames) {
        CEntry Entry{Frame.Name, Pages[Frame.Page], Frame.Animation, Frame};
        const std::string Who = Frame.Name.empty() ? Frame.Animation + " #" + std::to_string(Frame.Index) : Frame.Name;
        if (!KeysFrames(Check.Format)) {
            // Places count from 0. A negative one is ruled out before the cast to size_t, which
            // would turn it into a huge number.
            const auto Listed = Check.Animations.find(Frame.Animation);
            if (Listed == Check.Animations.end() || Frame.Index < 0 || size_t(Frame.Index) >= Listed->second.size())
                return Who + ": no key for this animation and place in CAtlasCheck::Animations";
            Entry.Key = Listed->second[size_t(Frame.Index)];
        }
        if (Entry.Animation.empty() && AnimationOfKey.count(Entry.Key)) Entry.Animation = AnimationOfKey[Entry.Key];
        // With no animation the lookup in Mirrored would miss and the entry would be compared
        // unmirrored, so it is refused here.
        if (Entry.Animation.empty() && !Check.Mirrored.empty())
            return Who + ": no animation to tell whether it is mirrored";
        Entries.push_back(Entry);
    }
    return "";
}

// True when the rectangles, widened by Gap, overlap on both axes. With Gap 2, a cell covering
// columns 0 to 9 is near one that starts at 11 but not one that starts at 12.
bool Near(const CRect &A, const CRect &B, int Gap) {
    return A.X < B.X + B.W + Gap && B.X < A.X + A.W + Gap && A.Y < B.Y + B.H + Gap && B.Y < A.Y + A.H + Gap;
}

std::string CheckEntry(const std::string &Dir, const CEntry &Entry, bool Mirrored, const CPicture &Page,
                       const CAtlasCheck &Check) {
    const CRect Frame = RectOf(Entry.Read.Frame), Shown = RectOf(Entry.Read.Shown);
    const std::string Where = Entry.Key + " on " + Entry.Page;
    if (Frame.W != Shown.W || Frame.H != Shown.H) return Where + ": its pixels and their place in the frame differ in size";
    const int E = Check.Extrude, B = Check.Border;
    // This also keeps the pixel reads below inside the page. With extrusion 1 and border 2 on a
    // page 64 wide, Frame.X must be at least 3 and Frame.X + Frame.W at most 61.
    if (Frame.X - E < B || Frame.Y - E < B || Frame.X + Frame.W + E > Page.Width - B ||
        Frame.Y + Frame.H + E > Page.Height - B)
        return Where + ": lies outside its page and border";
    CPicture File;
    // A key such as walk.png#2 names the file walk.png. Without a # the search gives npos and the
    // whole key is kept.
    const std::string Name = Entry.Key.substr(0, Entry.Key.find('#'));
    if (!File.Load(Dir + "/" + Name)) return Where + ": cannot read " + Name;
    if (Entry.Read.SourceWidth != File.Width || Entry.Read.SourceHeight != File.Height)
        return Where + ": the frame's size is not the file's";
    for (int Y = 0; Y < Frame.H; ++Y)
        for (int X = 0; X < Frame.W; ++X) {
            // In a file 10 wide, column 2 of a mirrored frame comes from file column 7.
            const int ShownX = Shown.X + X, FileX = Mirrored ? File.Width - 1 - ShownX : ShownX, FileY = Shown.Y + Y;
            const unsigned char Zero[4] = {0, 0, 0, 0};
            // The shown place may reach past the file's edges. Such pixels must be zero in all
            // four bytes, colour as well as alpha.
            const bool Inside = FileX >= 0 && FileX < File.Width && FileY >= 0 && FileY < File.Height;
            if (memcmp(Page.At(Frame.X + X, Frame.Y + Y), Inside ? File.At(FileX, FileY) : Zero, 4) != 0)
                return Where + ": pixel " + std::to_string(X) + "," + std::to_string(Y) + " is not the frame's";
        }
    // Each extruded pixel repeats the nearest pixel of the cell's edge.
    for (int Y = Frame.Y - E; Y < Frame.Y + Frame.H + E; ++Y)
        for (int X = Frame.X - E; X < Frame.X + Frame.W + E; ++X) {
            // Clamping finds the nearest cell pixel: for a cell at X 3 that is 4 wide, column 2
            // maps to 3 and column 7 to 6. Pixels within the cell map to themselves and pass.
            const int EdgeX = std::min(std::max(X, Frame.X), Frame.X + Frame.W - 1);
            const int EdgeY = std::min(std::max(Y, Frame.Y), Frame.Y + Frame.H - 1);
            if (memcmp(Page.At(X, Y), Page.At(EdgeX, EdgeY), 4) != 0)
                return Where + ": extruded pixel " + std::to_string(X) + "," + std::to_string(Y) + " is not its edge's";
        }
    return "";
}

} // namespace

// An animation without frames still gets an empty list, and animations that share a name have
// their frames joined in one list.
std::map<std::string, std::vector<std::string>> AnimationKeys(const CReadAtlas &Atlas) {
    std::map<std::string, std::vector<std::string>> Keys;
    for (const CReadAnimation &Animation : Atlas.Animations) {
        std::vector<std::string> &Listed = Keys[Animation.Name];
        for (const size_t Frame : Animation.Frames) Listed.push_back(Atlas.Frames[Frame].Name);
    }
    return Keys;
}

std::string CheckAtlases(const std::string &Dir, const std::vector<std::string> &Atlases, const CAtlasCheck &Check,
                         CAtlasSeen &Seen) {
    std::vector<CEntry> Entries;
    const std::string Failed = Read(Dir, Atlases, Check, Entries, Seen.Pages);
    if (!Failed.empty()) return Failed;
    std::map<std::string, CPicture> Pictures;
    for (const std::string &Page : Seen.Pages) {
        if (!Pictures[Page].Load(Page)) return "cannot read the page " + Page;
        Seen.PagePixels += (long long)Pictures[Page].Width * Pictures[Page].Height;
    }
    std::map<std::pair<std::string, CRect>, const CEntry *> Places;
    for (const CEntry &Entry : Entries) {
        const std::string Wrong =
            CheckEntry(Dir, Entry, Check.Mirrored.count(Entry.Animation) > 0, Pictures[Entry.Page], Check);
        if (!Wrong.empty()) return Wrong;
        ++Seen.Entries;
        const CRect Frame = RectOf(Entry.Read.Frame);
        // Entries that share a rectangle on one page count as one place, so its pixels are added
        // once. The first such entry stays in the map and gives its key to the spacing message.
        if (Places.emplace(std::make_pair(Entry.Page, Frame), &Entry).second) Seen.CellPixels += (long long)Frame.W * Frame.H;
    }
    Seen.Places = int(Places.size());
    // Each pair is compared once. Both cells carry their own extrusion, so with extrusion 1 and
    // padding 2 the gap is 4: beside a cell whose last column is 9, the next may start at 14.
    for (auto A = Places.begin(); A != Places.end(); ++A)
        for (auto B = std::next(A); B != Places.end(); ++B)
            if (A->first.first == B->first.first &&
                Near(A->first.second, B->first.second, 2 * Check.Extrude + Check.Padding))
                return A->second->Key + " and " + B->second->Key + " come nearer each other than the spacing";
    return "";
}
