#include "cli/Watch.h"

#include "cli/RunReport.h"
#include "output/OutputNames.h"
#include "sources/FrameList.h"
#include "std/Path.h"
#include "std/PathEntry.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <string>
#include <strings.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace {

// How long no change must come before a run starts, so that one save of many
// files makes one run, and how long changes may keep coming before it starts
// all the same.
const int QuietMilliseconds = 300, LongestWaitMilliseconds = 3000;

const uint32_t WatchedEvents =
    IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;

// A folder watched, and which names in it are inputs.
struct CWatchedFolder {
    std::string Path;  // as the inputs name it
    bool Whole = false; // a folder a source names, or one that holds a sequence: every .png file in it counts
    std::set<std::string> Names;
    dev_t Device = 0;
    ino_t Inode = 0;
};

// Whether Name is Pattern with each {n} a page number (digits).
bool MatchesPattern(const char *Pattern, const char *Name) {
    if (!strncmp(Pattern, "{n}", 3)) {
        if (*Name < '0' || *Name > '9') return false;
        while (*Name >= '0' && *Name <= '9')
            if (MatchesPattern(Pattern + 3, ++Name)) return true;
        return false;
    }
    if (!*Pattern) return !*Name;
    return *Pattern == *Name && MatchesPattern(Pattern + 1, Name + 1);
}

bool IsPngName(const std::string &Name) {
    return Name.size() > 4 && strcasecmp(Name.c_str() + Name.size() - 4, ".png") == 0;
}

// The folder that holds Path, as a name that opens it, and Path's name there.
void SplitPath(std::string Path, std::string &Folder, std::string &Name) {
    while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
    const size_t Slash = Path.rfind('/');
    Folder = Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
    Name = Slash == std::string::npos ? Path : Path.substr(Slash + 1);
}

int64_t Milliseconds() {
    struct timespec Now;
    clock_gettime(CLOCK_MONOTONIC, &Now);
    return int64_t(Now.tv_sec) * 1000 + Now.tv_nsec / 1000000;
}

class CWatch {
public:
    explicit CWatch(const std::vector<std::string> &Outputs) : Outputs(Outputs) {}
    ~CWatch() {
        if (Notify >= 0) close(Notify);
        if (Signals >= 0) close(Signals);
    }
    CWatch(const CWatch &) = delete;
    CWatch &operator=(const CWatch &) = delete;

    // Takes SIGINT and SIGTERM as messages from now on, on every thread the
    // process starts later too: a run they arrive in finishes first.
    bool HoldSignals(std::string &Why) {
        sigset_t Ending;
        sigemptyset(&Ending);
        sigaddset(&Ending, SIGINT);
        sigaddset(&Ending, SIGTERM);
        if (pthread_sigmask(SIG_BLOCK, &Ending, nullptr) != 0 ||
            (Signals = signalfd(-1, &Ending, SFD_CLOEXEC | SFD_NONBLOCK)) < 0) {
            Why = std::string("cannot hold SIGINT and SIGTERM: ") + strerror(errno);
            return false;
        }
        return true;
    }

    bool Start(std::string &Why) {
        Notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (Notify < 0) Why = std::string("cannot watch the inputs: ") + strerror(errno);
        return Notify >= 0;
    }

    // Watches the folders of Inputs, adding those of earlier runs' inputs that
    // still exist, so that a run that failed early loses none; where a folder
    // cannot be watched, Warnings says why.
    void Watch(const std::vector<std::string> &Inputs, std::vector<std::string> &Warnings) {
        // The outputs' folders may have come with the last run, and folders may
        // have come or gone.
        OutputNames.clear();
        Handles.clear();
        for (const std::string &Output : Outputs) {
            COutputIdentity Identity;
            if (GetOutputIdentity(Output.c_str(), Identity))
                OutputNames[std::make_pair(Identity.FolderDevice, Identity.FolderInode)].insert(Identity.Name);
        }
        for (const std::string &Input : Inputs) {
            std::string Folder, Name;
            SplitPath(Input, Folder, Name);
            if (IsFolder(Input.c_str())) Add(Input, true, "", Warnings);
            Add(Folder, false, Name, Warnings);
        }
    }

