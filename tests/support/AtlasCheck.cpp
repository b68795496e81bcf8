/*
 * Checks packed atlas pages pixel by pixel against the picture files their entries came from.
 * CheckAtlases first gathers the entries and page paths of all atlas files, then decodes every
 * page, then checks each entry's cell, and last compares the spacing between cells. That order
 * matters, because the cell checks look up pages already decoded and the spacing check uses the
 * places collected from them. Errors travel as text: an empty string means success, and the first
 * failure is returned at once, with Seen filled only as far as the work had got.
 */
#include "support/AtlasCheck.h"
#include "support/TestPng.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

namespace {

using CJson = nlohmann::json;

// Ordered by all four numbers so that it can be part of a map key, where two rectangles count as
// the same place only if position and size both agree.
struct CRect {
    int X, Y, W, H;
    bool operator<(const CRect &O) const { return std::tie(X, Y, W, H) < std::tie(O.X, O.Y, O.W, O.H); }
    bool operator==(const CRect &O) const { return X == O.X && Y == O.Y && W == O.W && H == O.H; }
};

// All four members must be present and numeric; reading through a const JSON value does not add a
// missing one.
CRect RectOf(const CJson &Rect) { return CRect{Rect["x"].get<int>(), Rect["y"].get<int>(), Rect["w"].get<int>(), Rect["h"].get<int>()}; }

// A picture as libpng decodes it to four bytes a pixel (palette sheets, gray and
// colour without alpha included), top row first.
struct CPicture {
    int Width = 0, Height = 0;
    CPngPixels Png;
    bool Load(const std::string &Path) {
        // Width and Height are set only after a successful read.
        if (!ReadPngPixels(Path, 4, Png)) return false;
        Width = Png.Width;
        Height = Png.Height;
        return true;
    }
    // Passes the coordinates on as they are; the callers here keep them inside the picture first.
    const unsigned char *At(int X, int Y) const { return Png.At(X, Y); }
};

struct CEntry {
    std::string Key, Page;
    CJson Value;
};

// "out/a.json" gives "out", and a bare "a.json" gives ".", so a slash and an image name can be
// appended either way.
std::string FolderOf(const std::string &Path) {
    const size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? "." : Path.substr(0, Slash);
}

// The entries and animations of one atlas file.
std::string Read(const std::string &Path, std::vector<CEntry> &Entries, std::map<std::string, std::string> &Animation,
                 std::vector<std::string> &Pages) {
    const std::vector<unsigned char> Text = ReadWholeFile(Path);
    // With exceptions switched off, malformed text gives a discarded value, which is not an object
    // and so ends in the error below.
    const CJson Atlas = CJson::parse(Text.begin(), Text.end(), nullptr, false);
    if (!Atlas.is_object()) return Path + ": no JSON object";
    // Frames come either as an array, whose entries carry their own "filename", or as an object,
    // whose member names are the keys. Both end up as the same CEntry, which holds a copy of the
    // JSON and so outlives the parsed atlas.
    const auto Frames = [&](const CJson &List, const std::string &Page) {
        if (List.is_array())
            for (const CJson &Entry : List) Entries.push_back(CEntry{Entry["filename"].get<std::string>(), Page, Entry});
        else
            for (const auto &Entry : List.items()) Entries.push_back(CEntry{Entry.key(), Page, Entry.value()});
    };
    // A "textures" list describes several pages, each with its own image and frames; without it
    // the file has one page, named in "meta".
    if (Atlas.contains("textures")) {
        for (const CJson &Texture : Atlas["textures"]) {
            Pages.push_back(FolderOf(Path) + "/" + Texture["image"].get<std::string>());
            Frames(Texture["frames"], Pages.back());
        }
    } else {
        Pages.push_back(FolderOf(Path) + "/" + Atlas["meta"]["image"].get<std::string>());
        Frames(Atlas["frames"], Pages.back());
    }
    // Turns the animation lists round, from frame key to animation name. A key listed in several
    // animations keeps the last one read.
    if (Atlas.contains("animations"))
        for (const auto &Listed : Atlas["animations"].items())
            for (const CJson &Key : Listed.value()) Animation[Key.get<std::string>()] = Listed.key();
    return "";
}

// True if the gap is smaller than Gap on both axes. With A at X 0, 10 wide, and Gap 4, a B at X 13
// is near and one at X 14 is not.
bool Near(const CRect &A, const CRect &B, int Gap) {
    return A.X < B.X + B.W + Gap && B.X < A.X + A.W + Gap && A.Y < B.Y + B.H + Gap && B.Y < A.Y + A.H + Gap;
}

std::string CheckEntry(const std::string &Dir, const CEntry &Entry, bool Mirrored, const CPicture &Page,
                       const CAtlasCheck &Check) {
    const CRect Frame = RectOf(Entry.Value["frame"]), Shown = RectOf(Entry.Value["spriteSourceSize"]);
    const std::string Where = Entry.Key + " on " + Entry.Page;
    if (Frame.W != Shown.W || Frame.H != Shown.H) return Where + ": frame and spriteSourceSize differ in size";
    const int E = Check.Extrude, B = Check.Border;
    // The cell with its extruded rim must stay clear of the border. On a page 64 wide with Extrude
    // 1 and Border 1, Frame.X is at least 2 and the right edge at most 62. The pixel reads below
    // rely on this.
    if (Frame.X - E < B || Frame.Y - E < B || Frame.X + Frame.W + E > Page.Width - B ||
        Frame.Y + Frame.H + E > Page.Height - B)
        return Where + ": lies outside its page and border";
    CPicture File;
    // Drops a '#' and what follows, so "walk.png#2" reads "walk.png"; a key without one is used
    // whole.
    const std::string Name = Entry.Key.substr(0, Entry.Key.find('#'));
    if (!File.Load(Dir + "/" + Name)) return Where + ": cannot read " + Name;
    if (Entry.Value["sourceSize"]["w"] != File.Width || Entry.Value["sourceSize"]["h"] != File.Height)
        return Where + ": sourceSize is not the file's";
    for (int Y = 0; Y < Frame.H; ++Y)
        for (int X = 0; X < Frame.W; ++X) {
            // Frame pixels map to the file through the offset of the shown part. Mirrored counts
            // columns from the right: in a file 10 wide, shown column 2 is file column 7.
            const int ShownX = Shown.X + X, FileX = Mirrored ? File.Width - 1 - ShownX : ShownX, FileY = Shown.Y + Y;
            const unsigned char Zero[4] = {0, 0, 0, 0};
            // A cell may show more than the file covers; there the page must hold four zero bytes.
            const bool Inside = FileX >= 0 && FileX < File.Width && FileY >= 0 && FileY < File.Height;
            if (memcmp(Page.At(Frame.X + X, Frame.Y + Y), Inside ? File.At(FileX, FileY) : Zero, 4) != 0)
                return Where + ": pixel " + std::to_string(X) + "," + std::to_string(Y) + " is not the frame's";
        }
    // Each extruded pixel repeats the nearest pixel of the cell's edge.
    for (int Y = Frame.Y - E; Y < Frame.Y + Frame.H + E; ++Y)
        for (int X = Frame.X - E; X < Frame.X + Frame.W + E; ++X) {
            // Clamps to the cell, so a corner of the rim compares with the corner pixel, and a
            // pixel inside the cell compares with itself.
            const int EdgeX = std::min(std::max(X, Frame.X), Frame.X + Frame.W - 1);
            const int EdgeY = std::min(std::max(Y, Frame.Y), Frame.Y + Frame.H - 1);
            if (memcmp(Page.At(X, Y), Page.At(EdgeX, EdgeY), 4) != 0)
                return Where + ": extruded pixel " + std::to_string(X) + "," + std::to_string(Y) + " is not its edge's";
        }
    return "";
}

} // namespace

