/*
 * Turns a drawn sheet's plan into JSON text that tells where each visible cell landed and which
 * frames make up each animation, and works out how an atlas should refer to its sheet. MakeAtlas
 * walks the plan's sources, puts each one's cells in strip order, and files every visible cell
 * under a unique key that the source's animation then lists. Plan.Cells and Outcomes are read with
 * the same cell index, so they must run in parallel. SheetNameForAtlas is separate: it compares
 * the resolved folders of two paths.
 */
#include "app/Atlas.h"

#include "std/Path.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>

using CJson = nlohmann::ordered_json;

static CJson Rectangle(const CRect &Rect) {
    return CJson{{"x", Rect.X}, {"y", Rect.Y}, {"w", Rect.Width}, {"h", Rect.Height}};
}

// A name not yet taken: Name itself, else Name#2, Name#3, ...
static std::string UniqueName(const std::string &Name, std::map<std::string, int> &Taken) {
    // The reference stays valid while the loop below adds keys, because inserting into a std::map
    // moves no elements.
    int &Count = Taken[Name];
    if (++Count == 1) return Name;
    for (;;) {
        const std::string Numbered = Name + "#" + std::to_string(Count);
        // A numbered name is claimed as well, since it may already exist as a literal name: after
        // "a" and "a#2", a second "a" finds "a#2" taken and becomes "a#3".
        if (Taken[Numbered]++ == 0) return Numbered;
        ++Count;
    }
}

// A sequence's name without directory, frame number and extension: walk for
// frames/walk0000.png.
static std::string AnimationName(const CPlannedSequence &Sequence) {
    const char *Base = Sequence.BaseName.c_str();
    const char *Name = GetFileName(Base);
    const char *Extension = GetExtension(Base);
    // Steps back over the dot, so that End is where the name proper stops; without an extension
    // there is no dot to skip.
    const char *End = *Extension ? Extension - 1 : Extension;
    const char *Digits = End - Sequence.Source.DigitCount;
    // Clamped so that the length cannot go negative. For walk0000.png with four digits this leaves
    // "walk"; for 0000.png nothing is left, and the name falls back to "frames".
    const std::string Animation(Name, size_t((Digits > Name ? Digits : Name) - Name));
    return Animation.empty() ? "frames" : Animation;
}

static const char *FormatOf(int BitsPerPixel) {
    return BitsPerPixel == 32 ? "RGBA8888" : BitsPerPixel == 24 ? "RGB888" : "L8";
}

// The frame entry of one cell.
static CJson FrameEntry(const CFrameSource &Source, const CFrameOutcome &Frame) {
    // Besides a facet that is offset or differs in size from the whole frame, a source rectangle
    // of another size than the frame also counts as trimmed.
    const bool Trimmed = Source.FacetX != 0 || Source.FacetY != 0 || int64_t(Frame.Width) != Source.FacetWidth ||
                         int64_t(Frame.Height) != Source.FacetHeight || Frame.From.Width != int(Frame.Width) ||
                         Frame.From.Height != int(Frame.Height);
    return CJson{{"frame", Rectangle(Frame.To)},
                 {"rotated", false},
                 {"trimmed", Trimmed},
                 {"spriteSourceSize", Rectangle(Frame.From)},
                 {"sourceSize", CJson{{"w", Frame.Width}, {"h", Frame.Height}}}};
}

// A source's cells in the order of its animation: along the strip, so that a
// reversed strip lists its frames reversed.
static std::vector<size_t> AnimationOrder(const CSheetPlan &Plan, const CPlannedSource &Planned) {
    std::vector<size_t> Cells;
    for (size_t Cell = Planned.FirstCell; Cell < Planned.FirstCell + Planned.CellCount; ++Cell) Cells.push_back(Cell);
    // Cells with equal slots keep their plan order, because the sort is stable.
    std::stable_sort(Cells.begin(), Cells.end(),
                     [&Plan](size_t A, size_t B) { return Plan.Cells[A].Slot < Plan.Cells[B].Slot; });
    return Cells;
}

std::string MakeAtlas(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes, const CAtlasSheet &Sheet) {
    CJson Atlas;
    Atlas["frames"] = CJson::object();
    Atlas["animations"] = CJson::object();
    // Frames and animations are counted apart, so an animation may bear the same name as a frame
    // without getting a number.
    std::map<std::string, int> FrameKeys, AnimationKeys;
    for (const CPlannedSource &Planned : Plan.Sources) {
        const CPlannedSequence &Sequence = Plan.Sequences[Planned.Sequence];
        CJson Animation = CJson::array();
        for (const size_t Cell : AnimationOrder(Plan, Planned)) {
            const CFrameOutcome &Outcome = Outcomes[Cell];
            // An invisible cell gets neither an entry nor a place in the animation; a source with
            // no visible cells still yields an empty animation.
            if (!Outcome.Visible) continue;
            char Name[FrameNameSize];
            GetFrameFileName(Sequence.BaseName.c_str(), Plan.Cells[Cell].Frame, Planned.Source, Name);
            // The directory is dropped here, so a/walk0.png and b/walk0.png meet and the second
            // becomes walk0.png#2.
            const std::string Key = UniqueName(GetFileName(static_cast<const char *>(Name)), FrameKeys);
            Atlas["frames"][Key] = FrameEntry(Planned.Source, Outcome);
            Animation.push_back(Key);
        }
        Atlas["animations"][UniqueName(AnimationName(Sequence), AnimationKeys)] = Animation;
    }
    Atlas["meta"] = CJson{{"app", "frameloom"},
                          {"version", FRAMELOOM_VERSION},
                          {"image", Sheet.Image},
                          {"format", FormatOf(Sheet.BitsPerPixel)},
                          {"size", CJson{{"w", Sheet.Width}, {"h", Sheet.Height}}},
                          {"scale", "1"}};
    // With the replace handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
    // would throw.
    return Atlas.dump(2, ' ', false, CJson::error_handler_t::replace) + "\n";
}

// The absolute folder a path lies in, or empty when it cannot be had.
static std::string FolderOf(const std::string &Path) {
    const size_t Slash = Path.rfind('/');
    // "sheet.png" gives ".", "/sheet.png" gives "/", and "out/sheet.png" gives "out".
    const std::string Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
    char Resolved[PATH_MAX];
    // Only the folder is resolved, as realpath fails on a path that does not exist. Resolving
    // links and ".." lets different spellings of one folder compare equal.
    return realpath(Folder.c_str(), Resolved) ? std::string(Resolved) : std::string();
}

static std::vector<std::string> Components(const std::string &Folder) {
    std::vector<std::string> Parts;
    // Starts past the leading slash of an absolute path; the root "/" therefore yields no parts.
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
    // Without both absolute folders no relative way can be worked out, so the path is returned as
    // given.
    if (SheetFolder.empty() || AtlasFolder.empty()) return SheetPath;
    if (SheetFolder == AtlasFolder) return Name;
    const std::vector<std::string> From = Components(AtlasFolder), To = Components(SheetFolder);
    size_t Common = 0;
    while (Common < From.size() && Common < To.size() && From[Common] == To[Common]) ++Common;
    std::string Way;
    // One step up for each atlas folder below the shared part, then down to the sheet: from /a/b/c
    // to /a/d/s.png, one part is shared and the result is "../../d/s.png".
    for (size_t Part = Common; Part < From.size(); ++Part) Way += "../";
    for (size_t Part = Common; Part < To.size(); ++Part) Way += To[Part] + "/";
    return Way + Name;
}
