/*
 * Writes one property list for each page of the model. The aliases are found first, over the whole
 * model, and linked into chains of entry indices. The entries are then grouped by page, and each
 * page's text describes the entries that have no root, with the keys of their aliases listed
 * inside them. Texts is replaced only once the texts of all pages are built, so an exception on
 * the way leaves it as it was.
 */
#include "atlas/CocosAtlas.h"

#include "atlas/AtlasText.h"

#include <cstdint>

// Cocos2d's names of the pages' pixel formats.
static const char *PixelFormatOf(int BitsPerPixel) {
    // Depths other than 32 and 24 all come out as I8, so a new depth needs a case of its own here.
    return BitsPerPixel == 32 ? "RGBA8888" : BitsPerPixel == 24 ? "RGB888" : "I8";
}

static void AppendKey(std::string &Text, const char *Indent, const std::string &Key) {
    Text += Indent;
    Text += "<key>";
    AppendXmlEscaped(Text, Key);
    Text += "</key>\n";
}

static void AppendString(std::string &Text, const char *Indent, const std::string &Value) {
    Text += Indent;
    Text += "<string>";
    AppendXmlEscaped(Text, Value);
    Text += "</string>\n";
}

// "{a,b}"; Halves holds twice each value, so that an offset of half a pixel is exact.
static std::string Pair(long long A, long long B, bool Halves = false) {
    std::string Text = "{";
    // The halving is done in double: -3 becomes -1.5, where integer division would give -1.
    AppendDecimal(Text, Halves ? double(A) / 2 : double(A));
    Text += ',';
    AppendDecimal(Text, Halves ? double(B) / 2 : double(B));
    Text += '}';
    return Text;
}

namespace {

// The aliases of each entry, in the model's order, as chains through the entries.
struct CAliases {
    std::vector<int64_t> Root; // the entry that describes each one, -1 for itself
    // First leads from a root to its first alias, Next from one alias to the following one; -1
    // ends a chain and marks a root without aliases.
    std::vector<int64_t> First, Next;
};

} // namespace

static CAliases FindAliases(const CAtlasModel &Model) {
    const size_t Count = Model.Frames.size();
    CAliases Aliases{std::vector<int64_t>(Count, -1), std::vector<int64_t>(Count, -1), std::vector<int64_t>(Count, -1)};
    // The tail of each root's chain, so that an alias is added at the end in one step and the
    // chain keeps the model's order.
    std::vector<int64_t> Last(Count, -1);
    for (size_t Frame = 0; Frame < Count; ++Frame) {
        const int64_t Root = SharedEntry(Model, Frame);
        Aliases.Root[Frame] = Root;
        if (Root < 0) continue;
        // With entries 2 and 5 sharing entry 0, entry 2 goes into First[0]; entry 5 then finds
        // Last[0] at 2 and goes into Next[2].
        if (Last[size_t(Root)] < 0)
            Aliases.First[size_t(Root)] = int64_t(Frame);
        else
            Aliases.Next[size_t(Last[size_t(Root)])] = int64_t(Frame);
        Last[size_t(Root)] = int64_t(Frame);
    }
    return Aliases;
}

static void AppendEntry(std::string &Text, const CAtlasModel &Model, size_t Index, const CAliases &Aliases) {
    const CAtlasFrame &Frame = Model.Frames[Index];
    AppendKey(Text, "\t\t\t", Frame.Key);
    Text += "\t\t\t<dict>\n";
    AppendKey(Text, "\t\t\t\t", "aliases");
    if (Aliases.First[Index] < 0) {
        Text += "\t\t\t\t<array/>\n";
    } else {
        Text += "\t\t\t\t<array>\n";
        for (int64_t Alias = Aliases.First[Index]; Alias >= 0; Alias = Aliases.Next[size_t(Alias)])
            AppendString(Text, "\t\t\t\t\t", Model.Frames[size_t(Alias)].Key);
        Text += "\t\t\t\t</array>\n";
    }
    const CAtlasRect &Rect = Frame.Frame;
    AppendKey(Text, "\t\t\t\t", "spriteOffset");
    // The distance between the two centres, doubled to stay whole: 2 * Shown.X + Width -
    // SourceWidth, and the same with its sign turned for y. Pixels of 5 by 4 at (1,2) in a frame
    // of 10 by 10 give -3 and 2, written {-1.5,1}. The long long operands keep the sums from
    // overflowing int.
    AppendString(Text, "\t\t\t\t",
                 Pair(2LL * Frame.Shown.X + Rect.Width - Frame.SourceWidth,
                      static_cast<long long>(Frame.SourceHeight) - 2LL * Frame.Shown.Y - Rect.Height, true));
    AppendKey(Text, "\t\t\t\t", "spriteSize");
    AppendString(Text, "\t\t\t\t", Pair(Rect.Width, Rect.Height));
    AppendKey(Text, "\t\t\t\t", "spriteSourceSize");
    AppendString(Text, "\t\t\t\t", Pair(Frame.SourceWidth, Frame.SourceHeight));
    AppendKey(Text, "\t\t\t\t", "textureRect");
    AppendString(Text, "\t\t\t\t", "{" + Pair(Rect.X, Rect.Y) + "," + Pair(Rect.Width, Rect.Height) + "}");
    AppendKey(Text, "\t\t\t\t", "textureRotated");
    Text += "\t\t\t\t<false/>\n\t\t\t</dict>\n";
}

static std::string PageAtlas(const CAtlasModel &Model, size_t Page, const std::vector<size_t> &Frames,
                             const CAliases &Aliases) {
    std::string Text;
    Text.reserve(EstimateText(Model, &Frames, 380, 1, 0));
    Text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n\t<dict>\n\t\t<key>frames</key>\n\t\t<dict>\n";
    // An alias is passed over because its root's entry already lists its key.
    for (const size_t Frame : Frames)
        if (Aliases.Root[Frame] < 0) AppendEntry(Text, Model, Frame, Aliases);
    const CAtlasPage &Sheet = Model.Pages[Page];
    Text += "\t\t</dict>\n\t\t<key>metadata</key>\n\t\t<dict>\n"
            "\t\t\t<key>format</key>\n\t\t\t<integer>3</integer>\n";
    AppendKey(Text, "\t\t\t", "pixelFormat");
    AppendString(Text, "\t\t\t", PixelFormatOf(Model.BitsPerPixel));
    AppendKey(Text, "\t\t\t", "premultiplyAlpha");
    Text += Model.Premultiplied ? "\t\t\t<true/>\n" : "\t\t\t<false/>\n";
    AppendKey(Text, "\t\t\t", "realTextureFileName");
    AppendString(Text, "\t\t\t", Sheet.Image);
    AppendKey(Text, "\t\t\t", "size");
    AppendString(Text, "\t\t\t", Pair(Sheet.Width, Sheet.Height));
    AppendKey(Text, "\t\t\t", "textureFileName");
    AppendString(Text, "\t\t\t", Sheet.Image);
    Text += "\t\t</dict>\n\t</dict>\n</plist>\n";
    return Text;
}

bool WriteCocosAtlases(const CAtlasModel &Model, std::vector<std::string> &Texts) {
    // Built once for all pages, since Root, First and Next are indexed by an entry's place in the
    // model, not by its place on a page.
    const CAliases Aliases = FindAliases(Model);
    const std::vector<std::vector<size_t>> Frames = FramesByPage(Model);
    std::vector<std::string> Atlases;
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page) Atlases.push_back(PageAtlas(Model, Page, Frames[Page], Aliases));
    Texts.swap(Atlases);
    return true;
}
