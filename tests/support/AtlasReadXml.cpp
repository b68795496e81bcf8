// The XML atlases through libxml2, which refuses any document that is not
// well-formed: the Sparrow / Starling texture atlas as Starling reads it, and
// the Cocos2d property list (format 3) as SpriteFrameCache reads it.
#include "support/AtlasReaders.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace {

// Parses XML texts with libxml2 and turns their elements into pages and frames of one shared
// atlas, by two separate paths. The Sparrow path makes a frame of each child element, splits its
// name into animation and index, and groups the frames once all texts are read. The Cocos path
// turns dicts into key maps, converts centre offsets to top left positions, and adds a frame for
// each alias without grouping. Node pointers belong to the parsed document and hold only while its
// owner lives. An empty string means success, and a failure leaves earlier pages and frames in the
// atlas.
struct CFreeDocument {
    void operator()(xmlDoc *Document) const { xmlFreeDoc(Document); }
};
using CDocument = std::unique_ptr<xmlDoc, CFreeDocument>;

// The document, or null where libxml2 finds it not well-formed; Why receives its reason.
CDocument Parse(const std::string &Text, std::string &Why) {
    // Clears what an earlier parse left behind, so that the reason read below belongs to this
    // text.
    xmlResetLastError();
    // The options keep the parser from fetching anything over the network and from printing, so
    // the caller learns the reason through Why.
    CDocument Document(xmlReadMemory(Text.data(), int(Text.size()), "atlas.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    if (!Document) {
        const xmlError *Error = xmlGetLastError();
        // The library may give no message, hence the general wording. Its messages tend to end in
        // a line break, which is cut because Why becomes part of a longer message.
        Why = Error && Error->message ? Error->message : "not well-formed";
        while (!Why.empty() && Why.back() == '\n') Why.pop_back();
    }
    return Document;
}

// Accepts null, so callers can pass a missing root or map entry without a check of their own.
bool Named(const xmlNode *Node, const char *Name) {
    return Node && Node->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char *>(Node->name), Name) == 0;
}

// The elements among Node's children, white space and comments left out.
std::vector<const xmlNode *> Elements(const xmlNode *Node) {
    // A null Node gives an empty list, which ReadCocosPage relies on for a plist without frames.
    std::vector<const xmlNode *> Found;
    for (const xmlNode *Child = Node ? Node->children : nullptr; Child; Child = Child->next)
        if (Child->type == XML_ELEMENT_NODE) Found.push_back(Child);
    return Found;
}

bool Attribute(const xmlNode *Node, const char *Name, std::string &Value) {
    // The library returns an allocated copy, which must be released with xmlFree after it is
    // copied. Where the attribute is missing Value stays untouched, so a caller's default
    // survives.
    xmlChar *Text = xmlGetProp(Node, reinterpret_cast<const xmlChar *>(Name));
    if (!Text) return false;
    Value = reinterpret_cast<const char *>(Text);
    xmlFree(Text);
    return true;
}

std::string Content(const xmlNode *Node) {
    xmlChar *Text = xmlNodeGetContent(Node);
    std::string Value = Text ? reinterpret_cast<const char *>(Text) : "";
    xmlFree(Text);
    return Value;
}

// False stands for a missing attribute as well as for text that is no integer.
bool IntegerAttribute(const xmlNode *Node, const char *Name, int &Value) {
    std::string Text;
    return Attribute(Node, Name, Text) && ParseInteger(Text, Value);
}

// A Sparrow name split as a game splits it: trailing digits are the frame's
// place, and a "_" between them and a name that ends in a digit belongs to neither.
void SplitSparrowName(CReadFrame &Frame) {
    size_t Digits = Frame.Name.size();
    while (Digits > 0 && isdigit(static_cast<unsigned char>(Frame.Name[Digits - 1]))) --Digits;
    // Fewer than four trailing digits count as part of the name: "walk12" is an animation of its
    // own and gets no index here, while "walk0003" becomes "walk" at index 3.
    if (Frame.Name.size() - Digits < 4) {
        Frame.Animation = Frame.Name;
        return;
    }
    Frame.Index = atoll(Frame.Name.c_str() + Digits);
    Frame.Animation = Frame.Name.substr(0, Digits);
    // In "level2_0003" the underscore only keeps the 2 apart from the index, so the animation is
    // "level2", while "walk_0003" keeps "walk_". The length test comes first because a name of
    // digits alone leaves Animation empty, where back() may not be called.
    if (Digits >= 2 && Frame.Animation.back() == '_' && isdigit(static_cast<unsigned char>(Frame.Animation[Digits - 2])))
        Frame.Animation.pop_back();
}

