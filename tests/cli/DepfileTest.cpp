// The depfile as the build tools that include it read it: GNU make and Ninja,
// run for real. A frame or an output of any name stands in the rule so that
// both read it as one file and nothing runs; a name that no escaping makes safe
// is refused before anything is written.
#include "output/Depfile.h"
#include "support/RunProgram.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>

namespace {

// Ninja 1.11 reads no name with one of these exactly: it takes the pieces for
// missing files, and rebuilds on every run.
bool NinjaReadsExactly(const std::string &Name) {
    return Name.find_first_of("\"&'<>^`|*?[") == std::string::npos &&
           Name.find("\\#") == std::string::npos && Name.find("\\:") == std::string::npos;
}

// Quotes Text for sh.
std::string Quoted(const std::string &Text) {
    std::string Out = "'";
    for (const char Char : Text) Out += Char == '\'' ? std::string("'\\''") : std::string(1, Char);
    return Out + "'";
}

// Escapes Text for a Ninja build statement's path.
std::string NinjaPath(const std::string &Text) {
    std::string Out;
    for (const char Char : Text) {
        if (Char == '$' || Char == ' ' || Char == ':') Out += '$';
        Out += Char;
    }
    return Out;
}

class DepfileToolsTest : public testing::Test {
protected:
    void SetUp() override {
        Make = FindOnPath("make");
        Ninja = FindOnPath("ninja");
        if (Make.empty() || Ninja.empty()) GTEST_SKIP() << "make or ninja is not on PATH (scripts/setup installs both)";
        Clean.Environment = {"MAKEFLAGS=", "MAKELEVEL=", "MFLAGS="}; // no jobserver of a make around the tests
        ASSERT_EQ(mkdir((Dir / "f").c_str(), 0755), 0);
    }

    void WriteFrame(const std::string &Name) {
        ASSERT_TRUE(WriteRgbaPng(Dir / Name, 2, 2, PatternRgba(2, 2, 1)));
        ASSERT_TRUE(SetModified(Dir / Name, Past));
    }

    std::string Command(const std::string &Output) const {
        return Quoted(FrameLoomExecutable()) + " -q --depfile sheet.d -o " + Quoted(Output) + " f/";
    }

    // Builds Output from the folder f/ with make, then checks that make found
    // every input it should (a name read wrongly stops make), rebuilds when
    // one changes or is removed, and not otherwise, and that its database
    // lists exactly Inputs.
    void CheckMake(const std::string &Output, const std::vector<std::string> &Inputs) {
        std::string Target;
        for (const char Char : Output) Target += std::string(strchr(" #:%", Char) ? "\\" : "") + (Char == '$' ? "$$" : std::string(1, Char));
        std::string Recipe;
        for (const char Char : Command(Output)) Recipe += Char == '$' ? std::string("$$") : std::string(1, Char);
        const std::string Makefile = Target + ":\n\t" + Recipe + "\n-include sheet.d\n";
        ASSERT_TRUE(WriteWholeFile(Dir / "Makefile", Makefile.data(), Makefile.size()));
        const CProgramRun Built = RunProgram(Make, {"--no-builtin-rules", Output}, Dir.Path(), Clean);
        ASSERT_EQ(Built.ExitStatus, 0) << Built.Output << Built.Errors;
        const CProgramRun Again = RunProgram(Make, {"-q", "--no-builtin-rules", Output}, Dir.Path(), Clean);
        EXPECT_EQ(Again.ExitStatus, 0) << "up to date, yet make would rebuild or stops: " << Again.Errors;
        const CProgramRun Database = RunProgram(Make, {"-p", "-q", "--no-builtin-rules", Output}, Dir.Path(), Clean);
        std::string Rule = Output + ":";
        for (const std::string &Input : Inputs) Rule += " " + Input;
        EXPECT_NE(("\n" + Database.Output + "\n").find("\n" + Rule + "\n"), std::string::npos) << Rule;
        for (const std::string &Input : Inputs) {
            SCOPED_TRACE(Input);
            ASSERT_TRUE(SetModified(Dir / Input, time(nullptr) + 1000));
            EXPECT_EQ(RunProgram(Make, {"-q", "--no-builtin-rules", Output}, Dir.Path(), Clean).ExitStatus, 1)
                << "changed, yet make would not rebuild";
            ASSERT_TRUE(SetModified(Dir / Input, Past));
        }
        // A removed frame is no stop: its rule without prerequisites stands in.
        const std::string Last = Inputs.back();
        ASSERT_EQ(rename((Dir / Last).c_str(), (Dir / "away").c_str()), 0);
        EXPECT_EQ(RunProgram(Make, {"-q", "--no-builtin-rules", Output}, Dir.Path(), Clean).ExitStatus, 1);
        ASSERT_EQ(rename((Dir / "away").c_str(), (Dir / Last).c_str()), 0);
        ASSERT_TRUE(SetModified(Dir / Last, Past));
        ASSERT_TRUE(SetModified(Dir / "f", Past));
    }

