#include "atlas/GodotAtlas.h"

#include "atlas/AtlasText.h"

namespace {

// What tells the two text formats apart.
struct CGodotForm {
    int Format;              // the header's format=
    const char *TextureType; // the pages' resource type
    const char *Open, *Close; // around a constructor's or a reference's arguments
    const char *Quote;       // around a resource id
    const char *NamePrefix;  // before an animation's name: Godot 4 keeps them as StringNames
};

const CGodotForm Godot4 = {3, "Texture2D", "(", ")", "\"", "&"};
const CGodotForm Godot3 = {2, "Texture", "( ", " )", "", ""};

} // namespace

// A string as Godot's parser reads it: " and \ escaped, line breaks, tabs and
// the other escapes it knows written as escapes so that every section keeps to
// its lines; other characters, UTF-8 included, as they are, since the parser
// decodes the bytes between the quotes as UTF-8.
static void AppendString(std::string &Text, const std::string &Value) {
    Text += '"';
    for (const char Char : Value) {
        switch (Char) {
        case '"': Text += "\\\""; break;
        case '\\': Text += "\\\\"; break;
        case '\n': Text += "\\n"; break;
        case '\r': Text += "\\r"; break;
        case '\t': Text += "\\t"; break;
        case '\b': Text += "\\b"; break;
        case '\f': Text += "\\f"; break;
        default: Text += Char;
        }
    }
    Text += '"';
}

// A resource id: "page_1" / "cell_1" in Godot 4, where ids are strings; the
// number alone in Godot 3.
static void AppendId(std::string &Text, const CGodotForm &Form, const char *Kind, size_t Number) {
    Text += Form.Quote;
    if (Form.Format == 3) {
        Text += Kind;
        Text += '_';
    }
    AppendInteger(Text, static_cast<long long>(Number));
    Text += Form.Quote;
}

static void AppendReference(std::string &Text, const CGodotForm &Form, const char *Type, const char *Kind,
                            size_t Number) {
    Text += Type;
    Text += Form.Open;
    AppendId(Text, Form, Kind, Number);
    Text += Form.Close;
}

static void AppendRect2(std::string &Text, const CGodotForm &Form, int X, int Y, int Width, int Height) {
    Text += "Rect2";
    Text += Form.Open;
    const int Values[4] = {X, Y, Width, Height};
    for (int Value = 0; Value < 4; ++Value) {
        if (Value > 0) Text += ", ";
        AppendInteger(Text, Values[Value]);
    }
    Text += Form.Close;
}

// The AtlasTexture of each entry, numbered from 1 in the order they are
// written; an entry that can share an earlier one's takes its number.
static std::vector<size_t> NumberCells(const CAtlasModel &Model, size_t &Count) {
    std::vector<size_t> Cells(Model.Frames.size());
    Count = 0;
    for (size_t Frame = 0; Frame < Model.Frames.size(); ++Frame) {
        const int64_t Shared = SharedEntry(Model, Frame);
        Cells[Frame] = Shared >= 0 ? Cells[size_t(Shared)] : ++Count;
    }
    return Cells;
}

static void AppendCell(std::string &Text, const CGodotForm &Form, const CAtlasFrame &Frame, size_t Number) {
    Text += "[sub_resource type=\"AtlasTexture\" id=";
    AppendId(Text, Form, "cell", Number);
    Text += "]\natlas = ";
    AppendReference(Text, Form, "ExtResource", "page", Frame.Page + 1);
    Text += "\nregion = ";
    AppendRect2(Text, Form, Frame.Frame.X, Frame.Frame.Y, Frame.Frame.Width, Frame.Frame.Height);
    Text += "\nmargin = ";
    AppendRect2(Text, Form, Frame.Shown.X, Frame.Shown.Y, Frame.SourceWidth - Frame.Frame.Width,
                Frame.SourceHeight - Frame.Frame.Height);
    Text += "\n\n";
}

static void AppendFrames(std::string &Text, const CGodotForm &Form, const CAtlasAnimation &Animation,
                         const std::vector<size_t> &Cells) {
    Text += Form.Format == 3 ? "\"frames\": [" : "\"frames\": [ ";
    for (size_t Place = 0; Place < Animation.Frames.size(); ++Place) {
        if (Place > 0) Text += ", ";
        const size_t Cell = Cells[Animation.Frames[Place]];
        if (Form.Format == 3) {
            Text += "{\n\"duration\": 1.0,\n\"texture\": ";
            AppendReference(Text, Form, "SubResource", "cell", Cell);
            Text += "\n}";
        } else {
            AppendReference(Text, Form, "SubResource", "cell", Cell);
        }
    }
    Text += Form.Format == 3 ? "],\n" : " ],\n";
}

static bool WriteGodot(const CAtlasModel &Model, const CGodotForm &Form, std::vector<std::string> &Texts) {
    size_t CellCount = 0;
    const std::vector<size_t> Cells = NumberCells(Model, CellCount);
    std::string Text;
    Text.reserve(EstimateText(Model, nullptr, Form.Format == 3 ? 220 : 170, 0, 0));
    Text += "[gd_resource type=\"SpriteFrames\" load_steps=";
    AppendInteger(Text, static_cast<long long>(Model.Pages.size() + CellCount + 1));
    Text += " format=";
    AppendInteger(Text, Form.Format);
    Text += "]\n\n";
    for (size_t Page = 0; Page < Model.Pages.size(); ++Page) {
        // Godot 4 writes type before path, Godot 3 path before type; either reads both.
        Text += "[ext_resource type=\"";
        Text += Form.TextureType;
        Text += "\" path=";
        AppendString(Text, Model.Pages[Page].Image);
        Text += " id=";
        AppendId(Text, Form, "page", Page + 1);
        Text += "]\n";
    }
    if (!Model.Pages.empty()) Text += '\n';
    for (size_t Frame = 0, Written = 0; Frame < Model.Frames.size(); ++Frame)
        if (Cells[Frame] > Written) AppendCell(Text, Form, Model.Frames[Frame], ++Written);
    Text += "[resource]\nanimations = [";
    if (Form.Format == 2 && !Model.Animations.empty()) Text += ' ';
    for (size_t Index = 0; Index < Model.Animations.size(); ++Index) {
        const CAtlasAnimation &Animation = Model.Animations[Index];
        Text += Index > 0 ? ", {\n" : "{\n";
        AppendFrames(Text, Form, Animation, Cells);
        Text += "\"loop\": true,\n\"name\": ";
        Text += Form.NamePrefix;
        AppendString(Text, Animation.Name);
        Text += ",\n\"speed\": ";
        AppendInteger(Text, Animation.Fps);
        Text += ".0\n}";
    }
    if (Form.Format == 2 && !Model.Animations.empty()) Text += ' ';
    Text += "]\n";
    Texts.clear();
    Texts.push_back(std::move(Text));
    return true;
}

bool WriteGodotAtlas(const CAtlasModel &Model, std::vector<std::string> &Texts) {
    return WriteGodot(Model, Godot4, Texts);
}

bool WriteGodot3Atlas(const CAtlasModel &Model, std::vector<std::string> &Texts) {
    return WriteGodot(Model, Godot3, Texts);
}
