// Builds that include the depfile, run for real with GNU make and Ninja: each
// rebuilds the outputs exactly when a frame is added to a sequence or a folder,
// taken away or changed, or a list file changes, and does nothing on a second
// run, wherever the outputs lie, their frames' own folder included; the
// README's Makefile and Ninja file are among the builds.
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <list>

namespace {

enum ETool { Make, Ninja };

// Quotes Text for sh.
std::string Quoted(const std::string &Text) {
    std::string Out = "'";
    for (const char Char : Text) Out += Char == '\'' ? std::string("'\\''") : std::string(1, Char);
    return Out + "'";
}

// One build: the files it starts from, how frameloom is run (a shell command
// line of frameloom's arguments), the sheet and the other outputs, and the
// changes to make. Names are free of blanks and of what make and Ninja escape.
struct BuildCase {
    const char *Name;
    ETool Tool;
    void (*Arrange)(const CTempDir &Dir);
    std::vector<std::string> Rules;      // frameloom's arguments, one build rule each
    std::vector<std::string> Sheets;     // the sheet of each rule, named with -o
    std::vector<std::string> Depfiles;   // the depfile of each rule
    std::string Atlas;                   // the first rule's atlas, whose frames the checks count
    std::string Added, Removed, Changed; // a frame to add (copied from Changed), to take away, to change
    std::string List;                    // a list file to change, or none
    bool Readme = false;                 // the build file is the README's, not one of Rules
    bool OneAtATime = false;             // the rules run one after the other, as make runs them
};
void PrintTo(const BuildCase &Case, std::ostream *Out) { *Out << Case.Name; }

void WriteFrames(const CTempDir &Dir, const std::string &Base, int Count) {
    for (int Frame = 0; Frame < Count; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame(Base, Frame), 4, 4, PatternRgba(4, 4, Frame)));
}

// The first block of the README in Language, as it stands there.
std::string ReadmeBlock(const std::string &Language) {
    const std::vector<unsigned char> Bytes = ReadWholeFile(FRAMELOOM_SOURCE_DIR "/README.md");
    const std::string Text(Bytes.begin(), Bytes.end());
    const std::string Opening = "\n```" + Language + "\n";
    const size_t Start = Text.find(Opening);
    if (Start == std::string::npos) return "";
    const size_t End = Text.find("\n```\n", Start + Opening.size());
    return End == std::string::npos ? "" : Text.substr(Start + Opening.size(), End + 1 - Start - Opening.size());
}

// The bundled walk frames in examples/, and the program as build/frameloom, as
// the README's builds name them.
void BundledFrames(const CTempDir &Dir) {
    ASSERT_EQ(mkdir((Dir / "examples").c_str(), 0755), 0);
    for (int Frame = 0; Frame < 8; ++Frame) {
        const std::string Name = NumberedFrame("examples/walk", Frame);
        ASSERT_TRUE(WriteWholeFile(Dir / Name, ReadWholeFile(FRAMELOOM_SOURCE_DIR "/" + Name)));
    }
    ASSERT_EQ(mkdir((Dir / "build").c_str(), 0755), 0);
    std::string Program = FrameLoomExecutable();
    if (Program[0] != '/') {
        char Here[4096];
        ASSERT_NE(getcwd(Here, sizeof Here), nullptr);
        Program = std::string(Here) + "/" + Program;
    }
    ASSERT_EQ(symlink(Program.c_str(), (Dir / "build/frameloom").c_str()), 0);
}

void ArtFolder(const CTempDir &Dir) {
    ASSERT_EQ(mkdir((Dir / "art").c_str(), 0755), 0);
    WriteFrames(Dir, "art/walk", 4);
}

void ArtAndOut(const CTempDir &Dir) {
    ArtFolder(Dir);
    ASSERT_EQ(mkdir((Dir / "out").c_str(), 0755), 0);
}

void ArtWithList(const CTempDir &Dir) {
    ArtFolder(Dir);
    const std::string List = "art/walk0003.png\nart/walk0001.png\n";
    ASSERT_TRUE(WriteWholeFile(Dir / "art/list.txt", List.data(), List.size()));
}