    // Builds Output with Ninja, then checks which inputs it recorded and that
    // it rebuilds when the last one changes. A name it cannot read exactly
    // makes it rebuild on every run, which never misses a change.
    void CheckNinja(const std::string &Output, const std::vector<std::string> &Inputs, bool Exact) {
        std::string Line;
        for (const char Char : Command(Output)) Line += Char == '$' ? std::string("$$") : std::string(1, Char);
        const std::string Build = "rule frameloom\n  command = " + Line +
                                  "\n  depfile = sheet.d\n  deps = gcc\nbuild " + NinjaPath(Output) + ": frameloom\n";
        ASSERT_TRUE(WriteWholeFile(Dir / "build.ninja", Build.data(), Build.size()));
        const CProgramRun Built = RunProgram(Ninja, {}, Dir.Path(), Clean);
        ASSERT_EQ(Built.ExitStatus, 0) << Built.Output << Built.Errors;
        const CProgramRun Deps = RunProgram(Ninja, {"-t", "deps"}, Dir.Path(), Clean);
        std::string Recorded, Expected;
        std::istringstream Lines(Deps.Output);
        for (std::string Line; std::getline(Lines, Line);)
            if (Line.compare(0, 4, "    ") == 0) Recorded += Line.substr(4) + "\n";
        for (const std::string &Input : Inputs) Expected += (Input == "f/" ? "f" : Input) + "\n";
        const bool Idle = RunProgram(Ninja, {"-n"}, Dir.Path(), Clean).Output.find("no work to do") != std::string::npos;
        if (Exact) {
            EXPECT_EQ(Recorded, Expected);
            EXPECT_TRUE(Idle) << "up to date, yet ninja would rebuild";
        } else {
            EXPECT_FALSE(Idle) << "ninja cannot read the name, so it must rebuild";
        }
        ASSERT_TRUE(SetModified(Dir / Inputs.back(), time(nullptr) + 1000));
        EXPECT_EQ(RunProgram(Ninja, {"-n"}, Dir.Path(), Clean).Output.find("no work to do"), std::string::npos)
            << "changed, yet ninja would not rebuild";
        ASSERT_TRUE(SetModified(Dir / Inputs.back(), Past));
    }

