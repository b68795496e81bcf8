#include "output/Depfile.h"

#include "output/OutputCheck.h"
#include "sources/FrameList.h"
#include "std/Failure.h"
#include "std/PathEntry.h"

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

// The folder that holds a sequence's frame 0, as a name that make and Ninja
// read as that folder: "." for the working folder, else the path with its "/".
static std::string FolderOf(const std::string &Frame) {
    const size_t Slash = Frame.rfind('/');
    if (Slash == std::string::npos) return ".";
    const std::string Folder = Frame.substr(0, Slash + 1);
    return Folder == "./" ? "." : Folder;
}

// The folders a sequence was read from: the one a source named, or the one
// that holds a numbered sequence (a list file's frames change with the list).
static std::vector<std::string> FoldersOf(const CPlannedSequence &Sequence) {
    if (!Sequence.Inputs.empty()) {
        std::vector<std::string> Folders;
        for (const std::string &Input : Sequence.Inputs)
            if (IsFolder(Input.c_str())) Folders.push_back(Input);
        return Folders;
    }
    return {FolderOf(Sequence.Sequence.BaseName)};
}

std::vector<std::string> PlanFolders(const CSheetPlan &Plan) {
    std::vector<std::string> Folders;
    std::set<std::string> Seen;
    for (const CPlannedSequence &Sequence : Plan.Sequences)
        if (Sequence.Opened)
            for (const std::string &Folder : FoldersOf(Sequence))
                if (Seen.insert(Folder).second) Folders.push_back(Folder);
    return Folders;
}

std::vector<std::string> PlanInputs(const CSheetPlan &Plan) {
    std::vector<std::string> Inputs;
    std::set<std::string> Seen;
    const auto Add = [&](const std::string &Name) {
        if (!Name.empty() && Seen.insert(Name).second) Inputs.push_back(Name);
    };
    for (const CPlannedSequence &Sequence : Plan.Sequences) {
        if (!Sequence.Opened) continue;
        if (Sequence.Inputs.empty()) Add(FolderOf(Sequence.Sequence.BaseName));
        for (const std::string &Input : Sequence.Inputs) Add(Input);
        Add(Sequence.Sequence.BaseName);
    }
    for (const CPlacedCell &Cell : Plan.Cells) {
        const CPlannedSource &Planned = Plan.Sources[Cell.Source];
        char Name[FrameNameSize];
        GetSequenceFrameName(SequenceOf(Plan, Planned), Cell.Frame, Name);
        Add(Name);
    }
    return Inputs;
}

// Why Name cannot stand in a Make rule, or null where it can.
static const char *Unsafe(const std::string &Name) {
    for (const char Char : Name) {
        const unsigned char Byte = static_cast<unsigned char>(Char);
        if (Byte < 0x20 || Byte == 0x7F)
            return "its name holds a control character (a line break, a tab), which a Make rule cannot carry";
        if (Char == ';')
            return "its name holds a \";\", after which make would run the rest of the line as a command; no "
                   "escaping prevents it";
        if (Char == '=')
            return "its name holds a \"=\", which make reads as a variable assignment; no escaping prevents it";
    }
    if (!Name.empty() && Name.back() == '\\')
        return "its name ends in a backslash, which make would join with what follows it";
    return nullptr;
}

// Appends Name, escaped, to Rule; false, with the reason recorded, where no
// escaping makes it safe. A target's "%" would make a pattern rule of it; a
// prerequisite's "|" would start the order-only ones.
static bool Escape(const std::string &Name, bool Target, std::string &Rule) {
    if (const char *Why = Unsafe(Name)) return Fail(Name.c_str(), "cannot stand in a Make rule: %s", Why);
    std::string Text = Name;
    if (Text[0] == '~') {
        // make takes a leading "~" for a home folder, even after "./".
        char Folder[PATH_MAX];
        if (!getcwd(Folder, sizeof Folder))
            return FailWithError(Name.c_str(), errno, "cannot stand in a Make rule from the working folder");
        Text = std::string(Folder) + "/" + Name;
        if (const char *Why = Unsafe(Text)) return Fail(Name.c_str(), "cannot stand in a Make rule: the working folder %s", Why + 4);
    }
    size_t Backslashes = 0;
    for (const char Char : Text) {
        if (strchr(" #:*?[", Char) || (Target ? Char == '%' : Char == '|')) {
            // An odd count of backslashes before it escapes the character, and
            // make halves them: the name's own backslashes are doubled.
            Rule.append(Backslashes + 1, '\\');
        } else if (Char == '$') {
            Rule += '$';
        }
        Backslashes = Char == '\\' ? Backslashes + 1 : 0;
        Rule += Char;
    }
    return true;
}

