#pragma once
#include <string>
#include <vector>

// JSON written straight into a text, in the layout the atlases have always had:
// two blanks of indent a level, one member or element a line, ": " after a key,
// empty objects and arrays as {} and [], and strings escaped only where JSON
// must (" and \, control characters as \b \f \n \r \t or \u00xx in lower-case
// hex; "/" and every other character as it is, UTF-8 included). Writing as it
// goes keeps a large atlas linear in time and in memory: no tree, no lookups.
// The caller nests the calls correctly; appending may throw std::bad_alloc.
class CJsonText {
public:
    // Appends to Text, which outlives the writer.
    explicit CJsonText(std::string &Text) : Text(Text) {}

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The key of the next member of the innermost object; its value follows.
    void Key(const std::string &Name);
    void String(const std::string &Value);
    void Integer(long long Value);
    void Bool(bool Value);
    // A number already in JSON's form, such as AppendDecimal's.
    void Number(const std::string &Value);

    // A member of the innermost object in one call: Key, then the value.
    void StringMember(const std::string &Name, const std::string &Value);
    void IntegerMember(const std::string &Name, long long Value);
    void BoolMember(const std::string &Name, bool Value);

private:
    void BeforeValue();
    void BeforeItem();
    void Close(char Bracket);
    void AppendString(const std::string &Value);

    std::string &Text;
    std::vector<bool> Filled; // for each open object or array: whether it holds an item yet
    bool AfterKey = false;
};
