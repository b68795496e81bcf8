#include "output/RunAtlas.h"

#include "std/Path.h"
#include "std/Utf8.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <strings.h>

namespace {

// Names given out, each once: Name itself, else Name#2, Name#3, ...
class CNames {
public:
    std::string Unique(const std::string &Name) {
        int &Count = Taken[Name];
        if (++Count == 1) return Name;
        for (;;) {
            const std::string Numbered = Name + "#" + std::to_string(Count);
            if (Taken[Numbered]++ == 0) return Numbered;
            ++Count;
        }
    }

private:
    std::map<std::string, int> Taken;
};

// Texts as the atlas may carry them: valid UTF-8, each name that is not
// reported once.
class CTexts {
public:
    explicit CTexts(std::vector<std::string> &Warnings) : Warnings(Warnings) {}

    std::string Valid(const std::string &Text) {
        if (IsUtf8(Text)) return Text;
        if (std::find(Reported.begin(), Reported.end(), Text) == Reported.end()) {
            Reported.push_back(Text);
            Warnings.push_back(Text + ": the name is not valid UTF-8, so the atlas gives it with U+FFFD for the "
                                      "bytes that are not, and it no longer matches the file's name");
        }
        return ReplaceNonUtf8(Text);
    }

private:
    std::vector<std::string> &Warnings;
    std::vector<std::string> Reported;
};

} // namespace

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

std::string PathFromFile(const std::string &Target, const std::string &File) {
    const std::string Name = GetFileName(Target.c_str());
    const std::string TargetFolder = FolderOf(Target), FileFolder = FolderOf(File);
    if (TargetFolder.empty() || FileFolder.empty()) return "";
    if (TargetFolder == FileFolder) return Name;
    const std::vector<std::string> From = Components(FileFolder), To = Components(TargetFolder);
    size_t Common = 0;
    while (Common < From.size() && Common < To.size() && From[Common] == To[Common]) ++Common;
    std::string Way;
    for (size_t Part = Common; Part < From.size(); ++Part) Way += "../";
    for (size_t Part = Common; Part < To.size(); ++Part) Way += To[Part] + "/";
    return Way + Name;
}

// The way from File to Target, or Target as given where a folder of theirs
// cannot be resolved: then it is missing, and saving the files fails with why.
// Between two folders that resolve there always is a way, through the root.
static std::string NameFrom(const std::string &Target, const std::string &File) {
    const std::string Way = PathFromFile(Target, File);
    return Way.empty() ? Target : Way;
}

void NamePages(const std::vector<std::string> &Sheets, const std::vector<std::string> &Files, CAtlasModel &Model,
               std::vector<std::string> &Warnings) {
    const bool PerPage = Files.size() > 1;
    CTexts Texts(Warnings);
    for (size_t Page = 0; Page < Model.Pages.size() && Page < Sheets.size(); ++Page) {
        const std::string &File = Files[PerPage ? Page : 0];
        CAtlasPage &Described = Model.Pages[Page];
        Described.Image = Texts.Valid(NameFrom(Sheets[Page], File));
        Described.OtherAtlases.clear();
        if (!PerPage) continue;
        for (size_t Other = 0; Other < Files.size(); ++Other)
            if (Other != Page) Described.OtherAtlases.push_back(Texts.Valid(NameFrom(Files[Other], File)));
    }
}

