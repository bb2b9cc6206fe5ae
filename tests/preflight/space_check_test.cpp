/*
 * Checks the arithmetic, limits, error codes and exact messages of the disk space checks that run
 * before an installation. The checkSpace tests describe packages and volumes in memory, so a
 * volume can be a single byte short without a real disk, and failureOf folds code, retry flag and
 * message into one string for comparison. The VolumeChecks tests read real volumes instead,
 * through a directory tree set up as a Wine drive C. Those that change TMPDIR or mount something
 * do so in a child process and compare the text it returns.
 */
#include "preflight/space_check.h"

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>

#include "foundation/preflight_error.h"
#include "support/unprivileged_child.h"
#include "support/wine_prefix_fixture.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMiB = 1048576;
// Serves both as the overflow boundary and as free space that no single need can exceed.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The limit is inclusive: a sum equal to 2^64 - 1 is returned, and one more must throw, because
// unsigned addition would otherwise wrap to a small number and make a huge need look satisfied.
TEST(AddBytes, AddsUpToTheLargestValueAndRefusesBeyond) {
    EXPECT_EQ(addBytes(0, 0), 0u);
    EXPECT_EQ(addBytes(kMax - 1, 1), kMax);
    EXPECT_EQ(addBytes(0, kMax), kMax);
    // Either operand can be the large one, and neither has to be: kMax / 2 + 1 is 2^63, so adding
    // it to itself gives exactly 2^64, which would wrap to 0.
    for (const auto& [a, b] : {std::pair{kMax, std::uint64_t{1}}, std::pair{std::uint64_t{1}, kMax},
                               std::pair{kMax / 2 + 1, kMax / 2 + 1}, std::pair{kMax, kMax}}) {
        SCOPED_TRACE(std::to_string(a) + " + " + std::to_string(b));
        try {
            addBytes(a, b);
            ADD_FAILURE() << "no overflow reported";
        } catch (const PreflightError& error) {
            EXPECT_EQ(error.code, "space-overflow");
            EXPECT_EQ(std::string(error.what()), "空间需求合计溢出，拒绝继续。");
            EXPECT_FALSE(error.retryable);
        }
    }
}

TEST(FormatSize, BytesBelowOneMebibyteAndOneDecimalFromThere) {
    // 2^53 + 1 is the first integer a double cannot hold, and 2^64 - 1 divided by 2^20 lies so
    // close to 17592186044416 that it prints as that number. Sizes stay in MiB however large they
    // get, as the 1536.0 row shows.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 字节"},
        {1023, "1023 字节"},
        {1048575, "1048575 字节"},
        {1048576, "1.0 MiB"},
        {1572864, "1.5 MiB"},
        {1610612736, "1536.0 MiB"},
        {2 * kMiB - 1, "2.0 MiB"},          // rounds up into the next whole number
        {kMiB + kMiB / 20 - 1, "1.0 MiB"},  // just below 1.05
        {kMiB + kMiB / 20 + 1, "1.1 MiB"},  // just above 1.05
        {10 * kMiB + 943718, "10.9 MiB"},
        {kMax, "17592186044416.0 MiB"},  // exact at the top of the range
        {(std::uint64_t{1} << 53) + 1, "8589934592.0 MiB"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.bytes);
        EXPECT_EQ(formatSize(row.bytes), row.text);
    }
}

// persistent_acls keeps its default, which checkNtfs accepts for a Windows package; a test that
// needs the opposite sets the field itself.
VolumeInfo volume(const std::string& id, std::uint64_t freeBytes, const std::string& root) {
    VolumeInfo info;
    info.volume_id = id;
    info.free_bytes = freeBytes;
    info.root_path = root;
    return info;
}

// The artifact sizes add up to the download size, which checkSpace takes as the cache need when
// none is given and, for a macOS package, as part of the temporary need.
ManifestPackage package(std::uint64_t installed, std::uint64_t staging,
                        std::initializer_list<std::uint64_t> artifactSizes,
                        const std::string& platform = "windows") {
    ManifestPackage result;
    result.platform = platform;
    result.installed_bytes = installed;
    result.staging_bytes = staging;
    for (const auto size : artifactSizes) {
        ManifestFile file;
        // The name comes from the list size before the push, so the files are part0, part1 and so
        // on.
        file.name = "part" + std::to_string(result.files.size());
        file.bytes = size;
        result.files.push_back(file);
    }
    return result;
}