class RebuildTest : public testing::TestWithParam<BuildCase> {
protected:
    void SetUp() override {
        Program = FindOnPath(GetParam().Tool == Make ? "make" : "ninja");
        if (Program.empty()) GTEST_SKIP() << "make or ninja is not on PATH (scripts/setup installs both)";
        Clean.Environment = {"MAKEFLAGS=", "MAKELEVEL=", "MFLAGS="}; // no jobserver of a make around the tests
    }

    // The build file of the rules, for the tool.
    void WriteBuildFile() {
        const BuildCase &Case = GetParam();
        std::string Text;
        if (Case.Readme) {
            Text = ReadmeBlock(Case.Tool == Make ? "make" : "ninja");
            ASSERT_NE(Text, "") << "the README shows no " << (Case.Tool == Make ? "Makefile" : "Ninja file");
        } else if (Case.Tool == Make) {
            Text = "all:";
            for (const std::string &Sheet : Case.Sheets) Text += " " + Sheet;
            Text += "\n";
            for (size_t Rule = 0; Rule < Case.Rules.size(); ++Rule)
                Text += Case.Sheets[Rule] + ":\n\t" + Quoted(FrameLoomExecutable()) + " " + Case.Rules[Rule] +
                        "\n-include " + Case.Depfiles[Rule] + "\n";
        } else {
            for (size_t Rule = 0; Rule < Case.Rules.size(); ++Rule) {
                const std::string Name = "frameloom" + std::to_string(Rule);
                Text += "rule " + Name + "\n  command = " + Quoted(FrameLoomExecutable()) + " " + Case.Rules[Rule] +
                        "\n  depfile = " + Case.Depfiles[Rule] + "\n  deps = gcc\nbuild " + Case.Sheets[Rule] + ": " +
                        Name + "\n";
            }
        }
        ASSERT_TRUE(WriteWholeFile(Dir / (Case.Tool == Make ? "Makefile" : "build.ninja"), Text.data(), Text.size()));
    }

    void Build() {
        const BuildCase &Case = GetParam();
        const std::vector<std::string> Arguments = Case.Tool == Make ? std::vector<std::string>{"--no-builtin-rules"}
                                                   : Case.OneAtATime ? std::vector<std::string>{"-j1"}
                                                                     : std::vector<std::string>{};
        const CProgramRun Built = RunProgram(Program, Arguments, Dir.Path(), Clean);
        ASSERT_EQ(Built.ExitStatus, 0) << Built.Output << Built.Errors;
    }

    bool UpToDate() {
        if (GetParam().Tool == Make)
            return RunProgram(Program, {"-q", "--no-builtin-rules"}, Dir.Path(), Clean).ExitStatus == 0;
        return RunProgram(Program, {"-n"}, Dir.Path(), Clean).Output.find("no work to do") != std::string::npos;
    }

    // Waits until a file written now is newer than every file of the build, as
    // the next change of a person would be: the file system's clock moves in
    // steps of some milliseconds, and a change within the step of the build
    // would look as old as its outputs.
    void WaitForTheClock() {
        const struct timespec Newest = NewestBelow(Dir.Path());
        for (;;) {
            ASSERT_TRUE(WriteWholeFile(Clock / "probe", "", 0));
            struct stat Probe;
            ASSERT_EQ(stat((Clock / "probe").c_str(), &Probe), 0);
            if (Probe.st_mtim.tv_sec > Newest.tv_sec ||
                (Probe.st_mtim.tv_sec == Newest.tv_sec && Probe.st_mtim.tv_nsec > Newest.tv_nsec))
                return;
            const struct timespec Pause = {0, 1000000};
            nanosleep(&Pause, nullptr);
        }
    }

    static struct timespec NewestBelow(const std::string &Folder) {
        struct timespec Newest = {0, 0};
        const auto Later = [&](const struct timespec &Time) {
            if (Time.tv_sec > Newest.tv_sec || (Time.tv_sec == Newest.tv_sec && Time.tv_nsec > Newest.tv_nsec))
                Newest = Time;
        };
        struct stat Status;
        if (lstat(Folder.c_str(), &Status) == 0) Later(Status.st_mtim);
        if (DIR *Listing = opendir(Folder.c_str())) {
            while (const dirent *Entry = readdir(Listing)) {
                const std::string Name = Entry->d_name;
                if (Name == "." || Name == "..") continue;
                const std::string Path = Folder + "/" + Name;
                if (lstat(Path.c_str(), &Status) != 0) continue;
                Later(S_ISDIR(Status.st_mode) ? NewestBelow(Path) : Status.st_mtim);
            }
            closedir(Listing);
        }
        return Newest;
    }

