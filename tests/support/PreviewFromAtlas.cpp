// preview_from_atlas: the preview page (atlas/Preview) of hash atlases that
// frameloom wrote, built into the model by hand, for scripts/preview-shot until
// the run writes the preview itself. Not installed.
//
//   preview_from_atlas [--fps NAME=N]... ATLAS.json... PAGE.html
//
// One atlas a page, in page order. The page is written into the atlases' folder,
// since the atlases name their images from there and so does the preview.

#include "atlas/Preview.h"
#include "std/Failure.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using CJson = nlohmann::json;

static std::string Folder(const std::string &Path) {
    const size_t Slash = Path.rfind('/');
    return Slash == std::string::npos ? "." : Path.substr(0, Slash);
}

static CAtlasRect ReadRect(const CJson &Rect) {
    return CAtlasRect{Rect.value("x", 0), Rect.value("y", 0), Rect.value("w", 0), Rect.value("h", 0)};
}

static int DepthOf(const std::string &Format) { return Format == "RGB888" ? 24 : Format == "L8" ? 8 : 32; }

// Adds one atlas's page, its frames and the animations it lists. An entry whose
// rectangle an earlier entry of the page holds already is that entry's alias.
// The names of the animations in the order the atlas lists them, which is the
// order of their sources. Only the animations are read in order: an ordered
// object finds a key by reading all before it, too slow for a million frames.
static std::vector<std::string> AnimationOrder(const std::string &Text) {
    using COrderedJson = nlohmann::ordered_json;
    const COrderedJson Ordered = COrderedJson::parse(
        Text,
        [](int Depth, COrderedJson::parse_event_t Event, COrderedJson &Parsed) {
            return Depth != 1 || Event != COrderedJson::parse_event_t::key || Parsed == "animations";
        },
        false);
    std::vector<std::string> Names;
    if (Ordered.is_object() && Ordered.contains("animations") && Ordered["animations"].is_object())
        for (const auto &Item : Ordered["animations"].items()) Names.push_back(Item.key());
    return Names;
}

static void AddPage(const CJson &Atlas, const std::vector<std::string> &Order, const std::map<std::string, int> &Fps,
                    CAtlasModel &Model) {
    const CJson &Meta = Atlas.at("meta");
    const size_t Page = Model.Pages.size();
    CAtlasPage Entry;
    Entry.Image = Meta.at("image").get<std::string>();
    Entry.Width = Meta.at("size").value("w", 0);
    Entry.Height = Meta.at("size").value("h", 0);
    Model.Pages.push_back(Entry);
    Model.BitsPerPixel = DepthOf(Meta.value("format", "RGBA8888"));
    Model.Scale = std::atof(Meta.value("scale", "1").c_str());
    Model.Version = Meta.value("version", "");
    const CJson &Frames = Atlas.at("frames");
    std::unordered_map<std::string, bool> Listed;
    std::map<std::vector<int>, size_t> Owners;
    const auto AddFrame = [&](const std::string &Key, size_t Animation, size_t Index) {
        const CJson &Json = Frames.at(Key);
        CAtlasFrame Frame;
        Frame.Key = Key;
        Frame.Page = Page;
        Frame.Frame = ReadRect(Json.at("frame"));
        Frame.Shown = ReadRect(Json.at("spriteSourceSize"));
        Frame.SourceWidth = Json.at("sourceSize").value("w", 0);
        Frame.SourceHeight = Json.at("sourceSize").value("h", 0);
        Frame.Trimmed = Json.value("trimmed", false);
        Frame.Animation = Animation;
        Frame.Index = Index;
        const std::vector<int> Place = {Frame.Frame.X, Frame.Frame.Y, Frame.Frame.Width, Frame.Frame.Height};
        const auto Owner = Owners.find(Place);
        if (Owner != Owners.end()) Frame.AliasOf = int64_t(Owner->second);
        else Owners[Place] = Model.Frames.size();
        Listed[Key] = true;
        Model.Frames.push_back(Frame);
        return Model.Frames.size() - 1;
    };
    for (const std::string &Name : Order) {
        CAtlasAnimation Animation;
        Animation.Name = Name;
        const auto Given = Fps.find(Name);
        Animation.FpsGiven = Given != Fps.end();
        if (Animation.FpsGiven) Animation.Fps = Given->second;
        Animation.Page = Page;
        const size_t Number = Model.Animations.size();
        for (const CJson &Key : Atlas.at("animations").at(Name))
            if (Frames.contains(Key.get<std::string>()))
                Animation.Frames.push_back(AddFrame(Key.get<std::string>(), Number, Animation.Frames.size()));
        Model.Animations.push_back(Animation);
    }
    // Frames of no animation (of another page's animation, say) get one of their own.
    for (const auto &Item : Frames.items()) {
        if (Listed.count(Item.key())) continue;
        CAtlasAnimation Animation;
        Animation.Name = Item.key();
        Animation.Page = Page;
        Animation.Frames.push_back(AddFrame(Item.key(), Model.Animations.size(), 0));
        Model.Animations.push_back(Animation);
    }
}

int main(int Count, char **Arguments) {
    std::map<std::string, int> Fps;
    std::vector<std::string> Files;
    for (int At = 1; At < Count; ++At) {
        if (strcmp(Arguments[At], "--fps") == 0 && At + 1 < Count) {
            const char *Spec = Arguments[++At], *Equals = strrchr(Spec, '=');
            if (!Equals) {
                fprintf(stderr, "preview_from_atlas: --fps takes NAME=N, not %s\n", Spec);
                return 2;
            }
            Fps[std::string(Spec, Equals)] = atoi(Equals + 1);
        } else {
            Files.push_back(Arguments[At]);
        }
    }
    if (Files.size() < 2) {
        fprintf(stderr, "usage: preview_from_atlas [--fps NAME=N]... ATLAS.json... PAGE.html\n");
        return 2;
    }
    const std::string Output = Files.back();
    Files.pop_back();
    CAtlasModel Model;
    for (const std::string &File : Files) {
        if (Folder(File) != Folder(Output)) {
            fprintf(stderr, "preview_from_atlas: %s lies in another folder than %s\n", File.c_str(), Output.c_str());
            return 2;
        }
        std::ifstream Stream(File);
        const std::string Text((std::istreambuf_iterator<char>(Stream)), std::istreambuf_iterator<char>());
        const CJson Atlas = CJson::parse(Text, nullptr, false);
        if (Atlas.is_discarded() || !Atlas.is_object()) {
            fprintf(stderr, "preview_from_atlas: %s is no JSON atlas\n", File.c_str());
            return 1;
        }
        try {
            AddPage(Atlas, AnimationOrder(Text), Fps, Model);
        } catch (const nlohmann::json::exception &Error) {
            fprintf(stderr, "preview_from_atlas: %s: %s\n", File.c_str(), Error.what());
            return 1;
        }
    }
    std::string Html;
    if (!WritePreview(Model, Html)) {
        fprintf(stderr, "preview_from_atlas: %s: %s\n", FailureSubject(), FailureReason());
        return 1;
    }
    FILE *Out = fopen(Output.c_str(), "wb");
    if (!Out || fwrite(Html.data(), 1, Html.size(), Out) != Html.size() || fclose(Out) != 0) {
        fprintf(stderr, "preview_from_atlas: cannot write %s\n", Output.c_str());
        return 1;
    }
    return 0;
}
