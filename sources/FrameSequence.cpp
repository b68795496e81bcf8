#include "sources/FrameSequence.h"

#include "image/PngReader.h"
#include "std/Failure.h"
#include "std/Path.h"
#include "std/Text.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

static char CurrentBaseName[FrameNameSize];
static char SharedFrameName[FrameNameSize];

const char *GetCurrentBaseName() { return CurrentBaseName; }


// Where the digit run ends: at the dot of the extension, or at the end of a name
// without one.
static const char *DigitRunEnd(const char *Name) {
    const char *Extension = GetExtension(Name);
    if (Extension > Name && Extension[-1] == '.') return Extension - 1;
    return Extension;
}

int CountTrailingDigits(const char *Name) {
    if (!Name) return 0;
    const char *End = DigitRunEnd(Name);
    const char *Start = End;
    while (Start > Name && isdigit(static_cast<unsigned char>(Start[-1]))) Start--;
    return int(End - Start);
}

static int64_t FrameNumber(int64_t Index, const CFrameSource &Source) {
    return Index * Source.NumberStep + Source.FirstNumber;
}

// Formats Number zero-padded to DigitCount characters into Text (MaxDigitRun + 1
// bytes). False when it needs more characters than the digit run has: the name
// would grow, so no frame of the sequence can carry that number.
static bool FormatFrameNumber(int64_t Number, int DigitCount, char *Text) {
    if (DigitCount <= 0 || DigitCount > MaxDigitRun) return false;
    int Length = snprintf(Text, MaxDigitRun + 1, "%0*lld", DigitCount, static_cast<long long>(Number));
    return Length == DigitCount;
}

static bool FitsDigitRun(int64_t Number, int DigitCount) {
    char Text[MaxDigitRun + 1];
    return FormatFrameNumber(Number, DigitCount, Text);
}

void GetFrameFileName(const char *Base, int Index, const CFrameSource &Source, char *Destination) {
    CopyText(Base, Destination, FrameNameSize - 1);
    if (Source.DigitCount <= 0) return;
    char Number[MaxDigitRun + 1];
    char *End = Destination + (DigitRunEnd(Destination) - Destination);
    // A number without room, or a digit run that would start before the name,
    // gives the empty name, which names no file.
    if (!FormatFrameNumber(FrameNumber(Index, Source), Source.DigitCount, Number) ||
        End - Destination < Source.DigitCount) {
        *Destination = 0;
        return;
    }
    memcpy(End - Source.DigitCount, Number, Source.DigitCount);
}

const char *GetFrameFileName(const char *Base, int Index, const CFrameSource &Source) {
    GetFrameFileName(Base, Index, Source, SharedFrameName);
    return SharedFrameName;
}

bool OpenAviSource(const char *, CFrameSource &) { return false; }

bool FailNameTooLong(const char *Name) {
    return Fail(Name, "file name longer than %d characters", int(MaxSourceNameLength));
}

bool OpenFrameSource(const char *Name, CFrameSource &Source, CSequenceNotes *Notes) {
    if (!Name) Name = "";
    // Refused rather than cut: a shortened name could open another sequence.
    int AddedLength = *GetExtension(Name) ? 0 : 4; // ".png"
    if (TextLength(Name) + AddedLength > MaxSourceNameLength) return FailNameTooLong(Name);
    char Working[MaxSourceNameLength + 1];
    CopyText(Name, Working, -1);
    DefaultExtension(Working, "png");
    const char *Extension = GetExtension(Working);
    if (EqualNoCase(Extension, "avi", -1)) {
        const bool Opened = OpenAviSource(Working, Source);
        if (!Opened) Fail(Working, "AVI sources are not supported; give the frames as numbered PNG files");
        return Opened;
    }
    if (EqualNoCase(Extension, "png", -1)) return OpenPngSequence(Working, Source, Notes);
    return Fail(Working, "not a PNG sequence: frameloom reads numbered .png frames");
}

// Reads the digit run of the current base name; false when its value leaves the
// 32-bit range.
static bool ReadFirstNumber(int DigitCount, int32_t &FirstNumber) {
    const char *Digit = DigitRunEnd(CurrentBaseName) - DigitCount;
    int64_t Value = 0;
    for (int Position = 0; Position < DigitCount; Position++) {
        Value = Value * 10 + (Digit[Position] - '0');
        if (Value > INT32_MAX) return false;
    }
    FirstNumber = int32_t(Value);
    return true;
}

