// The save of many small files together (std/ReplaceFile), as the pages of a
// run with their atlases: how long it takes, how many descriptors it holds at
// its peak, the smallest descriptor limit under which it succeeds, and what
// runs killed at random moments leave. Not a test; run by hand:
//
//   frameloom_savebench time FOLDER COUNT RUNS   time and peak descriptors
//   frameloom_savebench limit FOLDER COUNT       smallest RLIMIT_NOFILE that saves
//   frameloom_savebench once FOLDER COUNT        one save, to watch with strace
//   frameloom_savebench kill FOLDER COUNT KILLS  SIGKILL loop
//
// FOLDER must exist; the files are FOLDER/p0000.json and on.
#include "std/Failure.h"
#include "std/ReplaceFile.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string PageName(const std::string &Folder, int Index) {
    char Name[32];
    snprintf(Name, sizeof Name, "/p%04d.json", Index);
    return Folder + Name;
}

int CountDescriptors() {
    int Count = -1; // the listing's own
    if (DIR *Handle = opendir("/proc/self/fd")) {
        while (dirent *Entry = readdir(Handle)) Count += Entry->d_name[0] != '.';
        closedir(Handle);
    }
    return Count;
}

int Peak = 0;
bool Watching = false;
void Watch() {
    if (Watching) Peak = std::max(Peak, CountDescriptors());
}

// The moment of each rename, taken just before it (no system call: the clock
// is read in user space), so that the time from the first to the last is the
// time in which the set is part new, part old.
std::vector<std::chrono::steady_clock::time_point> Renames;
void NoteRename(const char *) {
    if (Watching && Renames.empty()) Watch();
    if (Renames.size() < Renames.capacity()) Renames.push_back(std::chrono::steady_clock::now());
}

// Writes Count files with Text and the file's index, each prepared as the
// composition prepares them, and commits them together.
bool Save(const std::string &Folder, int Count, const std::string &Text) {
    std::vector<std::unique_ptr<CReplaceFile>> Files;
    std::vector<CReplaceFile *> Committed;
    for (int Index = 0; Index < Count; Index++) {
        Files.emplace_back(new CReplaceFile);
        const std::string Content = "{\"page\": \"" + Text + " " + std::to_string(Index) + "\"}\n";
        if (!Files.back()->Open(PageName(Folder, Index).c_str())) return false;
        Watch();
        if (!Files.back()->Write(Content.data(), Content.size()) || !Files.back()->Prepare()) return false;
        Watch();
        Committed.push_back(Files.back().get());
    }
    return CommitTogether(Committed.data(), Count);
}

double Median(std::vector<double> Values) {
    std::sort(Values.begin(), Values.end());
    return Values.empty() ? 0 : Values[Values.size() / 2];
}

int TimeSaves(const std::string &Folder, int Count, int Runs) {
    std::vector<double> Times, Windows;
    Renames.reserve(size_t(Count));
    ReplaceFileTesting.Renaming = NoteRename;
    for (int Run = 0; Run < Runs; Run++) {
        Renames.clear();
        const auto Start = std::chrono::steady_clock::now();
        if (!Save(Folder, Count, "run " + std::to_string(Run))) {
            fprintf(stderr, "savebench: %s: %s\n", FailureSubject(), FailureReason());
            return 1;
        }
        Times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count());
        if (Renames.size() > 1)
            Windows.push_back(std::chrono::duration<double, std::micro>(Renames.back() - Renames.front()).count());
    }
    // One more run, watched: the descriptors after each open and prepare and
    // at the first rename.
    const int Before = CountDescriptors();
    Peak = Before;
    Watching = true;
    Renames.clear();
    const bool Ok = Save(Folder, Count, "watched");
    ReplaceFileTesting.Renaming = nullptr;
    Watching = false;
    printf("%d files: median %.1f ms of %d runs (min %.1f, max %.1f); first to last rename: median %.0f us (min "
           "%.0f); descriptors: %d before, peak %d (+%d)%s\n",
           Count, Median(Times), Runs, *std::min_element(Times.begin(), Times.end()),
           *std::max_element(Times.begin(), Times.end()), Median(Windows),
           Windows.empty() ? 0 : *std::min_element(Windows.begin(), Windows.end()), Before, Peak, Peak - Before,
           Ok ? "" : " (failed)");
    return Ok ? 0 : 1;
}