std::string ReadSubTexture(const xmlNode *Node, size_t Page, CReadAtlas &Atlas) {
    CReadFrame Frame;
    Frame.Page = Page;
    if (!Named(Node, "SubTexture") || !Attribute(Node, "name", Frame.Name)) return "an element that is no named SubTexture";
    CReadRect &R = Frame.Frame;
    if (!IntegerAttribute(Node, "x", R.X) || !IntegerAttribute(Node, "y", R.Y) || !IntegerAttribute(Node, "width", R.Width) ||
        !IntegerAttribute(Node, "height", R.Height))
        return Frame.Name + ": no integer x, y, width and height";
    std::string Rotated;
    // A missing attribute means not rotated. Any text but exactly "false" is refused.
    if (Attribute(Node, "rotated", Rotated) && Rotated != "false") return Frame.Name + ": a rotated SubTexture";
    int FrameX = 0, FrameY = 0;
    // The defaults for an untrimmed sprite, whose source is as large as its pixels. They are set
    // before frameWidth and frameHeight are read, which replace them where given.
    Frame.SourceWidth = R.Width;
    Frame.SourceHeight = R.Height;
    // Adding the results instead of joining them with && reads all four and counts them: 0 is an
    // untrimmed sprite, 4 a trimmed one, and 1 to 3 an incomplete description.
    const int Given = IntegerAttribute(Node, "frameX", FrameX) + IntegerAttribute(Node, "frameY", FrameY) +
                      IntegerAttribute(Node, "frameWidth", Frame.SourceWidth) +
                      IntegerAttribute(Node, "frameHeight", Frame.SourceHeight);
    if (Given != 0 && Given != 4) return Frame.Name + ": some of frameX, frameY, frameWidth and frameHeight but not all";
    // The format gives the source frame's corner relative to the pixels, the atlas the reverse,
    // hence the signs: frameX -5 and frameY -3 show the pixels at 5, 3.
    Frame.Shown = CReadRect{-FrameX, -FrameY, R.Width, R.Height};
    SplitSparrowName(Frame);
    Atlas.Frames.push_back(Frame);
    return "";
}

// "{a,b}" of plain decimals.
bool ReadPair(const std::string &Text, double &A, double &B) {
    char *End = nullptr;
    // Five characters are the shortest pair, as in "{1,2}". This also makes the accesses to the
    // first and last character valid.
    if (Text.size() < 5 || Text[0] != '{' || Text.back() != '}') return false;
    A = strtod(Text.c_str() + 1, &End);
    if (*End != ',') return false;
    B = strtod(End + 1, &End);
    // The second number has to end right at the closing brace, so "{1,2 }" and "{1,2,3}" fail.
    return End == Text.c_str() + Text.size() - 1;
}

// Tests the value and not the spelling: "{2.0,3}" passes and "{2.5,3}" fails. A and B are written
// only on success.
bool WholePair(const std::string &Text, int &A, int &B) {
    double X, Y;
    if (!ReadPair(Text, X, Y) || X != std::floor(X) || Y != std::floor(Y)) return false;
    A = int(X);
    B = int(Y);
    return true;
}

// A plist dict as its keys and the element after each.
std::string ReadDict(const xmlNode *Node, std::map<std::string, const xmlNode *> &Entries) {
    if (!Named(Node, "dict")) return "expected a dict";
    const std::vector<const xmlNode *> Children = Elements(Node);
    // An even count is what makes the access to Child + 1 below valid, and lets ReadCocosPage step
    // through the same elements in pairs.
    if (Children.size() % 2) return "a dict with a key without its value";
    for (size_t Child = 0; Child < Children.size(); Child += 2) {
        if (!Named(Children[Child], "key")) return "a dict whose entry does not start with a key";
        // emplace does not replace an existing key, so a repeated one is reported instead of one
        // value silently winning.
        if (!Entries.emplace(Content(Children[Child]), Children[Child + 1]).second)
            return "a dict with the key " + Content(Children[Child]) + " twice";
    }
    return "";
}