// Frame numbers past the digit run's capacity are simply not part of the
// sequence; numbers within it but beyond 32 bits would not survive the record.
enum EFrameNumber { NumberUsable, NumberBeyondRun, NumberOutOfRange };

static EFrameNumber CheckFrameNumber(int64_t Number, int DigitCount) {
    if (!FitsDigitRun(Number, DigitCount)) return NumberBeyondRun;
    if (Number > INT32_MAX) return NumberOutOfRange;
    return NumberUsable;
}

bool FindNumberStep(int64_t First, ENumberLook (*Look)(int64_t Number, const void *Context), const void *Context,
                    int32_t &Step) {
    for (int Candidate = 1; Candidate <= MaxNumberStep; Candidate++) {
        const ENumberLook Found = Look(First + Candidate, Context);
        if (Found == NumberBeyondNames) break;
        if (Found == NumberBeyondRange) return false;
        if (Found == NumberExists) {
            Step = Candidate;
            return true;
        }
    }
    Step = 1;
    return true;
}

// Whether the current base name's frame with Number exists.
static ENumberLook LookAtNumber(int64_t Number, const void *Context) {
    const CFrameSource &Source = *static_cast<const CFrameSource *>(Context);
    const EFrameNumber Check = CheckFrameNumber(Number, Source.DigitCount);
    if (Check == NumberBeyondRun) return NumberBeyondNames;
    if (Check == NumberOutOfRange) return NumberBeyondRange;
    CFrameSource Numbering = Source;
    Numbering.NumberStep = int32_t(Number - Source.FirstNumber);
    return FileExists(GetFrameFileName(CurrentBaseName, 1, Numbering)) ? NumberExists : NumberMissing;
}

// Sets NumberStep to the first step from 1 to 50 whose frame 1 exists, else 1.
static bool DetectNumberStep(CFrameSource &Source) {
    return FindNumberStep(Source.FirstNumber, LookAtNumber, &Source, Source.NumberStep);
}

// Counts the frame files that exist one after another from frame 0.
static bool CountFrames(CFrameSource &Source) {
    int64_t Count = 0;
    // The bound only keeps the count itself in range; the digit run ends it long before.
    while (Count < INT32_MAX) {
        EFrameNumber Check = CheckFrameNumber(FrameNumber(Count, Source), Source.DigitCount);
        if (Check == NumberBeyondRun) break;
        if (Check == NumberOutOfRange) return false;
        if (!FileExists(GetFrameFileName(CurrentBaseName, int(Count), Source))) break;
        Count++;
    }
    Source.FrameCount = int32_t(Count);
    return true;
}

// The name of frame Index with its number written with one more digit than the
// run has, as run10.png follows run9.png; empty when it does not fit.
static void NameWithLongerNumber(const CFrameSource &Source, int64_t Index, char *Name) {
    *Name = 0;
    const char *End = DigitRunEnd(CurrentBaseName);
    const int64_t Number = FrameNumber(Index, Source);
    char Digits[MaxDigitRun + 2];
    const int Length = snprintf(Digits, sizeof Digits, "%0*lld", Source.DigitCount + 1, static_cast<long long>(Number));
    if (Length != Source.DigitCount + 1 || TextLength(CurrentBaseName) + 1 >= FrameNameSize) return;
    const size_t Before = size_t(End - CurrentBaseName) - size_t(Source.DigitCount);
    snprintf(Name, FrameNameSize, "%.*s%s%s", int(Before), CurrentBaseName, Digits, End);
}

// A sequence that stops at a gap although a later number at the same step exists
// within the next 3 numbers, or where the next number has one more digit, is
// probably not what was meant: a few existence tests tell.
static void NoteWhereCountingStopped(const CFrameSource &Source, CSequenceNotes &Notes) {
    const int64_t Next = Source.FrameCount;
    if (Source.DigitCount == 0 || Next == 0) return;
    if (CheckFrameNumber(FrameNumber(Next, Source), Source.DigitCount) != NumberUsable) {
        char Longer[FrameNameSize];
        NameWithLongerNumber(Source, Next, Longer);
        if (*Longer && FileExists(Longer)) {
            CopyText(Longer, Notes.Later, FrameNameSize - 1);
            Notes.LongerNumber = true;
        }
        return;
    }
    for (int64_t Later = Next + 1; Later <= Next + 3; ++Later) {
        if (CheckFrameNumber(FrameNumber(Later, Source), Source.DigitCount) != NumberUsable) return;
        const char *Name = GetFrameFileName(CurrentBaseName, int(Later), Source);
        if (FileExists(Name)) {
            CopyText(Name, Notes.Later, FrameNameSize - 1);
            GetFrameFileName(CurrentBaseName, int(Next), Source, Notes.Missing);
            return;
        }
    }
}