std::string CheckAtlases(const std::string &Dir, const std::vector<std::string> &Atlases, const CAtlasCheck &Check,
                         CAtlasSeen &Seen) {
    std::vector<CEntry> Entries;
    std::map<std::string, std::string> Animation;
    for (const std::string &Atlas : Atlases) {
        const std::string Failed = Read(Dir + "/" + Atlas, Entries, Animation, Seen.Pages);
        if (!Failed.empty()) return Failed;
    }
    std::map<std::string, CPicture> Pictures;
    for (const std::string &Page : Seen.Pages) {
        if (!Pictures[Page].Load(Page)) return "cannot read the page " + Page;
        // Widened before multiplying, so the product is not computed in int.
        Seen.PagePixels += (long long)Pictures[Page].Width * Pictures[Page].Height;
    }
    // Keyed by page and rectangle, so entries sharing one cell make a single place. The pointers
    // stay valid because Entries no longer grows.
    std::map<std::pair<std::string, CRect>, const CEntry *> Places;
    for (const CEntry &Entry : Entries) {
        const std::string Failed =
            CheckEntry(Dir, Entry, Check.Mirrored.count(Animation[Entry.Key]) > 0, Pictures[Entry.Page], Check);
        if (!Failed.empty()) return Failed;
        ++Seen.Entries;
        const CRect Frame = RectOf(Entry.Value["frame"]);
        // Only the first entry at a place adds its area, so shared cells are not counted twice.
        if (Places.emplace(std::make_pair(Entry.Page, Frame), &Entry).second) Seen.CellPixels += (long long)Frame.W * Frame.H;
    }
    Seen.Places = int(Places.size());
    for (auto A = Places.begin(); A != Places.end(); ++A)
        for (auto B = std::next(A); B != Places.end(); ++B)
            if (A->first.first == B->first.first &&
                Near(A->first.second, B->first.second, 2 * Check.Extrude + Check.Padding))
                return A->second->Key + " and " + B->second->Key + " come nearer each other than the spacing";
    return "";
}