    // Waits for a change to an input, then for changes to settle. False where
    // SIGINT or SIGTERM came, or watching failed; else First names the first
    // input that changed and Count how many did.
    bool WaitForChanges(std::string &First, size_t &Count) {
        std::set<std::string> Changed;
        int64_t Since = -1, Last = -1;
        for (;;) {
            int Timeout = -1;
            if (Since >= 0) {
                const int64_t Left = std::min(Last + QuietMilliseconds, Since + LongestWaitMilliseconds) - Milliseconds();
                if (Left <= 0) break;
                Timeout = int(Left);
            }
            struct pollfd Waits[2] = {{Notify, POLLIN, 0}, {Signals, POLLIN, 0}};
            if (poll(Waits, 2, Timeout) < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            if (Waits[1].revents) return false;
            if (Waits[0].revents && ReadEvents(Changed, First)) {
                Last = Milliseconds();
                if (Since < 0) Since = Last;
            }
        }
        Count = Changed.size();
        return true;
    }

    size_t Folders() const { return Watched.size(); }

private:
    void Add(const std::string &Path, bool Whole, const std::string &Name, std::vector<std::string> &Warnings) {
        // A folder of many frames is looked at once a round, not once a frame.
        const auto Known = Handles.find(Path);
        int Handle = Known != Handles.end() ? Known->second : -1;
        struct stat Status;
        if (Known == Handles.end()) {
            const bool Folder = stat(Path.c_str(), &Status) == 0 && S_ISDIR(Status.st_mode);
            Handle = Folder ? inotify_add_watch(Notify, Path.c_str(), WatchedEvents) : -1;
            const int Error = errno;
            Handles.emplace(Path, Handle);
            if (Folder && Handle < 0 && Unwatchable.insert(Path).second)
                Warnings.push_back(Path + ": cannot be watched (" + strerror(Error) + "), so changes there start no run");
            if (Handle < 0) return;
            Watched[Handle].Device = Status.st_dev;
            Watched[Handle].Inode = Status.st_ino;
        }
        if (Handle < 0) return;
        CWatchedFolder &Folder = Watched[Handle];
        if (Folder.Path.empty()) Folder.Path = Path;
        Folder.Whole = Folder.Whole || Whole;
        if (!Name.empty()) Folder.Names.insert(Name);
    }

    // Reads what inotify has; true where an input changed, its name into
    // Changed (and First, for the first of all).
    bool ReadEvents(std::set<std::string> &Changed, std::string &First) {
        alignas(struct inotify_event) char Buffer[16384];
        bool Any = false;
        for (;;) {
            const ssize_t Read = read(Notify, Buffer, sizeof Buffer);
            if (Read <= 0) return Any;
            for (ssize_t At = 0; At < Read;) {
                const struct inotify_event *Event = reinterpret_cast<const struct inotify_event *>(Buffer + At);
                At += ssize_t(sizeof(struct inotify_event) + Event->len);
                const auto Folder = Watched.find(Event->wd);
                if (Folder == Watched.end()) continue;
                // A folder that went is watched no more; the next run's inputs
                // tell where to look again.
                if (Event->mask & IN_IGNORED) {
                    Watched.erase(Folder);
                    continue;
                }
                const std::string Name = Event->len ? Event->name : "";
                if (!Counts(Folder->second, Event->mask, Name)) continue;
                const std::string Path = Name.empty() ? Folder->second.Path
                                         : Folder->second.Path == "." ? Name
                                                                      : Folder->second.Path + "/" + Name;
                if (Changed.empty()) First = Path;
                Changed.insert(Path);
                Any = true;
            }
        }
    }

    bool Counts(const CWatchedFolder &Folder, uint32_t Mask, const std::string &Name) const {
        if (Mask & (IN_DELETE_SELF | IN_MOVE_SELF)) return true;
        if (Name.empty()) return false;
        // What saves write and take away again, this run's and others'.
        if (Name.compare(0, 10, ".frameloom") == 0) return false;
        const auto Outputs = OutputNames.find(std::make_pair(Folder.Device, Folder.Inode));
        if (Outputs != OutputNames.end())
            for (const std::string &Output : Outputs->second)
                if (MatchesPattern(Output.c_str(), Name.c_str())) return false;
        return Folder.Names.count(Name) || (Folder.Whole && IsPngName(Name));
    }

    int Notify = -1, Signals = -1;
    std::map<int, CWatchedFolder> Watched;
    std::map<std::string, int> Handles; // the folders of this round's inputs, by name; -1 for none
    std::set<std::string> Unwatchable;
    // The outputs as named, and their names ({n} for a page number) by their folder.
    const std::vector<std::string> Outputs;
    std::map<std::pair<dev_t, ino_t>, std::set<std::string>> OutputNames;
};

void Say(FILE *Messages, const std::string &Line) {
    if (!Messages) return;
    fprintf(Messages, "%s\n", Line.c_str());
    fflush(Messages);
}

} // namespace

int WatchAndCompose(const char *SourceList, const char *OutputName, const CComposeOptions &Options) {
    CWatch Watch(RunOutputPatterns(OutputName, Options));
    std::string Why;
    if (!Watch.HoldSignals(Why)) {
        PrintReason("", Why);
        return 1;
    }
    CComposition Made;
    ComposeRun(SourceList, OutputName, Options, &Made);
    if (Options.Messages) fflush(Options.Messages);
    if (!Watch.Start(Why)) {
        PrintReason("", Why);
        return 1;
    }
    std::vector<std::string> Warnings;
    Watch.Watch(Made.Inputs, Warnings);
    for (const std::string &Warning : Warnings) fprintf(stderr, "frameloom: warning: %s\n", ShownOnTerminal(Warning).c_str());
    Say(Options.Messages, "Watching " + std::to_string(Watch.Folders()) + (Watch.Folders() == 1 ? " folder" : " folders") +
                              " for changes to the inputs; Ctrl-C ends");
    // Later runs say what they did in one line.
    CComposeOptions Again = Options;
    Again.Messages = nullptr;
    Again.Summary = false;
    for (;;) {
        std::string First;
        size_t Count = 0;
        if (!Watch.WaitForChanges(First, Count)) return 0;
        const bool Saved = ComposeRun(SourceList, OutputName, Again, &Made) == 0;
        std::string Line = ShownOnTerminal(First) + " changed" +
                           (Count > 1 ? " (and " + std::to_string(Count - 1) + " more)" : std::string()) + ": ";
        Line += Saved ? Made.Saved : std::string("the run failed; the outputs of the last good run stay");
        Say(Options.Messages, Line);
        Warnings.clear();
        Watch.Watch(Made.Inputs, Warnings);
        for (const std::string &Warning : Warnings)
            fprintf(stderr, "frameloom: warning: %s\n", ShownOnTerminal(Warning).c_str());
    }
}
