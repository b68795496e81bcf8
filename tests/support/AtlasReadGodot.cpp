// Godot's text resources (format=2 of Godot 3, format=3 of Godot 4) holding a
// SpriteFrames resource, read as Godot's variant parser reads them: tags in
// brackets with their fields, then "name = value" lines up to the next tag.
// An AtlasTexture shows its region of its atlas, moved by margin's position
// inside a frame margin's size larger than the region.
#include "support/AtlasReaders.h"

#include <cstdlib>
#include <map>
#include <cctype>

namespace {

// Reads the resource text into a tree of values and then resolves the references in it. CParser
// descends recursively through the text, ReadSections groups the values into tags with their
// assignments, and ReadGodotAtlas walks those sections in order: external textures become pages,
// sub-resources become cells on a page, and the animations of the final section turn cells into
// frames. Ids are looked up as the sections go by, so a page has to come before the cells that
// name it. The parser keeps its first failure, and later steps return a message that is empty on
// success.
struct CValue {
    enum EKind { KindString, KindName, KindNumber, KindBool, KindNull, KindCall, KindArray, KindDictionary } Kind = KindNull;
    std::string Text; // a string's text, a call's name
    double Number = 0;
    bool Integer = false; // a number written without '.' or exponent
    std::vector<CValue> Items; // an array's items, a call's arguments
    // The pairs of a dictionary in the order of the text, with keys of any kind.
    std::vector<std::pair<CValue, CValue>> Entries;

    // Returns the first entry whose key is the string or the name Key, or null. A value that is no
    // dictionary has no entries and also gives null, so callers may search before they check Kind.
    // The pointer is into this value.
    const CValue *Find(const std::string &Key) const {
        for (const auto &Entry : Entries)
            if ((Entry.first.Kind == KindString || Entry.first.Kind == KindName) && Entry.first.Text == Key) return &Entry.second;
        return nullptr;
    }
};

// A single cursor moves over the text, and methods that fail return false so that callers can stop
// at once. The text is held by reference and has to outlive the parser.
class CParser {
public:
    explicit CParser(const std::string &Text) : Text(Text) {}

    std::string Failure;

    bool AtEnd() {
        SkipBlank();
        return At >= Text.size();
    }
    // Looks without consuming, apart from blanks and comments, while Expect consumes the character
    // or records a failure.
    bool Peek(char Char) {
        SkipBlank();
        return At < Text.size() && Text[At] == Char;
    }
    bool Expect(char Char) {
        if (Peek(Char)) {
            ++At;
            return true;
        }
        return Fail(std::string("expected '") + Char + "'");
    }
    bool Identifier(std::string &Name) {
        SkipBlank();
        const size_t Start = At;
        while (At < Text.size() && (isalnum(static_cast<unsigned char>(Text[At])) || Text[At] == '_')) ++At;
        Name = Text.substr(Start, At - Start);
        return !Name.empty() || Fail("expected a name");
    }

