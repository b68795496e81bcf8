#include "std/Threads.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <exception>
#include <fstream>
#include <mutex>
#include <sched.h>
#include <sstream>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <vector>

// Descriptors a run needs beside the drawing threads' frames: standard
// streams, the sheet's and the atlas's replacements, their folders, backups and
// the lock taken while they are renamed.
enum { SaveDescriptors = 12 };

// The first line of a file, empty when there is none.
static std::string FirstLine(const std::string &Path) {
    std::ifstream File(Path);
    std::string Line;
    std::getline(File, Line);
    return Line;
}

// Processors for Quota microseconds in every Period, rounded up; 0 for none.
static int ProcessorsFor(long long Quota, long long Period) {
    if (Quota <= 0 || Period <= 0) return 0;
    return int(std::min<long long>(1 << 20, (Quota + Period - 1) / Period));
}

// The smaller of two limits, where 0 means none.
static int Tighter(int A, int B) { return A == 0 ? B : B == 0 ? A : std::min(A, B); }

// The quota a cgroup v2 folder sets in cpu.max ("max 100000" for none).
static int V2Limit(const std::string &Folder) {
    long long Quota = 0, Period = 0;
    const std::string Line = FirstLine(Folder + "/cpu.max");
    if (sscanf(Line.c_str(), "%lld %lld", &Quota, &Period) != 2) return 0;
    return ProcessorsFor(Quota, Period);
}

// The quota a cgroup v1 cpu folder sets (a quota of -1 for none).
static int V1Limit(const std::string &Folder) {
    const long long Quota = atoll(FirstLine(Folder + "/cpu.cfs_quota_us").c_str());
    const long long Period = atoll(FirstLine(Folder + "/cpu.cfs_period_us").c_str());
    return ProcessorsFor(Quota, Period);
}

// The tightest limit from Mount + Path up to Mount itself.
static int LimitUpFrom(const std::string &Mount, std::string Path, int (*Limit)(const std::string &)) {
    int Found = 0;
    for (;;) {
        Found = Tighter(Found, Limit(Mount + Path));
        if (Path.empty() || Path == "/") return Found;
        const size_t Slash = Path.rfind('/');
        Path = Slash == std::string::npos ? std::string() : Path.substr(0, Slash);
    }
}

int CgroupCpuLimit(const std::string &Root, const std::string &Membership) {
    int Found = 0;
    std::istringstream Lines(Membership);
    std::string Line;
    while (std::getline(Lines, Line)) {
        // "hierarchy:controllers:path"; cgroup v2 has hierarchy 0 and no controllers.
        const size_t First = Line.find(':'), Second = First == std::string::npos ? First : Line.find(':', First + 1);
        if (Second == std::string::npos) continue;
        const std::string Controllers = Line.substr(First + 1, Second - First - 1), Path = Line.substr(Second + 1);
        if (Line.compare(0, First, "0") == 0 && Controllers.empty()) {
            // Mounted alone, or beside v1 hierarchies as "unified".
            Found = Tighter(Found, LimitUpFrom(Root, Path, V2Limit));
            Found = Tighter(Found, LimitUpFrom(Root + "/unified", Path, V2Limit));
            continue;
        }
        std::istringstream Names(Controllers);
        std::string Name;
        bool Cpu = false;
        while (std::getline(Names, Name, ',')) Cpu = Cpu || Name == "cpu";
        if (!Cpu) continue;
        // Mounted under its controllers' names ("cpu,cpuacct"), or as "cpu".
        Found = Tighter(Found, LimitUpFrom(Root + "/" + Controllers, Path, V1Limit));
        if (Controllers != "cpu") Found = Tighter(Found, LimitUpFrom(Root + "/cpu", Path, V1Limit));
    }
    return Found;
}

int UsableProcessors() {
    cpu_set_t Set;
    int Processors = 1;
    if (sched_getaffinity(0, sizeof Set, &Set) == 0) Processors = std::max(1, CPU_COUNT(&Set));
    std::ifstream File("/proc/self/cgroup");
    std::stringstream Membership;
    Membership << File.rdbuf();
    return Tighter(Processors, CgroupCpuLimit("/sys/fs/cgroup", Membership.str()));
}

// Descriptors open now; 3 where /proc cannot tell.
static long OpenDescriptors() {
    DIR *Folder = opendir("/proc/self/fd");
    if (!Folder) return 3;
    long Count = 0;
    while (const dirent *Entry = readdir(Folder))
        if (Entry->d_name[0] != '.') ++Count;
    closedir(Folder);
    return std::max(0L, Count - 1); // the folder's own
}

int DescriptorThreadLimit() {
    rlimit Limit;
    if (getrlimit(RLIMIT_NOFILE, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY) return 1 << 20;
    const long long Left = static_cast<long long>(Limit.rlim_cur) - OpenDescriptors() - SaveDescriptors;
    return int(std::max(1LL, std::min(Left, 1LL << 20)));
}

CThreadBudget ReadThreadBudget(const char *Asked) {
    CThreadBudget Budget;
    char *End = nullptr;
    const long Number = Asked ? strtol(Asked, &End, 10) : 0;
    if (Asked && *Asked && !*End && Number > 0) Budget.Asked = int(std::min<long>(Number, 1024));
    Budget.Processors = UsableProcessors();
    return Budget;
}

int ThreadsForAll(const CThreadBudget &Budget) { return std::max(1, Budget.Asked ? Budget.Asked : Budget.Processors); }

int ThreadsFor(const CThreadBudget &Budget, int64_t Items, double Pixels, bool HoldsFiles) {
    int64_t Threads = Budget.Asked;
    // Starting a thread, and ending it, costs about what decoding a hundred
    // thousand pixels does (most of it in the kernel, more so in a virtual
    // machine): each thread is given at least that much.
    if (!Threads)
        Threads = std::min<int64_t>(Budget.Processors, int64_t(std::max(1.0, std::min(1024.0, Pixels / 131072))));
    if (HoldsFiles && Threads > 1) Threads = std::min<int64_t>(Threads, DescriptorThreadLimit());
    return int(std::max<int64_t>(1, std::min(Threads, Items)));
}

int RunWorkers(int Count, const std::function<void(int Worker)> &Work) {
    if (Count <= 1) {
        Work(0);
        return 1;
    }
    // What a worker threw, which ends that worker alone: the others finish,
    // and the first of it goes on from the calling thread once all are done,
    // as it would from one thread doing all the work.
    std::mutex Lock;
    std::exception_ptr Thrown;
    const auto Guarded = [&](int Worker) {
        try {
            Work(Worker);
        } catch (...) {
            std::lock_guard<std::mutex> Guard(Lock);
            if (!Thrown) Thrown = std::current_exception();
        }
    };
    std::vector<std::thread> Workers;
    try {
        Workers.reserve(size_t(Count - 1));
        for (int Worker = 1; Worker < Count; ++Worker) Workers.emplace_back(Guarded, Worker);
    } catch (const std::exception &) {
        // Out of memory or of threads: those started, and this one, do it all.
    }
    Guarded(0);
    for (std::thread &Worker : Workers) Worker.join();
    if (Thrown) std::rethrow_exception(Thrown);
    return int(Workers.size()) + 1;
}
