#include "output/Atlas.h"

#include "std/Path.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>

using CJson = nlohmann::ordered_json;

static CJson Rectangle(const CRect &Rect) {
    return CJson{{"x", Rect.X}, {"y", Rect.Y}, {"w", Rect.Width}, {"h", Rect.Height}};
}

// A name not yet taken: Name itself, else Name#2, Name#3, ...
static std::string UniqueName(const std::string &Name, std::map<std::string, int> &Taken) {
    int &Count = Taken[Name];
    if (++Count == 1) return Name;
    for (;;) {
        const std::string Numbered = Name + "#" + std::to_string(Count);
        if (Taken[Numbered]++ == 0) return Numbered;
        ++Count;
    }
}

// A frame file's key: its path as the command line gives it, without a leading
// "./", so that frames of two folders keep apart.
static std::string FrameKey(const char *Path) {
    while (Path[0] == '.' && Path[1] == '/') Path += 2 + strspn(Path + 2, "/");
    return Path;
}

// Whether Text is valid UTF-8: no stray continuation bytes, overlong forms,
// surrogates or code points beyond U+10FFFF.
static bool IsUtf8(const std::string &Text) {
    for (size_t At = 0; At < Text.size();) {
        const unsigned char Lead = static_cast<unsigned char>(Text[At]);
        const size_t Length = Lead < 0x80 ? 1 : (Lead >> 5) == 6 ? 2 : (Lead >> 4) == 14 ? 3 : (Lead >> 3) == 30 ? 4 : 0;
        if (Length == 0 || At + Length > Text.size()) return false;
        uint32_t Code = Length == 1 ? Lead : Lead & (0x7F >> Length);
        for (size_t Next = 1; Next < Length; ++Next) {
            const unsigned char Byte = static_cast<unsigned char>(Text[At + Next]);
            if ((Byte >> 6) != 2) return false;
            Code = Code << 6 | (Byte & 0x3F);
        }
        static const uint32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (Code < Least[Length] || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) return false;
        At += Length;
    }
    return true;
}

static const char *FormatOf(int BitsPerPixel) {
    return BitsPerPixel == 32 ? "RGBA8888" : BitsPerPixel == 24 ? "RGB888" : "L8";
}

// The frame entry of one cell. spriteSourceSize is where the cell's pixels lie
// in the frame as the sheet shows it: for a mirrored cell, in the mirrored
// frame, so that a game switching between a strip and its mirror sees no jump.
// A cell trimmed away whole is one pixel at the frame's corner.
static CJson FrameEntry(const CSelection &Selection, const CPlacedCell &Cell, const CFrameOutcome &Frame) {
    const CRect &Facet = Selection.Facet;
    const bool Trimmed = Facet.X != 0 || Facet.Y != 0 || int64_t(Frame.Width) != Facet.Width ||
                         int64_t(Frame.Height) != Facet.Height || Frame.From.Width != int(Frame.Width) ||
                         Frame.From.Height != int(Frame.Height) || Frame.From.X != 0 || Frame.From.Y != 0;
    CRect Shown = Frame.From;
    if (Cell.Placement.Mirror) Shown.X = int(int64_t(Frame.Width) - Frame.From.X - Frame.From.Width);
    if (Cell.Blank) Shown = CRect{0, 0, 1, 1};
    return CJson{{"frame", Rectangle(Frame.To)},
                 {"rotated", false},
                 {"trimmed", Trimmed},
                 {"spriteSourceSize", Rectangle(Shown)},
                 {"sourceSize", CJson{{"w", Frame.Width}, {"h", Frame.Height}}}};
}

