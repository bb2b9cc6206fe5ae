/*
 * Checks how the compressed font resource becomes a verified file in a per-user cache, and what is
 * returned and reported when that fails. Each fixture test works in its own temporary directory
 * and describes the inputs in an EmbeddedFontSource, which it can alter before calling prepare().
 * A usable font yields the cache path and a failure yields an empty path, while the notice is a
 * separate output that may be set in both cases. The cases go from writing and reusing the file,
 * through damaged files and resources, to failures of the directory, the temporary file and the
 * final rename.
 */
#include "app/embedded_font.h"

#include <gtest/gtest.h>
#include <wx/utils.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/hash.h"
#include "platform/resources.h"

namespace installer {
namespace {

namespace fs = std::filesystem;

// Hashes the bytes on disk independently of the code under test. A file that cannot be opened
// reads as zero bytes, so it is treated like an empty file, and an empty string comes back only
// when hashing itself gives no digest.
std::string fileDigest(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    const auto digest = platform::sha256Once(bytes.data(), bytes.size());
    return digest ? platform::digestText(*digest) : "";
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Returns bare file names. A missing directory gives an empty list, because the error code
// overload then produces the end iterator instead of throwing.
std::vector<fs::path> entriesOf(const fs::path& directory) {
    std::vector<fs::path> entries;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        entries.push_back(entry.path().filename());
    }
    return entries;
}

// A fresh per-user data directory for every test; the cache directory inside it does not exist
// yet.
class EmbeddedFontTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the string must be writable, and root may
        // be taken from it only after the call.
        std::string pattern = (fs::temp_directory_path() / "embedded-font-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        source.cacheDirectory = root / "VantrellInstaller" / "installer-resources";
        source.pinnedDigest = std::string(embeddedFontDigest());
        source.compressedFont = platform::findResource("VTR_FONT");
        ASSERT_TRUE(source.compressedFont.has_value());
        // Needs both the cache directory and the pinned digest, so it has to come after they are
        // set. Tests that change source.pinnedDigest later do not move this path.
        cachePath = embeddedFontCachePath(source.cacheDirectory, source.pinnedDigest);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    std::wstring prepare() { return prepareEmbeddedFont(notice, source); }

    // Puts the verified font at the cache path, as an earlier run would have.
    void placeValidCacheFile() {
        std::wstring earlierNotice;
        ASSERT_FALSE(prepareEmbeddedFont(earlierNotice, source).empty());
    }

    // The cache file's full name with the process id and .tmp appended, so process 4242 gives a
    // name ending in .otf.4242.tmp. It must match the name the code under test builds, or the
    // checks that no temporary file remains would pass for the wrong reason; the replaceFile test
    // compares the two.
    fs::path temporaryPath() const {
        fs::path path = cachePath;
        path += "." + std::to_string(wxGetProcessId()) + ".tmp";
        return path;
    }

    fs::path root;
    EmbeddedFontSource source;
    fs::path cachePath;
    // Starts with a text that is none of the expected notices, so a call that leaves the notice
    // alone can be told from one that sets it.
    std::wstring notice = L"untouched";
};

TEST_F(EmbeddedFontTest, CacheFileIsNamedAfterThePinnedDigest) {
    const std::string digest(64, 'a');
    // Only the first 16 of the 64 digest characters go into the name; the 48 letters after them do
    // not appear.
    EXPECT_EQ(embeddedFontCachePath("/data", "0123456789abcdef" + digest.substr(16)),
              fs::path("/data/SourceHanSans-Regular-0123456789abcdef.otf"));
    EXPECT_EQ(source.pinnedDigest.size(), 64u);
}

TEST_F(EmbeddedFontTest, FirstRunWritesTheVerifiedFontIntoTheCache) {
    const std::wstring path = prepare();

    EXPECT_EQ(fs::path(path), cachePath);
    EXPECT_EQ(fileDigest(cachePath), source.pinnedDigest);
    // The write notice stays until start-up has registered the font.
    EXPECT_EQ(notice, kFontNoticeCacheWriteFailed);
    // Exactly one entry also proves that the temporary file was renamed and not left beside the
    // font.
    EXPECT_EQ(entriesOf(source.cacheDirectory), std::vector<fs::path>{cachePath.filename()});
}

TEST_F(EmbeddedFontTest, IntactCacheFileIsReusedWithoutTheResource) {
    placeValidCacheFile();
    struct stat before {};
    ASSERT_EQ(stat(cachePath.c_str(), &before), 0);
    // Without a resource the only way to succeed is the cached file.
    source.compressedFont.reset();

    EXPECT_EQ(fs::path(prepare()), cachePath);
    // The path is valid although a notice is set, so a caller must judge success by the returned
    // path and not by the notice.
    EXPECT_EQ(notice, kFontNoticeVerificationFailed);
    struct stat after {};
    ASSERT_EQ(stat(cachePath.c_str(), &after), 0);
    // Writing a temporary file and renaming it over the cache would give the path another inode,
    // even with identical content.
    EXPECT_EQ(after.st_ino, before.st_ino);  // not rewritten
}

TEST_F(EmbeddedFontTest, DamagedCacheFileIsRewrittenFromTheResource) {
    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
    } damages[] = {
        {"altered content",
         [](const fs::path& path) {
             // Opening for both reading and writing keeps the existing content, so the file keeps
             // its size and only a check of its bytes can notice the change.
             std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
             file.seekp(4096);
             file.put('\x5a');
         }},
        {"truncated", [](const fs::path& path) { fs::resize_file(path, 1000); }},
        {"empty", [](const fs::path& path) { writeFile(path, ""); }},
        {"link to a valid copy",
         [](const fs::path& path) {
             // The bytes behind the link are still the right ones, so this row passes only if a
             // link is refused for being a link.
             const fs::path copy = path.parent_path() / "copy.otf";
             fs::rename(path, copy);
             fs::create_symlink(copy, path);
         }},
    };
    for (const auto& row : damages) {
        SCOPED_TRACE(row.name);
        placeValidCacheFile();
        row.damage(cachePath);

        EXPECT_EQ(fs::path(prepare()), cachePath);
        // symlink_status does not follow links, so a link still standing at the path would fail
        // here even if it led to a good font.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(cachePath)));
        EXPECT_EQ(fileDigest(cachePath), source.pinnedDigest);
        EXPECT_FALSE(fs::exists(temporaryPath()));
        // Also removes copy.otf, so the next row begins with a fresh cache.
        fs::remove_all(source.cacheDirectory);
    }
}

TEST_F(EmbeddedFontTest, UnverifiableResourceFallsBackWithoutWritingAnything) {
    const auto resource = *source.compressedFont;
    std::vector<std::byte> corrupted(resource.begin(), resource.end());
    // The exclusive or flips one bit, so the byte is sure to differ whatever it was.
    corrupted[corrupted.size() / 2] ^= std::byte{0x40};
    const std::vector<std::byte> truncated(resource.begin(),
                                           resource.begin() + resource.size() / 2);
    const std::vector<std::byte> notZlib(1000, std::byte{0x42});

    const struct {
        const char* name;
        std::optional<std::span<const std::byte>> resource;
        std::string digest;
    } cases[] = {
        {"resource missing", std::nullopt, source.pinnedDigest},
        {"digest differs", resource, std::string(64, '0')},
        {"corrupted stream", std::span<const std::byte>(corrupted), source.pinnedDigest},
        {"truncated stream", std::span<const std::byte>(truncated), source.pinnedDigest},
        {"not a zlib stream", std::span<const std::byte>(notZlib), source.pinnedDigest},
        {"empty resource", std::span<const std::byte>(), source.pinnedDigest},
    };
    // No row may create the cache directory, which keeps the rows independent and shows that the
    // resource is verified before anything is written.
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        source.compressedFont = row.resource;
        source.pinnedDigest = row.digest;
        notice = L"untouched";

        EXPECT_EQ(prepare(), L"");
        EXPECT_EQ(notice, kFontNoticeVerificationFailed);
        EXPECT_FALSE(fs::exists(source.cacheDirectory));
    }
}

