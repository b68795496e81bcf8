#include "sources/FrameList.h"

#include "image/PngReader.h"
#include "std/Failure.h"
#include "std/Path.h"
#include "std/RegularFile.h"
#include "std/Text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>

// ---- Natural order --------------------------------------------------------------

static bool IsDigit(char Char) { return Char >= '0' && Char <= '9'; }

// Compares the digit runs that start at First and Second by value and moves both
// past their runs. Leading zeros are skipped, so runs of any length compare
// without converting them to a number that could overflow.
static int CompareDigitRuns(const char *&First, const char *&Second) {
    while (*First == '0') First++;
    while (*Second == '0') Second++;
    const char *FirstStart = First, *SecondStart = Second;
    while (IsDigit(*First)) First++;
    while (IsDigit(*Second)) Second++;
    const ptrdiff_t FirstLength = First - FirstStart, SecondLength = Second - SecondStart;
    if (FirstLength != SecondLength) return FirstLength < SecondLength ? -1 : 1;
    return memcmp(FirstStart, SecondStart, size_t(FirstLength));
}

// A digit run and a byte that is no digit compare as bytes: all digits lie on
// the same side of any other byte, which keeps the order transitive.
static int CompareNaturally(const char *First, const char *Second) {
    while (*First || *Second) {
        if (IsDigit(*First) && IsDigit(*Second)) {
            const int Runs = CompareDigitRuns(First, Second);
            if (Runs) return Runs;
            continue;
        }
        const unsigned char FirstByte = static_cast<unsigned char>(*First);
        const unsigned char SecondByte = static_cast<unsigned char>(*Second);
        if (FirstByte != SecondByte) return FirstByte < SecondByte ? -1 : 1;
        First++;
        Second++;
    }
    return 0;
}

bool NaturalLess(const char *First, const char *Second) {
    if (!First) First = "";
    if (!Second) Second = "";
    const int Natural = CompareNaturally(First, Second);
    if (Natural) return Natural < 0;
    return strcmp(First, Second) < 0; // strcmp compares unsigned bytes
}

// ---- Folders --------------------------------------------------------------------

bool IsFolder(const char *Name) {
    struct stat Status;
    return Name && stat(Name, &Status) == 0 && S_ISDIR(Status.st_mode);
}

// Looks whether the entry Name of the open folder is a regular file, links
// followed. What names no file (a dangling link, a link loop, an entry removed
// since it was read) is simply not one; any other reason the entry cannot be
// looked at, such as a folder that may be read but not searched, is a failure.
static bool LookAtEntry(DIR *Folder, const char *Name, const std::string &Path, bool &Regular) {
    struct stat Status;
    Regular = false;
    if (fstatat(dirfd(Folder), Name, &Status, 0) == 0) {
        Regular = S_ISREG(Status.st_mode);
        return true;
    }
    return errno == ENOENT || errno == ELOOP || FailWithError(Path.c_str(), errno, "could not look at it");
}

// Adds the names of the folder's PNG files to Found, each after Prefix; Entries
// counts the entries other than "." and "..".
static bool CollectPngFiles(DIR *Folder, const char *FolderName, const std::string &Prefix, CFrameNames &Found,
                            int64_t &Entries) {
    for (;;) {
        errno = 0;
        const dirent *Entry = readdir(Folder);
        if (!Entry) return errno == 0 || FailWithError(FolderName, errno, "could not read the folder");
        const char *Name = Entry->d_name;
        if (strcmp(Name, ".") == 0 || strcmp(Name, "..") == 0) continue;
        Entries++;
        if (Name[0] == '.' || !EqualNoCase(GetExtension(Name), "png", -1)) continue;
        const std::string Path = Prefix + Name;
        bool Regular = false;
        if (!LookAtEntry(Folder, Name, Path, Regular)) return false;
        if (!Regular) continue;
        if (Path.size() > size_t(MaxListedNameLength)) return FailNameTooLong(Path.c_str());
        if (Found.size() >= size_t(MaxListedFrames))
            return Fail(FolderName, "more than %d .png files in the folder", int(MaxListedFrames));
        Found.push_back(Path);
    }
}

bool ListFolderFrames(const char *Folder, CFrameNames &Names) {
    Names.clear();
    if (!Folder) Folder = "";
    if (TextLength(Folder) > MaxListedNameLength)
        return Fail(Folder, "folder name longer than %d characters", int(MaxListedNameLength));
    DIR *Directory = opendir(Folder);
    if (!Directory) return FailWithError(Folder, errno, "could not read the folder");
    std::string Prefix = Folder;
    if (Prefix.empty() || Prefix.back() != '/') Prefix += '/';
    CFrameNames Found;
    int64_t Entries = 0;
    const bool Collected = CollectPngFiles(Directory, Folder, Prefix, Found, Entries);
    closedir(Directory);
    if (!Collected) return false;
    if (Found.empty()) {
        if (Entries == 0) return Fail(Folder, "the folder is empty: there are no .png frames in it");
        return Fail(Folder, "no .png files directly in the folder (subfolders and dot files are not taken)");
    }
    // Every name has the same prefix, so the whole names sort as the file names do.
    std::sort(Found.begin(), Found.end(),
              [](const std::string &First, const std::string &Second) { return NaturalLess(First.c_str(), Second.c_str()); });
    Names.swap(Found);
    return true;
}

