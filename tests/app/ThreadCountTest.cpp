/*
 * Checks the limits on the thread count: the processor quota read from cgroup files, and the
 * counts taken from the running system. Each quota case builds its own tree in a scratch folder
 * and has CgroupCpuLimit read that, so its expected number does not depend on the machine. The
 * system's own counts vary, so they are held just to a lower bound of one.
 */
#include "app/ThreadCount.h"
#include "support/TempDir.h"
#include "support/TestPng.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// A cgroup tree of files under a scratch root, and the process's membership.
struct CgroupCase {
    const char *Name;
    std::string Membership;
    std::vector<std::pair<std::string, std::string>> Files; // path below the root, first line
    // Quota divided by period, rounded up; 0 where no limit is found.
    int Expected;
};
void PrintTo(const CgroupCase &Case, std::ostream *Out) { *Out << Case.Name; }

class CgroupTest : public testing::TestWithParam<CgroupCase> {};

// Makes the folders of Path below Root, then the file.
void WriteBelow(const CTempDir &Root, const std::string &Path, const std::string &Line) {
    // Each slash ends one folder to make: slice/app/cpu.max gives slice, then slice/app. The
    // result of mkdir is not checked because an earlier file of the same case may have made the
    // folder.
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

// Where parent and child both set a quota the smaller holds: 200000 / 100000 = 2 against 4 gives
// 2. Fractions round up, so 50000 / 100000 gives 1 and 250000 / 100000 gives 3.
INSTANTIATE_TEST_SUITE_P(
    ThreadCount, CgroupTest,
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

TEST(ThreadCount, ProcessorsAndDescriptorsGiveAtLeastOne) {
    EXPECT_GE(UsableProcessors(), 1);
    EXPECT_GE(DescriptorThreadLimit(), 1);
}

} // namespace