// An argument written as {} gives a volume without identity. checkSpace leaves such a temporary
// volume out of the check but refuses an install or cache volume in that state.
InstallTarget target(VolumeInfo install, VolumeInfo cache, VolumeInfo temp) {
    InstallTarget result;
    result.install_volume = std::move(install);
    result.cache_volume = std::move(cache);
    result.temp_volume = std::move(temp);
    return result;
}

// Gives "ok" when everything fits, otherwise the code, a "(retry)" mark if the error is retryable,
// and the message. An exception of another type is not caught here and fails the test.
std::string failureOf(const ManifestPackage& pkg, const InstallTarget& where,
                      std::optional<std::uint64_t> cacheNeed) {
    try {
        checkSpace(pkg, where, cacheNeed);
        return "ok";
    } catch (const PreflightError& error) {
        return error.code + (error.retryable ? " (retry) " : " ") + error.what();
    }
}

// When staging equals 2 * installed + 4 MiB, the install need is installed + 4 MiB; otherwise it
// is the larger of the two figures. So 1000 and 2004 MiB need 1004, while 1000 and 2005 need 2005.
// In the last row the formula gives kMax - 1, the highest even value, and must still be
// recognised.
TEST(CheckSpace, StagingWrittenAsTwiceInstalledPlusFourMebibytesNeedsOneCopy) {
    const VolumeInfo roomy = volume("vol", kMax, "C:\\");
    const struct {
        std::uint64_t installed;
        std::uint64_t staging;
        std::uint64_t installNeed;
    } cases[] = {
        {1000 * kMiB, 2004 * kMiB, 1004 * kMiB},  // the formula: one copy plus 4 MiB
        {1000 * kMiB, 2005 * kMiB, 2005 * kMiB},
        {1000 * kMiB, 500 * kMiB, 1000 * kMiB},
        {0, 4 * kMiB, 4 * kMiB},  // formula with nothing installed
        {1, 4 * kMiB + 2, 4 * kMiB + 1},
        {1, 4 * kMiB + 3, 4 * kMiB + 3},                       // odd staging is never the formula
        {5, 3 * kMiB, 3 * kMiB},                               // below the allowance
        {kMax / 2 - 2 * kMiB, kMax - 1, kMax / 2 + 2 * kMiB},  // 2*i+4MiB near the top
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::to_string(row.installed) + " / " + std::to_string(row.staging));
        // No artifacts, a cache need of 0 and an unknown temporary volume leave the install need
        // as the sole figure. shared_volume is still true, since it follows from the equal
        // identities and not from the bytes needed.
        const auto summary =
            checkSpace(package(row.installed, row.staging, {}), target(roomy, roomy, {}), 0);
        EXPECT_EQ(summary.install_bytes, row.installNeed);
        EXPECT_EQ(summary.cache_bytes, 0u);
        EXPECT_TRUE(summary.shared_volume);
    }
}

TEST(CheckSpace, OneVolumeForEverythingAddsTheNeedsInOrder) {
    const auto pkg = package(1000 * kMiB, 2004 * kMiB, {600 * kMiB, 400 * kMiB});
    // Need: install 1004 + cache 1000 + temp 4 = 2008 MiB.
    auto where = target(volume("vol-c", 2008 * kMiB, "C:\\"), volume("vol-c", 2008 * kMiB, "C:\\"),
                        volume("vol-c", 2008 * kMiB, "C:\\"));
    // Free space equal to the need is enough: 2008 MiB needed and 2008 MiB free passes.
    const auto summary = checkSpace(pkg, where, std::nullopt);
    EXPECT_EQ(summary.install_bytes, 1004 * kMiB);
    EXPECT_EQ(summary.cache_bytes, 1000 * kMiB);  // no cache need given: the whole package
    EXPECT_TRUE(summary.shared_volume);

    // The lowest of the readings counts.
    where.temp_volume.free_bytes = 2007 * kMiB;
    // Install and cache still report 2008 MiB, but the temporary reading of 2007 decides and
    // leaves the volume 1 MiB short.
    EXPECT_EQ(failureOf(pkg, where, std::nullopt),
              "space-insufficient (retry) C:\\ 用于安装、下载缓存、系统临时文件，需要 2008.0 MiB，"
              "可用 2007.0 MiB，还差 1.0 MiB。");

    // Install and cache only (the temporary directory's volume is unknown and left out).
    where.temp_volume = {};
    where.install_volume.free_bytes = 1024 * kMiB;
    // Now 1004 + 1044 = 2048 MiB are needed, without the temporary 4, and the install reading of
    // 1024 is lower than the cache's 2008.
    EXPECT_EQ(failureOf(pkg, where, 1044 * kMiB),
              "space-insufficient (retry) C:\\ 用于安装、下载缓存，需要 2048.0 MiB，可用 1024.0 "
              "MiB，还差 1024.0 MiB。");
}