bool StringValue(const std::map<std::string, const xmlNode *> &Dict, const char *Key, std::string &Value) {
    const auto Found = Dict.find(Key);
    if (Found == Dict.end() || !Named(Found->second, "string")) return false;
    Value = Content(Found->second);
    return true;
}

// One entry of frames, as SpriteFrameCache makes its sprite frame: the
// rectangle's origin from textureRect and its size from spriteSize, placed in
// a frame of spriteSourceSize with its centre spriteOffset (y up) from the
// frame's centre.
std::string ReadCocosEntry(const std::string &Key, const xmlNode *Node, size_t Page, CReadAtlas &Atlas) {
    std::map<std::string, const xmlNode *> Entry;
    std::string Failed = ReadDict(Node, Entry);
    if (!Failed.empty()) return Key + ": " + Failed;
    std::string Offset, Size, SourceSize, Rect;
    if (!StringValue(Entry, "spriteOffset", Offset) || !StringValue(Entry, "spriteSize", Size) ||
        !StringValue(Entry, "spriteSourceSize", SourceSize) || !StringValue(Entry, "textureRect", Rect))
        return Key + ": no spriteOffset, spriteSize, spriteSourceSize or textureRect";
    // A plist writes a boolean as an element, so the element's name is compared and not its text.
    if (!Entry.count("textureRotated") || !Named(Entry["textureRotated"], "false")) return Key + ": rotated, or no textureRotated";
    CReadFrame Frame;
    Frame.Name = Key;
    Frame.Page = Page;
    int RectWidth = 0, RectHeight = 0;
    // Finds the seam between the two pairs. In "{{10,20},{30,40}}" it is at 7 of 17 characters, so
    // the first cut takes 7 characters from 1, "{10,20}", and the second 7 from 9, "{30,40}".
    const size_t Middle = Rect.find("},{");
    if (Rect.size() < 2 || Rect.front() != '{' || Rect.back() != '}' || Middle == std::string::npos ||
        !WholePair(Rect.substr(1, Middle), Frame.Frame.X, Frame.Frame.Y) ||
        !WholePair(Rect.substr(Middle + 2, Rect.size() - Middle - 3), RectWidth, RectHeight) ||
        !WholePair(Size, Frame.Frame.Width, Frame.Frame.Height) ||
        !WholePair(SourceSize, Frame.SourceWidth, Frame.SourceHeight))
        return Key + ": textureRect, spriteSize or spriteSourceSize is no pair of whole numbers";
    if (RectWidth != Frame.Frame.Width || RectHeight != Frame.Frame.Height) return Key + ": textureRect and spriteSize differ in size";
    double OffsetX, OffsetY;
    if (!ReadPair(Offset, OffsetX, OffsetY)) return Key + ": spriteOffset is no pair";
    // Centring first, then the offset. Pixels of 40x50 in a source of 100x80 with the offset
    // {5,-3} give Left 30 + 5 = 35 and Top 15 + 3 = 18. The vertical offset is subtracted because
    // it counts upwards while Top counts downwards.
    const double Left = (Frame.SourceWidth - Frame.Frame.Width) / 2.0 + OffsetX;
    const double Top = (Frame.SourceHeight - Frame.Frame.Height) / 2.0 - OffsetY;
    // An odd difference in size needs an offset with a half: 101 - 40 gives 30.5, which 0.5 brings
    // to 31. Dividing by 2.0 keeps that half for this test.
    if (Left != std::floor(Left) || Top != std::floor(Top)) return Key + ": spriteOffset puts the pixels between pixels";
    Frame.Shown = CReadRect{int(Left), int(Top), Frame.Frame.Width, Frame.Frame.Height};
    Atlas.Frames.push_back(Frame);
    // Each alias is one more name of the same sprite frame.
    const auto Listed = Entry.find("aliases");
    // The array has to be present even where there are no aliases, in which case it is empty.
    if (Listed == Entry.end() || !Named(Listed->second, "array")) return Key + ": no aliases array";
    for (const xmlNode *Alias : Elements(Listed->second)) {
        if (!Named(Alias, "string")) return Key + ": an alias that is no string";
        // The copy pushed before is left alone; only the name changes, so aliases share page,
        // rectangle and placement.
        Frame.Name = Content(Alias);
        Atlas.Frames.push_back(Frame);
    }
    return "";
}

