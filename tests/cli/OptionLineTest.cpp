// The command line that people type, through the built executable: options
// anywhere, the output's name choosing the sheet's form, art never overwritten,
// strict runs, folders, lists and unpadded numbering, atlas names, the summary
// and the depfile. Each run is judged by its exit status, its standard output,
// what it says on standard error and exactly the files it leaves.
#include "cli/Options.h"
#include "support/FileTree.h"
#include "support/ReadBmp.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Expected on standard output by the runs here that carry neither -q nor --quiet, get past the
// checks on their options and keep standard output free for text. It begins with a newline, so the
// first line printed is blank.
const std::string Banner = "\nBluefinch Design GmbH  frameLoom 1.30  December 2007\n";
// Stands in a case's Said list beside the warning that caused it. It is searched for as a piece of
// standard error, so the program's own prefix and line end are left out.
const std::string Strict = "--strict makes the warnings above errors; nothing was written";
// Standard output of a run that answers with the help text, as PrintHelp gives it.
const char HelpText[] = "<help>";
// The preprocessor's neighbouring literals join into one, so FRAMELOOM_VERSION must expand to a
// string literal; a plain number would not compile.
const char VersionText[] = "frameloom " FRAMELOOM_VERSION "\n";

// The frames every run finds in its folder:
// - walk0000.png ... walk0003.png, 4 x 4 RGBA; rgb0000.png, rgb0001.png, 4 x 4 RGB;
// - boom/boom_1.png ... boom/boom_12.png, 2 x 2 RGBA, numbered without padding;
// - art a forgotten output name would destroy: idle.png, idle_1.png and idle_2.png
//   (PNG), old.bmp (a PNG file named .bmp), old0001.bmp and old0002.bmp (earlier
//   sheets);
// - names for the atlas: "hero attack 0000.png", "hero attack 0001.png",
//   run_0000.png, jump-0000.png, hero/walk0000.png, hero/walk0001.png,
//   enemy/walk0000.png, enemy/walk0001.png and two frames whose name is no
//   UTF-8, all 2 x 2 RGBA;
// - order.txt, which lists walk0003.png, rgb0001.png and walk0000.png.
const std::string NotUtf8 = "bad\xff";

// The ASSERT_ macros return from this function alone, which is why it returns void. A caller that
// goes on to use the files has to ask HasFatalFailure first, or it would judge the program on a
// half-made folder.
void WriteFixture(const CTempDir &Dir) {
    for (int Frame = 0; Frame < 4; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame("walk", Frame), 4, 4, PatternRgba(4, 4, Frame)));
    // 48 bytes are 4 x 4 pixels of 3 channels. Frame 0 is filled with 50 and frame 1 with 50 + 100
    // = 150, so the two can be told apart while having no alpha.
    for (int Frame = 0; Frame < 2; ++Frame)
        ASSERT_TRUE(WriteRgbPng(Dir / NumberedFrame("rgb", Frame), 4, 4,
                                std::vector<unsigned char>(48, (unsigned char)(50 + 100 * Frame))));
    // The folders have to be there before the loop over Small writes files such as
    // hero/walk0000.png into them.
    for (const char *Folder : {"boom", "hero", "enemy"}) ASSERT_EQ(mkdir((Dir / Folder).c_str(), 0755), 0);
    // These names go through WriteRgbaPng whatever their ending, which is what makes old.bmp a PNG
    // file. The cases that refuse to replace it therefore rest on its content, not on its name.
    std::vector<std::string> Small = {"idle.png", "idle_1.png", "idle_2.png", "old.bmp", "hero attack 0000.png",
                                      "hero attack 0001.png", "run_0000.png", "jump-0000.png", "hero/walk0000.png",
                                      "hero/walk0001.png", "enemy/walk0000.png", "enemy/walk0001.png",
                                      NotUtf8 + "0000.png", NotUtf8 + "0001.png"};
    // Twelve frames cross from one digit to two, so the orders differ: sorted as text, boom_10
    // would come before boom_2. The folder cases need that difference to show that the numbers are
    // compared.
    for (int Number = 1; Number <= 12; ++Number) Small.push_back("boom/boom_" + std::to_string(Number) + ".png");
    // Index is passed on as the pattern's argument, so no two of these small files are asked for
    // with the same one.
    for (size_t Index = 0; Index < Small.size(); ++Index)
        ASSERT_TRUE(WriteRgbaPng(Dir / Small[Index], 2, 2, PatternRgba(2, 2, int(Index))));
    // Seven bytes of text, without the terminating null. Since they hold no picture, a refusal to
    // replace old0001.bmp or old0002.bmp has to come from their numbered names.
    for (const char *Sheet : {"old0001.bmp", "old0002.bmp"}) ASSERT_TRUE(WriteWholeFile(Dir / Sheet, "earlier", 7));
    // The order is neither alphabetical nor by number, and two sequences are mixed, so a run that
    // sorted the list or went on along a sequence would give other atlas keys than the cases
    // expect.
    const std::string List = "walk0003.png\nrgb0001.png\nwalk0000.png\n";
    ASSERT_TRUE(WriteWholeFile(Dir / "order.txt", List.data(), List.size()));
}

// A file as the tables name what a run left: "PNG 16x4" (the encoder picks the
// colour type), "BMP 16x4 32", an atlas by its animations and their frame keys in
// order, or any other file's text.
uint32_t BigEndian(const std::string &Bytes, size_t At) {
    // Puts four bytes together, the highest first: 00 00 01 02 gives 0, 0, 1 and then 1 * 256 + 2
    // = 258. At + 4 must not pass the end of Bytes; Describe checks the length before it calls.
    uint32_t Value = 0;
    // The cast matters where char is signed: a byte such as 0x80 would otherwise widen to a
    // negative number and set the higher bits of Value.
    for (size_t Byte = At; Byte < At + 4; ++Byte) Value = Value << 8 | (unsigned char)Bytes[Byte];
    return Value;
}

// The content is tried before the name, first as PNG, then as BMP, so a sheet named s.bmp but
// written with --png reads "PNG 16x4". The ending counts just for what is neither: .json is taken
// for an atlas, and the rest, depfiles among them, comes back as text.
std::string Describe(const std::string &Path) {
    const std::vector<unsigned char> Bytes = ReadWholeFile(Path);
    const std::string Text(Bytes.begin(), Bytes.end());
    // A PNG file has an 8-byte signature, the 4-byte length of its first chunk and the chunk's
    // type at offset 12; width and height follow at 16 and 20. The last byte read is at 23, hence
    // the demand for 24. The escape \x89 ends before the P because P is no hexadecimal digit.
    if (Text.size() >= 24 && Text.compare(0, 4, "\x89PNG") == 0 && Text.compare(12, 4, "IHDR") == 0)
        return "PNG " + std::to_string(BigEndian(Text, 16)) + "x" + std::to_string(BigEndian(Text, 20));
    // Tried whatever the file is called, because sheets named s.tga, sheet or idle.png are
    // expected in BMP form too.
    CReadBmp Bmp;
    if (Bmp.Load(Path))
        return "BMP " + std::to_string(Bmp.Width) + "x" + std::to_string(Bmp.Height) + " " +
               std::to_string(Bmp.BitsPerPixel);
    // The length test comes first because Path.size() - 5 is unsigned and would wrap round for a
    // shorter path.
    if (Path.size() < 5 || Path.compare(Path.size() - 5, 5, ".json") != 0) return "text: " + Text;
    // ordered_json keeps the keys in the order of the file, so the tables check the order of the
    // animations; the plain json type would sort them and put rgb before walk. The last argument
    // turns exceptions off, so broken text gives a discarded value, which the next line reports.
    const nlohmann::ordered_json Atlas = nlohmann::ordered_json::parse(Text, nullptr, false);
    if (Atlas.is_discarded() || !Atlas.contains("animations")) return "bad atlas: " + Text;
    std::string Said = "atlas";
    for (const auto &Animation : Atlas["animations"].items()) {
        Said += " " + Animation.key() + "=[";
        for (size_t Key = 0; Key < Animation.value().size(); ++Key) {
            const std::string Name = Animation.value()[Key].get<std::string>();
            // Marks a key that an animation lists but this atlas has no frame for. That happens
            // when a set is spread over pages: in PagesOfAnEarlierRunLeft, p0.json names both rgb
            // frames while rgb0001.png lies on the other page, so it reads "rgb0001.png(no
            // frame)".
            Said += (Key ? " " : "") + Name + (Atlas["frames"].contains(Name) ? "" : "(no frame)");
        }
        Said += "]";
    }
    return Said;
}

using CLeft = std::map<std::string, std::string>;