TEST(CheckSpace, EachVolumeIsCheckedOnItsOwnAndTheFirstShortOneByIdentityFails) {
    // With staging at 0 the needs are 100 MiB to install, 50 for the cache and 4 for temporary
    // files.
    const auto pkg = package(100 * kMiB, 0, {50 * kMiB});
    // Install on "b", cache on "a", temp on "c": every need fits.
    const auto roomy = target(volume("b", 100 * kMiB, "C:\\"), volume("a", 50 * kMiB, "D:\\"),
                              volume("c", 4 * kMiB, "E:\\"));
    const auto summary = checkSpace(pkg, roomy, std::nullopt);
    EXPECT_FALSE(summary.shared_volume);
    EXPECT_EQ(summary.install_bytes, 100 * kMiB);

    // In the first row need and free space both print as 50.0 MiB, since rounding hides the
    // missing byte; the shortfall, printed in bytes, shows it. In the byte comparison row 0xe5 is
    // 229 and "Z" is 90, so the cache volume comes first, whereas signed chars would sort the
    // other way. Where cache and temp share volume "a", 50 + 4 = 54 MiB are needed.
    const struct {
        const char* name;
        InstallTarget where;
        std::string expected;
    } cases[] = {
        {"cache short",
         target(volume("b", 100 * kMiB, "C:\\"), volume("a", 50 * kMiB - 1, "D:\\"),
                volume("c", 4 * kMiB, "E:\\")),
         "cache-space-insufficient (retry) D:\\ 用于下载缓存，需要 50.0 MiB，可用 50.0 MiB，"
         "还差 1 字节。"},
        {"temp short",
         target(volume("b", 100 * kMiB, "C:\\"), volume("a", 50 * kMiB, "D:\\"),
                volume("c", 3 * kMiB, "E:\\")),
         "temp-space-insufficient (retry) E:\\ 用于系统临时文件，需要 4.0 MiB，可用 3.0 MiB，"
         "还差 1.0 MiB。"},
        {"install and cache short: the cache volume sorts first",
         target(volume("b", 0, "C:\\"), volume("a", 0, "D:\\"), volume("c", 4 * kMiB, "E:\\")),
         "cache-space-insufficient (retry) D:\\ 用于下载缓存，需要 50.0 MiB，可用 0 字节，还差 "
         "50.0 MiB。"},
        {"install and temp short: the install volume sorts first",
         target(volume("b", 0, "C:\\"), volume("a", 50 * kMiB, "D:\\"), volume("c", 0, "E:\\")),
         "space-insufficient (retry) C:\\ 用于安装，需要 100.0 MiB，可用 0 字节，还差 100.0 "
         "MiB。"},
        {"identities compare as bytes",
         target(volume("\xe5\x8d\xb7", 0, "C:\\"), volume("Z", 0, "D:\\"), {}),
         "cache-space-insufficient (retry) D:\\ 用于下载缓存，需要 50.0 MiB，可用 0 字节，还差 "
         "50.0 MiB。"},
        {"no root: the identity is shown",
         target(volume("b", 100 * kMiB, "C:\\"), volume("dev:0:44", 0, ""), {}),
         "cache-space-insufficient (retry) dev:0:44 用于下载缓存，需要 50.0 MiB，可用 0 字节，"
         "还差 50.0 MiB。"},
        {"cache shares the temp volume: the cache's code stays",
         target(volume("b", 100 * kMiB, "C:\\"), volume("a", 54 * kMiB - 1, "D:\\"),
                volume("a", 54 * kMiB, "D:\\")),
         "cache-space-insufficient (retry) D:\\ 用于下载缓存、系统临时文件，需要 54.0 MiB，可用 "
         "54.0 MiB，还差 1 字节。"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureOf(pkg, row.where, std::nullopt), row.expected);
    }
}