bool MakeDepfileRule(const std::vector<std::string> &Targets, const std::vector<std::string> &Inputs,
                     std::string &Rule) {
    std::string Text;
    for (size_t Index = 0; Index < Targets.size(); ++Index) {
        if (Index) Text += ' ';
        if (!Escape(Targets[Index], true, Text)) return false;
    }
    Text += ':';
    std::string Phony;
    for (const std::string &Input : Inputs) {
        Text += ' ';
        if (!Escape(Input, false, Text)) return false;
        Phony += '\n';
        Escape(Input, true, Phony);
        Phony += ":\n";
    }
    Rule = Text + "\n" + Phony;
    return true;
}

// The names in a folder, sorted, but the hidden files of saves
// (std/OutputFolder.h), which come and go with every save.
static bool ListEntries(int Folder, std::vector<std::string> &Entries) {
    const int Listed = dup(Folder);
    DIR *Listing = Listed < 0 ? nullptr : fdopendir(Listed);
    if (!Listing) {
        if (Listed >= 0) close(Listed);
        return false;
    }
    rewinddir(Listing);
    Entries.clear();
    while (const dirent *Entry = readdir(Listing)) {
        const char *Name = Entry->d_name;
        if (!strcmp(Name, ".") || !strcmp(Name, "..") || !strncmp(Name, ".frameloom-", 11) ||
            !strcmp(Name, ".frameloom.lock"))
            continue;
        Entries.push_back(Name);
    }
    closedir(Listing);
    std::sort(Entries.begin(), Entries.end());
    return true;
}

std::vector<CFolderTime> NoteFolderTimes(const std::vector<std::string> &Folders) {
    std::vector<CFolderTime> Times;
    for (const std::string &Folder : Folders) {
        const int Descriptor = open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Descriptor < 0) continue;
        struct stat Status;
        CFolderTime Time;
        if (fstat(Descriptor, &Status) == 0 && ListEntries(Descriptor, Time.Entries)) {
            Time.Name = Folder;
            Time.Device = Status.st_dev;
            Time.Inode = Status.st_ino;
            Time.Modified = Status.st_mtim;
            Times.push_back(std::move(Time));
        }
        close(Descriptor);
    }
    return Times;
}

// Whether the folder Path holds the names Noted held, as far as a source can
// tell: but Outputs, and new files that are no frames (no PNG file, or one of
// frameloom's sheets), such as the outputs of other builds writing there at
// the same time.
static bool HoldsTheSameNames(const std::string &Path, const std::vector<std::string> &Entries,
                              const std::vector<std::string> &Noted, const std::set<std::string> &Outputs) {
    std::vector<std::string> Gone, Come;
    std::set_difference(Noted.begin(), Noted.end(), Entries.begin(), Entries.end(), std::back_inserter(Gone));
    std::set_difference(Entries.begin(), Entries.end(), Noted.begin(), Noted.end(), std::back_inserter(Come));
    for (const std::string &Name : Gone)
        if (!Outputs.count(Name)) return false;
    const std::string Folder = Path.back() == '/' ? Path : Path + "/";
    for (const std::string &Name : Come)
        if (!Outputs.count(Name) && IsPngFile((Folder + Name).c_str()) && !IsOwnOutput((Folder + Name).c_str()))
            return false;
    return true;
}

void KeepFolderTimes(const std::vector<CFolderTime> &Folders, const std::vector<std::string> &Outputs) {
    std::map<std::pair<dev_t, ino_t>, std::set<std::string>> Written;
    for (const std::string &Output : Outputs) {
        COutputIdentity Identity;
        if (GetOutputIdentity(Output.c_str(), Identity))
            Written[std::make_pair(Identity.FolderDevice, Identity.FolderInode)].insert(Identity.Name);
    }
    for (const CFolderTime &Folder : Folders) {
        const auto Outputs = Written.find(std::make_pair(Folder.Device, Folder.Inode));
        if (Outputs == Written.end()) continue;
        // Through a descriptor, so that the time is set on the folder checked.
        const int Descriptor = open(Folder.Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Descriptor < 0) continue;
        struct stat Status;
        std::vector<std::string> Entries;
        if (fstat(Descriptor, &Status) == 0 && Status.st_dev == Folder.Device && Status.st_ino == Folder.Inode &&
            ListEntries(Descriptor, Entries) && HoldsTheSameNames(Folder.Name, Entries, Folder.Entries, Outputs->second)) {
            const struct timespec Times[2] = {{0, UTIME_OMIT}, Folder.Modified};
            futimens(Descriptor, Times); // another user's folder keeps its time: a rebuild more
        }
        close(Descriptor);
    }
}