// Steps that build the base name and the numbering; false after a failure was
// recorded. Zeros tells whether "0000" was appended.
static bool ResolveNumbering(const char *Name, CFrameSource &Source, bool &Zeros) {
    CopyText(Name, CurrentBaseName, -1);
    char Extension[MaxExtensionLength + 1] = "png";
    char *ExtensionStart = GetExtension(CurrentBaseName);
    if (*ExtensionStart) {
        CopyText(ExtensionStart, Extension, MaxExtensionLength); // kept as typed, PNG stays PNG
        ExtensionStart[-1] = 0;
    }
    // A name without any digit is the start of a fresh sequence unless it exists
    // itself; digits of a directory do not number frames.
    Zeros = CountCharsOf(GetFileName(CurrentBaseName), "0123456789") == 0 && !FileExists(Name);
    if (Zeros) AppendText("0000", CurrentBaseName, -1);
    AppendText(".", CurrentBaseName, -1);
    AppendText(Extension, CurrentBaseName, -1);
    if (TextLength(CurrentBaseName) > MaxSourceNameLength) return FailNameTooLong(CurrentBaseName);

    Source.DigitCount = CountTrailingDigits(CurrentBaseName);
    if (Source.DigitCount > MaxDigitRun)
        return Fail(CurrentBaseName, "digit run longer than %d characters", int(MaxDigitRun));
    if (Source.DigitCount == 0) {
        Source.NumberStep = 1;
        Source.FrameCount = 1; // the single file the base name names
        return true;
    }
    if (!ReadFirstNumber(Source.DigitCount, Source.FirstNumber) || !DetectNumberStep(Source) ||
        !CountFrames(Source))
        return Fail(CurrentBaseName, "frame numbers beyond the 32-bit range");
    return true;
}

// Reads frame 0's header; the failure is the one reported as a file check.
static bool ProbeFirstFrame(const char *Name, const CFrameSource &Source, bool Zeros, CPngHeader &Header) {
    // A name without a digit run is its own single frame, counted without a look.
    if (Source.FrameCount > 0 && FileExists(CurrentBaseName)) return ProbePngFile(CurrentBaseName, Header);
    // A folder that is not there is worth saying as such, not as a frame missing in it.
    const char *FileName = GetFileName(Name);
    if (FileName > Name) {
        const std::string Folder(Name, size_t(FileName - Name));
        struct stat Status;
        if (stat(Folder.c_str(), &Status) != 0 || !S_ISDIR(Status.st_mode))
            return Fail(Folder.c_str(), "no such folder");
    }
    if (Zeros) return Fail(CurrentBaseName, "no such file (tried %s and %s)", Name, CurrentBaseName);
    return Fail(CurrentBaseName, "no such file");
}

bool OpenPngSequence(const char *Name, CFrameSource &Source, CSequenceNotes *Notes) {
    if (!Name) Name = "";
    if (TextLength(Name) > MaxSourceNameLength) return FailNameTooLong(Name);
    bool Zeros = false;
    if (!ResolveNumbering(Name, Source, Zeros)) return false;

    CPngHeader Header;
    if (!ProbeFirstFrame(Name, Source, Zeros, Header)) {
        if (Notes) Notes->FileCheckFailed = true;
        return false;
    }
    if (!TakeFirstFrame(CurrentBaseName, Header, Source)) return false;
    if (Notes) NoteWhereCountingStopped(Source, *Notes);
    return true;
}

bool TakeFirstFrame(const char *Name, const CPngHeader &Header, CFrameSource &Source) {
    // PNG limits its sizes to 31 bits, but a row of four channels could still
    // outgrow the record's 32-bit pitch.
    const int64_t Pitch = int64_t(Header.Width) * Header.Channels;
    if (Pitch > INT32_MAX || Header.Height > uint32_t(INT32_MAX))
        return Fail(Name, "frames of %u × %u pixels are too large", Header.Width, Header.Height);
    Source.FrameWidth = int32_t(Header.Width);
    Source.FrameHeight = int32_t(Header.Height);
    Source.FramePitch = int32_t(Pitch);
    Source.BitsPerPixel = 8 * Header.Channels;
    Source.FacetX = 0;
    Source.FacetY = 0;
    Source.FacetWidth = Source.FrameWidth;
    Source.FacetHeight = Source.FrameHeight;
    Source.FirstFrame = 0;
    Source.LastFrame = Source.FrameCount - 1;
    return true;
}