// What a run changed in its folder: each new or changed file described, and
// every other change by what the entry became.
CLeft Changes(const std::string &Folder, const CFileTree &Before, const CFileTree &After) {
    CLeft Left;
    for (const auto &Entry : After) {
        const auto Earlier = Before.find(Entry.first);
        // An entry with the same value before and after is no change, even if the run wrote the
        // file again. RerunOverNumberedBmpSheets depends on this: it writes the same sheet over
        // level2.bmp and expects an empty Left.
        if (Earlier != Before.end() && Earlier->second == Entry.second) continue;
        // The tree's paths begin with a separator, which is cut off here so that the tables can
        // write plain relative names. Two lines down the full key is appended to Folder, where
        // that separator is needed.
        const std::string Name = Entry.first.substr(1);
        // Regular files carry a value beginning with "file " and are opened and described. Other
        // entries keep the tree's own words for them, since Describe could not read them as a
        // file.
        Left[Name] = Entry.second.rfind("file ", 0) == 0 ? Describe(Folder + Entry.first) : Entry.second;
    }
    // The first loop walks what is there afterwards and so cannot see what has gone. This second
    // pass over the earlier tree finds it, so a run that deleted a fixture file fails its case.
    for (const auto &Entry : Before)
        if (!After.count(Entry.first)) Left[Entry.first.substr(1)] = "removed";
    return Left;
}

// How often Part stands in Text.
size_t Occurrences(const std::string &Text, const std::string &Part) {
    size_t Count = 0;
    // The search resumes one character after the last hit, not after its end, so overlapping
    // matches count: "aa" stands twice in "aaa". Part should not be empty, for an empty text is
    // found at every position.
    for (size_t At = Text.find(Part); At != std::string::npos; At = Text.find(Part, At + 1)) ++Count;
    return Count;
}

// Lets PrintHelp, the function itself, write into memory. The tables thus need no copy of the help
// text, and a change of its wording does not break them; what they check is that the executable
// prints exactly that text and nothing more.
std::string HelpPrinted() {
    char *Text = nullptr;
    size_t Size = 0;
    FILE *Stream = open_memstream(&Text, &Size);
    PrintHelp(Stream);
    // open_memstream sets Text and Size reliably once the stream is flushed or closed, so the
    // close must come before the copy. The buffer then belongs to the caller, who has to free it.
    fclose(Stream);
    const std::string Help(Text, Size);
    free(Text);
    return Help;
}

// One row of a table: the arguments, what is arranged beforehand and what the run must show and
// leave. Rows are filled by position, so a new field belongs at the end with a default, or the
// existing rows shift. A row that gives no Left demands that the folder stays as it was.
struct LineCase {
    // Becomes the last part of the test's name, for which GoogleTest takes letters, digits and
    // underscores, and no name twice in one group.
    const char *Name;
    // Each element reaches the program as one argument. No shell stands between, so &, ;, ? and !
    // are written as they are, and what a shell would have split or expanded is spelt out as
    // separate elements.
    std::vector<std::string> Arguments;
    int ExitStatus;
    std::string Output;               // exactly, or HelpText
    std::vector<std::string> Said;    // each stands once on standard error; none: it stays empty
    CLeft Left = {};                  // the files the run writes or changes, and nothing else
    // A plain function pointer, so a lambda given here must capture nothing. What it creates is
    // part of the state before the run and does not have to appear in Left.
    void (*Arrange)(const CTempDir &Dir) = nullptr; // on top of the fixture
};
// GoogleTest finds this function by the argument's type when it prints a case's parameter. Without
// it the report would show the struct as raw bytes.
void PrintTo(const LineCase &Case, std::ostream *Out) { *Out << Case.Name; }

class OptionLineTest : public testing::TestWithParam<LineCase> {
protected:
    // A failed ASSERT_ ends WriteFixture, not the test by itself; GoogleTest sees the fatal
    // failure after SetUp and leaves out the test body.
    void SetUp() override { WriteFixture(Dir); }
    // GoogleTest builds a new fixture object for each case, so each gets its own folder and no
    // case sees the files of another.
    CTempDir Dir;
};

// The folder's state is read twice, after Arrange and after the run, and the difference is
// compared with Left. Status, output and messages are judged with EXPECT_, so one failing run
// reports them together with the files it left.
TEST_P(OptionLineTest, DoesWhatTheLineSays) {
    const LineCase &Case = GetParam();
    if (HasFatalFailure()) return;
    if (Case.Arrange) Case.Arrange(Dir);
    // An ASSERT_ inside Arrange returns from Arrange alone. Asking here keeps the program from
    // running on preparations that did not succeed, which would give a second, misleading failure.
    if (HasFatalFailure()) return;
    // Must come after Arrange, or the sheets and links it makes would count as changes of the run
    // under test.
    const CFileTree Before = ReadFileTree(Dir.Path());
    const CProgramRun Result = RunProgram(FrameLoomExecutable(), Case.Arguments, Dir.Path());
    EXPECT_EQ(Result.ExitStatus, Case.ExitStatus) << Result.Errors;
    // HelpText is just a mark in the table, swapped here for the real text; any other Output is
    // compared to the byte.
    EXPECT_EQ(Result.Output, Case.Output == HelpText ? HelpPrinted() : Case.Output);
    // An empty list is a demand too: a run that should be silent fails on an unexpected warning. A
    // list with entries asks for those pieces but lets other text stand beside them.
    if (Case.Said.empty()) {
        EXPECT_EQ(Result.Errors, "");
    }
    // Exactly once, so a repeated warning fails. AlphaLostToTheFirstSource uses that: its second
    // piece, "its frames have alpha", is part of the first, and would be found twice if walk.png=1
    // were warned about as well as walk.png.
    for (const std::string &Part : Case.Said) EXPECT_EQ(Occurrences(Result.Errors, Part), 1u) << Part << "\nin:\n" << Result.Errors;
    EXPECT_EQ(Changes(Dir.Path(), Before, ReadFileTree(Dir.Path())), Case.Left);
}

// The frames' names as Describe joins atlas keys, one blank between them and none at the ends, so
// the string can be set straight between the brackets of an expected atlas.
const std::string Walk = "walk0000.png walk0001.png walk0002.png walk0003.png";
// In the order of the numbers, 9 before 10. The first name and its blank take 16 characters, which
// DepfileOfAFolderAndAList cuts off with substr(16), because the depfile lists that frame earlier
// than the other eleven.
const std::string Boom = "boom/boom_1.png boom/boom_2.png boom/boom_3.png boom/boom_4.png boom/boom_5.png "
                         "boom/boom_6.png boom/boom_7.png boom/boom_8.png boom/boom_9.png boom/boom_10.png "
                         "boom/boom_11.png boom/boom_12.png";

// A depfile as a file tree shows it: the rule, then a rule without
// prerequisites for each input (names without blanks here).
std::string DepfileText(const std::string &Targets, const std::string &Inputs) {
    // For the targets "s.png" and the inputs ". a.png" this gives "s.png: . a.png", then ".:" and
    // "a.png:", each after an empty line. The bare rules keep Make from stopping for want of a
    // rule once a listed frame has been deleted. The prefix "text: " is the one Describe puts
    // before such a file.
    std::string Text = "text: " + Targets + ": " + Inputs + "\n";
    for (size_t Start = 0; Start < Inputs.size();) {
        // find gives npos for the last name, which min turns into the end of the string. Start
        // then becomes one more than the length and ends the loop: ". a.png" has 7 characters, is
        // cut at 1 and at 7, and stops with Start at 8.
        const size_t End = std::min(Inputs.find(' ', Start), Inputs.size());
        Text += "\n" + Inputs.substr(Start, End - Start) + ":\n";
        Start = End + 1;
    }
    return Text;
}

// Leaves an 8 x 4 sheet made by the program itself. The cases that use it then write the 16 x 4
// walk frames to the same name without --force, so the new size proves that the sheet was replaced
// and not merely kept.
void EarlierPngSheet(const CTempDir &Dir) {
    ASSERT_EQ(RunProgram(FrameLoomExecutable(), {"-q", "--png", "rgb.png", "sheet.png"}, Dir.Path()).ExitStatus, 0);
}

