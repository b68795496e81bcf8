// The stylesheet, read as a browser lays its classes out: a frame class makes
// a box whose content, width x height, shows the page's background from the
// content box's corner (background-origin and -clip content-box) moved by
// background-position, inside padding that fills out the frame; an animation
// class plays @keyframes, each keyframe such a box, held by steps(1, end)
// until the next. Class names are CSS identifiers, unescaped here as CSS's
// tokenizer does.
#include "support/AtlasReaders.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>

namespace {

// Turns stylesheet text into frames and animations in two stages. The first walks the text once,
// rule by rule, and gathers each class with its resolved box and each @keyframes block with its
// raw declarations. The second turns classes with a background into Atlas.Frames, and only then
// the remaining classes into animations, because a keyframe is identified by finding the frame
// with the same geometry. Helpers that take a position by reference move it past what they read.
// Functions returning a string give an empty one for success and otherwise a message that stops
// the whole read.
bool IsBlank(char Char) { return Char == ' ' || Char == '\t' || Char == '\n' || Char == '\r' || Char == '\f'; }

// One escape after its backslash at Text[At]: up to six hex digits and one
// blank after them, or the character itself. Returns false at the end.
bool Unescape(const std::string &Text, size_t &At, std::string &Out) {
    // The caller has already stepped over the backslash. A newline is refused because a backslash
    // before one is no escape in an identifier.
    if (At >= Text.size() || Text[At] == '\n') return false;
    size_t Digits = 0;
    while (Digits < 6 && At + Digits < Text.size() && isxdigit(static_cast<unsigned char>(Text[At + Digits]))) ++Digits;
    if (Digits == 0) {
        // Only one byte is taken. For a character of several UTF-8 bytes the callers' loops copy
        // the remaining bytes, as those need no escape.
        Out += Text[At++];
        return true;
    }
    // A stylesheet reads a null, a surrogate or a code beyond Unicode as U+FFFD.
    unsigned long Code = strtoul(Text.substr(At, Digits).c_str(), nullptr, 16);
    if (Code == 0 || Code > 0x10FFFF || (Code >= 0xD800 && Code <= 0xDFFF)) Code = 0xFFFD;
    AppendUtf8(Out, Code);
    At += Digits;
    // The blank only ends the hexadecimal digits and is no part of the name: "\31 0" gives the
    // code 0x31, "1", skips the blank and leaves "0" for the caller, so the name is "10".
    if (At < Text.size() && IsBlank(Text[At])) ++At;
    return true;
}

// The identifier starting at Text[At], unescaped, or false where none starts there.
bool ReadIdentifier(const std::string &Text, size_t &At, std::string &Name) {
    Name.clear();
    // The start is kept because the checks at the end look at the raw text, not at the unescaped
    // Name.
    const size_t Start = At;
    while (At < Text.size()) {
        const unsigned char Char = static_cast<unsigned char>(Text[At]);
        if (Char == '\\') {
            ++At;
            if (!Unescape(Text, At, Name)) return false;
        } else if (isalnum(Char) || Char == '-' || Char == '_' || Char >= 0x80) {
            Name += char(Char);
            ++At;
        } else {
            break;
        }
    }
    if (At == Start) return false;
    // An identifier starts with no digit, nor with "-" and a digit, unless escaped.
    const char First = Text[Start], Second = At > Start + 1 ? Text[Start + 1] : 0;
    // An escaped first digit, as in "\31 0", has the backslash as First and so passes, while "10"
    // and "-1" fail. A lone "-" is refused as well.
    return !isdigit(static_cast<unsigned char>(First)) && !(First == '-' && isdigit(static_cast<unsigned char>(Second))) &&
           !(First == '-' && At == Start + 1);
}

// The top-level pieces of Text split at Separator, outside strings and brackets.
std::vector<std::string> Split(const std::string &Text, char Separator) {
    // There is always a current piece to append to, even before the first separator. Quotes,
    // brackets and escapes are copied unchanged, so that ReadUrl and ReadIdentifier can decode
    // them later.
    std::vector<std::string> Pieces(1);
    char Quote = 0;
    int Depth = 0;
    for (size_t At = 0; At < Text.size(); ++At) {
        const char Char = Text[At];
        if (Char == '\\' && At + 1 < Text.size()) {
            // An escape, with the one blank that ends a hexadecimal one.
            const size_t Start = At++;
            size_t Digits = 0;
            while (Digits < 6 && At + Digits < Text.size() && isxdigit(static_cast<unsigned char>(Text[At + Digits]))) ++Digits;
            At += Digits == 0 ? 1 : Digits;
            if (Digits > 0 && At < Text.size() && IsBlank(Text[At])) ++At;
            Pieces.back() += Text.substr(Start, At - Start);
            // The loop's own ++At follows, so this step back keeps the character after the escape
            // from being skipped.
            --At;
            continue;
        }
        if (Quote) {
            if (Char == Quote) Quote = 0;
        } else if (Char == '"' || Char == '\'') {
            Quote = Char;
        } else if (Char == '(') {
            ++Depth;
        } else if (Char == ')') {
            --Depth;
        } else if (Depth == 0 && (Char == Separator || (Separator == ' ' && IsBlank(Char)))) {
            // A blank as Separator stands for any blank, so tabs and newlines split too. `url("a
            // b.png") 0 -16px` gives three pieces, as the blank inside the brackets does not
            // count.
            Pieces.emplace_back();
            continue;
        }
        Pieces.back() += Char;
    }
    // Pieces are trimmed and empty ones dropped, so a closing ";" or a run of blanks adds nothing
    // to the result.
    std::vector<std::string> Kept;
    for (std::string &Piece : Pieces) {
        size_t Start = 0, End = Piece.size();
        while (Start < End && IsBlank(Piece[Start])) ++Start;
        while (End > Start && IsBlank(Piece[End - 1])) --End;
        if (End > Start) Kept.push_back(Piece.substr(Start, End - Start));
    }
    return Kept;
}

// A length in whole pixels: "0" or "Npx".
bool ReadLength(const std::string &Text, int &Pixels) {
    // Zero is the one length CSS takes without a unit. Any other needs "px" after at least one
    // character, and that same size check keeps the subtraction below from wrapping.
    if (Text == "0") {
        Pixels = 0;
        return true;
    }
    return Text.size() > 2 && Text.compare(Text.size() - 2, 2, "px") == 0 && ParseInteger(Text.substr(0, Text.size() - 2), Pixels);
}

// url("...") or url(...): the URL percent-decoded back into a file name.
bool ReadUrl(const std::string &Text, std::string &Image) {
    // Five characters are the least, "url()", which keeps the length in the next line from going
    // below zero. An empty URL passes here and is refused later by FrameOfBox.
    if (Text.size() < 5 || Text.compare(0, 4, "url(") != 0 || Text.back() != ')') return false;
    std::string Inner = Text.substr(4, Text.size() - 5), Url;
    if (!Inner.empty() && (Inner[0] == '"' || Inner[0] == '\'')) {
        // The size check stops a single quote mark from serving as both its opening and its
        // closing one.
        if (Inner.size() < 2 || Inner.back() != Inner[0]) return false;
        for (size_t At = 1; At + 1 < Inner.size();) {
            if (Inner[At] == '\\') {
                ++At;
                if (!Unescape(Inner, At, Url)) return false;
            } else {
                Url += Inner[At++];
            }
        }
    } else {
        Url = Inner;
    }
    // CSS escapes are undone before percent escapes, since the percent-encoded URL is what the CSS
    // string holds.
    Image.clear();
    for (size_t At = 0; At < Url.size(); ++At) {
        // Each %XX becomes one byte, so "a%20b.png" gives "a b.png" and several in a row rebuild a
        // UTF-8 character. "%23" puts a "#" into the name, where a bare "#" is refused below. A
        // "%" without two hexadecimal digits stays as it is.
        if (Url[At] == '%' && At + 2 < Url.size() && isxdigit(static_cast<unsigned char>(Url[At + 1])) &&
            isxdigit(static_cast<unsigned char>(Url[At + 2]))) {
            Image += char(strtoul(Url.substr(At + 1, 2).c_str(), nullptr, 16));
            At += 2;
        } else if (Url[At] == '#' || Url[At] == '?') {
            return false; // a fragment or a query: the file is another than the name says
        } else {
            Image += Url[At];
        }
    }
    return true;
}

// The state of a box as declarations leave it.
struct CBox {
    // Only the background shorthand with a url() sets HasBackground, and that flag decides whether
    // a class is read as a frame or as an animation. A class with just background-image therefore
    // counts as an animation.
    bool HasBackground = false, HasAnimation = false, Block = false, ContentSizing = true;
    // A size of -1 means not declared, which FrameOfBox refuses. Padding runs top, right, bottom,
    // left, and Position is x, then y.
    int Width = -1, Height = -1, Padding[4] = {0, 0, 0, 0}, Position[2] = {0, 0};
    std::string Image, Origin = "padding-box", Clip = "border-box", Repeat = "repeat";
    std::string AnimationName, Timing;
    double Seconds = 0;
    bool Infinite = false;
};

// The shorthand first resets every background value it may leave out, as CSS does, so a
// background-position declared before it is lost and one declared after it holds. Parts are told
// apart by their form: `url("p.png") no-repeat -16px -32px content-box` sets Position to {-16,
// -32} and both Origin and Clip to content-box.
std::string ApplyBackground(const std::vector<std::string> &Parts, CBox &Box) {
    Box.Image.clear();
    Box.Origin = "padding-box";
    Box.Clip = "border-box";
    Box.Repeat = "repeat";
    Box.Position[0] = Box.Position[1] = 0;
    std::vector<int> Lengths;
    std::vector<std::string> Boxes;
    for (const std::string &Part : Parts) {
        int Length = 0;
        if (ReadUrl(Part, Box.Image))
            Box.HasBackground = true;
        else if (ReadLength(Part, Length))
            Lengths.push_back(Length);
        else if (Part == "no-repeat" || Part == "repeat")
            Box.Repeat = Part;
        else if (Part == "content-box" || Part == "padding-box" || Part == "border-box")
            Boxes.push_back(Part);
        else
            return "background holds " + Part;
    }
    // Without any length the position stays at 0 0 from the reset above.
    if (Lengths.size() != 0 && Lengths.size() != 2) return "a background position of one length";
    if (Lengths.size() == 2) {
        Box.Position[0] = Lengths[0];
        Box.Position[1] = Lengths[1];
    }
    // One box sets both the origin and the clip; two set them in turn.
    if (!Boxes.empty()) {
        Box.Origin = Boxes[0];
        Box.Clip = Boxes.back();
    }
    return "";
}

// The parts may come in any order, as each is recognised by its form. What fits no other form has
// to be one whole identifier, which becomes the name of the @keyframes. It is stored unescaped,
// like the keys of the map it is looked up in.
std::string ApplyAnimation(const std::vector<std::string> &Parts, CBox &Box) {
    Box.HasAnimation = true;
    for (const std::string &Part : Parts) {
        char *End = nullptr;
        const double Number = strtod(Part.c_str(), &End);
        // strtod stops at the unit, so "0.5s" and "500ms" both give 0.5 seconds. It also reads the
        // "inf" of "infinite" as a number, but the rest, "inite", is no unit and the part goes on
        // to the next test.
        if (End != Part.c_str() && (std::string(End) == "s" || std::string(End) == "ms"))
            Box.Seconds = *End == 'm' ? Number / 1000 : Number;
        else if (Part == "infinite")
            Box.Infinite = true;
        else if (Part.compare(0, 6, "steps(") == 0 || Part == "step-end" || Part == "linear" || Part == "ease")
            Box.Timing = Part;
        else {
            size_t At = 0;
            if (!ReadIdentifier(Part, At, Box.AnimationName) || At != Part.size()) return "animation holds " + Part;
        }
    }
    return "";
}

// Declarations act in order on whatever the box already holds, so a later one overrides an earlier
// one. ReadAnimation relies on this to lay a keyframe's declarations over its class's box. The
// first failure ends the work and leaves the box partly changed.
std::string Apply(const std::string &Declarations, CBox &Box) {
    for (const std::string &Declaration : Split(Declarations, ';')) {
        // The first colon ends the property name, so further colons, as in a URL, stay in the
        // value.
        const size_t Colon = Declaration.find(':');
        if (Colon == std::string::npos) return "a declaration without ':': " + Declaration;
        std::string Property = Declaration.substr(0, Colon);
        while (!Property.empty() && IsBlank(Property.back())) Property.pop_back();
        const std::vector<std::string> Parts = Split(Declaration.substr(Colon + 1), ' ');
        std::string Failed;
        if (Property == "width" || Property == "height") {
            if (Parts.size() != 1 || !ReadLength(Parts[0], Property == "width" ? Box.Width : Box.Height))
                Failed = Property + " is no length";
        } else if (Property == "padding") {
            // The values are gathered here first, so a bad list leaves Box.Padding as it was.
            int Sides[4];
            for (size_t Side = 0; Side < Parts.size() && Side < 4; ++Side)
                if (!ReadLength(Parts[Side], Sides[Side])) Failed = "padding is no list of lengths";
            if (Parts.empty() || Parts.size() > 4) Failed = "padding of " + std::to_string(Parts.size()) + " values";
            if (Failed.empty()) {
                // One to four values: top, right, bottom, left, the missing ones from their opposite.
                const size_t Count = Parts.size();
                Box.Padding[0] = Sides[0];
                Box.Padding[1] = Count > 1 ? Sides[1] : Sides[0];
                Box.Padding[2] = Count > 2 ? Sides[2] : Sides[0];
                // Left falls back on the right side already filled in above, so this line has to
                // come last: "1px 2px 3px" gives 1, 2, 3, 2 and "5px" gives 5 on every side.
                Box.Padding[3] = Count > 3 ? Sides[3] : Box.Padding[1];
            }
        } else if (Property == "background") {
            Failed = ApplyBackground(Parts, Box);
        } else if (Property == "background-image") {
            if (Parts.size() != 1 || !ReadUrl(Parts[0], Box.Image)) Failed = "background-image is no url()";
        } else if (Property == "background-position") {
            if (Parts.size() != 2 || !ReadLength(Parts[0], Box.Position[0]) || !ReadLength(Parts[1], Box.Position[1]))
                Failed = "background-position is no two lengths";
        } else if (Property == "background-origin" || Property == "background-clip" || Property == "background-repeat") {
            // The value is stored without a check. FrameOfBox accepts just one value for each of
            // the three.
            if (Parts.size() != 1) Failed = Property + " of several values";
            else (Property == "background-origin" ? Box.Origin : Property == "background-clip" ? Box.Clip : Box.Repeat) = Parts[0];
        } else if (Property == "display") {
            // Any other display value clears the flag again, so the last declaration decides.
            // ReadCssAtlas insists on it, because an inline box ignores width and height.
            Box.Block = Parts.size() == 1 && (Parts[0] == "inline-block" || Parts[0] == "block");
        } else if (Property == "box-sizing") {
            Box.ContentSizing = Parts.size() == 1 && Parts[0] == "content-box";
        } else if (Property == "animation") {
            Failed = ApplyAnimation(Parts, Box);
        } else {
            // An unknown property is an error, since it could change the layout in a way CBox does
            // not hold.
            Failed = "an unexpected property " + Property;
        }
        if (!Failed.empty()) return Failed;
    }
    return "";
}

// The frame a box shows, where its layout shows the page as the format means it to.
std::string FrameOfBox(const CBox &Box, CReadAtlas &Atlas, CReadFrame &Frame) {
    // A size of zero passes, since only -1 stands for an undeclared one.
    if (Box.Width < 0 || Box.Height < 0 || Box.Image.empty()) return "a box without width, height or background image";
    if (!Box.ContentSizing) return "a box not sized by its content";
    if (Box.Origin != "content-box" || Box.Clip != "content-box")
        return "a background not placed and clipped at the content box, where neighbouring cells show";
    if (Box.Repeat != "no-repeat") return "a repeated background";
    Frame.Page = PageOf(Atlas, Box.Image);
    // The position moves the page under the box, so the page coordinate at the content's corner is
    // its negative: a position of -16px -32px shows the page from (16, 32).
    Frame.Frame = CReadRect{-Box.Position[0], -Box.Position[1], Box.Width, Box.Height};
    Frame.Shown = CReadRect{Box.Padding[3], Box.Padding[0], Box.Width, Box.Height};
    // Padding makes up the part of the frame around the content. With a width of 10, a right
    // padding of 2 and a left padding of 4, the content starts at x = 4 in a frame 4 + 10 + 2 = 16
    // wide.
    Frame.SourceWidth = Box.Padding[3] + Box.Width + Box.Padding[1];
    Frame.SourceHeight = Box.Padding[0] + Box.Height + Box.Padding[2];
    return "";
}

// The size of Shown needs no comparison, as FrameOfBox gives it the same size as Frame. Names and
// indices are left out because a frame laid out from a keyframe has none.
bool SameGeometry(const CReadFrame &A, const CReadFrame &B) {
    return A.Page == B.Page && A.Frame.X == B.Frame.X && A.Frame.Y == B.Frame.Y && A.Frame.Width == B.Frame.Width &&
           A.Frame.Height == B.Frame.Height && A.Shown.X == B.Shown.X && A.Shown.Y == B.Shown.Y &&
           A.SourceWidth == B.SourceWidth && A.SourceHeight == B.SourceHeight;
}

// The declarations stay as text, since they mean something only when applied to the box of a class
// that plays them.
struct CKeyframe {
    double Percent;
    std::string Declarations;
};

struct CClass {
    std::string Name;
    CBox Box;
};

// A class name split as the stylesheet names frames: "-" and four digits or more at the end are the place.
void SplitFrameName(CReadFrame &Frame) {
    size_t Digits = Frame.Name.size();
    while (Digits > 0 && isdigit(static_cast<unsigned char>(Frame.Name[Digits - 1]))) --Digits;
    // The whole name is the default and is kept when no place follows. "walk-0012" becomes
    // animation "walk" with index 12, while "walk-012" has too few digits and stays whole.
    Frame.Animation = Frame.Name;
    // The test for zero Digits comes before the look at the character in front, which a name made
    // of digits alone does not have.
    if (Frame.Name.size() - Digits < 4 || Digits == 0 || Frame.Name[Digits - 1] != '-') return;
    Frame.Index = atoll(Frame.Name.c_str() + Digits);
    Frame.Animation = Frame.Name.substr(0, Digits - 1);
}

// Needs Atlas.Frames complete, as each keyframe is stored as the index of a frame there. A class
// without an animation declaration is recorded as an animation with no frames and a rate of 0.
std::string ReadAnimation(const CClass &Class, const std::map<std::string, std::vector<CKeyframe>> &Keyframes,
                          CReadAtlas &Atlas) {
    CReadAnimation Animation{Class.Name, {}, 0};
    if (!Class.Box.HasAnimation) {
        Atlas.Animations.push_back(Animation);
        return "";
    }
    const auto Found = Keyframes.find(Class.Box.AnimationName);
    if (Found == Keyframes.end()) return Class.Name + ": no @keyframes " + Class.Box.AnimationName;
    // Timing is compared as written, so only these spellings pass. A class that declares no timing
    // fails too, as its Timing is empty.
    if (Class.Box.Timing != "steps(1,end)" && Class.Box.Timing != "steps(1, end)" && Class.Box.Timing != "step-end" &&
        Class.Box.Timing != "steps(1,jump-end)")
        return Class.Name + ": its frames would not hold until the next (" + Class.Box.Timing + ")";
    // A time above zero is also what the division for Fps further down depends on.
    if (!Class.Box.Infinite || Class.Box.Seconds <= 0) return Class.Name + ": an animation that does not loop, or takes no time";
    // Sorting works on a copy, as several classes may play the same @keyframes.
    std::vector<CKeyframe> Frames = Found->second;
    std::stable_sort(Frames.begin(), Frames.end(), [](const CKeyframe &A, const CKeyframe &B) { return A.Percent < B.Percent; });
    // A keyframe at 100% holds the last frame to the end of the loop.
    const size_t Count = Frames.size() > 1 && Frames.back().Percent == 100 ? Frames.size() - 1 : Frames.size();
    for (size_t Place = 0; Place < Count; ++Place) {
        // With 0%, 25%, 50%, 75% and 100%, Count is 4 and place 1 has to be at 25. For three
        // frames place 1 is at 33.333..., and the narrow tolerance refuses a rounded "33.33%". Two
        // keyframes at the same percentage fail here as well.
        if (std::fabs(Frames[Place].Percent - 100.0 * double(Place) / double(Count)) > 1e-9)
            return Class.Name + ": keyframe " + std::to_string(Place) + " is not at an equal step";
        // Each keyframe starts from a fresh copy of the class's box, so nothing declared in one
        // carries over into the next.
        CBox Box = Class.Box;
        const std::string Failed = Apply(Frames[Place].Declarations, Box);
        CReadFrame Shown;
        const std::string Laid = Failed.empty() ? FrameOfBox(Box, Atlas, Shown) : Failed;
        if (!Laid.empty()) return Class.Name + ": keyframe " + std::to_string(Place) + ": " + Laid;
        // The frame class that shows the same, preferring the one named after this place.
        size_t Match = Atlas.Frames.size();
        // Several frames may show the same picture. The first match is taken, then replaced if a
        // later one has this animation's name and this place as its index, so place 1 of "walk"
        // ends at walk-0001 even if an equal idle-0000 comes earlier.
        for (size_t Frame = 0; Frame < Atlas.Frames.size(); ++Frame)
            if (SameGeometry(Atlas.Frames[Frame], Shown) &&
                (Match == Atlas.Frames.size() ||
                 (Atlas.Frames[Frame].Animation == Class.Name && Atlas.Frames[Frame].Index == static_cast<long long>(Place))))
                Match = Frame;
        if (Match == Atlas.Frames.size()) return Class.Name + ": keyframe " + std::to_string(Place) + " shows no frame";
        Animation.Frames.push_back(Match);
    }
    // Four frames in 0.5 seconds give a rate of 8.
    Animation.Fps = double(Count) / Class.Box.Seconds;
    Atlas.Animations.push_back(Animation);
    return "";
}

// The text from At up to the brace that closes the one before it.
bool Block(const std::string &Text, size_t &At, std::string &Inner) {
    // The depth starts at 1 because the caller has already stepped over the opening brace.
    int Depth = 1;
    char Quote = 0;
    const size_t Start = At;
    for (; At < Text.size(); ++At) {
        const char Char = Text[At];
        if (Char == '\\') {
            // Skipping the character after a backslash keeps an escaped quote or brace from being
            // counted.
            ++At;
        } else if (Quote) {
            if (Char == Quote) Quote = 0;
        } else if (Char == '"' || Char == '\'') {
            Quote = Char;
        } else if (Char == '{') {
            ++Depth;
        } else if (Char == '}' && --Depth == 0) {
            // The condition above lowers Depth at each closing brace outside quotes, and only the
            // one that reaches 0 ends the block. Inner holds neither outer brace, and At ends up
            // after the closing one.
            Inner = Text.substr(Start, At - Start);
            ++At;
            return true;
        }
    }
    return false;
}

std::string ReadKeyframes(const std::string &Inner, std::vector<CKeyframe> &Keyframes) {
    for (size_t At = 0; At < Inner.size();) {
        const size_t Open = Inner.find('{', At);
        if (Open == std::string::npos) {
            // Blanks after the last keyframe are fine, since Split returns no piece for them.
            if (!Split(Inner.substr(At), ' ').empty()) return "text after the last keyframe";
            break;
        }
        std::string Declarations;
        size_t End = Open + 1;
        if (!Block(Inner, End, Declarations)) return "an unclosed keyframe";
        for (const std::string &Selector : Split(Inner.substr(At, Open - At), ',')) {
            // Stop stays null for "from" and "to", which is why the check below leaves those two
            // out before it looks at Stop.
            char *Stop = nullptr;
            const double Percent = Selector == "from" ? 0 : Selector == "to" ? 100 : strtod(Selector.c_str(), &Stop);
            if (Selector != "from" && Selector != "to" && (!Stop || std::string(Stop) != "%"))
                return "a keyframe selector " + Selector;
            // A list such as "0%, 50%" adds one keyframe for each selector, with the same
            // declarations. ReadAnimation sorts them later.
            Keyframes.push_back(CKeyframe{Percent, Declarations});
        }
        At = End;
    }
    return "";
}

} // namespace