// A frame file's key: its path as the command line gives it, without a leading
// "./", so that frames of two folders keep apart; or its path from a folder.
static bool KeyOf(const char *Path, const CAtlasKeys &Keys, const std::string &KeyFolder, std::string &Key,
                  CSourceFailure &Failure) {
    if (KeyFolder.empty()) {
        while (Path[0] == '.' && Path[1] == '/') Path += 2 + strspn(Path + 2, "/");
        Key = Path;
    } else {
        const std::string Folder = FolderOf(Path);
        const std::string Inside = Folder == KeyFolder ? "" : Folder.compare(0, KeyFolder.size() + 1, KeyFolder + "/") == 0
                                                                   ? Folder.substr(KeyFolder.size() + 1) + "/"
                                                                   : "\n";
        if (Folder.empty() || Inside == "\n") {
            Failure.Failed = true;
            Failure.Usage = true;
            Failure.Subject = Path;
            Failure.Reason = "the frame lies outside " + Keys.RelativeTo + ", which --keys-relative-to names";
            return false;
        }
        Key = Inside + GetFileName(Path);
    }
    if (Keys.DropExtension && Key.size() > 4 && strcasecmp(Key.c_str() + Key.size() - 4, ".png") == 0)
        Key.resize(Key.size() - 4);
    return true;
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

static CAtlasRect RectOf(const CRect &Rect) { return CAtlasRect{Rect.X, Rect.Y, Rect.Width, Rect.Height}; }

// The entry of one drawn cell, but for its key, animation and alias.
static CAtlasFrame EntryOf(const CSelection &Selection, const CPlacedCell &Cell, const CFrameOutcome &Outcome) {
    const CRect &Facet = Selection.Facet;
    CAtlasFrame Entry;
    Entry.Page = size_t(Cell.Page);
    Entry.Frame = RectOf(Outcome.To);
    Entry.Trimmed = Facet.X != 0 || Facet.Y != 0 || int64_t(Outcome.Width) != Facet.Width ||
                    int64_t(Outcome.Height) != Facet.Height || Outcome.From.Width != int(Outcome.Width) ||
                    Outcome.From.Height != int(Outcome.Height) || Outcome.From.X != 0 || Outcome.From.Y != 0;
    // Where the pixels lie in the frame as the sheet shows it: for a mirrored
    // cell, in the mirrored frame, so that a game switching between a strip
    // and its mirror sees no jump.
    CRect Shown = Outcome.From;
    if (Cell.Placement.Mirror) Shown.X = int(int64_t(Outcome.Width) - Outcome.From.X - Outcome.From.Width);
    if (Cell.Blank) Shown = CRect{0, 0, 1, 1};
    Entry.Shown = RectOf(Shown);
    Entry.SourceWidth = int(Outcome.Width);
    Entry.SourceHeight = int(Outcome.Height);
    return Entry;
}

bool MakeAtlasModel(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes,
                    const std::vector<CPageSize> &Pages, const CAtlasKeys &Keys, CAtlasModel &Model,
                    std::vector<std::string> &Warnings, CSourceFailure &Failure) {
    Model = CAtlasModel();
    Model.BitsPerPixel = Plan.BitsPerPixel;
    Model.Version = FRAMELOOM_VERSION;
    for (const CPageSize &Page : Pages) {
        CAtlasPage Described;
        Described.Width = Page.Width;
        Described.Height = Page.Height;
        Model.Pages.push_back(Described);
    }
    const std::string KeyFolder = Keys.RelativeTo.empty() ? "" : FolderOf(Keys.RelativeTo + "/.");
    if (!Keys.RelativeTo.empty() && KeyFolder.empty()) {
        Failure.Failed = Failure.Usage = true;
        Failure.Subject = Keys.RelativeTo;
        Failure.Reason = "no such folder, which --keys-relative-to names";
        return false;
    }
    CTexts Texts(Warnings);
    CNames FrameKeys, AnimationNames;
    // The entry that owns each cell's pixels: the first of the cells sharing them.
    std::vector<int64_t> Owner(Plan.Cells.size(), -1);
    for (size_t Index = 0; Index < Plan.Sources.size(); ++Index) {
        const CPlannedSource &Planned = Plan.Sources[Index];
        CAtlasAnimation Animation;
        for (const size_t Cell : AnimationOrder(Plan, Planned)) {
            const CPlacedCell &Placed = Plan.Cells[Cell];
            const CFrameOutcome &Outcome = Outcomes[Cell];
            if (!Outcome.Visible || size_t(Placed.Page) >= Pages.size()) continue;
            char Name[FrameNameSize];
            GetSequenceFrameName(SequenceOf(Plan, Planned), Placed.Frame, Name);
            std::string Key;
            if (!KeyOf(Name, Keys, KeyFolder, Key, Failure)) return false;
            CAtlasFrame Entry = EntryOf(Planned.Selection, Placed, Outcome);
            Entry.Key = FrameKeys.Unique(Texts.Valid(Key));
            Entry.Animation = Model.Animations.size();
            Entry.Index = Animation.Frames.size();
            const size_t Shared = Placed.AliasOf >= 0 ? size_t(Placed.AliasOf) : Cell;
            if (Owner[Shared] >= 0) Entry.AliasOf = Owner[Shared];
            else Owner[Shared] = int64_t(Model.Frames.size());
            if (Animation.Frames.empty()) Animation.Page = Entry.Page;
            Animation.Frames.push_back(Model.Frames.size());
            Model.Frames.push_back(Entry);
        }
        Animation.Name = AnimationNames.Unique(Texts.Valid(Planned.Animation));
        Animation.Fps = Planned.Fps;
        Animation.FpsGiven = Planned.FpsGiven;
        Model.Animations.push_back(Animation);
    }
    return true;
}