TEST_F(EmbeddedFontTest, UnwritableCacheFallsBackWithTheWriteNotice) {
    // The data directory is a file, so the cache directory cannot be created (this holds even
    // for a user whom permissions do not stop).
    writeFile(root / "VantrellInstaller", "not a directory");

    EXPECT_EQ(prepare(), L"");
    EXPECT_EQ(notice, kFontNoticeCacheWriteFailed);
}

TEST_F(EmbeddedFontTest, UnwritableTemporaryFileFallsBackWithTheWriteNotice) {
    fs::create_directories(source.cacheDirectory);
    // A directory where the temporary file should go cannot be opened for writing.
    fs::create_directory(temporaryPath());

    EXPECT_EQ(prepare(), L"");
    EXPECT_EQ(notice, kFontNoticeCacheWriteFailed);
    EXPECT_FALSE(fs::exists(cachePath));
}

TEST_F(EmbeddedFontTest, FailedRenameWithoutAUsableCacheFileFallsBack) {
    // A non-empty directory at the cache path cannot be replaced by the rename.
    fs::create_directories(cachePath / "occupied");

    EXPECT_EQ(prepare(), L"");
    EXPECT_EQ(notice, kFontNoticeCacheWriteFailed);
    EXPECT_FALSE(fs::exists(temporaryPath()));
}

TEST_F(EmbeddedFontTest, FailedRenameAcceptsTheFontAnotherProcessPutInPlace) {
    fs::path renamedFrom;
    // Stands in for the final rename. It puts good content at the target and still reports an
    // error, so success depends on the cache file being checked again after the failed rename.
    source.replaceFile = [&](const fs::path& from, const fs::path& to, std::error_code& error) {
        renamedFrom = from;
        // Another installer finished first: its verified file is there, ours cannot replace it.
        fs::copy_file(from, to, fs::copy_options::overwrite_existing);
        error = std::make_error_code(std::errc::permission_denied);
    };

    EXPECT_EQ(fs::path(prepare()), cachePath);
    EXPECT_EQ(renamedFrom, temporaryPath());
    EXPECT_FALSE(fs::exists(temporaryPath()));
    EXPECT_EQ(fileDigest(cachePath), source.pinnedDigest);
    EXPECT_EQ(notice, kFontNoticeCacheWriteFailed);
}

TEST_F(EmbeddedFontTest, FailedRenameRejectsADamagedFileLeftByAnotherProcess) {
    // The counterpart of the previous test: the rename fails in the same way, but the file found
    // at the target does not match the digest, so its mere presence must not be enough.
    source.replaceFile = [](const fs::path&, const fs::path& to, std::error_code& error) {
        writeFile(to, "half a font");
        error = std::make_error_code(std::errc::permission_denied);
    };

    EXPECT_EQ(prepare(), L"");
    EXPECT_EQ(notice, kFontNoticeCacheWriteFailed);
    EXPECT_FALSE(fs::exists(temporaryPath()));
}

}  // namespace
}  // namespace installer