// ---- List files -----------------------------------------------------------------

// One line of a list file as it is read, without its LF.
struct CListLine {
    char Text[MaxListedNameLength + 1]; // room for a CR after the longest name
    int Length = 0;
    int64_t Number = 1;
};

static bool FailLongLine(const char *ListName, const CListLine &Line) {
    return Fail(ListName, "line %lld is longer than %d characters", static_cast<long long>(Line.Number),
                int(MaxListedNameLength));
}

static bool IsBlank(const char *Text, int Length) {
    for (int Index = 0; Index < Length; Index++)
        if (Text[Index] != ' ' && Text[Index] != '\t') return false;
    return true;
}

// Takes a complete line into Names, unless it is blank.
static bool TakeLine(const char *ListName, CListLine &Line, CFrameNames &Names) {
    // Lists written on Windows end their lines with CR LF.
    if (Line.Length > 0 && Line.Text[Line.Length - 1] == '\r') Line.Length--;
    if (Line.Length > MaxListedNameLength) return FailLongLine(ListName, Line);
    if (IsBlank(Line.Text, Line.Length)) return true;
    if (Names.size() >= size_t(MaxListedFrames))
        return Fail(ListName, "more than %d file names in the list", int(MaxListedFrames));
    Names.emplace_back(Line.Text, size_t(Line.Length));
    return true;
}

static bool ReadListLines(FILE *File, const char *ListName, CFrameNames &Names) {
    CListLine Line;
    for (;;) {
        const int Char = getc_unlocked(File);
        if (Char == EOF) {
            if (ferror(File)) return FailWithError(ListName, errno, "could not read it");
            return TakeLine(ListName, Line, Names); // a last line without LF
        }
        if (Char == '\n') {
            if (!TakeLine(ListName, Line, Names)) return false;
            Line.Length = 0;
            Line.Number++;
            continue;
        }
        // No file name holds a NUL: this is no list of names, and the name would be cut there.
        if (Char == 0)
            return Fail(ListName, "line %lld holds a NUL byte: not a list of file names",
                        static_cast<long long>(Line.Number));
        if (Line.Length == int(sizeof Line.Text)) return FailLongLine(ListName, Line);
        Line.Text[Line.Length++] = char(Char);
    }
}

bool ReadFrameList(const char *ListName, CFrameNames &Names) {
    Names.clear();
    FILE *File = OpenRegularFileStream(ListName);
    if (!File) return false;
    CFrameNames Listed;
    const bool Read = ReadListLines(File, ListName, Listed);
    fclose(File);
    if (!Read) return false;
    if (Listed.empty()) return Fail(ListName, "the list names no frame file");
    Names.swap(Listed);
    return true;
}

// ---- Numbering without zero padding ---------------------------------------------

// A name split around its frame number: Prefix + number + Suffix, the suffix
// being the extension with its dot.
struct CUnpaddedName {
    std::string Prefix, Suffix;
    int DigitCount = 0; // of the number in the name as given; 0 when it has none
    int64_t First = 0;
};

static std::string NumberedName(const CUnpaddedName &Split, int64_t Number) {
    return Split.Prefix + std::to_string(Number) + Split.Suffix;
}

// The value of a digit run without leading zero; false when it leaves 32 bits
// (the classic rules refuse those numbers, and so give the reason).
static bool ReadUnpaddedNumber(const char *Run, int Length, int64_t &Value) {
    if (Length > 1 && Run[0] == '0') return false;
    Value = 0;
    for (int Index = 0; Index < Length; Index++) {
        Value = Value * 10 + (Run[Index] - '0');
        if (Value > INT32_MAX) return false;
    }
    return true;
}

// A name without digits starts with its lowest unpadded number, 0 or 1, when
// the classic rules would find neither the name nor its "0000" frame.
static bool FindUnnumberedStart(const char *Name, CUnpaddedName &Split) {
    if (CountCharsOf(GetFileName(Name), "0123456789") != 0 || FileExists(Name)) return false;
    if (FileExists((Split.Prefix + "0000" + Split.Suffix).c_str())) return false;
    for (Split.First = 0; Split.First <= 1; Split.First++)
        if (FileExists(NumberedName(Split, Split.First).c_str())) return true;
    return false;
}

