#pragma once
#include "atlas/AtlasModel.h"

#include <string>
#include <vector>

// The atlas formats and the writer of each: one table, which --atlas-format
// reads by name and the run calls through WriteAtlases.

enum EAtlasFormat { AtlasHash, AtlasArray, AtlasPhaser, AtlasGodot, AtlasGodot3, AtlasSpine, AtlasSparrow, AtlasCocos, AtlasCss };

// A writer: replaces Texts with the format's texts for Model, one a page or
// one for all, and returns true; false, with the reason in std/Failure, where
// the format cannot say what the model holds. Appending may throw
// std::bad_alloc.
typedef bool (*AtlasWriter)(const CAtlasModel &Model, std::vector<std::string> &Texts);

struct CAtlasFormatInfo {
    EAtlasFormat Format;
    const char *Name;   // as --atlas-format takes it: "hash", "godot3", ...
    bool PerPage;       // one file a page, whose name must then hold {n}
    AtlasWriter Write;
};

// The format called Name, exactly as the table spells it, or null (also for null).
const CAtlasFormatInfo *FindAtlasFormat(const char *Name);

// The table's entry for Format, which every value of EAtlasFormat has.
const CAtlasFormatInfo &GetAtlasFormat(EAtlasFormat Format);

// Whether the format has one file per page (its name must hold {n} in a paged
// run) or one for all pages.
bool IsAtlasPerPage(EAtlasFormat Format);

// The formats' names in the table's order for a usage message:
// "hash, array, phaser, godot, godot3, spine, sparrow, cocos or css".
std::string ListAtlasFormats();

// The texts of Model in Format: one per page for a format of one file a page,
// else one. False, with Texts empty and the reason in std/Failure, where
// memory runs out, where the model is inconsistent (a page, animation or frame
// index out of range, an alias that is no earlier entry, a rate outside 1 to
// 240), or where the format cannot hold a name (the spine atlas) or would give
// two the same (sparrow, css): see each writer's header.
bool WriteAtlases(const CAtlasModel &Model, EAtlasFormat Format, std::vector<std::string> &Texts);