// On failure the message starts with "css: ", and Atlas may already hold frames and animations
// added before it.
std::string ReadCssAtlas(const std::string &Text, CReadAtlas &Atlas) {
    std::vector<CClass> Classes;
    std::map<std::string, std::vector<CKeyframe>> Keyframes;
    for (size_t At = 0;;) {
        while (At < Text.size() && IsBlank(Text[At])) ++At;
        if (At + 1 < Text.size() && Text[At] == '/' && Text[At + 1] == '*') {
            const size_t End = Text.find("*/", At + 2);
            if (End == std::string::npos) return "css: an unclosed comment";
            At = End + 2;
            continue;
        }
        if (At >= Text.size()) break;
        if (Text.compare(At, 9, "@charset ") == 0) {
            // The rule counts only as the very first bytes of a stylesheet, in exactly this
            // spelling of 17 characters.
            if (At != 0 || Text.compare(At, 17, "@charset \"UTF-8\";") != 0) return "css: @charset other than at the start for UTF-8";
            At += 17;
            continue;
        }
        std::string Name, Inner;
        if (Text.compare(At, 11, "@keyframes ") == 0) {
            At += 11;
            while (At < Text.size() && IsBlank(Text[At])) ++At;
            if (!ReadIdentifier(Text, At, Name)) return "css: @keyframes without a name";
            while (At < Text.size() && IsBlank(Text[At])) ++At;
            // The bounds are tested before Text[At++] reads the brace and steps over it, which is
            // where Block expects to start.
            if (At >= Text.size() || Text[At++] != '{' || !Block(Text, At, Inner)) return "css: @keyframes " + Name + " without its block";
            // This has to come before Keyframes[Name] below, which creates the entry.
            if (Keyframes.count(Name)) return "css: @keyframes " + Name + " twice";
            const std::string Failed = ReadKeyframes(Inner, Keyframes[Name]);
            if (!Failed.empty()) return "css: @keyframes " + Name + ": " + Failed;
            continue;
        }
        // A brace has to follow the one class name, so lists and combined selectors such as ".a
        // .b" are refused.
        if (Text[At++] != '.' || !ReadIdentifier(Text, At, Name)) return "css: a rule that is no class selector";
        while (At < Text.size() && IsBlank(Text[At])) ++At;
        if (At >= Text.size() || Text[At++] != '{' || !Block(Text, At, Inner)) return "css: ." + Name + " without its block";
        Classes.push_back(CClass{Name, CBox()});
        const std::string Failed = Apply(Inner, Classes.back().Box);
        if (!Failed.empty()) return "css: ." + Name + ": " + Failed;
        if (!Classes.back().Box.Block) return "css: ." + Name + ": a box that is no block, whose size would not hold";
    }
    // The map serves only to find duplicate names; its values are not used.
    std::map<std::string, size_t> Names;
    for (const CClass &Class : Classes) {
        if (!Names.emplace(Class.Name, 0).second) return "css: the class ." + Class.Name + " twice";
        if (!Class.Box.HasBackground) continue;
        CReadFrame Frame;
        Frame.Name = Class.Name;
        const std::string Failed = FrameOfBox(Class.Box, Atlas, Frame);
        if (!Failed.empty()) return "css: ." + Class.Name + ": " + Failed;
        SplitFrameName(Frame);
        Atlas.Frames.push_back(Frame);
    }
    // A second pass over the classes lets an animation stand before its frames in the stylesheet.
    for (const CClass &Class : Classes)
        if (!Class.Box.HasBackground) {
            const std::string Failed = ReadAnimation(Class, Keyframes, Atlas);
            if (!Failed.empty()) return "css: ." + Failed;
        }
    return "";
}