    // How many frames the atlas lists, or -1 without one.
    int AtlasFrames() const {
        if (GetParam().Atlas.empty()) return -1;
        const std::vector<unsigned char> Text = ReadWholeFile(Dir / GetParam().Atlas);
        const nlohmann::json Atlas = nlohmann::json::parse(Text.begin(), Text.end(), nullptr, false);
        return Atlas.is_object() && Atlas.contains("frames") ? int(Atlas["frames"].size()) : -2;
    }

    // One change: the build must see it, rebuild, and then rest.
    void ExpectRebuild(const char *What, const std::function<void()> &Change, int Frames) {
        SCOPED_TRACE(What);
        WaitForTheClock();
        Change();
        EXPECT_FALSE(UpToDate()) << "changed, yet the build would not rebuild";
        Build();
        EXPECT_TRUE(UpToDate()) << "rebuilt, yet the build would rebuild again";
        if (Frames >= 0) {
            EXPECT_EQ(AtlasFrames(), Frames);
        }
    }

    CTempDir Dir, Clock;
    std::string Program;
    CRunLimits Clean;
};

TEST_P(RebuildTest, RebuildsExactlyWhenAnInputChanges) {
    const BuildCase &Case = GetParam();
    Case.Arrange(Dir);
    if (HasFatalFailure()) return;
    WriteBuildFile();
    Build();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(UpToDate()) << "built, yet the build would rebuild";
    const int Frames = AtlasFrames();
    if (!Case.Added.empty()) {
        ExpectRebuild("a frame added", [&] { ASSERT_TRUE(WriteWholeFile(Dir / Case.Added, ReadWholeFile(Dir / Case.Changed))); },
                      Frames < 0 ? -1 : Frames + 1);
        ExpectRebuild("the frame taken away again", [&] { ASSERT_EQ(unlink((Dir / Case.Added).c_str()), 0); }, Frames);
    }
    if (!Case.Removed.empty())
        ExpectRebuild("a frame taken away", [&] { ASSERT_EQ(unlink((Dir / Case.Removed).c_str()), 0); },
                      Frames < 0 ? -1 : Frames - 1);
    ExpectRebuild("a frame changed",
                  [&] { ASSERT_TRUE(WriteRgbaPng(Dir / Case.Changed, 4, 4, PatternRgba(4, 4, 9))); }, -1);
    if (!Case.List.empty())
        ExpectRebuild("the list changed", [&] {
            const std::string More = "art/walk0000.png\n";
            std::vector<unsigned char> Text = ReadWholeFile(Dir / Case.List);
            Text.insert(Text.end(), More.begin(), More.end());
            ASSERT_TRUE(WriteWholeFile(Dir / Case.List, Text));
        }, Frames < 0 ? -1 : Frames + 1);
}

const char SequenceBeside[] = "-q --depfile art/sheet.d --atlas art/sheet.json -o art/sheet.png art/walk.png";
const char SequenceElsewhere[] = "-q --depfile out/sheet.d --atlas out/sheet.json -o out/sheet.png art/walk.png";
// Folders hold .png frames only: the sheet beside them is a BMP file.
const char FolderBeside[] = "-q --depfile art/sheet.d --atlas art/sheet.json -o art/sheet.bmp art/";
const char ListBeside[] = "-q --depfile art/sheet.d --atlas art/sheet.json -o art/sheet.png @art/list.txt";
const char UnpaddedBeside[] = "-q --depfile art/sheet.d --atlas art/sheet.json -o art/sheet.png art/boom_1.png";