TEST(CheckSpace, ACacheNeedOfZeroLeavesTheCacheVolumeOut) {
    const auto pkg = package(100 * kMiB, 0, {50 * kMiB});
    // The cache volume has no free byte and still passes, because a need of 0 drops it from the
    // check. Volume "b" carries 100 + 4 = 104 of its 200 MiB.
    const auto where = target(volume("b", 200 * kMiB, "C:\\"), volume("a", 0, "D:\\"),
                              volume("b", 200 * kMiB, "C:\\"));
    const auto summary = checkSpace(pkg, where, 0);
    EXPECT_EQ(summary.cache_bytes, 0u);
    // Install and temp share "b" here, so the flag speaks of install and cache lying on one
    // volume, not of install and temp.
    EXPECT_FALSE(summary.shared_volume);

    // On a shared volume the labels then leave the cache out too.
    const auto shared = target(volume("b", 100 * kMiB, "C:\\"), volume("b", 100 * kMiB, "C:\\"),
                               volume("b", 100 * kMiB, "C:\\"));
    EXPECT_EQ(failureOf(pkg, shared, 0),
              "space-insufficient (retry) C:\\ 用于安装、系统临时文件，需要 104.0 MiB，可用 100.0 "
              "MiB，还差 4.0 MiB。");
    // The cache need given is used instead of the package size.
    EXPECT_EQ(failureOf(pkg, shared, 1),
              "space-insufficient (retry) C:\\ 用于安装、下载缓存、系统"
              "临时文件，需要 104.0 MiB，可用 100.0 MiB，还差 4.0 "
              "MiB。");
}

// The temporary need is 30 + 20 MiB of artifacts plus the usual 4, so 54 MiB, whatever cache need
// is passed in. One byte less must fail.
TEST(CheckSpace, MacPackagesStageTheirDownloadInTheTemporaryDirectory) {
    const auto pkg = package(10 * kMiB, 0, {30 * kMiB, 20 * kMiB}, "macos");
    const auto where = target(volume("b", kMax, "/"), volume("b", kMax, "/"),
                              volume("t", 54 * kMiB - 1, "/private/tmp"));
    EXPECT_EQ(failureOf(pkg, where, 0),
              "temp-space-insufficient (retry) /private/tmp 用于系统临时文件，需要 54.0 MiB，可用 "
              "54.0 MiB，还差 1 字节。");
}

TEST(CheckSpace, VolumesWithoutIdentityAndOverflowingSums) {
    const auto pkg = package(1, 0, {1});
    const struct {
        const char* name;
        InstallTarget where;
        std::optional<std::uint64_t> cacheNeed;
    } unknown[] = {
        {"install", target(volume("", kMax, "C:\\"), volume("a", kMax, "C:\\"), {}), 1},
        {"cache", target(volume("a", kMax, "C:\\"), volume("", kMax, "C:\\"), {}), 1},
        {"cache without need", target(volume("a", kMax, "C:\\"), volume("", kMax, ""), {}), 0},
    };
    // An empty identity is refused even with kMax bytes free and, in the last row, even though the
    // cache needs nothing. Without identities it cannot be told which needs draw on the same free
    // space.
    for (const auto& row : unknown) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(failureOf(pkg, row.where, row.cacheNeed),
                  "space-unknown 无法取得安装、缓存或临时磁盘的身份。");
    }

    const auto roomy = target(volume("a", kMax, "C:\\"), volume("a", kMax, "C:\\"), {});
    // The two sizes add up to exactly 2^64, one past the limit. The cache need is given as 0, so
    // this shows that the artifact total is summed even when it does not serve as the cache need.
    const auto manyArtifacts =
        package(1, 0, {std::uint64_t{1} << 53, kMax - (std::uint64_t{1} << 53) + 1});
    EXPECT_EQ(failureOf(manyArtifacts, roomy, 0), "space-overflow 空间需求合计溢出，拒绝继续。");
    // Needs on one volume that add up past 2^64 - 1.
    EXPECT_EQ(failureOf(package(kMax, 0, {1}), roomy, kMax),
              "space-overflow 空间需求合计溢出，拒绝继续。");
}

TEST(CheckNtfs, OnlyAWindowsInstallVolumeMustKeepPermissions) {
    VolumeInfo fat = volume("fat", kMax, "E:\\");
    fat.persistent_acls = false;
    try {
        checkNtfs(fat, "windows");
        ADD_FAILURE() << "accepted";
    } catch (const PreflightError& error) {
        EXPECT_EQ(error.code, "path-volume");
        EXPECT_EQ(std::string(error.what()),
                  "E:\\ 无法保存 Windows 安装权限。请选择 NTFS 安装目录。");
        EXPECT_FALSE(error.retryable);
    }
    // The same volume passes for a macOS package, so the platform decides whether the flag
    // matters.
    EXPECT_NO_THROW(checkNtfs(fat, "macos"));
    EXPECT_NO_THROW(checkNtfs(volume("ntfs", kMax, "C:\\"), "windows"));
}

class VolumeChecks : public ::testing::Test {
  protected:
    fs::path driveC() const { return prefix_.driveC(); }

