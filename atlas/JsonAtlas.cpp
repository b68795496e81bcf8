/*
 * Writes the atlas as JSON in three layouts. The hash and array layouts give one text a page and
 * differ only in how an entry carries its key; the third gives one text in which each page is an
 * element of textures. All three describe an entry's geometry through EntryMembers and list an
 * animation as the keys of its frames, so a reader joins the two by key. Entries that share pixels
 * are not merged: each is written in full.
 */
#include "atlas/JsonAtlas.h"

#include "atlas/AtlasText.h"
#include "atlas/JsonText.h"

#include <cmath>

// Any depth but 32 and 24 is written as L8.
static const char *FormatOf(int BitsPerPixel) {
    return BitsPerPixel == 32 ? "RGBA8888" : BitsPerPixel == 24 ? "RGB888" : "L8";
}

static void Rectangle(CJsonText &Json, const char *Name, const CAtlasRect &Rect) {
    Json.Key(Name);
    Json.BeginObject();
    Json.IntegerMember("x", Rect.X);
    Json.IntegerMember("y", Rect.Y);
    Json.IntegerMember("w", Rect.Width);
    Json.IntegerMember("h", Rect.Height);
    Json.EndObject();
}

static void Size(CJsonText &Json, int Width, int Height) {
    Json.Key("size");
    Json.BeginObject();
    Json.IntegerMember("w", Width);
    Json.IntegerMember("h", Height);
    Json.EndObject();
}

// The members of a frame entry after its key. Duration is for the hash and
// array layouts only.
static void EntryMembers(CJsonText &Json, const CAtlasModel &Model, const CAtlasFrame &Frame, bool Duration) {
    Rectangle(Json, "frame", Frame.Frame);
    Json.BoolMember("rotated", false);
    Json.BoolMember("trimmed", Frame.Trimmed);
    // The place comes from Shown, the size from the rectangle on the page, as the pixels are
    // neither turned nor scaled between the two. Pixels of 5 by 4 at (1,2) give x 1, y 2, w 5, h
    // 4.
    Rectangle(Json, "spriteSourceSize",
              CAtlasRect{Frame.Shown.X, Frame.Shown.Y, Frame.Frame.Width, Frame.Frame.Height});
    Json.Key("sourceSize");
    Json.BeginObject();
    Json.IntegerMember("w", Frame.SourceWidth);
    Json.IntegerMember("h", Frame.SourceHeight);
    Json.EndObject();
    const CAtlasAnimation &Animation = Model.Animations[Frame.Animation];
    // Whole milliseconds, rounded to the nearest: 12 frames a second give 83, 60 give 17. The
    // member is left out where the model does not mark the rate as given, so a reader must not
    // count on it.
    if (Duration && Animation.FpsGiven) Json.IntegerMember("duration", std::lround(1000.0 / Animation.Fps));
}

static void Animation(CJsonText &Json, const CAtlasModel &Model, const CAtlasAnimation &Animation) {
    Json.Key(Animation.Name);
    Json.BeginArray();
    // These have to be the same keys as the entries are written under. In play order, so a frame
    // shown twice is listed twice.
    for (const size_t Frame : Animation.Frames) Json.String(Model.Frames[Frame].Key);
    Json.EndArray();
}

// Plain notation without an exponent, which serves both as the string in the page layouts and as
// the bare number in WritePhaserAtlas.
static std::string ScaleText(double Scale) {
    std::string Text;
    AppendDecimal(Text, Scale);
    return Text;
}