// ---- Never overwrite art ------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Art, OptionLineTest,
    testing::Values(
        LineCase{"PngFileUnderAClassicBmpSheet", {"walk.png", "idle.png"}, 1, Banner + "walk.png\nSaving idle.png...\n",
                 {"frameloom: idle.png: is a PNG file, which this run would replace with a BMP sheet; name the sheet "
                  ".bmp, write a PNG sheet with --png, or replace the file anyway with --force\n"}},
        LineCase{"PngFileUnderABmpSheet", {"--bmp", "walk.png", "idle.png"}, 1, Banner + "walk.png\nSaving idle.png...\n",
                 {"idle.png: is a PNG file"}},
        LineCase{"PngFileNamedBmp", {"-q", "walk.png", "old.bmp"}, 1, "", {"old.bmp: is a PNG file"}},
        LineCase{"ForceReplacesAPngFileWithABmpSheet", {"--force", "--bmp", "walk.png", "idle.png"}, 0,
                 Banner + "walk.png\nSaving idle.png...\nSaved idle.png: 16 × 4 RGBA, 4 frames in 1 strip\n", {},
                 {{"idle.png", "BMP 16x4 32"}}},
        LineCase{"FrameOfASequenceInAClassicLine", {"walk.png", "old0002.bmp"}, 1,
                 Banner + "walk.png\nSaving old0002.bmp...\n",
                 {"frameloom: old0002.bmp: is a frame of a numbered sequence (old0001.bmp is another); the sheet was "
                  "not written over it (--force replaces it)\n"}},
        LineCase{"FrameOfASequenceUnderAPngSheet", {"--png", "walk.png", "idle_2.png"}, 1,
                 Banner + "walk.png\nSaving idle_2.png...\n", {"idle_2.png: is a frame of a numbered sequence (idle_1.png"}},
        LineCase{"FrameOfASequenceUnderABmpSheet", {"-q", "walk.png", "old0001.bmp"}, 1, "",
                 {"old0001.bmp: is a frame of a numbered sequence (old0002.bmp"}},
        LineCase{"ForceReplacesAFrame", {"-q", "--force", "walk.png", "idle_2.png"}, 0, "", {},
                 {{"idle_2.png", "PNG 16x4"}}},
        LineCase{"RerunOverItsOwnPngSheet", {"--png", "walk.png", "sheet.png"}, 0,
                 Banner + "walk.png\nSaving sheet.png...\nSaved sheet.png: 16 × 4 RGBA, 4 frames in 1 strip\n", {},
                 {{"sheet.png", "PNG 16x4"}}, EarlierPngSheet},
        // The shell ran "frameloom walk.png walk.png=0-3" of "... walk.png=0-3&0,0,2,2 out.png".
        LineCase{"SpecAsTheLastArgument", {"walk.png", "walk.png=0-3"}, 1, Banner + "walk.png\nSaving walk.png=0-3...\n",
                 {"frameloom: walk.png=0-3: reads as a source spec, not as a file name: the shell may have split the "
                  "command at an unquoted & or ;"}},
        LineCase{"SpecAsTheLastArgumentWithForce", {"-q", "--force", "walk.png", "walk.png=0-3"}, 1, "",
                 {"walk.png=0-3: reads as a source spec"}},
        LineCase{"FlipBeforeASequenceWithForce", {"-q", "--force", "rgb.png", "!walk.png"}, 1, "",
                 {"!walk.png: reads as a source spec"}},
        LineCase{"ReverseBeforeASequence", {"rgb.png", "?walk.png"}, 1, Banner + "rgb.png\nSaving ?walk.png...\n",
                 {"?walk.png: reads as a source spec"}},
        LineCase{"FlipBeforeNoSequenceIsAName", {"rgb.png", "!sheet.bmp"}, 0, Banner + "rgb.png\nSaving !sheet.bmp...\n",
                 {}, {{"!sheet.bmp", "BMP 8x4 24"}}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---- Every output checked alike, reruns, sequences hidden -------------------------

void Run(const CTempDir &Dir, const std::vector<std::string> &Arguments) {
    const CProgramRun Result = RunProgram(FrameLoomExecutable(), Arguments, Dir.Path());
    // Returns from Run, not from the function that called it, so later Run calls of the same
    // preparation still go ahead. The test body notices the failure after Arrange. The program's
    // messages are added because a bare status would not say what went wrong.
    ASSERT_EQ(Result.ExitStatus, 0) << Result.Errors;
}

// Sheets of a build whose numbered names make a sequence, and their atlases.
void EarlierNumberedSheets(const CTempDir &Dir) {
    // With level1 and level2 side by side, the names look like frames of a numbered sequence, the
    // very ground on which old0002.bmp is refused. The reruns expect to replace them without
    // --force all the same. This sheet is 8 x 4, so the walk frames written over it later show as
    // 16 x 4.
    Run(Dir, {"-q", "--atlas", "level1.json", "rgb.png", "level1.png"});
    Run(Dir, {"-q", "--atlas", "level2.json", "walk.png", "level2.png"});
    Run(Dir, {"-q", "rgb.png", "level1.bmp"});
    // Made from the same source as RerunOverNumberedBmpSheets uses, so that the rerun writes equal
    // content and the case can expect no change at all.
    Run(Dir, {"-q", "walk.png", "level2.bmp"});
}

// The frames are 4 x 4 and a page may measure 4, so each page holds one frame: p0 to p3, each as
// .png and .json. A later run with the two rgb frames writes p0 and p1 and leaves the four files
// of p2 and p3, which its warning must name.
void EarlierFourPages(const CTempDir &Dir) {
    Run(Dir, {"-q", "--pack", "--max-size", "4", "--atlas", "p{n}.json", "walk.png", "p{n}.png"});
}

// A name that leads through a link to the folder itself.
void LinkToTheFolder(const CTempDir &Dir) { ASSERT_EQ(symlink(".", (Dir / "alias").c_str()), 0); }

// The message from behind the file's name on; the case adds the name before it and the line end
// after it. It speaks of a sheet, so AtlasHidesASequence looks for a shorter piece and for the
// words about the atlas instead.
const std::string Hides = "names the sequence walk0000.png …, which a spec walk.png reads while no file of that name "
                          "exists: this sheet would hide it from every later run, so nothing was written (--force "
                          "writes it)";

// In these tables status 2 means that the line itself was refused: nothing reaches standard
// output, not even the banner, though -q is absent. Status 1 comes later, after the banner. Page
// names clash by pattern, not by the pages a run really has: p12.png is p{n}.png for page 12, and
// p1{n}.png gives p10.png for page 0, which p{n}.png gives for page 10, although four frames never
// need so many pages.
INSTANTIATE_TEST_SUITE_P(
    Outputs, OptionLineTest,
    testing::Values(
        // A forgotten output name that would hide a sequence from later runs.
        LineCase{"SheetHidesASequence", {"-q", "--atlas", "a.json", "rgb.png", "walk.png"}, 1, "",
                 {"frameloom: walk.png: " + Hides + "\n"}},
        LineCase{"ForceWritesASheetThatHidesASequence", {"-q", "--force", "rgb.png", "walk.png"}, 0, "", {},
                 {{"walk.png", "PNG 8x4"}}},
        LineCase{"SheetHidesAnUnpaddedSequence", {"-q", "rgb.png", "boom/boom_.png"}, 1, "",
                 {"boom/boom_.png: names the sequence boom/boom_1.png …"}},
        LineCase{"AtlasHidesASequence", {"-q", "--atlas", "walk.png", "rgb.png", "s.png"}, 1, "",
                 {"walk.png: names the sequence walk0000.png …", "this atlas would hide it"}},
        LineCase{"ClassicLineWarnsOfAHiddenSequence", {"rgb.png", "walk.png"}, 0, Banner + "rgb.png\nSaving walk.png...\n",
                 {"frameloom: warning: walk.png: this sheet now hides the sequence walk0000.png …: a spec walk.png "
                  "reads the sheet from now on, not the sequence\n",
                  "the sheet is written in BMP form"},
                 {{"walk.png", "BMP 8x4 24"}}},
        // The atlas, the depfile and every page are checked as the sheet is.
        LineCase{"AtlasOverAFrame", {"-q", "--atlas", "walk0003.png", "rgb.png", "s.png"}, 1, "",
                 {"frameloom: walk0003.png: is a PNG file, which this run would replace with the atlas; give it "
                  "another name, or replace the file anyway with --force\n"}},
        LineCase{"DepfileOverAFrame", {"-q", "--depfile", "idle_2.png", "rgb.png", "s.png"}, 1, "",
                 {"idle_2.png: is a PNG file, which this run would replace with the depfile"}},
        LineCase{"ForceReplacesAFrameWithTheDepfile", {"-q", "--force", "--depfile", "idle.png", "rgb.png", "s.png"},
                 0, "", {},
                 {{"s.png", "PNG 8x4"}, {"idle.png", DepfileText("s.png", ". rgb0000.png rgb0001.png")}}},
        LineCase{"AtlasPageOverAFrame",
                 {"-q", "--pack", "--max-size", "4", "--atlas", "idle_{n}.png", "walk.png", "p{n}.png"}, 1, "",
                 {"idle_1.png: is a PNG file, which this run would replace with the atlas"}},
        LineCase{"BmpPageOverAFrame", {"-q", "--pack", "--bmp", "--max-size", "4", "walk.png", "idle_{n}.png"}, 1, "",
                 {"idle_1.png: is a PNG file, which this run would replace with a BMP sheet"}},
        LineCase{"WebpSheetOverAFrame", {"-q", "--webp", "rgb.png", "idle.png"}, 1, "",
                 {"frameloom: idle.png: is a PNG file, which this run would replace with a WebP sheet; give it "
                  "another name, or replace the file anyway with --force\n"}},
        // What frameloom wrote it knows again, and replaces without --force.
        LineCase{"RerunOverNumberedPngSheets", {"-q", "--atlas", "level1.json", "walk.png", "level1.png"}, 0, "", {},
                 {{"level1.png", "PNG 16x4"}, {"level1.json", "atlas walk=[" + Walk + "]"}}, EarlierNumberedSheets},
        LineCase{"RerunOverNumberedBmpSheets", {"walk.png", "level2.bmp"}, 0, Banner + "walk.png\nSaving level2.bmp...\n",
                 {}, {}, EarlierNumberedSheets},
        LineCase{"BmpSheetOverItsOwnPngSheet", {"-q", "--bmp", "walk.png", "sheet.png"}, 0, "", {},
                 {{"sheet.png", "BMP 16x4 32"}}, EarlierPngSheet},
        // Two names of one file, pages included, are refused before anything is read.
        LineCase{"AtlasSpeltAsTheSheet", {"--atlas", "./s.png", "walk.png", "s.png"}, 2, "",
                 {"frameloom: ./s.png: names the same file as s.png, which this run writes too; nothing was read or "
                  "written\n"}},
        LineCase{"DepfileThroughALinkAsTheSheet", {"--depfile", "alias/s.png", "walk.png", "s.png"}, 2, "",
                 {"alias/s.png: names the same file as s.png"}, {}, LinkToTheFolder},
        LineCase{"DepfileNamedAsAPage", {"--pack", "--max-size", "4", "--depfile", "p1.png", "walk.png", "p{n}.png"}, 2,
                 "", {"p1.png: may name, for some page, the same file as p{n}.png"}},
        LineCase{"PhaserAtlasNamedAsAPage",
                 {"--pack", "--atlas-format", "phaser", "--atlas", "p12.png", "walk.png", "p{n}.png"}, 2, "",
                 {"p12.png: may name, for some page, the same file as p{n}.png"}},
        LineCase{"AtlasPagesAmongTheSheetPages",
                 {"--pack", "--max-size", "4", "--atlas", "p1{n}.png", "walk.png", "p{n}.png"}, 2, "",
                 {"p1{n}.png: may name, for some page, the same file as p{n}.png"}},
        // Page numbers have no leading zero: p01.png is no page of p{n}.png.
        LineCase{"DepfileBesidePages", {"-q", "--pack", "--max-size", "4", "--depfile", "p01.d", "walk.png", "p{n}.d"},
                 0, "", {"the name ends in neither .png nor .bmp"},
                 {{"p0.d", "BMP 4x4 32"}, {"p1.d", "BMP 4x4 32"}, {"p2.d", "BMP 4x4 32"}, {"p3.d", "BMP 4x4 32"},
                  {"p01.d", DepfileText("p0.d p1.d p2.d p3.d", ". walk0000.png walk0001.png walk0002.png walk0003.png")}}},
        // Pages of an earlier, larger run are named.
        LineCase{"PagesOfAnEarlierRunLeft",
                 {"-q", "--pack", "--max-size", "4", "--atlas", "p{n}.json", "rgb.png", "p{n}.png"}, 0, "",
                 {"frameloom: warning: p2.png, p2.json, p3.png, p3.json: are left from an earlier run of more pages "
                  "than this one's 2, and a loader that lists the folder takes them for part of the set; remove "
                  "them\n"},
                 {{"p0.png", "PNG 4x4"}, {"p1.png", "PNG 4x4"}, {"p0.json", "atlas rgb=[rgb0000.png rgb0001.png(no frame)]"},
                  {"p1.json", "atlas"}},
                 EarlierFourPages},
        LineCase{"OutputWithoutExtension", {"-q", "walk.png", "sheet"}, 0, "",
                 {"frameloom: warning: sheet: the name has no extension; the sheet is written in BMP form (--png "
                  "writes a PNG file)\n"},
                 {{"sheet", "BMP 16x4 32"}}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---- Help, version and options anywhere -------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Options, OptionLineTest,
    testing::Values(
        LineCase{"HelpAlone", {"--help"}, 0, HelpText, {}},
        LineCase{"ShortHelpAlone", {"-h"}, 0, HelpText, {}},
        LineCase{"HelpAfterTheSources", {"walk.png", "s.png", "--help"}, 0, HelpText, {}},
        LineCase{"HelpBesideABadOption", {"--depth=9", "-h", "walk.png", "s.png"}, 0, HelpText, {}},
        LineCase{"VersionAlone", {"--version"}, 0, VersionText, {}},
        LineCase{"VersionAmongTheSources", {"walk.png", "--version", "s.png"}, 0, VersionText, {}},
        LineCase{"OptionsAfterTheSources", {"--png", "walk.png", "--atlas", "s.json", "s.png"}, 0,
                 Banner + "walk.png\nSaving s.png...\nSaved s.png: 16 × 4 RGBA, 4 frames in 1 strip; atlas s.json\n",
                 {}, {{"s.png", "PNG 16x4"}, {"s.json", "atlas walk=[" + Walk + "]"}}},
        LineCase{"OptionAfterTheOutput", {"walk.png", "s.png", "--quiet"}, 0, "", {}, {{"s.png", "PNG 16x4"}}},
        // Every argument but the option's value is a source, the last one too.
        LineCase{"OutputOptionFirst", {"-o", "s.bmp", "walk.png", "rgb.png"}, 0,
                 Banner + "walk.png\nrgb.png\nSaving s.bmp...\nSaved s.bmp: 16 × 8 RGBA, 6 frames in 2 strips\n", {},
                 {{"s.bmp", "BMP 16x8 32"}}},
        LineCase{"OutputOptionAmongTheSources", {"-q", "walk.png", "--output=s.png", "rgb.png"}, 0, "", {},
                 {{"s.png", "PNG 16x8"}}},
        LineCase{"UnknownShortOption", {"-x", "--png", "walk.png", "s.png"}, 2, "",
                 {"frameloom: unknown option -x; see frameloom --help\n"}},
        LineCase{"UnknownLongOption", {"-q", "walk.png", "--xyz=3", "s.png"}, 2, "",
                 {"frameloom: unknown option --xyz; see frameloom --help\n"}},
        LineCase{"AtlasGivenTwice", {"--atlas", "a.json", "--atlas=b.json", "walk.png", "s.png"}, 2, "",
                 {"frameloom: --atlas is given twice; it takes one FILE; see frameloom --help\n"}},
        LineCase{"OutputGivenTwice", {"-o", "a.bmp", "walk.png", "--output", "b.bmp"}, 2, "",
                 {"--output is given twice"}},
        LineCase{"PngAndBmp", {"--png", "--bmp", "walk.png", "s.png"}, 2, "",
                 {"--png and --bmp ask for two forms of one sheet"}},
        // The files beside a sheet are files, never standard output, and a sheet
        // there has no name for an atlas to give.
        LineCase{"AtlasOnStandardOutput", {"--atlas", "-", "walk.png", "s.png"}, 2, "",
                 {"--atlas names standard output"}},
        LineCase{"AtlasOnDevStdout", {"--atlas=/dev/stdout", "walk.png", "s.png"}, 2, "",
                 {"--atlas names standard output"}},
        LineCase{"DepfileOnStandardOutput", {"--depfile", "-", "walk.png", "s.png"}, 2, "",
                 {"--depfile names standard output"}},
        LineCase{"AtlasOfASheetOnStandardOutput", {"--atlas", "a.json", "-o", "-", "walk.png"}, 2, "",
                 {"the sheet goes to standard output, so the atlas has no image to name"}},
        LineCase{"DepfileOfASheetOnStandardOutput", {"--depfile", "s.d", "walk.png", "-"}, 2, "",
                 {"the sheet goes to standard output, so the depfile has no file to name as its target"}},
        LineCase{"WatchingASheetOnStandardOutput", {"--watch", "walk.png", "-"}, 2, "",
                 {"--watch writes the sheet again at every change, which standard output cannot take"}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---- The sheet's form and depth ---------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Form, OptionLineTest,
    testing::Values(
        LineCase{"BmpNamedPngWithBmp", {"-q", "--bmp", "walk.png", "s.png"}, 0, "", {}, {{"s.png", "BMP 16x4 32"}}},
        LineCase{"PngNamedBmpWithPng", {"-q", "--png", "walk.png", "s.bmp"}, 0, "", {}, {{"s.bmp", "PNG 16x4"}}},
        LineCase{"PngNameInCapitals", {"-q", "walk.png", "S.PNG"}, 0, "", {}, {{"S.PNG", "PNG 16x4"}}},
        LineCase{"OtherExtension", {"-q", "walk.png", "s.tga"}, 0, "",
                 {"frameloom: warning: s.tga: the name ends in neither .png nor .bmp; the sheet is written in BMP "
                  "form (--png writes a PNG file)\n"},
                 {{"s.tga", "BMP 16x4 32"}}},
        LineCase{"AtlasBesideA32BitBmp", {"-q", "--atlas", "s.json", "walk.png", "s.bmp"}, 0, "",
                 {"frameloom: warning: s.bmp: browsers drop a BMP file's alpha"},
                 {{"s.bmp", "BMP 16x4 32"}, {"s.json", "atlas walk=[" + Walk + "]"}}},
        LineCase{"AtlasBesideA24BitBmp", {"-q", "--atlas", "s.json", "rgb.png", "s.bmp"}, 0, "", {},
                 {{"s.bmp", "BMP 8x4 24"}, {"s.json", "atlas rgb=[rgb0000.png rgb0001.png]"}}},
        LineCase{"Depth8", {"-q", "--depth", "8", "walk.png", "s.bmp"}, 0, "", {}, {{"s.bmp", "BMP 16x4 8"}}},
        LineCase{"Depth24", {"-q", "--depth=24", "walk.png", "s.bmp"}, 0, "", {}, {{"s.bmp", "BMP 16x4 24"}}},
        LineCase{"Depth32", {"-q", "--depth", "32", "rgb.png", "s.bmp"}, 0, "", {}, {{"s.bmp", "BMP 8x4 32"}}},
        LineCase{"DepthOfNoSheet", {"--depth", "16", "walk.png", "s.bmp"}, 2, "",
                 {"--depth takes 8, 24 or 32 bits a pixel, not 16"}},
        // Said once, at the first source with alpha.
        LineCase{"AlphaLostToTheFirstSource", {"-q", "rgb.png", "walk.png", "walk.png=1", "s.bmp"}, 0, "",
                 {"frameloom: warning: walk.png: its frames have alpha, but the sheet has 24 bits a pixel, which the "
                  "first source, rgb.png, sets: the alpha is dropped; --depth 32 keeps it\n",
                  "its frames have alpha"},
                 {{"s.bmp", "BMP 16x12 24"}}},
        LineCase{"Depth32KeepsTheAlpha", {"-q", "--depth", "32", "rgb.png", "walk.png", "s.bmp"}, 0, "", {},
                 {{"s.bmp", "BMP 16x8 32"}}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---- Strict runs ----------------------------------------------------------------

INSTANTIATE_TEST_SUITE_P(
    Strict, OptionLineTest,
    testing::Values(
        LineCase{"StrictWithoutAWarning", {"-q", "--strict", "walk.png", "s.png"}, 0, "", {}, {{"s.png", "PNG 16x4"}}},
        LineCase{"ParameterNotReadAsWritten", {"--strict", "walk.png=1..3", "s.png"}, 1,
                 Banner + "walk.png=1..3\nSaving s.png...\n", {"the parameter \"1..3\" is not read as written", Strict}},
        LineCase{"ParameterWithALetter", {"-q", "--strict", "walk.png=3x", "s.png"}, 1, "",
                 {"the parameter \"3x\" is not read as written", Strict}},
        LineCase{"FacetPartlyOutside", {"-q", "walk.png=2,2,4,4", "s.png"}, 0, "",
                 {"frameloom: warning: walk.png=2,2,4,4: the facet 2,2,4,4 reaches outside the 4 × 4 frames, so part of "
                  "each cell stays empty\n"},
                 {{"s.png", "PNG 16x4"}}},
        LineCase{"FacetOutside", {"--strict", "walk.png=8,8,2,2", "s.png"}, 1,
                 Banner + "walk.png=8,8,2,2\nSaving s.png...\n",
                 {"walk.png=8,8,2,2: the facet 8,8,2,2 lies outside the 4 × 4 frames, so its cells stay empty\n", Strict}},
        LineCase{"StripOverEarlierCells", {"-q", "walk.png", "rgb.png=0,0", "s.png"}, 0, "",
                 {"frameloom: warning: rgb.png=0,0: its cells lie over cells of walk.png, which they hide\n"},
                 {{"s.png", "PNG 16x4"}}},
        LineCase{"StrictStripOverEarlierCells", {"-q", "--strict", "walk.png", "rgb.png=0,0", "s.png"}, 1, "",
                 {"its cells lie over cells of walk.png", Strict}},
        LineCase{"StrictAlphaLost", {"--strict", "rgb.png", "walk.png", "s.png"}, 1,
                 Banner + "rgb.png\nwalk.png\nSaving s.png...\n", {"the alpha is dropped", Strict}},
        LineCase{"StrictOtherExtension", {"-q", "--strict", "walk.png", "s.tga"}, 1, "",
                 {"s.tga: the name ends in neither .png nor .bmp", Strict}},
        LineCase{"StrictAtlasBesideA32BitBmp", {"-q", "--strict", "--atlas", "s.json", "walk.png", "s.bmp"}, 1, "",
                 {"browsers drop a BMP file's alpha", Strict}},
        LineCase{"NothingComposed", {"--strict"}, 1, Banner,
                 {"frameloom: nothing was composed, so no sheet was written"}},
        LineCase{"OnlyAnOutput", {"--strict", "s.bmp"}, 1, Banner, {"nothing was composed"}},
        LineCase{"OnlyEmptySpecs", {"--strict", "", "s.bmp"}, 1, Banner, {"nothing was composed"}},
        // A line with options that writes no sheet has failed, strict or not.
        LineCase{"OnlyEmptySpecsNotStrict", {"-q", "", "s.bmp"}, 1, "",
                 {"frameloom: nothing was composed, so no sheet was written: the sources come before the output "
                  "name, as in frameloom walk.png sheet.bmp\n"}},
        // What the shell leaves of "--pack --trim walk.png=0-3&name=idle s.png".
        LineCase{"OnlyASpecAsTheOutput", {"--pack", "--trim", "walk.png=0-3"}, 1, Banner,
                 {"nothing was composed, so no sheet was written"}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---- Folders, lists and numbering ----------------------------------------------------

// The list's third frame, walk0000.png, flipped: its column 3 is the cell's column 0.
void ExpectFlippedListFrame(const CTempDir &Dir) {
    // Expects s.bmp as ListFramesTakeTheFlip writes it. The first strip, cut to 2 x 2, fills rows
    // 0 and 1, so row 2 is the top row of the flipped frame; that one row is enough to tell a flip
    // from left to right.
    CReadBmp Sheet;
    ASSERT_TRUE(Sheet.Load(Dir / "s.bmp"));
    // The same arguments with which WriteFixture made walk0000.png, so the expected pixels are at
    // hand without decoding a PNG file.
    const std::vector<unsigned char> Frame = PatternRgba(4, 4, 0); // RGBA, the sheet BGRA
    // Bytes 0, 1 and 2 of the sheet's pixel are compared with 2, 1 and 0 of the frame's, and byte
    // 3, the alpha, with itself. For X = 0 and Byte = 0 the frame's index is 3 * 4 + 2 = 14, the
    // blue of its last column.
    for (int X = 0; X < 4; ++X)
        for (int Byte = 0; Byte < 4; ++Byte)
            EXPECT_EQ(Sheet.Pixel(X, 2)[Byte], Frame[size_t(3 - X) * 4 + (Byte < 3 ? 2 - Byte : 3)]) << X;
}

// The sizes tell how many frames were taken. Twelve boom frames of 2 pixels are 24 wide, but a
// classic line stops after boom_9 and gets 18. Two walk frames named one after the other are just
// those two, while rgb0000.png alone goes on to rgb0001.png, hence two strips of 8 x 4, 8 x 8
// together. In ListInItsOrder the range 0-1 is walk0003, rgb0001, and the ? turns it round.
INSTANTIATE_TEST_SUITE_P(
    Lists, OptionLineTest,
    testing::Values(
        LineCase{"FolderInNaturalOrder", {"-q", "--atlas", "s.json", "boom", "s.png"}, 0, "", {},
                 {{"s.png", "PNG 24x2"}, {"s.json", "atlas boom=[" + Boom + "]"}}},
        LineCase{"FolderWithASlash", {"-q", "--atlas", "s.json", "boom/", "s.png"}, 0, "", {},
                 {{"s.png", "PNG 24x2"}, {"s.json", "atlas boom=[" + Boom + "]"}}},
        // Frames 0-1 of the list reversed and cut to 2 x 2, then its frame 2 flipped.
        LineCase{"ListInItsOrder",
                 {"-q", "--atlas", "s.json", "?@order.txt=0-1&0,0,2,2&name=mixed", "!@order.txt=2", "s.png"}, 0, "", {},
                 {{"s.png", "PNG 4x6"},
                  {"s.json", "atlas mixed=[rgb0001.png walk0003.png] order=[walk0000.png]"}}},
        LineCase{"UnpaddedInALineWithOptions", {"-q", "boom/boom_1.png", "s.png"}, 0, "", {}, {{"s.png", "PNG 24x2"}}},
        LineCase{"UnpaddedInAClassicLine", {"boom/boom_1.png", "s.bmp"}, 0, Banner + "boom/boom_1.png\nSaving s.bmp...\n",
                 {"the sequence boom/boom_1.png … boom/boom_9.png ends there although boom/boom_10.png exists"},
                 {{"s.bmp", "BMP 18x2 32"}}},
        // What a shell pattern (walk000*.png) expands to is one source of exactly those files.
        LineCase{"ShellPatternIsOneSource",
                 {"--atlas", "s.json", "walk0000.png", "walk0001.png", "walk0002.png", "walk0003.png", "s.png"}, 0,
                 Banner + "walk0000.png … walk0003.png\nSaving s.png...\n"
                          "Saved s.png: 16 × 4 RGBA, 4 frames in 1 strip; atlas s.json\n",
                 {}, {{"s.png", "PNG 16x4"}, {"s.json", "atlas walk=[" + Walk + "]"}}},
        LineCase{"ShellPatternInItsOrder", {"-q", "--atlas", "s.json", "walk0003.png", "walk0001.png", "s.png"}, 0, "",
                 {}, {{"s.png", "PNG 8x4"}, {"s.json", "atlas walk=[walk0003.png walk0001.png]"}}},
        LineCase{"ShellPatternOfUnpaddedNumbers",
                 {"-q", "--atlas", "s.json", "boom/boom_1.png", "boom/boom_10.png", "boom/boom_2.png", "s.png"}, 0, "",
                 {}, {{"s.png", "PNG 6x2"}, {"s.json", "atlas boom=[boom/boom_1.png boom/boom_10.png boom/boom_2.png]"}}},
        LineCase{"ShellPatternBeforeAnotherSource",
                 {"-q", "--atlas", "s.json", "walk0000.png", "walk0001.png", "rgb0000.png", "s.png"}, 0, "", {},
                 {{"s.png", "PNG 8x8"}, {"s.json", "atlas walk=[walk0000.png walk0001.png] rgb=[rgb0000.png rgb0001.png]"}}},
        // One frame alone takes the sequence from there to its end, as it always did.
        LineCase{"OneFrameTakesTheRest", {"-q", "--atlas", "s.json", "walk0002.png", "s.png"}, 0, "", {},
                 {{"s.png", "PNG 8x4"}, {"s.json", "atlas walk=[walk0002.png walk0003.png]"}}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ListInItsOrder runs the same two specs, but a flip changes neither the sheet's size nor the
// atlas keys, so it has to be looked for in the pixels.
TEST_F(OptionLineTest, ListFramesTakeTheFlip) {
    // The output is a BMP file here because CReadBmp gives access to single pixels. The status is
    // asserted, not just expected, since without a sheet there is nothing to look at.
    ASSERT_EQ(RunProgram(FrameLoomExecutable(), {"-q", "?@order.txt=0-1&0,0,2,2", "!@order.txt=2", "s.bmp"}, Dir.Path())
                  .ExitStatus,
              0);
    ExpectFlippedListFrame(Dir);
}

// ---- Atlas names, the summary and the depfile -------------------------------------

const std::string Replaced = "bad\xef\xbf\xbd"; // NotUtf8 as JSON carries it, with U+FFFD

// A second animation called walk becomes walk#2, so neither is lost. In FrameRateOutOfRange
// fps=500 sets no rate and counts as a single-frame parameter, so the sheet is 4 x 4 and not 8 x
// 4. NameThatIsNoUtf8 expects three warnings, one for each frame and one for the animation's name.
// Depfiles list the folder or list and each source's first frame before the remaining frames, so
// rgb0000.png stands ahead of walk0001.png.
INSTANTIATE_TEST_SUITE_P(
    Names, OptionLineTest,
    testing::Values(
        LineCase{"AnimationsWithoutTrailingSeparators",
                 {"-q", "--atlas", "s.json", "hero attack .png", "run_.png", "jump-.png", "s.png"}, 0, "", {},
                 {{"s.png", "PNG 4x6"},
                  {"s.json", "atlas hero attack=[hero attack 0000.png hero attack 0001.png] run=[run_0000.png] "
                             "jump=[jump-0000.png]"}}},
        LineCase{"AnimationsNamedBySpecs",
                 {"-q", "--atlas", "s.json", "walk.png=0-1&name=walk_left", "?walk.png=2-3&name=walk_right", "s.png"},
                 0, "", {},
                 {{"s.png", "PNG 8x8"},
                  {"s.json", "atlas walk_left=[walk0000.png walk0001.png] walk_right=[walk0003.png walk0002.png]"}}},
        // Read as the single-frame parameter, as a classic line always read it.
        LineCase{"NameInAClassicLine", {"walk.png=0-1&name=left", "s.bmp"}, 0,
                 Banner + "walk.png=0-1&name=left\nSaving s.bmp...\n",
                 {"the parameter \"name=left\" is not read as written",
                  "name= names the animation in a line with options"},
                 {{"s.bmp", "BMP 4x4 32"}}},
        // A folder of two numbered sequences is two animations, and its file without
        // a number one of its own; one of one sequence stays one (boom above).
        LineCase{"FolderOfSeveralAnimations", {"-q", "--atlas", "s.json", "two", "s.png"}, 0, "", {},
                 {{"s.png", "PNG 4x6"}, {"s.json", "atlas a=[two/a_1.png two/a_2.png] b=[two/b_1.png] c=[two/c.png]"}},
                 [](const CTempDir &Dir) {
                     // The lambda captures nothing and so converts to the function pointer
                     // Arrange. The folder is made first because the files below go into it.
                     ASSERT_EQ(mkdir((Dir / "two").c_str(), 0755), 0);
                     // Sequence a has two frames, b one, and c.png has no number. That makes three
                     // strips 2 high, the widest 2 * 2 = 4 pixels, which is the 4 x 6 the case
                     // expects.
                     for (const char *Name : {"two/a_1.png", "two/a_2.png", "two/b_1.png", "two/c.png"})
                         ASSERT_TRUE(WriteRgbaPng(Dir / Name, 2, 2, PatternRgba(2, 2, 3)));
                 }},
        LineCase{"FrameRateInAClassicLine", {"walk.png=0-1&fps=12", "s.bmp"}, 0,
                 Banner + "walk.png=0-1&fps=12\nSaving s.bmp...\n",
                 {"the parameter \"fps=12\" is not read as written",
                  "fps=N, 1 to 240, sets the animation's frame rate in a line with options"},
                 {{"s.bmp", "BMP 4x4 32"}}},
        LineCase{"FrameRateOutOfRange", {"-q", "walk.png=0-1&fps=500", "s.png"}, 0, "",
                 {"the parameter \"fps=500\" is not read as written"}, {{"s.png", "PNG 4x4"}}},
        LineCase{"KeysArePathsAsGiven", {"-q", "--atlas", "s.json", "hero/walk.png", "./enemy/walk.png", "s.png"}, 0, "",
                 {},
                 {{"s.png", "PNG 4x4"},
                  {"s.json", "atlas walk=[hero/walk0000.png hero/walk0001.png] "
                             "walk#2=[enemy/walk0000.png enemy/walk0001.png]"}}},
        LineCase{"NameThatIsNoUtf8", {"-q", "--atlas", "s.json", NotUtf8 + ".png", "s.png"}, 0, "",
                 {NotUtf8 + "0000.png: the name is not valid UTF-8", NotUtf8 + "0001.png: the name is not valid UTF-8",
                  NotUtf8 + ": the name is not valid UTF-8"},
                 {{"s.png", "PNG 4x2"},
                  {"s.json", "atlas " + Replaced + "=[" + Replaced + "0000.png " + Replaced + "0001.png]"}}},
        LineCase{"StrictNameThatIsNoUtf8", {"-q", "--strict", "--atlas", "s.json", NotUtf8 + ".png", "s.png"}, 1, "",
                 {NotUtf8 + "0000.png: the name is not valid UTF-8", Strict}},
        LineCase{"SummaryOfOneFrame", {"--png", "walk.png=2", "s.png"}, 0,
                 Banner + "walk.png=2\nSaving s.png...\nSaved s.png: 4 × 4 RGBA, 1 frame in 1 strip\n", {},
                 {{"s.png", "PNG 4x4"}}},
        LineCase{"SummaryWithAtlasAndDepfile", {"--atlas", "s.json", "--depfile", "s.d", "walk.png", "rgb.png", "s.png"},
                 0,
                 Banner + "walk.png\nrgb.png\nSaving s.png...\n"
                          "Saved s.png: 16 × 8 RGBA, 6 frames in 2 strips; atlas s.json; depfile s.d\n",
                 {},
                 {{"s.png", "PNG 16x8"},
                  {"s.json", "atlas walk=[" + Walk + "] rgb=[rgb0000.png rgb0001.png]"},
                  {"s.d", DepfileText("s.png s.json", ". walk0000.png rgb0000.png walk0001.png walk0002.png "
                                                      "walk0003.png rgb0001.png")}}},
        // The folder and the list file are inputs too.
        LineCase{"DepfileOfAFolderAndAList", {"-q", "--depfile", "s.d", "boom", "@order.txt=1", "s.png"}, 0, "", {},
                 {{"s.png", "PNG 24x6"},
                  {"s.d", DepfileText("s.png", "boom boom/boom_1.png order.txt walk0003.png " + Boom.substr(16) +
                                                    " rgb0001.png")}}},
        LineCase{"DepfileOfAFailedRun", {"-q", "--depfile", "s.d", "walk.png=2-5", "s.png"}, 1, "",
                 {"walk0004.png: frame 4 lies past the end"}}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// Names reach standard error with their control characters escaped, so that
// none moves the cursor, recolours or clears the terminal, or breaks a line.
TEST_F(OptionLineTest, ControlCharactersInNamesAreShownEscaped) {
    // Three kinds of control character: an escape sequence that clears the screen, a line break,
    // and U+009B, which UTF-8 writes as the two bytes C2 9B. Each name gets the frames 0 and 1
    // only, so that asking for frame 3 or 5 below makes the program report the name.
    for (const std::string &Name : {std::string("esc\x1b[J"), std::string("nl\nx"), std::string("cc\xc2\x9b")})
        for (int Frame = 0; Frame < 2; ++Frame)
            ASSERT_TRUE(WriteRgbaPng(Dir / NumberedFrame(Name, Frame), 2, 2, PatternRgba(2, 2, Frame)));
    struct CShown {
        std::vector<std::string> Arguments;
        // A piece of standard error in its escaped form: "\\x1b" in the source is the four
        // characters \x1b in the message.
        std::string Said;
    };
    // The names arrive by different ways: a missing frame, a warning about a facet, an unknown
    // option and two outputs that are one file. In the second run \x0a is the line break, and the
    // x after it belongs to the name "nl", line break, "x". U+009B is shown as its two bytes,
    // \xc2\x9b.
    const std::vector<CShown> Runs = {
        {{"-q", "esc\x1b[J.png=5", "s.png"}, "frameloom: esc\\x1b[J0005.png: frame 5 lies past the end"},
        {{"-q", "nl\nx.png=3", "s.png"}, "frameloom: nl\\x0ax0003.png: frame 3 lies past the end"},
        {{"-q", "cc\xc2\x9b.png=8,8,2,2", "s.png"}, "frameloom: warning: cc\\xc2\\x9b.png=8,8,2,2: the facet"},
        {{"--\x1b]0;x\x07", "walk.png", "s.png"}, "frameloom: unknown option --\\x1b]0;x\\x07; see frameloom --help\n"},
        {{"-q", "--atlas", "a\x1b.json", "--depfile", "./a\x1b.json", "walk.png", "s.png"},
         "frameloom: ./a\\x1b.json: names the same file as a\\x1b.json"}};
    // The exit status is not judged here, because the runs end differently: the facet is a matter
    // for a warning, the unknown option refuses the line.
    for (const CShown &Shown : Runs) {
        const CProgramRun Result = RunProgram(FrameLoomExecutable(), Shown.Arguments, Dir.Path());
        EXPECT_NE(Result.Errors.find(Shown.Said), std::string::npos) << Result.Errors;
        // Finding the escaped name is not enough, as the raw one could stand elsewhere in the same
        // output. So the whole of standard error is searched for bytes that a terminal would obey.
        for (size_t At = 0; At < Result.Errors.size(); ++At) {
            // Where char is signed, bytes from 0x80 on would be negative and fail the comparison
            // with 0x20, although they belong to ordinary UTF-8 text.
            const unsigned char Byte = static_cast<unsigned char>(Result.Errors[At]);
            // A line feed is allowed because it ends each message; the one inside a file name is
            // caught by the expected text, which has \x0a in its place.
            EXPECT_TRUE((Byte >= 0x20 && Byte != 0x7F) || Byte == '\n') << int(Byte) << " in " << Result.Errors;
            // C2 followed by 80 to 9F is a control character from U+0080 to U+009F. The pair is
            // tested and not the single byte, because harmless signs contain such bytes too: the ×
            // in the facet's warning is C3 97. The length is checked first so that a C2 at the
            // very end reads nothing beyond it.
            EXPECT_FALSE(Byte == 0xC2 && At + 1 < Result.Errors.size() &&
                         static_cast<unsigned char>(Result.Errors[At + 1]) < 0xA0)
                << Result.Errors;
        }
    }
}

// "-" as the output of a line with options is standard output, where the sheet
// then arrives alone, with the bytes it has in a file.
TEST_F(OptionLineTest, DashIsStandardOutput) {
    // The sheet written to a file is the yardstick for both runs below. They need --png, as "-"
    // has no ending that could choose the form.
    ASSERT_EQ(RunProgram(FrameLoomExecutable(), {"-q", "walk.png", "s.png"}, Dir.Path()).ExitStatus, 0);
    const std::vector<unsigned char> File = ReadWholeFile(Dir / "s.png");
    // Both ways of naming the output are tried: as the last argument and with -o, where the last
    // argument is a source.
    for (const std::vector<std::string> &Arguments :
         std::vector<std::vector<std::string>>{{"--png", "walk.png", "-"}, {"-o", "-", "--png", "walk.png"}}) {
        const CProgramRun Result = RunProgram(FrameLoomExecutable(), Arguments, Dir.Path());
        EXPECT_EQ(Result.ExitStatus, 0) << Result.Errors;
        // EXPECT_TRUE instead of EXPECT_EQ, so that a failure prints the length and not two binary
        // files. The string is built from iterators because a PNG file contains null bytes, at
        // which a C string would end.
        EXPECT_TRUE(Result.Output == std::string(File.begin(), File.end())) << Result.Output.size() << " bytes";
        // Banner, progress and summary move to standard error here. On standard output they would
        // be mixed with the picture and spoil it for the program that reads it.
        EXPECT_EQ(Result.Errors,
                  Banner + "walk.png\nSaving /dev/stdout...\nSaved /dev/stdout: 16 × 4 RGBA, 4 frames in 1 strip\n");
    }
}

// ---- Classic lines ------------------------------------------------------------------

// A line without a known option prints what it always printed, byte for byte,
// and ends with the status it always had.
struct ClassicCase {
    // Used for the test's name, under the same restriction to letters, digits and underscores as
    // in LineCase.
    const char *Name;
    std::vector<std::string> Arguments;
    // Not simply 0 for a written sheet: a line that composes nothing because it holds a single
    // argument ends with 0 as well, and scripts may count on it.
    int ExitStatus;
    // There is no field for standard error. Lines without options may warn there, as the cases of
    // the tables above show, without this output changing.
    std::string Output; // after the banner
};
void PrintTo(const ClassicCase &Case, std::ostream *Out) { *Out << Case.Name; }

// A fixture of its own because a parameterised one is tied to a single parameter type, here
// ClassicCase. The folder is filled and renewed for each case as in OptionLineTest.
class ClassicLineTest : public testing::TestWithParam<ClassicCase> {
protected:
    void SetUp() override { WriteFixture(Dir); }
    CTempDir Dir;
};

TEST_P(ClassicLineTest, PrintsWhatItAlwaysPrinted) {
    if (HasFatalFailure()) return;
    const CProgramRun Result = RunProgram(FrameLoomExecutable(), GetParam().Arguments, Dir.Path());
    EXPECT_EQ(Result.ExitStatus, GetParam().ExitStatus) << Result.Errors;
    // The banner is put in front here, so a case that prints nothing else has an empty Output.
    // Messages on standard error are shown with a wrong status but do not make the test fail.
    EXPECT_EQ(Result.Output, Banner + GetParam().Output);
}

// Rows that look odd are meant as they stand. An empty argument ends the sources, so
// EmptyMiddleArgument never prints rgb.png and still writes its sheet; an empty first spec fails
// after "Saving". OnlyAnOutput ends with 0 here, while the row of that name with --strict ends
// with 1. Walk has the frames 0 to 3, so the range 2-5 fails at frame 4.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, ClassicLineTest,
    testing::Values(
        ClassicCase{"OneSource", {"walk.png", "c.bmp"}, 0, "walk.png\nSaving c.bmp...\n"},
        ClassicCase{"FlagsRangeAndFacet", {"?!walk.png=1-2&1,1,2,2", "c.bmp"}, 0,
                    "?!walk.png=1-2&1,1,2,2\nSaving c.bmp...\n"},
        ClassicCase{"TwoSpecsInOneArgument", {"walk.png;rgb.png=0&0,0,2,2&8,8", "c.bmp"}, 0,
                    "walk.png\nrgb.png=0&0,0,2,2&8,8\nSaving c.bmp...\n"},
        ClassicCase{"FirstFrameNamed", {"walk0001.png", "rgb0000.png=1", "c.bmp"}, 0,
                    "walk0001.png\nrgb0000.png=1\nSaving c.bmp...\n"},
        ClassicCase{"ParameterNotReadAsWritten", {"walk.png=1..3", "c.bmp"}, 0, "walk.png=1..3\nSaving c.bmp...\n"},
        ClassicCase{"NameParameter", {"walk.png=0-1&name=left", "c.bmp"}, 0, "walk.png=0-1&name=left\nSaving c.bmp...\n"},
        ClassicCase{"FacetOutsideTheFrames", {"walk.png=8,8,2,2", "c.bmp"}, 0, "walk.png=8,8,2,2\nSaving c.bmp...\n"},
        ClassicCase{"AlphaAfterRgb", {"rgb.png", "walk.png", "c.bmp"}, 0, "rgb.png\nwalk.png\nSaving c.bmp...\n"},
        ClassicCase{"StripOverAnother", {"walk.png", "rgb.png=0,0", "c.bmp"}, 0, "walk.png\nrgb.png=0,0\nSaving c.bmp...\n"},
        ClassicCase{"UnpaddedNumbers", {"boom/boom_1.png", "c.bmp"}, 0, "boom/boom_1.png\nSaving c.bmp...\n"},
        ClassicCase{"PngName", {"walk.png", "c.png"}, 0, "walk.png\nSaving c.png...\n"},
        ClassicCase{"OutputWithoutExtension", {"walk.png", "c"}, 0, "walk.png\nSaving c...\n"},
        ClassicCase{"NoSuchSequence", {"missing.png", "c.bmp"}, 1, "missing.png\nFile check failure: missing0000.png\n"},
        ClassicCase{"FolderAsASource", {"boom", "c.bmp"}, 1, "boom\nFile check failure: boom0000.png\n"},
        ClassicCase{"ListAsASource", {"@order.txt", "c.bmp"}, 1, "@order.txt\n"},
        ClassicCase{"RangePastTheEnd", {"walk.png=2-5", "c.bmp"}, 1, "walk.png=2-5\nError on frame 4\n"},
        ClassicCase{"EmptyRange", {"walk.png=3-1", "c.bmp"}, 1, "walk.png=3-1\nError on target bitmap creation\n"},
        ClassicCase{"EmptyFirstSpec", {";walk.png", "c.bmp"}, 1, "Saving c.bmp...\n"},
        ClassicCase{"EmptyMiddleArgument", {"walk.png", "", "rgb.png", "c.bmp"}, 0, "walk.png\nSaving c.bmp...\n"},
        ClassicCase{"OnlyAnOutput", {"c.bmp"}, 0, ""},
        ClassicCase{"UnknownShortOptionAlone", {"-v"}, 0, ""},
        ClassicCase{"ShellPatternExpansion", {"walk0000.png", "walk0001.png", "c.bmp"}, 0,
                    "walk0000.png\nwalk0001.png\nSaving c.bmp...\n"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// ---- The depfile read back by Make ---------------------------------------------------

// Names with a blank, a "$" and a "#" stand in the rule escaped, so that Make
// reads them: it rebuilds the sheet when a frame or the list file changes, and
// not otherwise.
TEST(DepfileMakeTest, MakeRebuildsWhenAnInputChangesAndNotOtherwise) {
    // Make is a tool of the machine, not of the build, so its absence skips the test and does not
    // fail it.
    const std::string Make = FindOnPath("make");
    if (Make.empty()) GTEST_SKIP() << "no make on PATH";
    CTempDir Dir;
    // The order matters below: the first three are written as pictures, the fourth is the list
    // file. The two "a b$" frames are read as a sequence, and c#1.png is reached through the list
    // alone.
    const std::vector<std::string> Inputs = {"a b$0000.png", "a b$0001.png", "c#1.png", "more $t.txt"};
    for (size_t Frame = 0; Frame < 3; ++Frame)
        ASSERT_TRUE(WriteRgbaPng(Dir / Inputs[Frame], 2, 2, PatternRgba(2, 2, int(Frame))));
    // Eight bytes: the seven of "c#1.png" and the line end.
    ASSERT_TRUE(WriteWholeFile(Dir / Inputs[3], "c#1.png\n", 8));
    // The target is given no prerequisites here, so a rebuild after the first can only come from
    // the rule in sheet.d. The dash before include lets Make go on while that file does not exist
    // yet. In the recipe $$ becomes a single $, which the single quotes then keep from the shell.
    // The recipe line has to begin with a tab.
    const std::string Makefile = "my\\ sheet.png:\n"
                                 "\t'" + FrameLoomExecutable() + "' -q --depfile sheet.d -o 'my sheet.png' "
                                 "'a b$$.png' '@more $$t.txt'\n"
                                 "-include sheet.d\n";
    ASSERT_TRUE(WriteWholeFile(Dir / "Makefile", Makefile.data(), Makefile.size()));
    // The inputs are dated 1000 seconds back so that they are clearly older than the sheet about
    // to be built; files written within the same moment could have times too close to tell apart.
    const time_t Past = time(nullptr) - 1000;
    for (const std::string &Input : Inputs) ASSERT_TRUE(SetModified(Dir / Input, Past));
    CRunLimits Clean;
    Clean.Environment = {"MAKEFLAGS=", "MAKELEVEL=", "MFLAGS="}; // no jobserver or flags of a make around the tests
    // Each call of Make gets the same folder and the same cleaned environment, and what the calls
    // differ in is their arguments.
    const auto RunMake = [&](const std::vector<std::string> &Arguments) {
        return RunProgram(Make, Arguments, Dir.Path(), Clean);
    };
    const CProgramRun Built = RunMake({});
    ASSERT_EQ(Built.ExitStatus, 0) << Built.Output << Built.Errors;
    // Two strips of 2 x 2 frames: the sequence gives 2 * 2 = 4 pixels of width, the list's one
    // frame a second strip, and so 4 of height.
    EXPECT_EQ(Describe(Dir / "my sheet.png"), "PNG 4x4");
    const std::vector<unsigned char> Rule = ReadWholeFile(Dir / "sheet.d");
    EXPECT_EQ(std::string(Rule.begin(), Rule.end()),
              "my\\ sheet.png: . a\\ b$$0000.png more\\ $$t.txt c\\#1.png a\\ b$$0001.png\n\n.:\n\na\\ b$$0000.png:\n\n"
              "more\\ $$t.txt:\n\nc\\#1.png:\n\na\\ b$$0001.png:\n");
    // With -q Make runs no recipe and answers by its status: 0 for up to date, 1 for a target to
    // be rebuilt. The folder is a prerequisite too, and its time moves when files are created in
    // it, so this also demands that the finished build does not leave the folder newer than the
    // sheet.
    const CProgramRun Again = RunMake({"-q"});
    EXPECT_EQ(Again.ExitStatus, 0) << "up to date, yet make would rebuild: " << Again.Output << Again.Errors;
    for (const std::string &Input : Inputs) {
        // Names the input in a failure's message, since the same lines are run for each of them.
        SCOPED_TRACE(Input);
        // A time 1000 seconds ahead is newer than the sheet however coarsely the file system keeps
        // time. Setting a file's time does not touch the folder's, so this input is the one reason
        // for a rebuild.
        ASSERT_TRUE(SetModified(Dir / Input, time(nullptr) + 1000));
        EXPECT_EQ(RunMake({"-q"}).ExitStatus, 1) << "changed, yet make would not rebuild";
        // Put back before the next turn, or the following input would seem to cause a rebuild that
        // this one still asks for. The check after it confirms that the sheet counts as up to date
        // again.
        ASSERT_TRUE(SetModified(Dir / Input, Past));
        EXPECT_EQ(RunMake({"-q"}).ExitStatus, 0);
    }
}

} // namespace