CSequence DescribeSequence(const CFrameSource &Opened, const std::string &BaseName,
                           const std::vector<std::string> &Files) {
    CSequence Sequence;
    Sequence.BaseName = BaseName;
    Sequence.Files = Files;
    Sequence.FoundFrames = Opened.FrameCount;
    Sequence.FrameWidth = Opened.FrameWidth;
    Sequence.FrameHeight = Opened.FrameHeight;
    Sequence.BitsPerPixel = Opened.BitsPerPixel;
    Sequence.FramePitch = Opened.FramePitch;
    Sequence.DigitCount = Opened.DigitCount;
    Sequence.FirstNumber = Opened.FirstNumber;
    Sequence.NumberStep = Opened.NumberStep;
    return Sequence;
}

CFrameSource OpenedSource(const CSequence &Sequence) {
    CFrameSource Source{};
    Source.FrameCount = Sequence.FoundFrames;
    Source.FirstFrame = 0;
    Source.LastFrame = Sequence.FoundFrames - 1;
    Source.FrameWidth = Sequence.FrameWidth;
    Source.FrameHeight = Sequence.FrameHeight;
    Source.BitsPerPixel = Sequence.BitsPerPixel;
    Source.FramePitch = Sequence.FramePitch;
    Source.FacetWidth = Sequence.FrameWidth;
    Source.FacetHeight = Sequence.FrameHeight;
    Source.DigitCount = Sequence.DigitCount;
    Source.FirstNumber = Sequence.FirstNumber;
    Source.NumberStep = Sequence.NumberStep;
    return Source;
}

// The record's numbering of a sequence, which GetFrameFileName reads.
static CFrameSource NumberingOf(const CSequence &Sequence) {
    CFrameSource Numbering{};
    Numbering.DigitCount = Sequence.DigitCount;
    Numbering.FirstNumber = Sequence.FirstNumber;
    Numbering.NumberStep = Sequence.NumberStep;
    return Numbering;
}

void GetSequenceFrameName(const CSequence &Sequence, int Index, char *Destination) {
    if (Sequence.Files.empty()) return GetFrameFileName(Sequence.BaseName.c_str(), Index, NumberingOf(Sequence), Destination);
    const bool Listed = Index >= 0 && size_t(Index) < Sequence.Files.size();
    CopyText(Listed ? Sequence.Files[size_t(Index)].c_str() : "", Destination, FrameNameSize - 1);
}

bool FailBeyondSequence(const CSequence &Sequence, int Index) {
    char Name[FrameNameSize], First[FrameNameSize], Last[FrameNameSize];
    GetSequenceFrameName(Sequence, Index, Name);
    GetSequenceFrameName(Sequence, 0, First);
    GetSequenceFrameName(Sequence, Sequence.FoundFrames - 1, Last);
    const char *Where = Index < 0 ? "before the start" : "past the end";
    if (!Sequence.Files.empty())
        return Fail(First, "frame %d lies %s: the list %s … %s has %d frames (0–%d)", Index, Where, First, Last,
                    int(Sequence.FoundFrames), int(Sequence.FoundFrames) - 1);
    return Fail(*Name ? Name : First,
                "frame %d lies %s: the sequence %s … %s has %d frames (0–%d); ranges count frames from 0, "
                "not by the numbers in the file names",
                Index, Where, First, Last, int(Sequence.FoundFrames), int(Sequence.FoundFrames) - 1);
}

bool IsBeyondSequence(const CSequence &Sequence, int Index) {
    if (!Sequence.Files.empty()) return Index < 0 || size_t(Index) >= Sequence.Files.size();
    if (Sequence.DigitCount <= 0 || Sequence.FoundFrames <= 0) return false;
    if (Index >= 0 && Index < Sequence.FoundFrames) return false;
    char Name[FrameNameSize];
    GetFrameFileName(Sequence.BaseName.c_str(), Index, NumberingOf(Sequence), Name);
    return !*Name || !FileExists(Name);
}


