#pragma once
#include "atlas/AtlasModel.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the atlas writers share: numbers as text, XML's escaping, the entries
// of each page and the entries that may share one description. Appending may
// throw std::bad_alloc; WriteAtlases (atlas/AtlasFormats) turns that into a
// failure.

// Appends Value in decimal.
void AppendInteger(std::string &Text, long long Value);

// Appends the shortest decimal in plain notation (no exponent) that reads back
// as Value: "1", "0.5", "-0.5", "33.333333333333336"; 0 for -0 and for values
// that are no finite number.
void AppendDecimal(std::string &Text, double Value);

// Appends Value, UTF-8, escaped for an XML attribute or element: & < > " ' as
// entities, tab, line feed and carriage return as character references (an
// attribute value would turn them into blanks), and the characters XML 1.0
// cannot hold at all (the other control characters, U+FFFE, U+FFFF) as U+FFFD.
void AppendXmlEscaped(std::string &Text, const std::string &Value);

// The entries of each page, in the model's order: one pass over the frames.
// Entries of a page beyond the model's pages are left out (WriteAtlases
// refuses such a model before any writer sees it).
std::vector<std::vector<size_t>> FramesByPage(const CAtlasModel &Model);

// The animations whose first frame lies on each page, in the model's order.
std::vector<std::vector<size_t>> AnimationsByPage(const CAtlasModel &Model);

// Room for a text of PerEntry bytes an entry plus KeyCopies copies of its key
// and NameCopies of its animation's name, for the entries listed (all where
// Entries is null). Reserving it at once spares a large atlas the copies of
// a text that keeps outgrowing its room, and the peak of holding two of them;
// room reserved but never written is never touched, so a generous estimate
// costs no memory.
size_t EstimateText(const CAtlasModel &Model, const std::vector<size_t> *Entries, size_t PerEntry, size_t KeyCopies,
                    size_t NameCopies);

// Whether the entry's pixels are the whole frame as shown: no trim offset and
// the original's size. Formats that give an offset only for trimmed cells
// test this rather than the Trimmed flag, so that the geometry they write is
// always complete.
bool ShowsWholeFrame(const CAtlasFrame &Frame);

// The earlier entry that a format may describe this one by: the one whose
// pixels these are (AliasOf, followed to an entry of its own) where it also
// lies at the same place in a frame of the same size, so that one description
// serves both; -1 where the entry needs its own. The packer gives the same
// pixels one place even where their frames differ in trim offset or size,
// which only the frame's own entry can say.
int64_t SharedEntry(const CAtlasModel &Model, size_t Frame);
