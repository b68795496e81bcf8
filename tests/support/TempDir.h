#pragma once
#include <string>

// A fresh scratch directory, removed with everything in it when the object goes.
class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir &) = delete;
    CTempDir &operator=(const CTempDir &) = delete;

    const std::string &Path() const { return Root; }
    // Path of Name inside the directory.
    std::string operator/(const std::string &Name) const { return Root + "/" + Name; }

private:
    std::string Root;
};

// Whether the process runs as root, which ignores permission bits.
bool RunningAsRoot();
