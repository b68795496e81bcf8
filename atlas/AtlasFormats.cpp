/*
 * Finds atlas formats in one table and runs the chosen format's writer. WriteAtlases is the way
 * in: it checks the model's indices first, then calls the writer, and turns a lack of memory into
 * an ordinary failure. Texts is cleared on each path that returns false, so a caller does not see
 * half an atlas.
 */
#include "atlas/AtlasFormats.h"

#include "atlas/CocosAtlas.h"
#include "atlas/CssAtlas.h"
#include "atlas/GodotAtlas.h"
#include "atlas/JsonAtlas.h"
#include "atlas/SparrowAtlas.h"
#include "atlas/SpineAtlas.h"
#include "std/Failure.h"

#include <cstring>
#include <new>
#include <stdexcept>

// In the order of EAtlasFormat, which GetAtlasFormat relies on.
static const CAtlasFormatInfo Formats[] = {
    {AtlasHash, "hash", true, WriteHashAtlases},
    {AtlasArray, "array", true, WriteArrayAtlases},
    {AtlasPhaser, "phaser", false, WritePhaserAtlas},
    {AtlasGodot, "godot", false, WriteGodotAtlas},
    {AtlasGodot3, "godot3", false, WriteGodot3Atlas},
    {AtlasSpine, "spine", false, WriteSpineAtlas},
    {AtlasSparrow, "sparrow", true, WriteSparrowAtlases},
    {AtlasCocos, "cocos", true, WriteCocosAtlases},
    {AtlasCss, "css", false, WriteCssAtlas},
};

// The result points into the static table: it stays valid for the whole run and is not the
// caller's to free.
const CAtlasFormatInfo *FindAtlasFormat(const char *Name) {
    if (!Name) return nullptr;
    for (const CAtlasFormatInfo &Format : Formats)
        if (strcmp(Format.Name, Name) == 0) return &Format;
    return nullptr;
}

// The value is the index, with no range check: AtlasGodot is 3 and takes the fourth row. A new
// format needs the same place in the enum and in the table.
const CAtlasFormatInfo &GetAtlasFormat(EAtlasFormat Format) { return Formats[Format]; }

bool IsAtlasPerPage(EAtlasFormat Format) { return GetAtlasFormat(Format).PerPage; }

std::string ListAtlasFormats() {
    const size_t Count = sizeof Formats / sizeof Formats[0];
    std::string List;
    for (size_t Format = 0; Format < Count; ++Format) {
        // With nine formats, index 8 is the last and gets " or " before it; the first gets no
        // separator.
        if (Format > 0) List += Format + 1 == Count ? " or " : ", ";
        List += Formats[Format].Name;
    }
    return List;
}

// Every index a writer follows lies inside the model, so that no writer needs
// to check one; a model that breaks this is a fault of the run that made it.
static bool CheckModel(const CAtlasModel &Model) {
    for (size_t Index = 0; Index < Model.Frames.size(); ++Index) {
        const CAtlasFrame &Frame = Model.Frames[Index];
        // An alias must point strictly backwards, so entry 5 may name 0 to 4, or -1 for none. The
        // index is cast to a signed type because -1 compared as unsigned would be a huge number.
        if (Frame.Page >= Model.Pages.size() || Frame.Animation >= Model.Animations.size() || Frame.AliasOf < -1 ||
            Frame.AliasOf >= int64_t(Index))
            return Fail(Frame.Key.c_str(), "the atlas's entry %zu points outside the atlas; this is a fault of "
                                           "frameloom's, please report it", Index);
    }
    for (const CAtlasAnimation &Animation : Model.Animations) {
        for (const size_t Frame : Animation.Frames)
            if (Frame >= Model.Frames.size())
                return Fail(Animation.Name.c_str(), "the animation lists entry %zu of %zu; this is a fault of "
                                                    "frameloom's, please report it", Frame, Model.Frames.size());
        if (Animation.Fps < 1 || Animation.Fps > 240)
            return Fail(Animation.Name.c_str(), "the animation's rate, %d frames a second, lies outside 1 to 240",
                        Animation.Fps);
    }
    return true;
}

bool WriteAtlases(const CAtlasModel &Model, EAtlasFormat Format, std::vector<std::string> &Texts) {
    Texts.clear();
    if (!CheckModel(Model)) return false;
    const CAtlasFormatInfo &Info = GetAtlasFormat(Format);
    try {
        // A writer that returns false has left its own reason, so only the texts are dropped here.
        if (Info.Write(Model, Texts)) return true;
        Texts.clear();
        return false;
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    // Reached only from the two handlers above. A length_error means a string or vector was asked
    // to outgrow its limit, and is reported as lack of memory too; other exceptions pass through
    // to the caller.
    Texts.clear();
    return Fail("atlas", "not enough memory for the %s atlas of %zu frames", Info.Name, Model.Frames.size());
}