    CTempDir Dir;
    std::string Make, Ninja;
    CRunLimits Clean;
    const time_t Past = time(nullptr) - 1000;
};

struct NameCase {
    const char *Name;
    std::string Frame; // the one frame of the folder f/
};
void PrintTo(const NameCase &Case, std::ostream *Out) { *Out << Case.Name; }

class DepfileNameTest : public DepfileToolsTest, public testing::WithParamInterface<NameCase> {};

TEST_P(DepfileNameTest, MakeAndNinjaReadTheFrameAndRunNothing) {
    if (IsSkipped()) return;
    const std::string Frame = "f/" + GetParam().Frame;
    WriteFrame(Frame);
    const std::vector<std::string> Inputs = {"f/", Frame};
    ASSERT_TRUE(SetModified(Dir / "f", Past));
    CheckMake("sheet.png", Inputs);
    CheckNinja("sheet.png", Inputs, NinjaReadsExactly(GetParam().Frame));
    struct stat Status;
    EXPECT_NE(stat((Dir / "PWNED").c_str(), &Status), 0) << "a name ran a command";
}

INSTANTIATE_TEST_SUITE_P(
    Depfile, DepfileNameTest,
    testing::Values(NameCase{"Blank", "a b.png"}, NameCase{"Hash", "c#d.png"}, NameCase{"Dollar", "e$f.png"},
                    NameCase{"MakeFunction", "$(shell touch PWNED).png"}, NameCase{"Colon", "g:h.png"},
                    NameCase{"Percent", "p%q.png"}, NameCase{"Utf8", "\xc3\xa4 \xc3\xb6.png"},
                    NameCase{"NotUtf8", "\xff\xfe.png"}, NameCase{"Backslash", "back\\slash.png"},
                    NameCase{"BackslashBeforeBlank", "back\\ blank.png"}, NameCase{"Pipe", "i|j.png"},
                    NameCase{"Star", "w*x.png"}, NameCase{"Question", "w?x.png"}, NameCase{"Bracket", "w[a]x.png"},
                    NameCase{"Quotes", "q'r\"s.png"}, NameCase{"Ampersand", "a&b.png"},
                    NameCase{"AngleBrackets", "a<b>.png"}, NameCase{"CaretAndBackquote", "c^d`e`.png"},
                    NameCase{"BackslashBeforeHash", "a\\#b.png"}, NameCase{"BackslashBeforeColon", "a\\:b.png"}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// A wildcard in a name is no pattern: with f/wax.png beside f/w*x.png, make
// reads each once.
TEST_F(DepfileToolsTest, WildcardMatchesNoOtherFrame) {
    if (IsSkipped()) return;
    WriteFrame("f/w*x.png");
    WriteFrame("f/wax.png");
    ASSERT_TRUE(SetModified(Dir / "f", Past));
    CheckMake("sheet.png", {"f/", "f/w*x.png", "f/wax.png"});
}

// An output's name is a target: "%" would make a pattern rule of it, and the
// rest is escaped as an input is. Ninja keeps the inputs by its own name of
// the output.
TEST_F(DepfileToolsTest, OutputNamesAreTargets) {
    if (IsSkipped()) return;
    WriteFrame("f/a.png");
    ASSERT_TRUE(SetModified(Dir / "f", Past));
    for (const std::string Output : {"my sheet#1:x.png", "p%.png", "d$.png"}) {
        SCOPED_TRACE(Output);
        CheckMake(Output, {"f/", "f/a.png"});
        CheckNinja(Output, {"f/", "f/a.png"}, true);
    }
}

// A name that no escaping makes safe is refused, with the name and why, and
// nothing is written.
struct RefusedCase {
    const char *Name;
    std::string Frame, Output, Reason;
};
void PrintTo(const RefusedCase &Case, std::ostream *Out) { *Out << Case.Name; }

class DepfileRefusalTest : public testing::TestWithParam<RefusedCase> {};

TEST_P(DepfileRefusalTest, RefusesAndWritesNothing) {
    CTempDir Dir;
    ASSERT_EQ(mkdir((Dir / "f").c_str(), 0755), 0);
    ASSERT_TRUE(WriteRgbaPng(Dir / ("f/" + GetParam().Frame), 2, 2, PatternRgba(2, 2, 1)));
    const CProgramRun Run =
        RunProgram(FrameLoomExecutable(), {"-q", "--depfile", "sheet.d", "-o", GetParam().Output, "f/"}, Dir.Path());
    EXPECT_EQ(Run.ExitStatus, 1);
    EXPECT_NE(Run.Errors.find("cannot stand in a Make rule: " + GetParam().Reason), std::string::npos) << Run.Errors;
    struct stat Status;
    EXPECT_NE(stat((Dir / "sheet.d").c_str(), &Status), 0);
    EXPECT_NE(stat((Dir / GetParam().Output).c_str(), &Status), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Depfile, DepfileRefusalTest,
    testing::Values(
        RefusedCase{"SemicolonRunsACommand", "x.png;touch${IFS}PWNED;.png", "s.png", "its name holds a \";\""},
        RefusedCase{"EqualsAssigns", "SHELL=x.png", "s.png", "its name holds a \"=\""},
        RefusedCase{"ShellAssignment", "x!=touch PWNED.png", "s.png", "its name holds a \"=\""},
        RefusedCase{"Tab", "a\tb.png", "s.png", "its name holds a control character"},
        RefusedCase{"LineBreak", "a\nb.png", "s.png", "its name holds a control character"},
        RefusedCase{"Escape", "a\x1b[31mb.png", "s.png", "its name holds a control character"},
        RefusedCase{"OutputWithSemicolon", "a.png", "s;x.png", "its name holds a \";\""},
        RefusedCase{"OutputWithEquals", "a.png", "s=x.png", "its name holds a \"=\""}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// What the program cannot be given as a frame of a folder: a name that ends
// in a backslash, and one that starts with "~", which make would take for a
// home folder and which stands in the rule from the working folder.
TEST(DepfileRuleTest, TrailingBackslashIsRefusedAndTildeIsAbsolute) {
    std::string Rule = "unchanged";
    EXPECT_FALSE(MakeDepfileRule({"s.png"}, {"a.png", "dir\\"}, Rule));
    EXPECT_EQ(Rule, "unchanged");
    char Folder[4096];
    ASSERT_NE(getcwd(Folder, sizeof Folder), nullptr);
    ASSERT_TRUE(MakeDepfileRule({"s.png"}, {"~/a.png"}, Rule));
    std::string Escaped;
    for (const char Char : std::string(Folder)) Escaped += std::string(strchr(" #:|*?[", Char) ? "\\" : "") + Char;
    EXPECT_EQ(Rule, "s.png: " + Escaped + "/~/a.png\n\n" + Escaped + "/~/a.png:\n");
}

} // namespace
