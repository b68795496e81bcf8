/*
 * Writes all pages into a single text, after checking each name that will stand in it. Every page
 * opens with its image name and its fields, and the regions of its frames follow in the order
 * FramesByPage gives. Texts is not touched until that text is complete, so a refused name leaves
 * the caller's vector unchanged.
 */
#include "atlas/SpineAtlas.h"

#include "atlas/AtlasText.h"
#include "std/Failure.h"

#include <cstring>

// Whether the readers take Name back as it is on a line of its own: they
// trim every byte up to the blank from both ends (Java's trim), end a page at
// an empty line and read a line with a colon as a field where one may stand.
static bool CheckName(const std::string &Name, bool ColonReadsAsField, const char *What) {
    // The cast matters where char is signed: a UTF-8 byte from 0x80 up would be negative there,
    // count as below the blank and get a valid name refused.
    const auto Trimmed = [](char Char) { return static_cast<unsigned char>(Char) <= ' '; };
    if (Name.empty()) return Fail("", "the spine atlas cannot hold an empty %s", What);
    if (Name.find_first_of("\r\n") != std::string::npos)
        return Fail(Name.c_str(), "the spine atlas cannot hold a %s with a line break", What);
    // front() and back() rely on the empty name having been turned away above.
    if (Trimmed(Name.front()) || Trimmed(Name.back()))
        return Fail(Name.c_str(), "the spine atlas cannot hold a %s that starts or ends with a blank or a control "
                                  "character, which its readers cut off", What);
    if (ColonReadsAsField && Name.find(':') != std::string::npos)
        return Fail(Name.c_str(), "the spine atlas cannot hold a %s with ':', which its readers take for a field",
                    What);
    return true;
}

static void AppendField(std::string &Text, const char *Name, const int *Values, int Count) {
    Text += Name;
    Text += ':';
    for (int Value = 0; Value < Count; ++Value) {
        if (Value > 0) Text += ',';
        AppendInteger(Text, Values[Value]);
    }
    Text += '\n';
}

// All frames of an animation share one region name, so the index line is what tells them apart.
static void AppendRegion(std::string &Text, const CAtlasModel &Model, const CAtlasFrame &Frame) {
    Text += Model.Animations[Frame.Animation].Name;
    Text += '\n';
    const int Bounds[4] = {Frame.Frame.X, Frame.Frame.Y, Frame.Frame.Width, Frame.Frame.Height};
    AppendField(Text, "bounds", Bounds, 4);
    if (!ShowsWholeFrame(Frame)) {
        // Turns the offset from the top into one from the bottom: a source 16 high whose pixels
        // start at row 3 and are 11 high leaves 16 - 3 - 11 = 2 rows below.
        const int Bottom = Frame.SourceHeight - Frame.Shown.Y - Frame.Frame.Height;
        const int Offsets[4] = {Frame.Shown.X, Bottom, Frame.SourceWidth, Frame.SourceHeight};
        AppendField(Text, "offsets", Offsets, 4);
    }
    Text += "index:";
    AppendInteger(Text, static_cast<long long>(Frame.Index));
    Text += '\n';
}

bool WriteSpineAtlas(const CAtlasModel &Model, std::vector<std::string> &Texts) {
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page)
        if (!CheckName(Model.Pages[Page].Image, Page == 0, "page image name")) return false;
    // Only the names of animations with entries become region names.
    std::vector<bool> Named(Model.Animations.size(), false);
    // Marking first means each name is checked once, however many frames its animation has.
    // Frame.Animation must be a valid index here.
    for (const CAtlasFrame &Frame : Model.Frames) Named[Frame.Animation] = true;
    for (size_t Animation = 0; Animation < Model.Animations.size(); ++Animation)
        if (Named[Animation] && !CheckName(Model.Animations[Animation].Name, true, "region name")) return false;
    const std::vector<std::vector<size_t>> Frames = FramesByPage(Model);
    std::string Text;
    Text.reserve(EstimateText(Model, nullptr, 60, 0, 1));
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page) {
        const CAtlasPage &Sheet = Model.Pages[Page];
        // The empty line closes the page before, so it precedes each page but the first; without
        // it the next image name would read as one more region.
        if (Page > 0) Text += '\n';
        Text += Sheet.Image;
        Text += '\n';
        const int Size[2] = {Sheet.Width, Sheet.Height};
        AppendField(Text, "size", Size, 2);
        Text += "filter:Linear,Linear\n";
        if (Model.Premultiplied) Text += "pma:true\n";
        for (const size_t Frame : Frames[Page]) AppendRegion(Text, Model, Model.Frames[Frame]);
    }
    Texts.clear();
    Texts.push_back(std::move(Text));
    return true;
}
