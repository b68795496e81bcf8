#pragma once
#include <map>
#include <string>

// Every entry below a folder with its kind and, for files, their mode and
// bytes, keyed by its path from the folder ("/walk0000.png", "/art/idle.png"),
// so that a run can be shown to have changed nothing, or exactly what it wrote.
using CFileTree = std::map<std::string, std::string>;

CFileTree ReadFileTree(const std::string &Folder);
