/*
 * Builds a single stylesheet for all pages. The animation names are checked for clashing classes
 * before anything is written; then each page's image becomes a URL once, each entry gets a class
 * that shows it standing still, and each animation gets a class with its keyframes. Still classes
 * and keyframes take their box and background position from the same helpers, so a frame has the
 * same geometry in both. Names are escaped only where they enter the text; the check compares them
 * unescaped.
 */
#include "atlas/CssAtlas.h"

#include "atlas/AtlasText.h"
#include "std/Failure.h"

#include <cstdio>
#include <cstdlib>
#include <unordered_map>

std::string EscapeCssIdentifier(const std::string &Name) {
    static const char Hex[] = "0123456789abcdef";
    std::string Escaped;
    for (size_t At = 0; At < Name.size(); ++At) {
        const unsigned char Char = static_cast<unsigned char>(Name[At]);
        const bool Digit = Char >= '0' && Char <= '9';
        if (Char == 0) {
            Escaped += "\xEF\xBF\xBD";
        } else if (Char < 0x20 || Char == 0x7F || (Digit && (At == 0 || (At == 1 && Name[0] == '-')))) {
            // A hexadecimal escape, as for a leading digit: "3d" becomes "\33 d". The blank ends
            // the escape; without it the "d" would be read as one more hexadecimal digit.
            Escaped += '\\';
            // Below 0x10 one digit is enough, so a line feed becomes "\a ".
            if (Char >= 0x10) Escaped += Hex[Char >> 4];
            Escaped += Hex[Char & 15];
            Escaped += ' ';
        } else if (At == 0 && Char == '-' && Name.size() == 1) {
            Escaped += "\\-";
        } else if (Char >= 0x80 || Digit || Char == '-' || Char == '_' || (Char >= 'a' && Char <= 'z') ||
                   (Char >= 'A' && Char <= 'Z')) {
            // Bytes from 0x80 up are copied one by one, which keeps UTF-8 sequences whole.
            Escaped += static_cast<char>(Char);
        } else {
            Escaped += '\\';
            Escaped += static_cast<char>(Char);
        }
    }
    return Escaped;
}

std::string CssFrameName(const std::string &Animation, size_t Index) {
    char Number[32];
    // Four digits are the least, not the most: 3 gives "-0003" and 12345 gives "-12345".
    // CheckNames relies on this form.
    snprintf(Number, sizeof Number, "-%04zu", Index);
    return Animation + Number;
}

// url("...") of a page's image: the path percent-encoded, which leaves nothing
// that the quoted string would need to escape.
static std::string PageUrl(const std::string &Image) {
    static const char Hex[] = "0123456789ABCDEF";
    std::string Url = "url(\"";
    for (const char Byte : Image) {
        const unsigned char Char = static_cast<unsigned char>(Byte);
        const bool Plain = (Char >= 'a' && Char <= 'z') || (Char >= 'A' && Char <= 'Z') || (Char >= '0' && Char <= '9') ||
                           Char == '-' || Char == '.' || Char == '_' || Char == '~' || Char == '/';
        if (Plain) {
            Url += Byte;
        } else {
            // Works byte by byte and always with two digits, so a blank becomes %20 and a two-byte
            // UTF-8 character becomes two such groups.
            Url += '%';
            Url += Hex[Char >> 4];
            Url += Hex[Char & 15];
        }
    }
    return Url + "\")";
}

static void AppendLength(std::string &Text, long long Pixels) {
    AppendInteger(Text, Pixels);
    if (Pixels != 0) Text += "px";
}

// The box of one entry: its pixels' size, the rest of the frame around them
// as padding (top, right, bottom, left).
static void AppendBox(std::string &Text, const CAtlasFrame &Frame) {
    const CAtlasRect &Rect = Frame.Frame;
    Text += "width:";
    AppendLength(Text, Rect.Width);
    Text += ";height:";
    AppendLength(Text, Rect.Height);
    Text += ";padding:";
    // Pixels of 5 by 4 at (1,2) in a frame of 10 by 10 give 2px 4px 4px 1px, so that width and
    // height with their padding add up to 10 again. This holds only with box-sizing:content-box,
    // which the classes that use the box therefore set.
    const long long Padding[4] = {Frame.Shown.Y, static_cast<long long>(Frame.SourceWidth) - Frame.Shown.X - Rect.Width,
                                  static_cast<long long>(Frame.SourceHeight) - Frame.Shown.Y - Rect.Height, Frame.Shown.X};
    for (int Side = 0; Side < 4; ++Side) {
        if (Side > 0) Text += ' ';
        AppendLength(Text, Padding[Side]);
    }
}

static void AppendPosition(std::string &Text, const CAtlasRect &Rect) {
    // Negative, since the page is shifted left and up until the rectangle's corner meets the
    // content box's. Widened before the sign changes, so that no int value overflows.
    AppendLength(Text, -static_cast<long long>(Rect.X));
    Text += ' ';
    AppendLength(Text, -static_cast<long long>(Rect.Y));
}

