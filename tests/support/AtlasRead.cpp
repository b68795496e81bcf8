/*
 * Turns atlas text of a named format into one CReadAtlas, and holds helpers for strict integers,
 * UTF-8 output, page numbers and grouping frames into animations. ReadAtlasFiles loads the files
 * and hands their texts to ReadAtlasTexts, which checks their number and picks the reader.
 * Failures come back as a message, and an empty string means success.
 */
#include "support/AtlasRead.h"
#include "support/AtlasReaders.h"
#include "support/TestPng.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

// strtol alone would skip leading spaces and stop quietly at junk, so the characters are checked
// first and the end afterwards: 12-3 passes the first test and fails the second. Value is left
// alone on failure.
bool ParseInteger(const std::string &Text, int &Value) {
    if (Text.empty() || Text.find_first_not_of("+-0123456789") != std::string::npos) return false;
    char *End = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would look
    // like a new one.
    errno = 0;
    const long Parsed = strtol(Text.c_str(), &End, 10);
    if (errno || *End || Parsed < -2147483647L - 1 || Parsed > 2147483647L) return false;
    Value = int(Parsed);
    return true;
}

std::string GroupAnimations(CReadAtlas &Atlas) {
    // Holds positions in Atlas.Animations instead of pointers, because push_back may move the
    // elements. Animations keep the order in which their first frames appear.
    std::map<std::string, size_t> Named;
    for (size_t Frame = 0; Frame < Atlas.Frames.size(); ++Frame) {
        const CReadFrame &Read = Atlas.Frames[Frame];
        const auto Known = Named.emplace(Read.Animation, Atlas.Animations.size());
        if (Known.second) Atlas.Animations.push_back(CReadAnimation{Read.Animation, {}, 0});
        Atlas.Animations[Known.first->second].Frames.push_back(Frame);
    }
    for (CReadAnimation &Animation : Atlas.Animations) {
        std::stable_sort(Animation.Frames.begin(), Animation.Frames.end(), [&Atlas](size_t A, size_t B) {
            return Atlas.Frames[A].Index < Atlas.Frames[B].Index;
        });
        // Sorting has put equal places side by side, so comparing neighbours finds each duplicate.
        // Gaps between places are let through.
        for (size_t Place = 1; Place < Animation.Frames.size(); ++Place)
            if (Atlas.Frames[Animation.Frames[Place]].Index == Atlas.Frames[Animation.Frames[Place - 1]].Index)
                return Animation.Name + ": two frames at place " + std::to_string(Atlas.Frames[Animation.Frames[Place]].Index);
    }
    return "";
}

// For example, 0x20AC takes the three-byte branch and appends 0xE2, 0x82, 0xAC.
void AppendUtf8(std::string &Text, unsigned long Code) {
    if (Code < 0x80) {
        Text += char(Code);
    } else if (Code < 0x800) {
        Text += char(0xC0 | (Code >> 6));
        Text += char(0x80 | (Code & 0x3F));
    } else if (Code < 0x10000) {
        Text += char(0xE0 | (Code >> 12));
        Text += char(0x80 | ((Code >> 6) & 0x3F));
        Text += char(0x80 | (Code & 0x3F));
    } else {
        Text += char(0xF0 | (Code >> 18));
        Text += char(0x80 | ((Code >> 12) & 0x3F));
        Text += char(0x80 | ((Code >> 6) & 0x3F));
        Text += char(0x80 | (Code & 0x3F));
    }
}

// Pages are numbered in the order they are first asked for, and a repeated image gets its earlier
// number.
size_t PageOf(CReadAtlas &Atlas, const std::string &Image) {
    const auto Known = std::find(Atlas.Pages.begin(), Atlas.Pages.end(), Image);
    if (Known != Atlas.Pages.end()) return size_t(Known - Atlas.Pages.begin());
    Atlas.Pages.push_back(Image);
    return Atlas.Pages.size() - 1;
}

std::string ReadAtlasTexts(const std::string &Format, const std::vector<std::string> &Texts, CReadAtlas &Atlas) {
    Atlas = CReadAtlas();
    const bool PerPage = Format == "hash" || Format == "array" || Format == "sparrow" || Format == "cocos";
    // Past this check Texts[0] exists. An unknown format counts as one of a single text, so with
    // several texts it fails here and not at the last line.
    if (Texts.empty() || (!PerPage && Texts.size() != 1))
        return Format + ": " + std::to_string(Texts.size()) + " texts for a format of " + (PerPage ? "one a page" : "one");
    if (Format == "hash" || Format == "array" || Format == "phaser") return ReadJsonAtlas(Format, Texts, Atlas);
    if (Format == "godot" || Format == "godot3") return ReadGodotAtlas(Format, Texts[0], Atlas);
    if (Format == "spine") return ReadSpineAtlas(Texts[0], Atlas);
    if (Format == "sparrow") return ReadSparrowAtlas(Texts, Atlas);
    if (Format == "cocos") return ReadCocosAtlas(Texts, Atlas);
    if (Format == "css") return ReadCssAtlas(Texts[0], Atlas);
    return "no reader for the format " + Format;
}

std::string ReadAtlasFiles(const std::string &Format, const std::vector<std::string> &Paths, CReadAtlas &Atlas) {
    std::vector<std::string> Texts;
    for (const std::string &Path : Paths) {
        const std::vector<unsigned char> Bytes = ReadWholeFile(Path);
        // Returning here leaves Atlas as the caller passed it, since only ReadAtlasTexts resets
        // it.
        if (Bytes.empty()) return Path + ": cannot read it, or it is empty";
        Texts.emplace_back(Bytes.begin(), Bytes.end());
    }
    return ReadAtlasTexts(Format, Texts, Atlas);
}
