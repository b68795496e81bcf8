/*
 * Lays out commas, line breaks and indents from two pieces of state: Filled, a stack with one flag
 * for each open object or array, and AfterKey, set by Key and cleared by the value that follows.
 * Values and opening brackets pass through BeforeValue, which adds nothing after a key or at the
 * root. The Begin calls push a flag and Close pops it.
 */
#include "atlas/JsonText.h"

#include "atlas/AtlasText.h"

// Needs an open object or array. At two levels deep, a second item gets a comma, a newline and
// four blanks.
void CJsonText::BeforeItem() {
    Text += Filled.back() ? ",\n" : "\n";
    Filled.back() = true;
    Text.append(2 * Filled.size(), ' ');
}

// A value stands after its key in an object, or on a line of its own in an array.
void CJsonText::BeforeValue() {
    if (AfterKey)
        AfterKey = false;
    else if (!Filled.empty())
        BeforeItem();
}

// The pop comes before the indent, so the bracket lines up with its parent's items; without items
// it stays on the line.
void CJsonText::Close(char Bracket) {
    const bool Had = Filled.back();
    Filled.pop_back();
    if (Had) {
        Text += '\n';
        Text.append(2 * Filled.size(), ' ');
    }
    Text += Bracket;
}

void CJsonText::BeginObject() {
    BeforeValue();
    Text += '{';
    Filled.push_back(false);
}

void CJsonText::EndObject() { Close('}'); }

void CJsonText::BeginArray() {
    BeforeValue();
    Text += '[';
    Filled.push_back(false);
}

void CJsonText::EndArray() { Close(']'); }

void CJsonText::Key(const std::string &Name) {
    BeforeItem();
    AppendString(Name);
    Text += ": ";
    AfterKey = true;
}

void CJsonText::String(const std::string &Value) {
    BeforeValue();
    AppendString(Value);
}

void CJsonText::Integer(long long Value) {
    BeforeValue();
    AppendInteger(Text, Value);
}

void CJsonText::Bool(bool Value) {
    BeforeValue();
    Text += Value ? "true" : "false";
}

void CJsonText::Number(const std::string &Value) {
    BeforeValue();
    Text += Value;
}

void CJsonText::StringMember(const std::string &Name, const std::string &Value) {
    Key(Name);
    String(Value);
}

void CJsonText::IntegerMember(const std::string &Name, long long Value) {
    Key(Name);
    Integer(Value);
}

void CJsonText::BoolMember(const std::string &Name, bool Value) {
    Key(Name);
    Bool(Value);
}

void CJsonText::AppendString(const std::string &Value) {
    static const char Hex[] = "0123456789abcdef";
    Text += '"';
    size_t Plain = 0; // start of the run of bytes that need no escape
    for (size_t At = 0; At < Value.size(); ++At) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would otherwise be negative and count as
        // a control character.
        const unsigned char Byte = static_cast<unsigned char>(Value[At]);
        if (Byte >= 0x20 && Byte != '"' && Byte != '\\') continue;
        Text.append(Value, Plain, At - Plain);
        Plain = At + 1;
        switch (Byte) {
        case '"': Text += "\\\""; break;
        case '\\': Text += "\\\\"; break;
        case '\b': Text += "\\b"; break;
        case '\f': Text += "\\f"; break;
        case '\n': Text += "\\n"; break;
        case '\r': Text += "\\r"; break;
        case '\t': Text += "\\t"; break;
        default:
            Text += "\\u00";
            Text += Hex[Byte >> 4];
            Text += Hex[Byte & 15];
        }
    }
    Text.append(Value, Plain, Value.size() - Plain);
    Text += '"';
}
