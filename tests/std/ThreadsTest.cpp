/*
 * Checks how a thread count is chosen and how workers are run. Table cases feed CgroupCpuLimit a
 * scratch cgroup tree and ThreadsFor a budget with an amount of work, while plain tests cover
 * reading the budget, running workers and the open-file limit. The Name of a table case becomes
 * part of the test's name, so it must be unique in its table and hold only letters, digits and
 * underscores. The last test changes a limit of the whole process and has to put it back.
 */
#include "std/Threads.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>

#include <string>
#include <utility>
#include <vector>

namespace {

// A cgroup tree of files under a scratch root, and the process's membership.
struct CgroupCase {
    const char *Name;
    std::string Membership;
    std::vector<std::pair<std::string, std::string>> Files; // path below the root, first line
    // 0 stands for no limit found: a quota of max or -1, no cpu controller in the membership, or
    // no files at all.
    int Expected;
};
void PrintTo(const CgroupCase &Case, std::ostream *Out) { *Out << Case.Name; }

class CgroupTest : public testing::TestWithParam<CgroupCase> {};

// Makes the folders of Path below Root, then the file.
void WriteBelow(const CTempDir &Root, const std::string &Path, const std::string &Line) {
    // For slice/app/cpu.max this makes slice, then slice/app, parents first. The result of mkdir
    // goes unchecked because an earlier file of the same case may have made the folder; a real
    // failure shows when the file cannot be written.
    for (size_t Slash = Path.find('/'); Slash != std::string::npos; Slash = Path.find('/', Slash + 1))
        mkdir((Root / Path.substr(0, Slash)).c_str(), 0755);
    const std::string Text = Line + "\n";
    ASSERT_TRUE(WriteWholeFile(Root / Path, Text.data(), Text.size()));
}

TEST_P(CgroupTest, QuotaLimitsTheProcessors) {
    CTempDir Root;
    for (const auto &File : GetParam().Files) WriteBelow(Root, File.first, File.second);
    EXPECT_EQ(CgroupCpuLimit(Root.Path(), GetParam().Membership), GetParam().Expected);
}

// The expected number is quota over period, rounded up: 250000 over 100000 is 2.5 and gives 3,
// 50000 over 100000 gives 1. With quotas at several levels the smallest counts, so the 2 of slice
// beats the 4 of slice/app.
INSTANTIATE_TEST_SUITE_P(
    Threads, CgroupTest,
    testing::Values(
        CgroupCase{"NoQuota", "0::/app\n", {{"app/cpu.max", "max 100000"}}, 0},
        // 1.5 processors' worth rounds up to 2.
        CgroupCase{"V2QuotaRoundsUp", "0::/app\n", {{"app/cpu.max", "150000 100000"}}, 2},
        CgroupCase{"V2ParentTighter",
                   "0::/slice/app\n",
                   {{"slice/cpu.max", "200000 100000"}, {"slice/app/cpu.max", "400000 100000"}},
                   2},
        // A container's own cgroup is the root of what it sees.
        CgroupCase{"V2AtTheRoot", "0::/\n", {{"cpu.max", "300000 100000"}}, 3},
        CgroupCase{"V2BesideV1AsUnified",
                   "1:cpu:/\n0::/job\n",
                   {{"unified/job/cpu.max", "50000 100000"}, {"cpu/cpu.cfs_quota_us", "-1"},
                    {"cpu/cpu.cfs_period_us", "100000"}},
                   1},
        CgroupCase{"V1UnderItsControllers",
                   "4:cpu,cpuacct:/docker/abc\n3:memory:/docker/abc\n",
                   {{"cpu,cpuacct/docker/abc/cpu.cfs_quota_us", "250000"},
                    {"cpu,cpuacct/docker/abc/cpu.cfs_period_us", "100000"}},
                   3},
        CgroupCase{"V1NoQuota", "2:cpu:/\n", {{"cpu/cpu.cfs_quota_us", "-1"}, {"cpu/cpu.cfs_period_us", "100000"}}, 0},
        CgroupCase{"MemoryAloneSetsNothing", "3:memory:/x\n", {{"memory/x/cpu.cfs_quota_us", "100000"}}, 0},
        CgroupCase{"NothingMounted", "0::/app\n", {}, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

struct BudgetCase {
    const char *Name;
    int Asked, Processors;
    int64_t Items;
    double Pixels;
    int Expected;
};
void PrintTo(const BudgetCase &Case, std::ostream *Out) { *Out << Case.Name; }

class ThreadsForTest : public testing::TestWithParam<BudgetCase> {};

TEST_P(ThreadsForTest, AskedNumberElseWhatTheWorkPaysFor) {
    const BudgetCase &Case = GetParam();
    EXPECT_EQ(ThreadsFor(CThreadBudget{Case.Asked, Case.Processors}, Case.Items, Case.Pixels, false), Case.Expected);
}

// The work pays for one thread per 131072 pixels, rounded down: 3.5 * 131072 gives 3, and 16 * 64
// * 64 = 65536, half a share, still gives 1. An asked number overrides that sum and the processor
// count but not the items: 8 asked for 3 items gives 3.
INSTANTIATE_TEST_SUITE_P(
    Threads, ThreadsForTest,
    testing::Values(BudgetCase{"AskedWinsOverSmallWork", 6, 2, 100, 10, 6},
                    BudgetCase{"AskedOneIsTheCallerAlone", 1, 16, 100, 1e9, 1},
                    BudgetCase{"NoMoreThanItems", 8, 16, 3, 1e9, 3},
                    BudgetCase{"SmallWorkOnOneThread", 0, 16, 16, 16 * 64 * 64, 1},
                    BudgetCase{"LargeWorkOnEveryProcessor", 0, 16, 1000, 1e9, 16},
                    BudgetCase{"WorkForThreeThreads", 0, 16, 1000, 3.5 * 131072, 3},
                    BudgetCase{"NoItemsStillOne", 0, 16, 0, 0, 1}),
    [](const auto &Info) { return std::string(Info.param.Name); });

TEST(Threads, BudgetReadsOnlyAPositiveNumber) {
    for (const char *Text : {"", "0", "-2", "3x", "x"}) EXPECT_EQ(ReadThreadBudget(Text).Asked, 0) << Text;
    EXPECT_EQ(ReadThreadBudget(nullptr).Asked, 0);
    EXPECT_EQ(ReadThreadBudget("5").Asked, 5);
    EXPECT_EQ(ReadThreadBudget("99999").Asked, 1024);
    EXPECT_GE(ReadThreadBudget(nullptr).Processors, 1);
    EXPECT_EQ(ThreadsForAll(CThreadBudget{0, 7}), 7);
    EXPECT_EQ(ThreadsForAll(CThreadBudget{2, 7}), 2);
}

// Every worker runs once, the calling thread as worker 0, and one worker
// starts no thread.
TEST(Threads, WorkersShareTheWorkAndOneIsTheCaller) {
    for (const int Count : {0, 1, 2, 7}) {
        // Workers may run at the same time, so the tallies are atomic. Bit n of a mask stands for
        // worker n.
        std::atomic<int> Runs{0}, Mask{0}, OnCaller{0};
        const std::thread::id Caller = std::this_thread::get_id();
        const int Ran = RunWorkers(Count, [&](int Worker) {
            ++Runs;
            Mask |= 1 << Worker;
            if (std::this_thread::get_id() == Caller) OnCaller |= 1 << Worker;
        });
        const int Expected = Count < 1 ? 1 : Count;
        EXPECT_EQ(Ran, Expected) << Count;
        EXPECT_EQ(Runs, Expected) << Count;
        // With 7 workers the full mask is 127. Together with 7 runs it proves that no worker
        // number was skipped or used twice.
        EXPECT_EQ(Mask, (1 << Expected) - 1) << Count;
        EXPECT_EQ(OnCaller, 1) << Count;
    }
}

// The open-file limit bounds threads that hold a file each, asked for or not.
TEST(Threads, DescriptorLimitBoundsThreadsThatHoldFiles) {
    rlimit Saved;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &Saved), 0);
    rlimit Low = Saved;
    // Only the soft limit drops. The hard limit stays, so the process can raise the soft one again
    // without privileges.
    Low.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Low), 0);
    const int Limit = DescriptorThreadLimit();
    const int Asked = ThreadsFor(CThreadBudget{64, 64}, 1000, 1e9, true);
    const int Free = ThreadsFor(CThreadBudget{64, 64}, 1000, 1e9, false);
    // Restored before the results are judged, so that later tests in this process get their
    // descriptors back whatever the outcome.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &Saved), 0);
    EXPECT_GE(Limit, 1);
    EXPECT_LT(Limit, 40);
    EXPECT_EQ(Asked, Limit);
    EXPECT_EQ(Free, 64);
}

} // namespace