// A source's cells in the order of its animation: along the strip, so that a
// reversed strip lists its frames reversed.
static std::vector<size_t> AnimationOrder(const CSheetPlan &Plan, const CPlannedSource &Planned) {
    std::vector<size_t> Cells;
    for (size_t Cell = Planned.FirstCell; Cell < Planned.FirstCell + Planned.CellCount; ++Cell) Cells.push_back(Cell);
    std::stable_sort(Cells.begin(), Cells.end(),
                     [&Plan](size_t A, size_t B) { return Plan.Cells[A].Slot < Plan.Cells[B].Slot; });
    return Cells;
}

namespace {

// The entries and animations of every page, before they take a layout.
struct CAtlasContent {
    std::vector<std::vector<std::pair<std::string, CJson>>> Frames; // per page: key, entry
    std::vector<std::pair<std::string, CJson>> Animations;
    std::vector<int> AnimationPage; // the page of each animation's first frame
};

} // namespace

static CAtlasContent Collect(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes, size_t Pages,
                             const std::function<std::string(const std::string &)> &Checked) {
    CAtlasContent Content;
    Content.Frames.resize(Pages);
    std::map<std::string, int> FrameKeys, AnimationKeys;
    for (const CPlannedSource &Planned : Plan.Sources) {
        const CSequence &Sequence = SequenceOf(Plan, Planned);
        CJson Animation = CJson::array();
        int FirstPage = 0;
        for (const size_t Index : AnimationOrder(Plan, Planned)) {
            const CPlacedCell &Cell = Plan.Cells[Index];
            const CFrameOutcome &Outcome = Outcomes[Index];
            if (!Outcome.Visible || size_t(Cell.Page) >= Pages) continue;
            char Name[FrameNameSize];
            GetSequenceFrameName(Sequence, Cell.Frame, Name);
            const std::string Key = UniqueName(Checked(FrameKey(Name)), FrameKeys);
            Content.Frames[size_t(Cell.Page)].emplace_back(Key, FrameEntry(Planned.Selection, Cell, Outcome));
            if (Animation.empty()) FirstPage = Cell.Page;
            Animation.push_back(Key);
        }
        Content.Animations.emplace_back(UniqueName(Checked(Planned.Animation), AnimationKeys), Animation);
        Content.AnimationPage.push_back(FirstPage);
    }
    return Content;
}

static CJson Meta(const CAtlasPages &Request, size_t Page) {
    const CAtlasPage &Sheet = Request.Pages[Page];
    CJson Meta{{"app", "frameloom"},
               {"version", FRAMELOOM_VERSION},
               {"image", Sheet.Image},
               {"format", FormatOf(Request.BitsPerPixel)},
               {"size", CJson{{"w", Sheet.Width}, {"h", Sheet.Height}}},
               {"scale", "1"}};
    if (Request.Pages.size() > 1) {
        CJson Others = CJson::array();
        for (size_t Other = 0; Other < Request.Pages.size(); ++Other)
            if (Other != Page) Others.push_back(Request.Pages[Other].Atlas);
        Meta["related_multi_packs"] = Others;
    }
    return Meta;
}

// One page's atlas in the hash or array layout, with the animations whose first
// frame lies on it.
static CJson PageAtlas(const CAtlasContent &Content, const CAtlasPages &Request, size_t Page) {
    CJson Atlas;
    if (Request.Format == AtlasArray) {
        Atlas["frames"] = CJson::array();
        for (const auto &Frame : Content.Frames[Page]) {
            CJson Entry{{"filename", Frame.first}};
            Entry.update(Frame.second);
            Atlas["frames"].push_back(Entry);
        }
    } else {
        Atlas["frames"] = CJson::object();
        for (const auto &Frame : Content.Frames[Page]) Atlas["frames"][Frame.first] = Frame.second;
    }
    Atlas["animations"] = CJson::object();
    for (size_t Animation = 0; Animation < Content.Animations.size(); ++Animation)
        if (size_t(Content.AnimationPage[Animation]) == Page)
            Atlas["animations"][Content.Animations[Animation].first] = Content.Animations[Animation].second;
    Atlas["meta"] = Meta(Request, Page);
    return Atlas;
}

