// The JSON hash, array and Phaser multi-atlas layouts, as PixiJS and Phaser
// read them: a frame's pixels at frame on its page, shown at spriteSourceSize
// in a frame of sourceSize.
#include "support/AtlasReaders.h"

#include <nlohmann/json.hpp>

#include <map>

namespace {

using CJson = nlohmann::ordered_json;

// Parses JSON texts into trees, walks each tree to append its pages and frames to one shared
// atlas, and ties the animation lists to frames by name at the end. Names are resolved after the
// last page, so a list in one text may name frames of another. Lookups of missing members yield a
// null value, so one type check covers both absent and wrongly typed members. Each reader returns
// an empty string for success, and the first failure ends the run, leaving in the atlas what was
// appended before it.
bool IsInt(const CJson &Value) { return Value.is_number_integer(); }

// A member of an object, null where there is none (the const operator[] may
// not be asked for a missing key).
const CJson &At(const CJson &Object, const char *Key) {
    // Static, so that the returned reference outlives the call. Lookups can be nested: a missing
    // outer member gives this null, which is no object, and the inner lookup gives it again.
    static const CJson Null;
    if (!Object.is_object()) return Null;
    const auto Found = Object.find(Key);
    return Found == Object.end() ? Null : *Found;
}

// A rectangle {x, y, w, h}, or the size {w, h} where Size.
bool ReadRect(const CJson &Value, CReadRect &Rect, bool Size = false) {
    if (!Value.is_object() || !IsInt(At(Value, "w")) || !IsInt(At(Value, "h"))) return false;
    if (!Size && (!IsInt(At(Value, "x")) || !IsInt(At(Value, "y")))) return false;
    // A size has no origin, so X and Y become 0: {w: 64, h: 32} gives the rectangle 0, 0, 64, 32.
    // Rect is written after the checks and keeps its old value on failure.
    Rect = CReadRect{Size ? 0 : At(Value, "x").get<int>(), Size ? 0 : At(Value, "y").get<int>(), At(Value, "w").get<int>(),
                     At(Value, "h").get<int>()};
    return true;
}

// Fills a frame the caller has already appended. The frame's rectangle is written during the
// checks and the other fields after them, so a failed entry stays half filled.
std::string ReadEntry(const std::string &Key, const CJson &Entry, size_t Page, CReadFrame &Frame) {
    CReadRect Shown, Source;
    if (!Entry.is_object() || !ReadRect(At(Entry, "frame"), Frame.Frame) || !ReadRect(At(Entry, "spriteSourceSize"), Shown) ||
        !ReadRect(At(Entry, "sourceSize"), Source, true))
        return Key + ": an entry without frame, spriteSourceSize or sourceSize";
    // A missing member is null, which differs from false, so rotated has to be present as well as
    // false.
    if (At(Entry, "rotated") != false) return Key + ": rotated is not false";
    if (!At(Entry, "trimmed").is_boolean()) return Key + ": trimmed is no boolean";
    // Trimming moves pixels but does not scale them: 30x40 on the page must be shown as 30x40,
    // whatever the source size.
    if (Shown.Width != Frame.Frame.Width || Shown.Height != Frame.Frame.Height)
        return Key + ": frame and spriteSourceSize differ in size";
    // Optional: without it Duration keeps the value the frame was created with.
    if (Entry.contains("duration")) {
        if (!IsInt(At(Entry, "duration"))) return Key + ": duration is no integer";
        Frame.Duration = At(Entry, "duration").get<int>();
    }
    Frame.Name = Key;
    Frame.Page = Page;
    Frame.Shown = Shown;
    Frame.SourceWidth = Source.Width;
    Frame.SourceHeight = Source.Height;
    return "";
}

std::string ReadFrames(const CJson &Frames, size_t Page, CReadAtlas &Atlas) {
    if (Frames.is_array()) {
        for (const CJson &Entry : Frames) {
            if (!Entry.is_object() || !At(Entry, "filename").is_string()) return "an array entry without filename";
            Atlas.Frames.emplace_back();
            // The reference to the last frame holds during the call because ReadEntry does not
            // grow Atlas.Frames.
            const std::string Failed = ReadEntry(At(Entry, "filename").get<std::string>(), Entry, Page, Atlas.Frames.back());
            if (!Failed.empty()) return Failed;
        }
        return "";
    }
    if (!Frames.is_object()) return "frames is neither an object nor an array";
    // The ordered JSON type hands out members in file order, so frames are numbered as the file
    // lists them.
    for (const auto &Entry : Frames.items()) {
        Atlas.Frames.emplace_back();
        const std::string Failed = ReadEntry(Entry.key(), Entry.value(), Page, Atlas.Frames.back());
        if (!Failed.empty()) return Failed;
    }
    return "";
}

std::string ReadMeta(const CJson &Meta, CReadAtlas &Atlas) {
    if (!Meta.is_object() || At(Meta, "app") != "frameloom" || !At(Meta, "version").is_string()) return "meta names no maker";
    if (Meta.contains("premultipliedAlpha")) {
        // An explicit false is refused, so straight alpha is expressed by leaving the member out.
        // Once one page sets the flag, later pages do not clear it.
        if (At(Meta, "premultipliedAlpha") != true) return "meta.premultipliedAlpha is there but not true";
        Atlas.Premultiplied = true;
    }
    return "";
}

std::string ReadPage(const CJson &Root, CReadAtlas &Atlas, std::vector<const CJson *> &Animations) {
    const CJson &Meta = At(Root, "meta");
    const std::string Failed = ReadMeta(Meta, Atlas);
    if (!Failed.empty()) return Failed;
    CReadRect Size;
    if (!At(Meta, "image").is_string() || !ReadRect(At(Meta, "size"), Size, true) || !At(Meta, "scale").is_string() ||
        !At(Meta, "format").is_string())
        return "meta without image, size, scale or format";
    // Taken before the push, so it is the index the new page is about to get: 0 for the first, 1
    // for the second.
    const size_t Page = Atlas.Pages.size();
    Atlas.Pages.push_back(At(Meta, "image").get<std::string>());
    // Points into Root, or at the shared null where there is no such member, which ReadJsonAtlas
    // then refuses as no object.
    Animations.push_back(&At(Root, "animations"));
    return ReadFrames(At(Root, "frames"), Page, Atlas);
}

} // namespace