// Splits Name (as OpenFrameSource completes it) and finds its first number;
// false when the name is read by the classic rules.
static bool FindUnpaddedStart(const char *Name, CUnpaddedName &Split) {
    if (!Name) return false;
    const int AddedLength = *GetExtension(Name) ? 0 : 4; // ".png"
    if (TextLength(Name) + AddedLength > MaxSourceNameLength) return false;
    char Working[MaxSourceNameLength + 1];
    CopyText(Name, Working, -1);
    DefaultExtension(Working, "png");
    const char *Extension = GetExtension(Working);
    if (!EqualNoCase(Extension, "png", -1)) return false;
    // With an extension in place, its dot ends the digit run.
    const char *RunEnd = Extension - 1;
    const int Digits = CountTrailingDigits(Working);
    Split.Prefix.assign(Working, size_t(RunEnd - Digits - Working));
    Split.Suffix = RunEnd;
    Split.DigitCount = Digits;
    if (Digits == 0) return FindUnnumberedStart(Working, Split);
    return ReadUnpaddedNumber(RunEnd - Digits, Digits, Split.First) && FileExists(Working);
}

static bool FailOutOfRange(const CUnpaddedName &Split) {
    return Fail(NumberedName(Split, Split.First).c_str(), "frame numbers beyond the 32-bit range");
}

// Whether the unpadded frame with Number exists.
static ENumberLook LookAtUnpadded(int64_t Number, const void *Context) {
    if (Number > INT32_MAX) return NumberBeyondRange;
    const CUnpaddedName &Split = *static_cast<const CUnpaddedName *>(Context);
    return FileExists(NumberedName(Split, Number).c_str()) ? NumberExists : NumberMissing;
}

// The first step from 1 to MaxNumberStep whose number exists, else 1.
static bool FindUnpaddedStep(const CUnpaddedName &Split, int64_t &Step) {
    int32_t Found = 1;
    if (!FindNumberStep(Split.First, LookAtUnpadded, &Split, Found)) return FailOutOfRange(Split);
    Step = Found;
    return true;
}

static bool CollectUnpadded(const CUnpaddedName &Split, int64_t Step, CFrameNames &Found, bool &Longer) {
    for (int64_t Number = Split.First;; Number += Step) {
        if (Number > INT32_MAX) return FailOutOfRange(Split);
        std::string Frame = NumberedName(Split, Number);
        // The first frame was seen to exist; one that has gone since names no file.
        if (!FileExists(Frame.c_str()))
            return !Found.empty() || Fail(Frame.c_str(), "no such file");
        if (Frame.size() > size_t(MaxListedNameLength)) return FailNameTooLong(Frame.c_str());
        if (Found.size() >= size_t(MaxListedFrames))
            return Fail(NumberedName(Split, Split.First).c_str(), "more than %d frames", int(MaxListedFrames));
        Longer = Longer || Frame.size() - Split.Prefix.size() - Split.Suffix.size() > size_t(Split.DigitCount);
        Found.push_back(std::move(Frame));
    }
}

bool ReadsAsUnpadded(const char *Name) {
    CUnpaddedName Split;
    return FindUnpaddedStart(Name, Split);
}

bool ListUnpaddedFrames(const char *Name, CFrameNames &Names, bool *DiffersFromClassic) {
    Names.clear();
    if (DiffersFromClassic) *DiffersFromClassic = false;
    CUnpaddedName Split;
    if (!FindUnpaddedStart(Name, Split))
        return Fail(Name, "not the first frame of a numbering without zero padding");
    int64_t Step = 1;
    CFrameNames Found;
    bool Longer = false;
    if (!FindUnpaddedStep(Split, Step) || !CollectUnpadded(Split, Step, Found, Longer)) return false;
    if (DiffersFromClassic) *DiffersFromClassic = Longer;
    Names.swap(Found);
    return true;
}

bool UnpaddedReadingDiffers(const char *Name) {
    if (!ReadsAsUnpadded(Name)) return false;
    // A caller may ask while it holds a failure still to report.
    const std::string Subject = FailureSubject(), Reason = FailureReason();
    CFrameNames Names;
    bool Differs = false;
    if (ListUnpaddedFrames(Name, Names, &Differs)) return Differs;
    if (Subject.empty() && Reason.empty()) ClearFailure();
    else Fail(Subject.c_str(), "%s", Reason.c_str());
    return false;
}

bool OpenFrameList(const CFrameNames &Names, CFrameSource &Source, CSequenceNotes *Notes) {
    if (Names.empty() || Names.size() > size_t(MaxListedFrames)) return Fail("", "a list of frames holds 1 to %d names", int(MaxListedFrames));
    const char *First = Names[0].c_str();
    CPngHeader Header;
    if (!FileExists(First) ? !Fail(First, "no such file") : !ProbePngFile(First, Header)) {
        if (Notes) Notes->FileCheckFailed = true;
        return false;
    }
    Source.FrameCount = int32_t(Names.size());
    Source.NumberStep = 1;
    return TakeFirstFrame(First, Header, Source);
}