static std::string PageAtlas(const CAtlasModel &Model, size_t Page, const std::vector<size_t> &Frames,
                             const std::vector<size_t> &Animations, bool Array) {
    std::string Text;
    // Two copies of each key: one at the entry and one in its animation's list.
    Text.reserve(EstimateText(Model, &Frames, Array ? 430 : 400, 2, 0));
    CJsonText Json(Text);
    Json.BeginObject();
    Json.Key("frames");
    // Array must pick the same bracket here and at the end of the loop, or the text is no longer
    // valid JSON.
    if (Array)
        Json.BeginArray();
    else
        Json.BeginObject();
    for (const size_t Index : Frames) {
        const CAtlasFrame &Frame = Model.Frames[Index];
        // In an array the element has no name, so the key moves inside as filename; in an object
        // the key is the member's name and comes before the brace.
        if (Array) {
            Json.BeginObject();
            Json.StringMember("filename", Frame.Key);
        } else {
            Json.Key(Frame.Key);
            Json.BeginObject();
        }
        EntryMembers(Json, Model, Frame, true);
        Json.EndObject();
    }
    if (Array)
        Json.EndArray();
    else
        Json.EndObject();
    Json.Key("animations");
    Json.BeginObject();
    // An animation is listed only on the page of its first frame, so its keys may name entries
    // that stand in another page's text.
    for (const size_t Index : Animations) Animation(Json, Model, Model.Animations[Index]);
    Json.EndObject();
    const CAtlasPage &Sheet = Model.Pages[Page];
    Json.Key("meta");
    Json.BeginObject();
    Json.StringMember("app", "frameloom");
    Json.StringMember("version", Model.Version);
    Json.StringMember("image", Sheet.Image);
    Json.StringMember("format", FormatOf(Model.BitsPerPixel));
    Size(Json, Sheet.Width, Sheet.Height);
    Json.StringMember("scale", ScaleText(Model.Scale));
    // A single page has no others to name, so the member is left out rather than written empty.
    if (Model.Pages.size() > 1) {
        Json.Key("related_multi_packs");
        Json.BeginArray();
        for (const std::string &Other : Sheet.OtherAtlases) Json.String(Other);
        Json.EndArray();
    }
    // Written only when true; its absence means that the colours are not premultiplied.
    if (Model.Premultiplied) Json.BoolMember("premultipliedAlpha", true);
    Json.EndObject();
    Json.EndObject();
    Text += '\n';
    return Text;
}

static bool WritePageAtlases(const CAtlasModel &Model, std::vector<std::string> &Texts, bool Array) {
    const std::vector<std::vector<size_t>> Frames = FramesByPage(Model), Animations = AnimationsByPage(Model);
    std::vector<std::string> Atlases;
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page)
        Atlases.push_back(PageAtlas(Model, Page, Frames[Page], Animations[Page], Array));
    // Swapped in only when every page is done, so an exception while building leaves Texts as it
    // was.
    Texts.swap(Atlases);
    return true;
}

bool WriteHashAtlases(const CAtlasModel &Model, std::vector<std::string> &Texts) {
    return WritePageAtlases(Model, Texts, false);
}

bool WriteArrayAtlases(const CAtlasModel &Model, std::vector<std::string> &Texts) {
    return WritePageAtlases(Model, Texts, true);
}

bool WritePhaserAtlas(const CAtlasModel &Model, std::vector<std::string> &Texts) {
    const std::vector<std::vector<size_t>> Frames = FramesByPage(Model);
    std::string Text;
    Text.reserve(EstimateText(Model, nullptr, 500, 2, 0));
    CJsonText Json(Text);
    Json.BeginObject();
    Json.Key("textures");
    Json.BeginArray();
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page) {
        const CAtlasPage &Sheet = Model.Pages[Page];
        Json.BeginObject();
        Json.StringMember("image", Sheet.Image);
        Json.StringMember("format", FormatOf(Model.BitsPerPixel));
        Size(Json, Sheet.Width, Sheet.Height);
        Json.Key("scale");
        // A number here, where the page layouts write the scale as a string in meta.
        Json.Number(ScaleText(Model.Scale));
        Json.Key("frames");
        Json.BeginArray();
        for (const size_t Index : Frames[Page]) {
            Json.BeginObject();
            Json.StringMember("filename", Model.Frames[Index].Key);
            // No duration in this layout, and the animations below hold only keys, so the frame
            // rate does not appear in the text at all.
            EntryMembers(Json, Model, Model.Frames[Index], false);
            Json.EndObject();
        }
        Json.EndArray();
        Json.EndObject();
    }
    Json.EndArray();
    Json.Key("animations");
    Json.BeginObject();
    // One text holds all pages, so every animation is listed once, in the model's order, with no
    // grouping by page.
    for (const CAtlasAnimation &Listed : Model.Animations) Animation(Json, Model, Listed);
    Json.EndObject();
    Json.Key("meta");
    Json.BeginObject();
    Json.StringMember("app", "frameloom");
    Json.StringMember("version", Model.Version);
    if (Model.Premultiplied) Json.BoolMember("premultipliedAlpha", true);
    Json.EndObject();
    Json.EndObject();
    Text += '\n';
    // Cleared only after the text is complete, so that a failure while appending does not lose
    // what Texts held.
    Texts.clear();
    Texts.push_back(std::move(Text));
    return true;
}