static void AppendFrameClass(std::string &Text, const CAtlasModel &Model, const CAtlasFrame &Frame,
                             const std::string &Url) {
    Text += '.';
    // Joined first and escaped afterwards, because the rules for a leading digit or "-" concern
    // the start of the whole name.
    Text += EscapeCssIdentifier(CssFrameName(Model.Animations[Frame.Animation].Name, Frame.Index));
    Text += "{display:inline-block;box-sizing:content-box;";
    AppendBox(Text, Frame);
    Text += ";background:";
    Text += Url;
    Text += ' ';
    AppendPosition(Text, Frame.Frame);
    Text += " no-repeat content-box}\n";
}

static void AppendKeyframe(std::string &Text, double Percent, const CAtlasFrame &Frame, const std::string &Url) {
    AppendDecimal(Text, Percent);
    Text += "%{";
    AppendBox(Text, Frame);
    // The image is set in every keyframe because an animation's frames may lie on different pages.
    Text += ";background-image:";
    Text += Url;
    Text += ";background-position:";
    AppendPosition(Text, Frame.Frame);
    Text += "}\n";
}

// The animation's class and its keyframes, named after it with "-frames"
// added, which no keyword of the animation shorthand and no CSS-wide keyword
// can match.
static void AppendAnimation(std::string &Text, const CAtlasModel &Model, const CAtlasAnimation &Animation,
                            const std::vector<std::string> &Urls) {
    const std::string Class = EscapeCssIdentifier(Animation.Name);
    Text += '.';
    Text += Class;
    // Without frames there are no keyframes to name, and Frames.back() below needs at least one.
    if (Animation.Frames.empty()) {
        Text += "{display:inline-block;width:0;height:0}\n";
        return;
    }
    const std::string Keyframes = EscapeCssIdentifier(Animation.Name + "-frames");
    const size_t Count = Animation.Frames.size();
    Text += "{display:inline-block;box-sizing:content-box;background-repeat:no-repeat;"
            "background-origin:content-box;background-clip:content-box;animation:";
    Text += Keyframes;
    Text += ' ';
    // One round in seconds: 6 frames at 12 a second last 0.5. The cast keeps the division from
    // being cut to a whole number.
    AppendDecimal(Text, double(Count) / Animation.Fps);
    // The timing function applies between each keyframe and the next, not to the whole round, so
    // one step is right for any number of frames.
    Text += "s steps(1,end) infinite}\n@keyframes ";
    Text += Keyframes;
    Text += "{\n";
    for (size_t Place = 0; Place < Count; ++Place) {
        const CAtlasFrame &Frame = Model.Frames[Animation.Frames[Place]];
        // Four frames start at 0, 25, 50 and 75 percent.
        AppendKeyframe(Text, 100.0 * double(Place) / double(Count), Frame, Urls[Frame.Page]);
    }
    // The last frame again at the end, so that it holds until the loop starts over.
    const CAtlasFrame &Last = Model.Frames[Animation.Frames.back()];
    AppendKeyframe(Text, 100, Last, Urls[Last.Page]);
    Text += "}\n";
}

// The one way a class could be named twice: an animation named as another's
// frame is (walk-0003 beside walk's fourth frame).
static bool CheckNames(const CAtlasModel &Model) {
    std::unordered_map<std::string, size_t> Frames;
    for (const CAtlasAnimation &Animation : Model.Animations) Frames[Animation.Name] = Animation.Frames.size();
    for (const CAtlasAnimation &Animation : Model.Animations) {
        const std::string &Name = Animation.Name;
        const size_t Dash = Name.rfind('-');
        // A frame's class ends in "-" and at least four digits, so a name with fewer, or with
        // anything else after its last "-", cannot match one.
        if (Dash == std::string::npos || Name.size() - Dash - 1 < 4 ||
            Name.find_first_not_of("0123456789", Dash + 1) != std::string::npos)
            continue;
        const std::string Other = Name.substr(0, Dash);
        const size_t Index = strtoull(Name.c_str() + Dash + 1, nullptr, 10);
        const auto Known = Frames.find(Other);
        // The class is built again and compared because the number alone is not enough: walk-00003
        // also reads as 3, but the frame's class is walk-0003. This also rules out a number too
        // large to be read exactly.
        if (Known != Frames.end() && Index < Known->second && CssFrameName(Other, Index) == Name)
            return Fail(Name.c_str(), "the stylesheet would give this animation the class of a frame of %s: rename one "
                                      "of them", Other.c_str());
    }
    return true;
}

bool WriteCssAtlas(const CAtlasModel &Model, std::vector<std::string> &Texts) {
    // Comes first, so that a refused model leaves Texts untouched.
    if (!CheckNames(Model)) return false;
    std::vector<std::string> Urls;
    for (const CAtlasPage &Page : Model.Pages) Urls.push_back(PageUrl(Page.Image));
    std::string Text;
    Text.reserve(EstimateText(Model, nullptr, 320, 0, 2));
    // Has to be the very first bytes of the stylesheet to count; names beyond ASCII stand in it as
    // plain UTF-8.
    Text += "@charset \"UTF-8\";\n";
    for (const CAtlasFrame &Frame : Model.Frames) AppendFrameClass(Text, Model, Frame, Urls[Frame.Page]);
    for (const CAtlasAnimation &Animation : Model.Animations) AppendAnimation(Text, Model, Animation, Urls);
    Texts.clear();
    Texts.push_back(std::move(Text));
    return true;
}