std::string ReadJsonAtlas(const std::string &Format, const std::vector<std::string> &Texts, CReadAtlas &Atlas) {
    std::vector<CJson> Parsed;
    for (const std::string &Text : Texts) {
        // With exceptions turned off, malformed text gives a discarded value. That is no object
        // either, so the next check catches both cases.
        Parsed.push_back(CJson::parse(Text, nullptr, false));
        if (!Parsed.back().is_object()) return Format + ": no JSON object";
    }
    // These pointers refer to values inside Parsed, which must stay alive and unchanged until the
    // last loop is done.
    std::vector<const CJson *> Animations;
    for (const CJson &Page : Parsed) {
        std::string Failed;
        if (Format == "phaser") {
            Failed = ReadMeta(At(Page, "meta"), Atlas);
            if (!At(Page, "textures").is_array()) Failed = "no textures";
            // The test of Failed skips the loop after bad metadata or missing textures, and ends
            // it after the first texture whose frames fail.
            for (size_t Texture = 0; Failed.empty() && Texture < At(Page, "textures").size(); ++Texture) {
                const CJson &Sheet = At(Page, "textures")[Texture];
                CReadRect Size;
                if (!At(Sheet, "image").is_string() || !ReadRect(At(Sheet, "size"), Size, true) ||
                    !At(Sheet, "scale").is_number())
                    return "a texture without image, size or a number for its scale";
                Atlas.Pages.push_back(At(Sheet, "image").get<std::string>());
                Failed = ReadFrames(At(Sheet, "frames"), Atlas.Pages.size() - 1, Atlas);
            }
            // One entry for the whole document, not one a texture, since its textures share a
            // single animations object.
            Animations.push_back(&At(Page, "animations"));
        } else {
            Failed = ReadPage(Page, Atlas, Animations);
        }
        if (!Failed.empty()) return Format + ": " + Failed;
    }
    // Maps each name to its frame's index. It covers the frames of every text, so a name used on
    // two pages fails as well.
    std::map<std::string, size_t> Keys;
    for (size_t Frame = 0; Frame < Atlas.Frames.size(); ++Frame)
        if (!Keys.emplace(Atlas.Frames[Frame].Name, Frame).second) return Format + ": two entries named " + Atlas.Frames[Frame].Name;
    for (const CJson *Listed : Animations) {
        if (!Listed->is_object()) return Format + ": animations is no object";
        for (const auto &Animation : Listed->items()) {
            CReadAnimation Read{Animation.key(), {}, 0};
            if (!Animation.value().is_array()) return Format + ": animation " + Animation.key() + " is no list";
            for (const CJson &Key : Animation.value()) {
                // A list item that is no string is treated like a name that is not found, so both
                // end in the same message.
                const auto Known = Key.is_string() ? Keys.find(Key.get<std::string>()) : Keys.end();
                if (Known == Keys.end()) return Format + ": animation " + Animation.key() + " lists an unknown key";
                CReadFrame &Frame = Atlas.Frames[Known->second];
                // A non-empty Animation marks a frame as taken. This also catches a key repeated
                // within one named list.
                if (!Frame.Animation.empty()) return Format + ": " + Frame.Name + " lies in two animations";
                Frame.Animation = Animation.key();
                // The count before the push is the frame's place in the list: the third key gets
                // 2.
                Frame.Index = static_cast<long long>(Read.Frames.size());
                Read.Frames.push_back(Known->second);
            }
            Atlas.Animations.push_back(Read);
        }
    }
    return "";
}
