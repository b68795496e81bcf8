#include "plan/SourceSpec.h"

#include "std/Text.h"

#include <cctype>
#include <cstdint>

const char *ParseSourceSpec(const char *Spec, char *FileName, bool &Flip, bool &Reverse) {
    // The limit only guards the buffer: callers refuse longer specs before they get here.
    CopyTextUntil(Spec, FileName, '=', MaxSpecLength, 0);
    Flip = false;
    Reverse = false;
    int PrefixLength = 0;
    for (; FileName[PrefixLength] == '!' || FileName[PrefixLength] == '?'; PrefixLength++) {
        if (FileName[PrefixLength] == '!') Flip = true;
        else Reverse = true;
    }
    // The rest of the name moves to the front in one pass; the copy runs front to back.
    if (PrefixLength > 0) CopyText(FileName + PrefixLength, FileName, -1);
    return FindAfter(Spec, "=");
}

static int32_t ClampToInt32(int64_t Value) {
    if (Value > INT32_MAX) return INT32_MAX;
    if (Value < INT32_MIN) return INT32_MIN;
    return int32_t(Value);
}

// One "%d" of sscanf: white space, an optional sign, then at least one digit.
// Values beyond the 32-bit range saturate instead of being undefined, and all
// digits are consumed either way. Returns the position after the number, or
// null (Value untouched) when no number starts here.
static const char *ScanInt(const char *Text, int32_t &Value) {
    while (isspace(static_cast<unsigned char>(*Text))) Text++;
    bool Negative = *Text == '-';
    if (*Text == '-' || *Text == '+') Text++;
    if (!isdigit(static_cast<unsigned char>(*Text))) return nullptr;
    int64_t Magnitude = 0;
    for (; isdigit(static_cast<unsigned char>(*Text)); Text++)
        if (Magnitude <= int64_t(INT32_MAX) + 1) Magnitude = Magnitude * 10 + (*Text - '0');
    Value = ClampToInt32(Negative ? -Magnitude : Magnitude);
    return Text;
}

// Scans Count numbers separated by single Separator characters into Fields,
// stopping at the first mismatch; the fields not reached keep their values,
// and Written, when not null, counts those that were. True when every number
// was read and nothing follows the last.
static bool ScanInts(const char *Text, char Separator, int Count, int32_t *const *Fields, int *Written = nullptr) {
    for (int Field = 0; Field < Count; Field++) {
        if (Field > 0) {
            if (*Text != Separator) return false;
            Text++;
        }
        Text = ScanInt(Text, *Fields[Field]);
        if (!Text) return false;
        if (Written) *Written = Field + 1;
    }
    return *Text == 0;
}

// Applies one parameter; true when the syntax took it whole.
static bool ApplyParameter(const char *Parameter, CFrameSource &Source, CTargetWritten &Target) {
    int Dashes = CountChar('-', Parameter, nullptr);
    int Commas = CountChar(',', Parameter, nullptr);
    if (Dashes == 1) {
        int32_t *const Fields[] = {&Source.FirstFrame, &Source.LastFrame};
        const bool Whole = ScanInts(Parameter, '-', 2, Fields);
        // Extreme ranges such as -2147483648-2147483647 saturate rather than wrap.
        Source.FrameCount = ClampToInt32(int64_t(Source.LastFrame) - Source.FirstFrame + 1);
        return Whole;
    }
    if (Commas == 3) {
        int32_t *const Fields[] = {&Source.FacetX, &Source.FacetY, &Source.FacetWidth, &Source.FacetHeight};
        return ScanInts(Parameter, ',', 4, Fields);
    }
    if (Commas == 1) {
        int32_t *const Fields[] = {&Source.TargetX, &Source.TargetY};
        int Written = 0;
        const bool Whole = ScanInts(Parameter, ',', 2, Fields, &Written);
        Target.X = Target.X || Written >= 1;
        Target.Y = Target.Y || Written >= 2;
        return Whole;
    }
    int32_t *const Fields[] = {&Source.FirstFrame};
    const bool Whole = ScanInts(Parameter, 0, 1, Fields);
    Source.FrameCount = 1;
    Source.LastFrame = Source.FirstFrame;
    return Whole;
}

// The first non-empty parameter from Index on; empty when there is none.
static void FindParameterFrom(const char *ParameterText, int Index, char *Parameter) {
    while (CopySegment(ParameterText, Index++, Parameter, '&', MaxSpecLength, false))
        if (*Parameter) return;
    *Parameter = 0;
}

void ApplySourceParameters(const char *ParameterText, CFrameSource &Source, char *Unread, CTargetWritten *Target) {
    if (Unread) *Unread = 0;
    CTargetWritten Written;
    char Parameter[MaxSpecLength + 1];
    int Index = 0;
    for (; CopySegment(ParameterText, Index, Parameter, '&', MaxSpecLength, false); Index++) {
        if (!Parameter[0]) break;
        if (!ApplyParameter(Parameter, Source, Written) && Unread && !*Unread) CopyText(Parameter, Unread, MaxSpecLength);
    }
    if (Target) *Target = Written;
    // Parameters after an empty one are never looked at.
    if (Unread && !*Unread) FindParameterFrom(ParameterText, Index + 1, Unread);
}
