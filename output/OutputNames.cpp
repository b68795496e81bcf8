#include "output/OutputNames.h"

std::string PageName(const std::string &Pattern, size_t Page) {
    std::string Name = Pattern;
    for (size_t At; (At = Name.find("{n}")) != std::string::npos;) Name.replace(At, 3, std::to_string(Page));
    return Name;
}

COutputNames NameOutputs(size_t Pages, const std::string &Output, const COutputOptions &Options) {
    COutputNames Names;
    Names.Paged = Options.Paged;
    Names.Depfile = Options.Depfile;
    Names.SheetPattern = Output;
    Names.AtlasPattern = Options.Atlas;
    for (size_t Page = 0; Page < Pages; ++Page) {
        Names.Sheets.push_back(Options.Paged ? PageName(Output, Page) : Output);
        if (!Options.Atlas.empty() && (Page == 0 || Options.AtlasFormat != AtlasPhaser))
            Names.Atlases.push_back(Options.AtlasFormat == AtlasPhaser || !Options.Paged ? Options.Atlas
                                                                                          : PageName(Options.Atlas, Page));
    }
    return Names;
}

std::vector<std::string> OutputPatterns(const std::string &Output, const COutputOptions &Options) {
    std::vector<std::string> Patterns;
    for (const std::string *Name : {&Output, &Options.Atlas, &Options.Depfile})
        if (!Name->empty()) Patterns.push_back(*Name);
    return Patterns;
}
