#pragma once
#include "atlas/AtlasModel.h"
#include "plan/SheetPlan.h"
#include "sources/FrameTransfer.h"

#include <string>
#include <vector>

// The atlas model of a drawn plan, which every atlas format and the preview
// page are written from, and the names by which a file refers to the pages.

// How the atlas names its frames.
struct CAtlasKeys {
    // Keys are the frames' paths from this folder (--keys-relative-to), which
    // must hold every frame; empty: the paths as given.
    std::string RelativeTo;
    // Keys without a ".png" that ends them (--drop-extension).
    bool DropExtension = false;
};

// The model of Plan drawn onto pages of the sizes given: one entry for each
// visible cell, source by source and each source's cells in the order of its
// animation (along the strip, so that a reversed strip lists its frames
// reversed), keyed by its frame file's path as given without a leading "./"
// or from Keys.RelativeTo; rectangles from the page's top-left corner, where
// its pixels lie in the frame as shown (mirrored for a flipped source; a cell
// trimmed away whole shows one pixel at the corner), a facet or trim counting
// as trimming; cells with the same pixels aliases of the first of them. One
// animation per source, named as the plan names it, at its frame rate. Texts
// are made valid UTF-8 (bytes that are none replaced by U+FFFD, as JSON
// writers replace them) before they are made distinct ("#2", "#3", ...), so
// that no two keys or names are one in the written atlas. The pages' images
// are left to NamePages. Warnings receives each name that is no UTF-8, once.
// False, with Failure (a usage error of the command line), where a frame lies
// outside Keys.RelativeTo.
bool MakeAtlasModel(const CSheetPlan &Plan, const std::vector<CFrameOutcome> &Outcomes,
                    const std::vector<CPageSize> &Pages, const CAtlasKeys &Keys, CAtlasModel &Model,
                    std::vector<std::string> &Warnings, CSourceFailure &Failure);

// Names each page's image, Sheets[page], as the file that describes the page
// names it: Files[page], or Files[0] where one file describes every page.
// With a file a page, each page also names the other pages' files. Every name
// is the way from the naming file's folder, so that an engine that loads the
// file from its folder finds them; where a folder cannot be resolved the name
// stays as given. Warnings receives each name that is no UTF-8.
void NamePages(const std::vector<std::string> &Sheets, const std::vector<std::string> &Files, CAtlasModel &Model,
               std::vector<std::string> &Warnings);

// The way from File's folder to Target: Target's name where both lie in one
// folder, else a path with "../" for each folder up; empty where either
// folder cannot be resolved.
std::string PathFromFile(const std::string &Target, const std::string &File);
