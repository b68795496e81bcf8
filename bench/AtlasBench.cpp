// The atlas writers on large atlases: time and memory of writing every format
// for 10^4, 10^5 and 10^6 frames (or the counts given), each case in a child
// process of its own so that its peak memory is its own. With --before, also
// the hash layout built as frameloom built it before the writers (an ordered
// nlohmann object per atlas, each key looked up as it is added), for the
// counts given. Not a test: run it by hand, in a Release build with
// -DFRAMELOOM_BENCH=ON:
//   build-bench/bench/frameloom_atlasbench [--before] [COUNT ...]
#include "atlas/AtlasFormats.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Frames in animations of 64, 16 x 16 cells on pages of 4096 x 4096: every
// other one trimmed, every tenth the alias of the one before.
CAtlasModel MakeModel(size_t Count) {
    CAtlasModel Model;
    Model.Version = "1.30";
    const size_t PerPage = 256 * 256;
    for (size_t Page = 0; Page * PerPage < Count; ++Page)
        Model.Pages.push_back(CAtlasPage{"sheet" + std::to_string(Page) + ".png", 4096, 4096, {}});
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page)
        for (size_t Other = 0; Other < Model.Pages.size(); ++Other)
            if (Other != Page) Model.Pages[Page].OtherAtlases.push_back("sheet" + std::to_string(Other) + ".json");
    Model.Frames.reserve(Count);
    for (size_t Frame = 0; Frame < Count; ++Frame) {
        if (Frame % 64 == 0) {
            CAtlasAnimation Animation;
            Animation.Name = "anim" + std::to_string(Frame / 64);
            Animation.Fps = 12;
            Animation.FpsGiven = Frame % 128 == 0;
            Animation.Page = Frame / PerPage;
            Model.Animations.push_back(Animation);
        }
        CAtlasFrame Entry;
        char Key[64];
        snprintf(Key, sizeof Key, "frames/anim%zu/frame%04zu.png", Frame / 64, Frame % 64);
        Entry.Key = Key;
        Entry.Page = Frame / PerPage;
        const int Cell = int(Frame % PerPage);
        const bool Alias = Frame % 10 == 9 && Frame % PerPage > 0;
        const int Place = Alias ? Cell - 1 : Cell;
        const bool Trimmed = (Alias ? Frame - 1 : Frame) % 2 == 1;
        Entry.Frame = CAtlasRect{Place % 256 * 16, Place / 256 * 16, Trimmed ? 13 : 16, Trimmed ? 11 : 16};
        Entry.Shown = CAtlasRect{Trimmed ? 2 : 0, Trimmed ? 3 : 0, Entry.Frame.Width, Entry.Frame.Height};
        Entry.SourceWidth = Entry.SourceHeight = 16;
        Entry.Trimmed = Trimmed;
        Entry.AliasOf = Alias ? int64_t(Frame - 1) : -1;
        Entry.Animation = Model.Animations.size() - 1;
        Entry.Index = Frame % 64;
        Model.Animations.back().Frames.push_back(Frame);
        Model.Frames.push_back(Entry);
    }
    return Model;
}

long PeakKilobytes() {
    rusage Usage;
    getrusage(RUSAGE_SELF, &Usage);
    return Usage.ru_maxrss;
}

double Seconds(std::chrono::steady_clock::time_point Start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// The hash atlas of one page as frameloom made it before: an ordered JSON
// object, whose every key is looked up among those before it.
size_t WriteBefore(const CAtlasModel &Model) {
    using CJson = nlohmann::ordered_json;
    size_t Bytes = 0;
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page) {
        CJson Atlas;
        Atlas["frames"] = CJson::object();
        for (const CAtlasFrame &Frame : Model.Frames) {
            if (Frame.Page != Page) continue;
            const auto Rect = [](const CAtlasRect &R) { return CJson{{"x", R.X}, {"y", R.Y}, {"w", R.Width}, {"h", R.Height}}; };
            Atlas["frames"][Frame.Key] = CJson{{"frame", Rect(Frame.Frame)},
                                               {"rotated", false},
                                               {"trimmed", Frame.Trimmed},
                                               {"spriteSourceSize", Rect(Frame.Shown)},
                                               {"sourceSize", CJson{{"w", Frame.SourceWidth}, {"h", Frame.SourceHeight}}}};
        }
        Atlas["animations"] = CJson::object();
        for (const CAtlasAnimation &Animation : Model.Animations) {
            if (Animation.Page != Page) continue;
            CJson Keys = CJson::array();
            for (const size_t Frame : Animation.Frames) Keys.push_back(Model.Frames[Frame].Key);
            Atlas["animations"][Animation.Name] = Keys;
        }
        Bytes += Atlas.dump(2, ' ', false, CJson::error_handler_t::replace).size() + 1;
    }
    return Bytes;
}

// One case in this process: builds the model, writes it, prints a line.
int RunCase(size_t Count, int Format) {
    const CAtlasModel Model = MakeModel(Count);
    const long ModelKilobytes = PeakKilobytes();
    const auto Start = std::chrono::steady_clock::now();
    size_t Bytes = 0, Files = 0;
    if (Format < 0) {
        Bytes = WriteBefore(Model);
        Files = Model.Pages.size();
    } else {
        std::vector<std::string> Texts;
        if (!WriteAtlases(Model, EAtlasFormat(Format), Texts)) return 1;
        for (const std::string &Text : Texts) Bytes += Text.size();
        Files = Texts.size();
    }
    const double Took = Seconds(Start);
    printf("%-14s %9zu frames %3zu files %11.1f MB  %8.3f s  peak %7.1f MB (model %6.1f MB)\n",
           Format < 0 ? "hash (before)" : GetAtlasFormat(EAtlasFormat(Format)).Name, Count, Files, Bytes / 1e6, Took,
           PeakKilobytes() / 1024.0, ModelKilobytes / 1024.0);
    // The child ends with _exit, which flushes nothing.
    fflush(stdout);
    return 0;
}

} // namespace

int main(int Count, char **Arguments) {
    bool Before = false;
    std::vector<size_t> Counts;
    for (int Argument = 1; Argument < Count; ++Argument) {
        if (strcmp(Arguments[Argument], "--before") == 0)
            Before = true;
        else
            Counts.push_back(strtoull(Arguments[Argument], nullptr, 10));
    }
    if (Counts.empty()) Counts = {10000, 100000, 1000000};
    for (const size_t Frames : Counts)
        for (int Format = Before ? -1 : 0; Format <= AtlasCss; ++Format) {
            fflush(stdout);
            const pid_t Child = fork();
            if (Child == 0) _exit(RunCase(Frames, Format));
            int Status = 0;
            if (Child < 0 || waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
                fprintf(stderr, "atlasbench: the case of %zu frames in format %d failed\n", Frames, Format);
                return 1;
            }
        }
    return 0;
}
