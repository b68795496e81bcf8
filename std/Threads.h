#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Starting threads, and how many are worth starting. Every stage that works on
// several threads (reading frames, packing, drawing, compressing) starts them
// here, so that one setting and one set of system limits rule them all.

// What bounds the threads of a run, read once when the run starts.
struct CThreadBudget {
    // Exactly this many threads where it is above 0, 1 being the calling thread
    // alone (FRAMELOOM_THREADS); 0 lets each stage choose.
    int Asked = 0;
    // The processors the process may use (UsableProcessors).
    int Processors = 1;
};

// The budget that Asked, the text of FRAMELOOM_THREADS or null, and the system
// give: Asked when it names a positive number (at most 1024), anything else
// being no request.
CThreadBudget ReadThreadBudget(const char *Asked);

// The threads worth starting for Items pieces of work of Pixels pixels in all:
// the asked number, else one per processor, fewer where the work is too small
// to pay for a thread. HoldsFiles: each thread holds a file open, so no more
// than the open-file limit leaves room for (DescriptorThreadLimit). Never more
// than Items, never fewer than 1.
int ThreadsFor(const CThreadBudget &Budget, int64_t Items, double Pixels, bool HoldsFiles);

// The threads for work that shares itself out whatever its size (the bands of
// a compressed sheet, the trials of the packer): the asked number, else one
// per processor.
int ThreadsForAll(const CThreadBudget &Budget);

// Runs Work on Count workers at once: the calling thread, which is worker 0,
// and Count - 1 threads started for the run, fewer where the system cannot
// start more (no memory, no room for a stack, a limit on threads). Work must
// share its work out, through a shared counter say, so that any number of
// workers, one included, does all of it. Count of 1 or less starts no thread.
// Returns once every worker is done, with the number that ran. An exception
// that Work lets out (std::bad_alloc, where memory runs out) ends its worker
// only; once every worker is done, the first is thrown on from the calling
// thread, so that a caller handles it as it would from one thread. Work that
// waits for what another worker does must not let one out halfway.
int RunWorkers(int Count, const std::function<void(int Worker)> &Work);

// The processors the process may run on: its CPU affinity (taskset), and no more
// than its cgroups' CPU quota allows.
int UsableProcessors();

// The processors a CPU quota allows, rounded up: the smallest quota of the
// process's cgroup and those above it, 0 where none is set. Root is where the
// cgroup file systems are mounted (/sys/fs/cgroup: cgroup v2's cpu.max, or v1's
// cpu.cfs_quota_us and cpu.cfs_period_us in its cpu hierarchy), Membership the
// text of /proc/self/cgroup; tests pass a tree of their own.
int CgroupCpuLimit(const std::string &Root, const std::string &Membership);

// The threads the open-file limit leaves room for, each holding one file open
// at a time, beside what is open already and what saving needs.
int DescriptorThreadLimit();