    // The first character decides the kind. Value should come in newly made, since "null" leaves
    // it untouched and strings and items are appended to what is there.
    bool Value(CValue &Value) {
        SkipBlank();
        if (At >= Text.size()) return Fail("expected a value");
        const char Char = Text[At];
        if (Char == '"') return QuotedString(Value, CValue::KindString);
        if (Char == '&') {
            ++At;
            return QuotedString(Value, CValue::KindName);
        }
        if (Char == '[') return List(Value);
        if (Char == '{') return Dictionary(Value);
        if (Char == '-' || isdigit(static_cast<unsigned char>(Char))) return NumberValue(Value);
        std::string Name;
        if (!Identifier(Name)) return false;
        if (Name == "true" || Name == "false") {
            Value.Kind = CValue::KindBool;
            Value.Number = Name == "true";
            return true;
        }
        if (Name == "null") return true;
        // Any other name has to be a call, such as ExtResource("1") or Rect2(0, 0, 16, 16), with
        // its arguments as Items.
        Value.Kind = CValue::KindCall;
        Value.Text = Name;
        if (!Expect('(')) return false;
        if (Peek(')')) return Expect(')');
        for (;;) {
            Value.Items.emplace_back();
            // The parameter hides the method of the same name, hence this->. After a comma a value
            // has to follow, so a trailing comma before the bracket is refused here.
            if (!this->Value(Value.Items.back())) return false;
            if (Peek(')')) return Expect(')');
            if (!Expect(',')) return false;
        }
    }

private:
    bool Fail(const std::string &Why) {
        // The innermost failure comes first and is the most exact, so callers failing in turn do
        // not overwrite it.
        if (Failure.empty()) Failure = Why + " at byte " + std::to_string(At);
        return false;
    }
    // Control characters count as blanks. The cast to unsigned keeps bytes of UTF-8 characters,
    // which may be negative as char, from being taken for blanks.
    void SkipBlank() {
        for (;;) {
            while (At < Text.size() && static_cast<unsigned char>(Text[At]) <= ' ') ++At;
            if (At >= Text.size() || Text[At] != ';') return;
            while (At < Text.size() && Text[At] != '\n') ++At; // a comment
        }
    }
    bool QuotedString(CValue &Value, CValue::EKind Kind) {
        // After "&" the quote has to follow directly, as no blanks are skipped here.
        if (At >= Text.size() || Text[At] != '"') return Fail("expected '\"'");
        ++At;
        Value.Kind = Kind;
        for (;;) {
            if (At >= Text.size() || Text[At] == 0) return Fail("unterminated string");
            const char Char = Text[At++];
            if (Char == '"') return true;
            if (Char != '\\') {
                Value.Text += Char;
                continue;
            }
            if (At >= Text.size()) return Fail("unterminated string");
            const char Next = Text[At++];
            switch (Next) {
            case 'b': Value.Text += '\b'; break;
            case 't': Value.Text += '\t'; break;
            case 'n': Value.Text += '\n'; break;
            case 'f': Value.Text += '\f'; break;
            case 'r': Value.Text += '\r'; break;
            case 'u':
            case 'U': {
                const size_t Length = Next == 'U' ? 6 : 4;
                if (At + Length > Text.size()) return Fail("unterminated string");
                const std::string Hex = Text.substr(At, Length);
                if (Hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return Fail("bad hex escape");
                AppendUtf8(Value.Text, strtoul(Hex.c_str(), nullptr, 16));
                At += Length;
                break;
            }
            // An escaped quote or backslash ends up here and stands for itself.
            default: Value.Text += Next;
            }
        }
    }
    bool NumberValue(CValue &Value) {
        const size_t Start = At;
        if (Text[At] == '-') ++At;
        // A sign belongs to the number only right after an exponent's letter, so "1e-5" is read as
        // one number.
        while (At < Text.size() && (isdigit(static_cast<unsigned char>(Text[At])) || Text[At] == '.' || Text[At] == 'e' ||
                                    Text[At] == 'E' || ((Text[At] == '-' || Text[At] == '+') && (Text[At - 1] == 'e' || Text[At - 1] == 'E'))))
            ++At;
        const std::string Number = Text.substr(Start, At - Start);
        char *End = nullptr;
        Value.Kind = CValue::KindNumber;
        Value.Number = strtod(Number.c_str(), &End);
        // "24" is an integer and "24.0" is not, although both have the same Number. Ids and frame
        // durations are checked by this.
        Value.Integer = Number.find_first_of(".eE") == std::string::npos;
        // strtod has to use up the whole text, which refuses "1.2.3".
        return (End && *End == 0 && Number != "-") || Fail("bad number " + Number);
    }
    bool List(CValue &Value) {
        // Steps over the bracket that Value has already seen.
        ++At;
        Value.Kind = CValue::KindArray;
        if (Peek(']')) return Expect(']');
        for (;;) {
            Value.Items.emplace_back();
            if (!this->Value(Value.Items.back())) return false;
            if (Peek(']')) return Expect(']');
            if (!Expect(',')) return false;
        }
    }
    bool Dictionary(CValue &Value) {
        ++At;
        Value.Kind = CValue::KindDictionary;
        if (Peek('}')) return Expect('}');
        for (;;) {
            Value.Entries.emplace_back();
            // Key and value are both parsed as full values, so a nested dictionary or array needs
            // nothing extra.
            if (!this->Value(Value.Entries.back().first) || !Expect(':') || !this->Value(Value.Entries.back().second))
                return false;
            if (Peek('}')) return Expect('}');
            if (!Expect(',')) return false;
        }
    }

    const std::string &Text;
    size_t At = 0;
};

// One bracketed tag and the assignments after it.
struct CSection {
    std::string Tag;
    std::map<std::string, CValue> Fields;
    std::vector<std::pair<std::string, CValue>> Properties;
};

// Fields are looked up by name in the tag, while Properties keep the order of the lines. At the
// end of the text inside a tag, Identifier fails and so ends the loop over fields.
bool ReadSections(CParser &Parser, std::vector<CSection> &Sections) {
    while (!Parser.AtEnd()) {
        if (!Parser.Expect('[')) return false;
        Sections.emplace_back();
        // The reference holds only until the next section is added, as the vector may then move
        // its elements.
        CSection &Section = Sections.back();
        if (!Parser.Identifier(Section.Tag)) return false;
        while (!Parser.Peek(']')) {
            std::string Name;
            if (!Parser.Identifier(Name) || !Parser.Expect('=') || !Parser.Value(Section.Fields[Name])) return false;
        }
        Parser.Expect(']');
        // A bracket here can only open the next tag, because an array after "=" has been consumed
        // whole by Value.
        while (!Parser.AtEnd() && !Parser.Peek('[')) {
            Section.Properties.emplace_back();
            if (!Parser.Identifier(Section.Properties.back().first) || !Parser.Expect('=') ||
                !Parser.Value(Section.Properties.back().second))
                return false;
        }
    }
    return true;
}

// A reference's id as the format writes them: a string in format=3, a number in format=2.
bool ReadId(const CValue &Value, bool Four, std::string &Id) {
    if (Four ? Value.Kind != CValue::KindString : Value.Kind != CValue::KindNumber || !Value.Integer) return false;
    // A number becomes its decimal text, so both formats use the same maps keyed by strings.
    Id = Four ? Value.Text : std::to_string(static_cast<long long>(Value.Number));
    return true;
}

// Accepts just the form Type(id) with a single argument, and hands the id back in Id.
bool ReadReference(const CValue &Value, const char *Type, bool Four, std::string &Id) {
    return Value.Kind == CValue::KindCall && Value.Text == Type && Value.Items.size() == 1 && ReadId(Value.Items[0], Four, Id);
}

bool ReadRect2(const CValue &Value, int Numbers[4]) {
    if (Value.Kind != CValue::KindCall || Value.Text != "Rect2" || Value.Items.size() != 4) return false;
    for (int Item = 0; Item < 4; ++Item) {
        const double Number = Value.Items[size_t(Item)].Number;
        // Whole values pass however they are written: 16 and 16.0 do, 16.5 does not.
        if (Value.Items[size_t(Item)].Kind != CValue::KindNumber || Number != double(int(Number))) return false;
        Numbers[Item] = int(Number);
    }
    return true;
}

// Returns the first assignment of that name, as a pointer into Section, or null when there is
// none.
const CValue *Property(const CSection &Section, const std::string &Name) {
    for (const auto &Property : Section.Properties)
        if (Property.first == Name) return &Property.second;
    return nullptr;
}

// Page is an index into Atlas.Pages. The margin stays zero when the sub-resource gives none, so
// the frame is then as large as its region.
struct CCell {
    size_t Page = 0;
    int Region[4] = {0, 0, 0, 0}, Margin[4] = {0, 0, 0, 0};
};

// Each use of a cell adds a new frame to the atlas, so a cell shown twice gives two frames with
// different indices.
std::string ReadAnimation(const CValue &Animation, bool Four, const std::map<std::string, CCell> &Cells,
                          CReadAtlas &Atlas) {
    const CValue *Name = Animation.Find("name"), *Speed = Animation.Find("speed"), *Loop = Animation.Find("loop"),
                 *Frames = Animation.Find("frames");
    // Format 3 writes the animation's name as &"walk" and format 2 as "walk", and each is refused
    // in the other.
    if (Animation.Kind != CValue::KindDictionary || !Name || Name->Kind != (Four ? CValue::KindName : CValue::KindString) ||
        !Speed || Speed->Kind != CValue::KindNumber || !Loop || Loop->Kind != CValue::KindBool || !Frames ||
        Frames->Kind != CValue::KindArray)
        return "an animation without name, speed, loop or frames of their types";
    CReadAnimation Read{Name->Text, {}, Speed->Number};
    for (const CValue &Frame : Frames->Items) {
        const CValue *Texture = &Frame;
        if (Four) {
            const CValue *Duration = Frame.Find("duration");
            Texture = Frame.Find("texture");
            // A duration has to be written as a float, so 1.0 passes and 1 does not. Its value is
            // not used.
            if (Frame.Kind != CValue::KindDictionary || !Duration || Duration->Kind != CValue::KindNumber || Duration->Integer || !Texture)
                return Read.Name + ": a frame without a duration (a float) or a texture";
        }
        std::string Id;
        if (!ReadReference(*Texture, "SubResource", Four, Id)) return Read.Name + ": a frame that is no SubResource";
        const auto Cell = Cells.find(Id);
        if (Cell == Cells.end()) return Read.Name + ": a frame of the unknown sub-resource " + Id;
        CReadFrame Shown;
        Shown.Animation = Read.Name;
        Shown.Index = static_cast<long long>(Read.Frames.size());
        Shown.Page = Cell->second.Page;
        const int *R = Cell->second.Region, *M = Cell->second.Margin;
        Shown.Frame = CReadRect{R[0], R[1], R[2], R[3]};
        // A region of 10 x 12 with the margin (3, 2, 6, 4) is shown at (3, 2) in a frame of 10 + 6
        // = 16 by 12 + 4 = 16.
        Shown.Shown = CReadRect{M[0], M[1], R[2], R[3]};
        Shown.SourceWidth = R[2] + M[2];
        Shown.SourceHeight = R[3] + M[3];
        // The index is taken before the frame is added, so it is the one the frame is about to
        // get.
        Read.Frames.push_back(Atlas.Frames.size());
        Atlas.Frames.push_back(Shown);
    }
    Atlas.Animations.push_back(Read);
    return "";
}

} // namespace

// The format "godot" means format 3 and any other format 2. On failure Atlas may keep the pages,
// frames and animations added so far.
std::string ReadGodotAtlas(const std::string &Format, const std::string &Text, CReadAtlas &Atlas) {
    const bool Four = Format == "godot";
    CParser Parser(Text);
    std::vector<CSection> Sections;
    if (!ReadSections(Parser, Sections)) return Format + ": " + Parser.Failure;
    if (Sections.empty() || Sections[0].Tag != "gd_resource") return Format + ": no gd_resource header";
    const CSection &Header = Sections[0];
    const auto Type = Header.Fields.find("type"), Version = Header.Fields.find("format"), Steps = Header.Fields.find("load_steps");
    if (Type == Header.Fields.end() || Type->second.Text != "SpriteFrames" || Version == Header.Fields.end() ||
        Version->second.Number != (Four ? 3 : 2))
        return Format + ": the header names no SpriteFrames of format " + (Four ? "3" : "2");
    std::map<std::string, size_t> Pages;
    std::map<std::string, CCell> Cells;
    const CSection *Resource = nullptr;
    for (size_t Index = 1; Index < Sections.size(); ++Index) {
        const CSection &Section = Sections[Index];
        std::string Id;
        // A missing field gives a null value, whose kind and empty text fail the checks below
        // without a separate test.
        const auto Field = [&Section](const char *Name) {
            static const CValue None;
            const auto Found = Section.Fields.find(Name);
            return Found == Section.Fields.end() ? None : Found->second;
        };
        if (Resource) return Format + ": a section after [resource]";
        if (Section.Tag == "ext_resource") {
            if (!ReadId(Field("id"), Four, Id) || Field("type").Text != (Four ? "Texture2D" : "Texture") ||
                Field("path").Kind != CValue::KindString)
                return Format + ": an ext_resource without an id, a texture type or a path";
            // The page's number is the place it gets in Atlas.Pages in the next line.
            if (!Pages.emplace(Id, Atlas.Pages.size()).second) return Format + ": two ext_resources " + Id;
            Atlas.Pages.push_back(Field("path").Text);
        } else if (Section.Tag == "sub_resource") {
            CCell Cell;
            std::string Page;
            const CValue *Texture = Property(Section, "atlas"), *Region = Property(Section, "region"),
                         *Margin = Property(Section, "margin");
            if (!ReadId(Field("id"), Four, Id) || Field("type").Text != "AtlasTexture" || !Texture ||
                !ReadReference(*Texture, "ExtResource", Four, Page) || !Region || !ReadRect2(*Region, Cell.Region) ||
                (Margin && !ReadRect2(*Margin, Cell.Margin)))
                return Format + ": a sub_resource that is no AtlasTexture of a page with its region";
            // This check also keeps Pages[Page] below from adding an entry for an unknown id.
            if (!Pages.count(Page)) return Format + ": " + Id + " names the unknown page " + Page;
            Cell.Page = Pages[Page];
            if (!Cells.emplace(Id, Cell).second) return Format + ": two sub_resources " + Id;
        } else if (Section.Tag == "resource") {
            // The pointer stays valid because Sections no longer changes after parsing.
            Resource = &Section;
        } else {
            return Format + ": an unexpected [" + Section.Tag + "]";
        }
    }
    // The count includes the main resource itself: one page and four cells need load_steps=6. It
    // can be checked only now that all sections are read.
    if (Steps == Header.Fields.end() || Steps->second.Number != double(Pages.size() + Cells.size() + 1))
        return Format + ": load_steps is not the number of resources and one";
    const CValue *Animations = Resource ? Property(*Resource, "animations") : nullptr;
    if (!Animations || Animations->Kind != CValue::KindArray) return Format + ": no [resource] with animations";
    for (const CValue &Animation : Animations->Items) {
        const std::string Failed = ReadAnimation(Animation, Four, Cells, Atlas);
        if (!Failed.empty()) return Format + ": " + Failed;
    }
    return "";
}
