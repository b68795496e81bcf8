// The spine / libGDX texture atlas, read line by line as libGDX's
// TextureAtlasData reads it: header fields up to the first line without a
// colon; then pages, each its image's line and its fields, and its regions,
// each a name's line and its fields; an empty line ends a page. Lines are
// trimmed of everything up to the blank, fields are "name:value,value,...".
#include "support/AtlasReaders.h"

namespace {

std::string Trim(const std::string &Line) {
    size_t Start = 0, End = Line.size();
    while (Start < End && static_cast<unsigned char>(Line[Start]) <= ' ') ++Start;
    while (End > Start && static_cast<unsigned char>(Line[End - 1]) <= ' ') --End;
    return Line.substr(Start, End - Start);
}

// A field's name and values, or false for a line without a colon.
bool ReadField(const std::string &Line, std::string &Name, std::vector<std::string> &Values) {
    const std::string Trimmed = Trim(Line);
    const size_t Colon = Trimmed.find(':');
    if (Colon == std::string::npos) return false;
    Name = Trim(Trimmed.substr(0, Colon));
    Values.clear();
    for (size_t Start = Colon + 1;;) {
        const size_t Comma = Trimmed.find(',', Start);
        Values.push_back(Trim(Trimmed.substr(Start, Comma == std::string::npos ? std::string::npos : Comma - Start)));
        if (Comma == std::string::npos || Values.size() == 4) break;
        Start = Comma + 1;
    }
    return true;
}

bool ReadNumbers(const std::vector<std::string> &Values, size_t Count, int *Numbers) {
    if (Values.size() != Count) return false;
    for (size_t Value = 0; Value < Count; ++Value)
        if (!ParseInteger(Values[Value], Numbers[Value])) return false;
    return true;
}

// Lines as Java's readLine splits them: at \n, \r or \r\n.
std::vector<std::string> SplitLines(const std::string &Text) {
    std::vector<std::string> Lines;
    std::string Line;
    for (size_t At = 0; At < Text.size(); ++At) {
        if (Text[At] == '\n' || Text[At] == '\r') {
            Lines.push_back(Line);
            Line.clear();
            if (Text[At] == '\r' && At + 1 < Text.size() && Text[At + 1] == '\n') ++At;
        } else {
            Line += Text[At];
        }
    }
    if (!Line.empty()) Lines.push_back(Line);
    return Lines;
}

} // namespace

std::string ReadSpineAtlas(const std::string &Text, CReadAtlas &Atlas) {
    const std::vector<std::string> Lines = SplitLines(Text);
    size_t At = 0;
    std::string Name;
    std::vector<std::string> Values;
    while (At < Lines.size() && Trim(Lines[At]).empty()) ++At;
    while (At < Lines.size() && !Trim(Lines[At]).empty() && ReadField(Lines[At], Name, Values)) ++At; // header
    bool InPage = false;
    while (At < Lines.size()) {
        const std::string &Line = Lines[At++];
        if (Trim(Line).empty()) {
            InPage = false;
        } else if (!InPage) {
            InPage = true;
            Atlas.Pages.push_back(Line);
            bool Sized = false;
            for (; At < Lines.size() && ReadField(Lines[At], Name, Values); ++At) {
                int Size[2];
                if (Name == "size") Sized = ReadNumbers(Values, 2, Size);
                if (Name == "pma") Atlas.Premultiplied = Values.size() == 1 && Values[0] == "true";
            }
            if (!Sized) return "spine: the page " + Line + " has no size";
        } else {
            CReadFrame Frame;
            Frame.Name = Frame.Animation = Trim(Line);
            Frame.Page = Atlas.Pages.size() - 1;
            int Bounds[4] = {0, 0, 0, 0}, Offsets[4] = {0, 0, 0, 0};
            bool HasBounds = false, HasOffsets = false;
            for (; At < Lines.size() && ReadField(Lines[At], Name, Values); ++At) {
                if (Name == "bounds" && !(HasBounds = ReadNumbers(Values, 4, Bounds)))
                    return "spine: " + Frame.Name + ": bounds is not four integers";
                if (Name == "offsets" && !(HasOffsets = ReadNumbers(Values, 4, Offsets)))
                    return "spine: " + Frame.Name + ": offsets is not four integers";
                if (Name == "index") {
                    int Index = -1;
                    if (Values.size() != 1 || !ParseInteger(Values[0], Index)) return "spine: " + Frame.Name + ": bad index";
                    Frame.Index = Index;
                }
                if (Name == "rotate" && !(Values.size() == 1 && Values[0] == "false"))
                    return "spine: " + Frame.Name + ": a rotated region";
            }
            if (!HasBounds) return "spine: " + Frame.Name + " has no bounds";
            Frame.Frame = CReadRect{Bounds[0], Bounds[1], Bounds[2], Bounds[3]};
            // Without offsets the region is its whole original; libGDX counts the offset's y from the bottom.
            if (!HasOffsets) {
                Offsets[2] = Bounds[2];
                Offsets[3] = Bounds[3];
            }
            Frame.Shown = CReadRect{Offsets[0], Offsets[3] - Offsets[1] - Bounds[3], Bounds[2], Bounds[3]};
            Frame.SourceWidth = Offsets[2];
            Frame.SourceHeight = Offsets[3];
            Atlas.Frames.push_back(Frame);
        }
    }
    return GroupAnimations(Atlas);
}
