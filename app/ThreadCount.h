#pragma once
#include "app/SheetPlan.h"

#include <string>

// How many threads a run draws on.

// The number of threads worth drawing Plan with: FRAMELOOM_THREADS when it names
// a positive number, else one per processor the process may use (UsableProcessors),
// fewer where the frames are too small to pay for a thread; never more than
// there are cells to draw, nor than the file descriptors left allow
// (DescriptorThreadLimit).
int ChooseThreadCount(const CSheetPlan &Plan);

// Threads for compressing a sheet, which splits its work into bands of its own:
// FRAMELOOM_THREADS when it names a positive number, else the usable processors.
int ChooseEncodeThreadCount();

// The same for reading Frames frames of the plan's sources before the layout.
int ChooseSurveyThreadCount(const CSheetPlan &Plan, size_t Frames);

// The processors the process may run on: its CPU affinity (taskset), and no more
// than its cgroups' CPU quota allows.
int UsableProcessors();

// The processors a CPU quota allows, rounded up: the smallest quota of the
// process's cgroup and those above it, 0 where none is set. Root is where the
// cgroup file systems are mounted (/sys/fs/cgroup: cgroup v2's cpu.max, or v1's
// cpu.cfs_quota_us and cpu.cfs_period_us in its cpu hierarchy), Membership the
// text of /proc/self/cgroup; tests pass a tree of their own.
int CgroupCpuLimit(const std::string &Root, const std::string &Membership);

// The drawing threads the open-file limit leaves room for: each holds one frame
// file open at a time, beside what is open already and what saving needs.
int DescriptorThreadLimit();