// Whether a child saves Count files under a limit of Limit descriptors.
bool SavesUnder(const std::string &Folder, int Count, rlim_t Limit) {
    fflush(nullptr);
    const pid_t Child = fork();
    if (Child == 0) {
        rlimit Limits = {Limit, Limit};
        _exit(setrlimit(RLIMIT_NOFILE, &Limits) == 0 && Save(Folder, Count, "limited") ? 0 : 1);
    }
    int Status = -1;
    return Child > 0 && waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

int FindLimit(const std::string &Folder, int Count) {
    rlimit Now;
    if (getrlimit(RLIMIT_NOFILE, &Now) != 0) return 1;
    rlim_t Low = 1, High = Now.rlim_cur;
    if (!SavesUnder(Folder, Count, High)) return 1;
    while (Low < High) {
        const rlim_t Middle = (Low + High) / 2;
        if (SavesUnder(Folder, Count, Middle)) High = Middle;
        else Low = Middle + 1;
    }
    printf("%d files: the smallest RLIMIT_NOFILE that saves is %lu (%d descriptors open at the start)\n", Count,
           static_cast<unsigned long>(Low), CountDescriptors());
    return 0;
}

// Hidden names in Folder: what runs leave besides the outputs.
int CountLeftovers(const std::string &Folder) {
    int Count = 0;
    if (DIR *Handle = opendir(Folder.c_str())) {
        while (dirent *Entry = readdir(Handle)) Count += strncmp(Entry->d_name, ".frameloom", 10) == 0;
        closedir(Handle);
    }
    return Count;
}

// Whether the files come from more than one save: each save writes its own
// number into every file.
bool IsMixed(const std::string &Folder, int Count) {
    std::string First;
    for (int Index = 0; Index < Count; Index++) {
        FILE *File = fopen(PageName(Folder, Index).c_str(), "r");
        char Line[128] = "";
        if (File) {
            if (!fgets(Line, sizeof Line, File)) Line[0] = 0;
            fclose(File);
        }
        std::string Save = Line;
        Save = Save.substr(0, Save.rfind(' '));
        if (Index == 0) First = Save;
        else if (Save != First) return true;
    }
    return false;
}

int KillLoop(const std::string &Folder, int Count, int Kills) {
    if (!Save(Folder, Count, "first")) return 1;
    // How long one save takes, so that the kills fall anywhere in one.
    const auto Start = std::chrono::steady_clock::now();
    if (!Save(Folder, Count, "second")) return 1;
    const double Took = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start).count();
    std::mt19937 Random(20261101);
    int Mixed = 0, LeftAfterKills = 0, MostLeft = 0, LeftAfterNext = 0;
    for (int Kill = 0; Kill < Kills; Kill++) {
        fflush(nullptr);
        const pid_t Child = fork();
        if (Child == 0) {
            for (long Run = 0;; Run++) Save(Folder, Count, std::to_string(getpid()) + ":" + std::to_string(Run));
        }
        std::uniform_int_distribution<long> Delay(long(Took), long(Took * 4));
        const long Microseconds = Delay(Random);
        const timespec Nap = {Microseconds / 1000000, (Microseconds % 1000000) * 1000};
        nanosleep(&Nap, nullptr);
        kill(Child, SIGKILL);
        waitpid(Child, nullptr, 0);
        Mixed += IsMixed(Folder, Count);
        const int Left = CountLeftovers(Folder);
        LeftAfterKills += Left;
        MostLeft = std::max(MostLeft, Left);
        if (!Save(Folder, Count, "mended " + std::to_string(Kill))) {
            fprintf(stderr, "savebench: %s: %s\n", FailureSubject(), FailureReason());
            return 1;
        }
        LeftAfterNext += CountLeftovers(Folder) + IsMixed(Folder, Count);
    }
    printf("%d files, %d SIGKILLs during saves of about %.0f us: %d left a mixed set; %d hidden files left by the "
           "killed runs in all (at most %d at once); after each next save: %d\n",
           Count, Kills, Took, Mixed, LeftAfterKills, MostLeft, LeftAfterNext);
    return 0;
}

} // namespace

int main(int Count, char **Arguments) {
    if (Count < 4) {
        fprintf(stderr, "usage: frameloom_savebench time|limit|once|kill FOLDER COUNT [RUNS|KILLS]\n");
        return 2;
    }
    const std::string Mode = Arguments[1], Folder = Arguments[2];
    const int Files = atoi(Arguments[3]), More = Count > 4 ? atoi(Arguments[4]) : 11;
    if (Mode == "time") return TimeSaves(Folder, Files, More);
    if (Mode == "limit") return FindLimit(Folder, Files);
    if (Mode == "once") return Save(Folder, Files, "once") ? 0 : 1;
    if (Mode == "kill") return KillLoop(Folder, Files, More);
    fprintf(stderr, "savebench: no mode %s\n", Mode.c_str());
    return 2;
}