void ArtUnpadded(const CTempDir &Dir) {
    ASSERT_EQ(mkdir((Dir / "art").c_str(), 0755), 0);
    for (int Number = 1; Number <= 3; ++Number)
        ASSERT_TRUE(WriteRgbaPng(Dir / ("art/boom_" + std::to_string(Number) + ".png"), 4, 4, PatternRgba(4, 4, Number)));
}

// The depfile's name in the build's own folder instead of art/, in a rule
// ("--depfile art/a.d") or alone ("art/a.d").
std::string WithoutArtFolder(std::string Text) {
    const size_t Option = Text.find("--depfile art/");
    if (Option != std::string::npos) Text.erase(Option + 10, 4);
    else if (Text.compare(0, 4, "art/") == 0) Text.erase(0, 4);
    return Text;
}

std::vector<BuildCase> Cases() {
    std::vector<BuildCase> Cases;
    for (const ETool Tool : {Make, Ninja}) {
        const std::string Suffix = Tool == Make ? "WithMake" : "WithNinja";
        const auto Add = [&](const char *Name, BuildCase Case) {
            static std::list<std::string> Names; // the cases' names live as long as the tests
            Names.push_back(std::string(Name) + Suffix);
            Case.Name = Names.back().c_str();
            Case.Tool = Tool;
            // Ninja removes a depfile once it has read it (deps = gcc), which
            // changes its folder: the depfile lies outside the frames' folders.
            if (Tool == Ninja) {
                for (std::string &Rule : Case.Rules) Rule = WithoutArtFolder(Rule);
                for (std::string &Depfile : Case.Depfiles) Depfile = WithoutArtFolder(Depfile);
            }
            Cases.push_back(Case);
        };
        Add("SequenceBesideTheOutputs", {"", Tool, ArtFolder, {SequenceBeside}, {"art/sheet.png"}, {"art/sheet.d"},
                                         "art/sheet.json", "art/walk0004.png", "art/walk0003.png", "art/walk0002.png", ""});
        Add("SequenceElsewhere", {"", Tool, ArtAndOut, {SequenceElsewhere}, {"out/sheet.png"}, {"out/sheet.d"},
                                  "out/sheet.json", "art/walk0004.png", "art/walk0003.png", "art/walk0002.png", ""});
        Add("FolderBesideTheOutputs", {"", Tool, ArtFolder, {FolderBeside}, {"art/sheet.bmp"}, {"art/sheet.d"},
                                       "art/sheet.json", "art/new.png", "art/walk0003.png", "art/walk0001.png", ""});
        Add("ListBesideTheOutputs", {"", Tool, ArtWithList, {ListBeside}, {"art/sheet.png"}, {"art/sheet.d"},
                                     "art/sheet.json", "", "", "art/walk0001.png", "art/list.txt"});
        Add("UnpaddedBesideTheOutputs", {"", Tool, ArtUnpadded, {UnpaddedBeside}, {"art/sheet.png"}, {"art/sheet.d"},
                                         "art/sheet.json", "art/boom_4.png", "art/boom_3.png", "art/boom_2.png", ""});
        BuildCase Readme{"", Tool, BundledFrames, {}, {"walk.png"}, {"walk.d"}, "walk.json", "examples/walk0008.png",
                         "examples/walk0007.png", "examples/walk0003.png", ""};
        Readme.Readme = true;
        Add("TheReadmesBuild", Readme);
        // Two builds writing into the folder of their frames: neither takes the
        // other's outputs for a change. Run at once, as Ninja runs them, one
        // may find the folder written by the other as its plan reads it, and
        // leave a rebuild more (output/Depfile.h).
        BuildCase Two{"", Tool, ArtFolder,
                      {"-q --depfile art/a.d --atlas art/a.json -o art/a.png art/walk.png=0-1",
                       "-q --depfile art/b.d --atlas art/b.json -o art/b.png art/walk.png=2-3"},
                      {"art/a.png", "art/b.png"}, {"art/a.d", "art/b.d"}, "art/a.json", "", "", "art/walk0000.png", ""};
        Two.OneAtATime = true;
        Add("TwoSheetsOfOneFolder", Two);
    }
    return Cases;
}

INSTANTIATE_TEST_SUITE_P(Depfile, RebuildTest, testing::ValuesIn(Cases()),
                         [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
