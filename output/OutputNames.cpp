/*
 * Turns name patterns into the file names of a run, by text replacement alone. NameOutputs expands
 * them through PageName and keeps the unexpanded patterns beside the results.
 */
#include "output/OutputNames.h"

std::string PageName(const std::string &Pattern, size_t Page) {
    std::string Name = Pattern;
    // The search may restart at the front because the digits put in cannot form a new {n}.
    for (size_t At; (At = Name.find("{n}")) != std::string::npos;) Name.replace(At, 3, std::to_string(Page));
    return Name;
}

std::string VariantName(const std::string &Pattern, const std::string &Suffix) {
    std::string Name;
    for (size_t From = 0;;) {
        const size_t At = Pattern.find("{v}", From);
        if (At == std::string::npos) return Name + Pattern.substr(From);
        // The search resumes behind the replaced {v}, so a Suffix that itself holds {v} is copied
        // once and not expanded again.
        Name += Pattern.substr(From, At - From) + Suffix;
        From = At + 3;
    }
}

COutputNames NameOutputs(size_t Pages, const std::string &Output, const COutputOptions &Options) {
    COutputNames Names;
    Names.Paged = Options.Paged;
    Names.Depfile = Options.Depfile;
    Names.Preview = Options.Preview;
    const bool AtlasPages = Options.Paged && IsAtlasPerPage(Options.AtlasFormat);
    Names.SheetPattern = Output;
    Names.AtlasPattern = Options.Atlas;
    for (size_t Page = 0; Page < Pages; ++Page) {
        Names.Sheets.push_back(Options.Paged ? PageName(Output, Page) : Output);
        // A format with one atlas for all pages adds its name on page 0 only.
        if (!Options.Atlas.empty() && (Page == 0 || AtlasPages))
            Names.Atlases.push_back(AtlasPages ? PageName(Options.Atlas, Page) : Options.Atlas);
    }
    return Names;
}

std::vector<std::string> OutputPatterns(const std::string &Output, const COutputOptions &Options) {
    std::vector<std::string> Patterns;
    for (const std::string *Name : {&Output, &Options.Atlas, &Options.Depfile, &Options.Preview})
        if (!Name->empty()) Patterns.push_back(*Name);
    return Patterns;
}