    test_support::WinePrefixFixture prefix_;
};

TEST_F(VolumeChecks, TheVolumeOfADirectoryOnTheDrive) {
    fs::create_directories(driveC() / "Apps");
    const auto info = volumeInfo(driveC() / "Apps");
    EXPECT_FALSE(info.volume_id.empty());
    // The root is reported as a Windows drive root although the path passed in is a host path
    // below the prefix.
    EXPECT_EQ(info.root_path, "C:\\");
    EXPECT_TRUE(info.persistent_acls);
    EXPECT_GT(info.free_bytes, 0u);

    // volumeInfo does not fall back to the nearest existing parent, so a caller must pass a
    // directory that exists.
    try {
        volumeInfo(driveC() / "missing");
        ADD_FAILURE() << "accepted";
    } catch (const PreflightError& error) {
        EXPECT_EQ(error.code, "space-unknown");
        EXPECT_EQ(std::string(error.what()), "无法读取磁盘空间或卷身份。");
    }
}

TEST_F(VolumeChecks, TheTemporaryDirectoryMustBeUsable) {
    // Setting the variable in a child process keeps it from leaking into tests that run later in
    // this process. The outcome comes back as a string in the same form as failureOf.
    const auto reportFor = [](const char* temporaryDirectory) {
        return test_support::runInChildProcess([&] {
            setenv("TMPDIR", temporaryDirectory, 1);
            try {
                const auto info = tempVolume("windows");
                return "ok " + info.root_path;
            } catch (const PreflightError& error) {
                return error.code + (error.retryable ? " (retry) " : " ") + error.what();
            }
        });
    };
    EXPECT_EQ(reportFor(driveC().c_str()), "ok C:\\");
    // A directory that does not exist is reported without its path, unlike the read-only one in
    // the next test, which is named.
    EXPECT_EQ(reportFor("/nonexistent-temporary-directory"),
              "temp-unavailable (retry) 无法使用系统临时目录。请确认 TEMP 和 TMP 环境变量指向本机"
              "可写的磁盘后重试。");
}

// A read-only volume under the install or cache directory is "volume-readonly"; under the
// temporary directory it is "temp-unavailable".
TEST_F(VolumeChecks, ReadOnlyVolumes) {
    const fs::path readOnly = driveC() / "readonly";
    fs::create_directories(readOnly);
    std::string result;
    try {
        // The mount lives in a private namespace, so the host's own mounts stay as they are and
        // the test has nothing to unmount. The callback collects one result for each of its three
        // calls.
        result = test_support::runInPrivateMountNamespace([&] {
            // Whether this mount is allowed depends on the machine, so a refusal is returned as
            // text that the parent turns into a skip.
            if (mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0) {
                return std::string("no mount: ") + std::strerror(errno);
            }
            std::string text;
            try {
                volumeInfo(readOnly);
                text = "accepted";
            } catch (const PreflightError& error) {
                text = error.code + " " + error.what();
            }
            // Set before both tempVolume calls, so that the macOS call has an unusable TMPDIR to
            // ignore.
            setenv("TMPDIR", readOnly.c_str(), 1);
            try {
                tempVolume("macos");
                text += "\nmacos ignores TMPDIR";
            } catch (const PreflightError& error) {
                text += "\n" + error.code + " " + error.what();
            }
            try {
                tempVolume("windows");
                text += "\naccepted";
            } catch (const PreflightError& error) {
                text += "\n" + error.code + " " + error.what();
            }
            return text;
        });
    } catch (const test_support::ChildProcessFailure& failure) {
        // GTEST_SKIP returns from the test, so the comparison below is not reached with an empty
        // result.
        GTEST_SKIP() << "a private mount namespace is not available here: " << failure.what();
    }
    if (result.starts_with("no mount")) {
        GTEST_SKIP() << "a read-only tmpfs cannot be mounted here (" << result << ")";
    }
    // The macOS check uses the fixed path /private/tmp, which a host may not have, so the expected
    // middle line depends on where the test runs.
    const std::string macos = fs::exists("/private/tmp")
                                  ? "macos ignores TMPDIR"
                                  : "temp-unavailable 无法使用系统临时目录 /private/tmp。"
                                    "请检查该目录所在的磁盘后重试。";
    EXPECT_EQ(result,
              "volume-readonly 目标磁盘为只读。\n" + macos +
                  "\ntemp-unavailable 无法使用系统临时目录 C:\\readonly。请确认 TEMP 和 TMP "
                  "环境变量指向本机可写的磁盘后重试。");
}

}  // namespace
}  // namespace installer
