#pragma once
// The readers behind ReadAtlasTexts, one a format family, and what they share.
// Each returns what failed, or "" with Atlas filled.
#include "support/AtlasRead.h"

#include <string>
#include <vector>

std::string ReadJsonAtlas(const std::string &Format, const std::vector<std::string> &Texts, CReadAtlas &Atlas);
std::string ReadGodotAtlas(const std::string &Format, const std::string &Text, CReadAtlas &Atlas);
std::string ReadSpineAtlas(const std::string &Text, CReadAtlas &Atlas);
std::string ReadSparrowAtlas(const std::vector<std::string> &Texts, CReadAtlas &Atlas);
std::string ReadCocosAtlas(const std::vector<std::string> &Texts, CReadAtlas &Atlas);
std::string ReadCssAtlas(const std::string &Text, CReadAtlas &Atlas);

// Text as a whole decimal integer, optionally signed, with nothing around it.
bool ParseInteger(const std::string &Text, int &Value);

// Gives each animation-less frame an animation by its name, for formats that
// only name frames after their animations: the frames that share Animation
// become one animation, ordered by Index (two at one index fail).
std::string GroupAnimations(CReadAtlas &Atlas);

// Code as UTF-8 at the end of Text, for the readers' escapes.
void AppendUtf8(std::string &Text, unsigned long Code);

// The index of Image in Atlas.Pages, added where it is new.
size_t PageOf(CReadAtlas &Atlas, const std::string &Image);
