/*
 * Walks a folder depth first and records what it finds as strings in a sorted map, so two
 * snapshots compare by plain map equality whatever order readdir gives.
 */
#include "support/FileTree.h"

#include "support/TestPng.h"

#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

static void ReadEntries(const std::string &Root, const std::string &Relative, CFileTree &Tree) {
    DIR *Folder = opendir((Root + Relative).c_str());
    if (!Folder) return;
    while (const dirent *Entry = readdir(Folder)) {
        if (!strcmp(Entry->d_name, ".") || !strcmp(Entry->d_name, "..")) continue;
        const std::string Name = Relative + "/" + Entry->d_name, Path = Root + Name;
        struct stat Info;
        // lstat describes a link itself, so a link to a folder is recorded but not entered, and a
        // cycle of links can't recurse.
        if (lstat(Path.c_str(), &Info) != 0) continue;
        if (S_ISDIR(Info.st_mode)) {
            Tree[Name] = "folder";
            ReadEntries(Root, Name, Tree);
        } else if (S_ISLNK(Info.st_mode)) {
            char Target[4096] = "";
            // readlink adds no terminating zero, so the length comes from its result.
            ssize_t Length = readlink(Path.c_str(), Target, sizeof Target - 1);
            Tree[Name] = "link to " + std::string(Target, Length > 0 ? (size_t)Length : 0);
        } else {
            std::vector<unsigned char> Bytes = ReadWholeFile(Path);
            // The mode prints in decimal: 0644 becomes 420.
            Tree[Name] = "file " + std::to_string(Info.st_mode & 07777) + ": " +
                         std::string(Bytes.begin(), Bytes.end());
        }
    }
    closedir(Folder);
}

CFileTree ReadFileTree(const std::string &Folder) {
    CFileTree Tree;
    ReadEntries(Folder, "", Tree);
    return Tree;
}
