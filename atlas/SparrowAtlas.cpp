/*
 * Builds the XML texts page by page. Names are checked for clashes before anything is written,
 * then FramesByPage groups the frame indexes and each frame is appended as one element to its
 * page's string. The finished strings gather in a local vector that is swapped into Texts at the
 * very end, so a failed check or an exception on the way leaves the caller's vector as it was.
 */
#include "atlas/SparrowAtlas.h"

#include "atlas/AtlasText.h"
#include "std/Failure.h"

#include <cstdio>
#include <unordered_set>

// Four digits are a minimum, not a limit: index 7 of walk gives walk0007, index 12345 gives
// walk12345. The empty test must come first, as back() needs a character.
std::string SparrowFrameName(const std::string &Animation, size_t Index) {
    char Number[32];
    snprintf(Number, sizeof Number, "%04zu", Index);
    const bool EndsInDigit = !Animation.empty() && Animation.back() >= '0' && Animation.back() <= '9';
    return Animation + (EndsInDigit ? "_" : "") + Number;
}

static void AppendAttribute(std::string &Text, const char *Name, long long Value) {
    Text += ' ';
    Text += Name;
    Text += "=\"";
    AppendInteger(Text, Value);
    Text += '"';
}

// Shown.X of 2 is written as frameX="-2"; it is widened before the sign changes, so that negating
// cannot overflow an int.
static void AppendSubTexture(std::string &Text, const CAtlasModel &Model, const CAtlasFrame &Frame) {
    Text += "  <SubTexture name=\"";
    AppendXmlEscaped(Text, SparrowFrameName(Model.Animations[Frame.Animation].Name, Frame.Index));
    Text += '"';
    AppendAttribute(Text, "x", Frame.Frame.X);
    AppendAttribute(Text, "y", Frame.Frame.Y);
    AppendAttribute(Text, "width", Frame.Frame.Width);
    AppendAttribute(Text, "height", Frame.Frame.Height);
    if (!ShowsWholeFrame(Frame)) {
        AppendAttribute(Text, "frameX", -static_cast<long long>(Frame.Shown.X));
        AppendAttribute(Text, "frameY", -static_cast<long long>(Frame.Shown.Y));
        AppendAttribute(Text, "frameWidth", Frame.SourceWidth);
        AppendAttribute(Text, "frameHeight", Frame.SourceHeight);
    }
    Text += "/>\n";
}

// The one way two animations' frames could be named alike: "hop2" and
// "hop2_" both name their first frame hop2_0000.
static bool CheckNames(const CAtlasModel &Model) {
    // All names are gathered before any is compared, since the clashing animation may come later
    // in the model. Animations without frames write no names and cannot clash.
    std::unordered_set<std::string> Named;
    for (const CAtlasAnimation &Animation : Model.Animations)
        if (!Animation.Frames.empty()) Named.insert(Animation.Name);
    for (const CAtlasAnimation &Animation : Model.Animations) {
        const std::string &Name = Animation.Name;
        const size_t Length = Name.size();
        // The length test guards the index Length - 2. Only a digit before the "_" matters: walk
        // and walk_ give walk0000 and walk_0000, which differ.
        if (Animation.Frames.empty() || Length < 2 || Name[Length - 1] != '_' || Name[Length - 2] < '0' || Name[Length - 2] > '9')
            continue;
        const std::string Other = Name.substr(0, Length - 1);
        if (Named.count(Other))
            return Fail(Name.c_str(), "the sparrow atlas would name this animation's frames as those of %s (%s): "
                                      "rename one of them", Other.c_str(), SparrowFrameName(Other, 0).c_str());
    }
    return true;
}

bool WriteSparrowAtlases(const CAtlasModel &Model, std::vector<std::string> &Texts) {
    if (!CheckNames(Model)) return false;
    const std::vector<std::vector<size_t>> Frames = FramesByPage(Model);
    std::vector<std::string> Atlases;
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page) {
        std::string Text;
        Text.reserve(EstimateText(Model, &Frames[Page], 110, 0, 1));
        Text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TextureAtlas imagePath=\"";
        AppendXmlEscaped(Text, Model.Pages[Page].Image);
        Text += "\">\n";
        for (const size_t Frame : Frames[Page]) AppendSubTexture(Text, Model, Model.Frames[Frame]);
        Text += "</TextureAtlas>\n";
        Atlases.push_back(std::move(Text));
    }
    Texts.swap(Atlases);
    return true;
}