// The multi-atlas that Phaser's load.multiatlas reads: every page a texture,
// the animations beside them.
static CJson PhaserAtlas(const CAtlasContent &Content, const CAtlasPages &Request) {
    CJson Atlas;
    Atlas["textures"] = CJson::array();
    for (size_t Page = 0; Page < Request.Pages.size(); ++Page) {
        const CAtlasPage &Sheet = Request.Pages[Page];
        CJson Texture{{"image", Sheet.Image},
                      {"format", FormatOf(Request.BitsPerPixel)},
                      {"size", CJson{{"w", Sheet.Width}, {"h", Sheet.Height}}},
                      {"scale", 1},
                      {"frames", CJson::array()}};
        for (const auto &Frame : Content.Frames[Page]) {
            CJson Entry{{"filename", Frame.first}};
            Entry.update(Frame.second);
            Texture["frames"].push_back(Entry);
        }
        Atlas["textures"].push_back(Texture);
    }
    Atlas["animations"] = CJson::object();
    for (const auto &Animation : Content.Animations) Atlas["animations"][Animation.first] = Animation.second;
    Atlas["meta"] = CJson{{"app", "frameloom"}, {"version", FRAMELOOM_VERSION}};
    return Atlas;
}

static std::string Text(const CJson &Atlas) { return Atlas.dump(2, ' ', false, CJson::error_handler_t::replace) + "\n"; }

std::vector<std::string> MakeAtlases(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes,
                                     const CAtlasPages &Request, std::vector<std::string> *NotUtf8) {
    const auto Checked = [NotUtf8](const std::string &Name) {
        if (NotUtf8 && !IsUtf8(Name) && std::find(NotUtf8->begin(), NotUtf8->end(), Name) == NotUtf8->end())
            NotUtf8->push_back(Name);
        return Name;
    };
    const CAtlasContent Content = Collect(Plan, Outcomes, Request.Pages.size(), Checked);
    for (const CAtlasPage &Page : Request.Pages) Checked(Page.Image);
    if (Request.Format == AtlasPhaser) return {Text(PhaserAtlas(Content, Request))};
    std::vector<std::string> Atlases;
    for (size_t Page = 0; Page < Request.Pages.size(); ++Page) Atlases.push_back(Text(PageAtlas(Content, Request, Page)));
    return Atlases;
}

// The absolute folder a path lies in, or empty when it cannot be had.
static std::string FolderOf(const std::string &Path) {
    const size_t Slash = Path.rfind('/');
    const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
    char Resolved[PATH_MAX];
    return realpath(Folder.c_str(), Resolved) ? std::string(Resolved) : std::string();
}

static std::vector<std::string> Components(const std::string &Folder) {
    std::vector<std::string> Parts;
    for (size_t Start = 1; Start <= Folder.size();) {
        size_t End = Folder.find('/', Start);
        if (End == std::string::npos) End = Folder.size();
        if (End > Start) Parts.push_back(Folder.substr(Start, End - Start));
        Start = End + 1;
    }
    return Parts;
}

std::string SheetNameForAtlas(const std::string &SheetPath, const std::string &AtlasPath) {
    const std::string Name = GetFileName(SheetPath.c_str());
    const std::string SheetFolder = FolderOf(SheetPath), AtlasFolder = FolderOf(AtlasPath);
    if (SheetFolder.empty() || AtlasFolder.empty()) return SheetPath;
    if (SheetFolder == AtlasFolder) return Name;
    const std::vector<std::string> From = Components(AtlasFolder), To = Components(SheetFolder);
    size_t Common = 0;
    while (Common < From.size() && Common < To.size() && From[Common] == To[Common]) ++Common;
    std::string Way;
    for (size_t Part = Common; Part < From.size(); ++Part) Way += "../";
    for (size_t Part = Common; Part < To.size(); ++Part) Way += To[Part] + "/";
    return Way + Name;
}