std::string ReadCocosPage(const std::string &Text, CReadAtlas &Atlas) {
    std::string Why;
    // Owns the tree that all the maps below point into, so it has to live until the function
    // returns.
    const CDocument Document = Parse(Text, Why);
    if (!Document) return "not well-formed: " + Why;
    const xmlNode *Root = xmlDocGetRootElement(Document.get());
    const std::vector<const xmlNode *> Top = Elements(Root);
    if (!Named(Root, "plist") || Top.size() != 1) return "no plist of one dict";
    std::map<std::string, const xmlNode *> Plist, Metadata, Frames;
    std::string Failed = ReadDict(Top[0], Plist);
    // A plist without metadata passes here and fails at the format check below. One without frames
    // is accepted and gives a page with no frames.
    if (Failed.empty() && Plist.count("metadata")) Failed = ReadDict(Plist["metadata"], Metadata);
    if (Failed.empty() && Plist.count("frames")) Failed = ReadDict(Plist["frames"], Frames);
    if (!Failed.empty()) return Failed;
    std::string Image, Size;
    int Width = 0, Height = 0;
    if (!Metadata.count("format") || !Named(Metadata["format"], "integer") || Content(Metadata["format"]) != "3")
        return "metadata.format is not the integer 3";
    if (!StringValue(Metadata, "textureFileName", Image) || !StringValue(Metadata, "size", Size) || !WholePair(Size, Width, Height))
        return "metadata without textureFileName or size";
    // The flag belongs to the whole atlas, so a later page with this key overwrites it, and a page
    // without it leaves it as it was.
    if (Metadata.count("premultiplyAlpha")) Atlas.Premultiplied = Named(Metadata["premultiplyAlpha"], "true");
    const size_t Page = Atlas.Pages.size();
    Atlas.Pages.push_back(Image);
    // The order of the keys in the file, which the dict's map does not keep.
    const std::vector<const xmlNode *> Listed = Elements(Plist["frames"]);
    for (size_t Child = 0; Child < Listed.size(); Child += 2) {
        Failed = ReadCocosEntry(Content(Listed[Child]), Listed[Child + 1], Page, Atlas);
        if (!Failed.empty()) return Failed;
    }
    return "";
}

} // namespace

std::string ReadSparrowAtlas(const std::vector<std::string> &Texts, CReadAtlas &Atlas) {
    for (const std::string &Text : Texts) {
        std::string Why, Image;
        const CDocument Document = Parse(Text, Why);
        if (!Document) return "sparrow: not well-formed: " + Why;
        const xmlNode *Root = xmlDocGetRootElement(Document.get());
        if (!Named(Root, "TextureAtlas") || !Attribute(Root, "imagePath", Image)) return "sparrow: no TextureAtlas with imagePath";
        Atlas.Pages.push_back(Image);
        for (const xmlNode *Node : Elements(Root)) {
            const std::string Failed = ReadSubTexture(Node, Atlas.Pages.size() - 1, Atlas);
            if (!Failed.empty()) return "sparrow: " + Failed;
        }
    }
    // Filled after all texts are read, so a name may not recur on another page either.
    std::map<std::string, size_t> Names;
    for (const CReadFrame &Frame : Atlas.Frames)
        if (!Names.emplace(Frame.Name, 0).second) return "sparrow: two SubTextures named " + Frame.Name;
    // Comes last because the frames of one animation may be spread over several pages.
    return GroupAnimations(Atlas);
}

std::string ReadCocosAtlas(const std::vector<std::string> &Texts, CReadAtlas &Atlas) {
    for (const std::string &Text : Texts) {
        const std::string Failed = ReadCocosPage(Text, Atlas);
        if (!Failed.empty()) return "cocos: " + Failed;
    }
    // Aliases are frames of their own by now, so an alias equal to another entry's key fails too.
    std::map<std::string, size_t> Names;
    for (const CReadFrame &Frame : Atlas.Frames)
        if (!Names.emplace(Frame.Name, 0).second) return "cocos: the name " + Frame.Name + " twice, as a key or an alias";
    return "";
}
