// The folders are the program's layers, and each module's includes go down
// only: no folder includes one above it, and no module includes itself back
// through others. The libraries' link order catches calls upwards; this
// catches headers, which compile whatever their folder.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Each product folder and the folders its code may include, itself among them.
const std::map<std::string, std::set<std::string>> Layers = {
    {"std", {"std"}},
    {"image", {"image", "std"}},
    {"sources", {"sources", "image", "std"}},
    {"plan", {"plan", "sources", "image", "std"}},
    {"draw", {"draw", "plan", "sources", "image", "std"}},
    {"atlas", {"atlas", "std"}},
    {"output", {"output", "atlas", "draw", "plan", "sources", "image", "std"}},
    {"cli", {"cli", "output", "atlas", "draw", "plan", "sources", "image", "std"}},
};

// The project headers a file includes, as "folder/Module".
std::vector<std::string> IncludesOf(const std::string &Path) {
    std::vector<std::string> Modules;
    std::ifstream File(Path);
    for (std::string Line; std::getline(File, Line);) {
        if (Line.compare(0, 10, "#include \"") != 0) continue;
        const size_t End = Line.find(".h\"", 10);
        if (End != std::string::npos) Modules.push_back(Line.substr(10, End - 10));
    }
    return Modules;
}

// Every module of the product folders ("plan/Planner") and what it includes,
// its header and its source together.
std::map<std::string, std::set<std::string>> ReadModules() {
    std::map<std::string, std::set<std::string>> Modules;
    for (const auto &Layer : Layers) {
        const std::string Folder = std::string(FRAMELOOM_SOURCE_DIR) + "/" + Layer.first;
        DIR *Listing = opendir(Folder.c_str());
        if (!Listing) continue;
        while (const dirent *Entry = readdir(Listing)) {
            const std::string Name = Entry->d_name;
            const size_t Dot = Name.rfind('.');
            if (Dot == std::string::npos || (Name.substr(Dot) != ".h" && Name.substr(Dot) != ".cpp")) continue;
            std::set<std::string> &Includes = Modules[Layer.first + "/" + Name.substr(0, Dot)];
            for (const std::string &Included : IncludesOf(Folder + "/" + Name)) Includes.insert(Included);
        }
        closedir(Listing);
    }
    return Modules;
}

TEST(Layering, NoFolderIncludesOneAboveIt) {
    const auto Modules = ReadModules();
    ASSERT_GT(Modules.size(), 40u) << "the source tree was not found at " << FRAMELOOM_SOURCE_DIR;
    for (const auto &Module : Modules) {
        const std::string Folder = Module.first.substr(0, Module.first.find('/'));
        for (const std::string &Included : Module.second)
            EXPECT_TRUE(Layers.at(Folder).count(Included.substr(0, Included.find('/'))))
                << Module.first << " includes " << Included;
    }
}

TEST(Layering, NoModuleIncludesItselfThroughOthers) {
    const auto Modules = ReadModules();
    std::map<std::string, int> State; // 1 while its includes are walked, 2 once done
    std::vector<std::string> Path;
    std::function<void(const std::string &)> Walk = [&](const std::string &Module) {
        State[Module] = 1;
        Path.push_back(Module);
        const auto Found = Modules.find(Module);
        if (Found != Modules.end())
            for (const std::string &Included : Found->second) {
                if (Included == Module) continue; // a source includes its own header
                if (State[Included] == 1) {
                    std::string Circle;
                    for (const std::string &Step : Path) Circle += Step + " -> ";
                    ADD_FAILURE() << "include circle: " << Circle << Included;
                } else if (State[Included] == 0) {
                    Walk(Included);
                }
            }
        Path.pop_back();
        State[Module] = 2;
    };
    for (const auto &Module : Modules)
        if (State[Module.first] == 0) Walk(Module.first);
}

} // namespace
