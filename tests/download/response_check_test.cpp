/*
 * Checks how a cache entry judges the headers of a download response before the body is written,
 * and how strictly numbers in such headers are parsed. Each case builds an entry for one file of a
 * release, with or without bytes already on disk, and hands checkResponse a response made up in
 * memory. A refusal arrives as a PreflightError whose code, message and retry flag are compared;
 * after that the tests look at offset, ETag, record and partial file to see what the call changed.
 * An entry must go through prepare before it is used, and the table tests discard it so that the
 * next row starts fresh.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cache_test_fixture.h"
#include "download/cache_entry.h"
#include "download/cache_record.h"
#include "download/response_headers.h"

namespace installer::cache_test {
namespace {

constexpr const char* kInvalidNumber = "服务器返回了无效的范围或长度。";
constexpr const char* kStartMismatch = "服务器返回的断点起始位置不匹配。";
constexpr const char* kEndMismatch = "服务器返回的断点结束位置或总大小不匹配。";
constexpr const char* kStoredEtag = "\"v1\"";

TEST(HeaderNumberTest, AcceptsOnlyPlainDecimalWithinSixtyFourBits) {
    EXPECT_EQ(parseHeaderNumber("0"), 0u);
    // Leading zeros are allowed and do not switch to octal, where the digits 123 would give 83.
    EXPECT_EQ(parseHeaderNumber("000123"), 123u);
    // This is 2^64 - 1, the largest value that fits. The refused list below has the number one
    // higher, so an overflow must raise an error and not wrap round to 0.
    EXPECT_EQ(parseHeaderNumber("18446744073709551615"), std::numeric_limits<std::uint64_t>::max());
    // Spaces, signs, fractions and a hex prefix are here because common library parsers accept
    // some of them: strtoull skips the leading space, takes the plus sign and even turns -1 into a
    // huge number.
    for (const char* text : {"", " 1", "1 ", "+1", "-1", "1.0", "0x10", "*", "18446744073709551616",
                             "99999999999999999999"}) {
        SCOPED_TRACE(text);
        const PreflightError failure = failureOf([&] { parseHeaderNumber(text); });
        EXPECT_EQ(failure.code, "download-range");
        EXPECT_STREQ(failure.what(), kInvalidNumber);
        EXPECT_TRUE(failure.retryable);
    }
}

// The 5000-byte second file of the release; `resumeAt` bytes of it already on disk under the
// stored strong ETag "v1".
class ResponseCheckTest : public CacheTest {
  protected:
    // Serves both as the URL checkResponse is told to expect and as the final URL of each
    // response, so only a row that replaces it looks redirected.
    static constexpr const char* kUrl = "http://127.0.0.1:1/file?sign=abc";

    std::unique_ptr<CacheEntry> entryAt(std::uint64_t resumeAt) {
        // Index 1 picks the file whose bytes are in defaultContents[1], which is why the partial
        // below is filled from there.
        auto entry = std::make_unique<CacheEntry>(result, 1);
        EXPECT_FALSE(entry->prepare(nullptr));
        // The ETag is set before saveRecord so that the record on disk carries it too. With
        // resumeAt 0 no ETag is set and nothing is written, which is the state of a fresh
        // download.
        if (resumeAt != 0) {
            entry->etag = kStoredEtag;
            entry->saveRecord();
            entry->write(defaultContents[1].data(), resumeAt);
        }
        return entry;
    }

    // Only the status is required. Range and length start empty and the ETag matches the stored
    // one, so a row spells out just the header it wants to differ.
    static ResponseHeaders headers(int status, std::string range = {}, std::string length = {},
                                   std::string etag = kStoredEtag) {
        ResponseHeaders h;
        h.status = status;
        h.url = kUrl;
        h.contentRange = std::move(range);
        h.contentLength = std::move(length);
        h.etag = std::move(etag);
        return h;
    }

    PreflightResult result = release();
};

TEST_F(ResponseCheckTest, JudgesEveryRuleInOrder) {
    struct Case {
        const char* name;
        // How much is on disk decides how strict the ETag rule is: a 206 without an ETag is
        // accepted for a fresh download but refused for a resume, because nothing then shows that
        // the remaining bytes belong to the same copy.
        std::uint64_t resumeAt;
        ResponseHeaders response;
        const char* code;  // nullptr: accepted
        const char* message;
        // The flag is not fixed by the code: download-http is retryable for 408, 429 and 503 but
        // final for 400 and 204.
        bool retryable;
    };
    // The headers are taken by value and returned changed, so the two helpers can be nested to
    // break two rules in one row.
    auto withUrl = [](ResponseHeaders h, std::string url) {
        h.url = std::move(url);
        return h;
    };
    auto withEncoding = [](ResponseHeaders h, std::string encoding) {
        h.contentEncoding = std::move(encoding);
        return h;
    };
    // Rows that break two rules pin the order: a changed URL is reported before gzip, and gzip
    // before a 404. For a resume at 1000 the range must start at 1000, end at 4999 and name the
    // total 5000; a length, if sent, must be 5000 - 1000 = 4000, so 4001 is refused.
    const std::vector<Case> cases = {
        {"resume 206 exact", 1000, headers(206, "bytes 1000-4999/5000", "4000"), nullptr, nullptr,
         false},
        {"resume 206 without length", 1000, headers(206, "bytes 1000-4999/5000"), nullptr, nullptr,
         false},
        {"fresh 206 without ETag", 0, headers(206, "bytes 0-4999/5000", "5000", ""), nullptr,
         nullptr, false},
        {"fresh 200 without length", 0, headers(200), nullptr, nullptr, false},
        {"identity encoding", 0, withEncoding(headers(200, "", "5000"), "identity"), nullptr,
         nullptr, false},
        {"other final URL", 0, withUrl(headers(200), "http://127.0.0.1:1/file?sign=abd"),
         "download-redirect", "下载地址发生变化，已拒绝。", false},
        {"redirected and gzip: URL first", 0,
         withEncoding(withUrl(headers(200), "http://127.0.0.1:1/other"), "gzip"),
         "download-redirect", "下载地址发生变化，已拒绝。", false},
        {"gzip 200", 0, withEncoding(headers(200), "gzip"), "download-encoding",
         "下载响应使用了不允许的内容编码。", false},
        {"gzip before a bad status", 0, withEncoding(headers(404), "gzip"), "download-encoding",
         "下载响应使用了不允许的内容编码。", false},
        {"200 with a range", 0, headers(200, "bytes 0-4999/5000"), "download-range",
         "完整响应包含意外的范围。", true},
        {"200 one byte short", 0, headers(200, "", "4999"), "download-size",
         "服务器文件大小与版本清单不一致。", true},
        {"200 with a bad length", 0, headers(200, "", "5e3"), "download-range", kInvalidNumber,
         true},
        {"206 total *", 1000, headers(206, "bytes 1000-4999/*"), "download-range", kInvalidNumber,
         true},
        {"206 start 999", 1000, headers(206, "bytes 999-4999/5000"), "download-range",
         kStartMismatch, true},
        {"206 start 10000", 1000, headers(206, "bytes 10000-4999/5000"), "download-range",
         kStartMismatch, true},
        {"206 without unit", 1000, headers(206, "1000-4999/5000"), "download-range", kStartMismatch,
         true},
        {"206 end 4998", 1000, headers(206, "bytes 1000-4998/5000"), "download-range", kEndMismatch,
         true},
        {"206 total 5001", 1000, headers(206, "bytes 1000-4999/5001"), "download-range",
         kEndMismatch, true},
        {"206 without slash", 1000, headers(206, "bytes 1000-4999"), "download-range", kEndMismatch,
         true},
        {"206 length 4001", 1000, headers(206, "bytes 1000-4999/5000", "4001"), "download-range",
         kEndMismatch, true},
        {"206 other ETag", 1000, headers(206, "bytes 1000-4999/5000", "4000", "\"v2\""),
         "download-identity", "服务器文件身份已变化，需重新下载。", true},
        {"206 without ETag", 1000, headers(206, "bytes 1000-4999/5000", "4000", ""),
         "download-identity", "服务器文件身份已变化，需重新下载。", true},
        {"206 weak form of the ETag", 1000,
         headers(206, "bytes 1000-4999/5000", "4000", "W/\"v1\""), "download-identity",
         "服务器文件身份已变化，需重新下载。", true},
        {"412", 1000, headers(412), "download-range", "服务器拒绝了旧断点，需重新下载。", true},
        {"416", 1000, headers(416), "download-range", "服务器拒绝了旧断点，需重新下载。", true},
        {"302", 0, headers(302), "download-redirect", "下载地址发生重定向，已拒绝。", false},
        {"304", 0, headers(304), "download-redirect", "下载地址发生重定向，已拒绝。", false},
        {"407", 0, headers(407), "proxy-auth",
         "公司代理要求认证，请登录系统代理或联系网络管理员后重试。", true},
        {"404", 0, headers(404), "download-missing",
         "发布服务器缺少此版本的安装文件。请点击重试刷新版本，仍缺失时请联系技术支持。", true},
        {"410", 0, headers(410), "download-missing",
         "发布服务器缺少此版本的安装文件。请点击重试刷新版本，仍缺失时请联系技术支持。", true},
        {"401", 0, headers(401), "download-auth", "下载地址要求认证；仅支持公开读取的安装包。",
         false},
        {"403", 0, headers(403), "download-forbidden", "下载地址已失效或被拒绝，请重新运行安装器。",
         false},
        {"514", 0, headers(514), "download-limited", "下载服务当前繁忙，请稍后重试。", true},
        {"566", 0, headers(566), "download-limited", "下载服务当前繁忙，请稍后重试。", true},
        {"429", 0, headers(429), "download-http", "下载安装包失败，请检查网络后重试。", true},
        {"503", 0, headers(503), "download-http", "下载安装包失败，请检查网络后重试。", true},
        {"408", 0, headers(408), "download-http", "下载安装包失败，请检查网络后重试。", true},
        {"400", 0, headers(400), "download-http", "下载安装包失败，请检查网络后重试。", false},
        {"204", 0, headers(204), "download-http", "下载安装包失败，请检查网络后重试。", false},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        auto entry = entryAt(row.resumeAt);
        // Read before the call, so that a refusal can be compared with what was on disk and not
        // only with the entry in memory.
        const std::optional<CacheRecord> before = readRecord(entry->recordPath);
        // Keeps a copy of the exception, so the checks can run after the handler has ended.
        std::optional<PreflightError> failure;
        try {
            entry->checkResponse(row.response, kUrl);
        } catch (const PreflightError& error) {
            failure = error;
        }
        if (row.code == nullptr) {
            EXPECT_FALSE(failure) << (failure ? failure->code : "");
            // Accepting a 206 moves nothing: the offset stays where the body's first byte is to be
            // written.
            EXPECT_EQ(entry->offset, row.resumeAt);
        } else {
            // An ASSERT is needed because the next lines dereference the optional; a response
            // accepted by mistake must end the test here.
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->code, row.code);
            EXPECT_STREQ(failure->what(), row.message);
            EXPECT_EQ(failure->retryable, row.retryable);
            // A refused response changes nothing: offset, stored ETag and record stay.
            EXPECT_EQ(entry->offset, row.resumeAt);
            // A refused "v2" must not replace the stored value, and a fresh entry must not pick up
            // an ETag from a response that was turned down.
            EXPECT_EQ(entry->etag, row.resumeAt != 0 ? kStoredEtag : "");
            ASSERT_TRUE(before);
            const std::optional<CacheRecord> after = readRecord(entry->recordPath);
            ASSERT_TRUE(after);
            EXPECT_EQ(after->etag, before->etag);
            // The call throws if the file is missing, so the partial has to exist even when it
            // holds 0 bytes.
            EXPECT_EQ(fs::file_size(entry->partialPath), row.resumeAt);
        }
        entry->discard();
    }
}

// A 200 carries the whole file, so appending it to the 1000 bytes already there would corrupt the
// result. The changed ETag is no obstacle here, although a 206 with the same "v2" is refused,
// since no old bytes are kept.
TEST_F(ResponseCheckTest, AResumeAnsweredInFullRestartsThePartialFromZero) {
    auto entry = entryAt(1000);
    entry->checkResponse(headers(200, "", "5000", "\"v2\""), kUrl);
    EXPECT_EQ(entry->offset, 0u);
    EXPECT_EQ(fs::file_size(entry->partialPath), 0u);
    // The body is written from the start of the partial file, under the new copy's ETag.
    entry->write(defaultContents[1].data(), defaultContents[1].size());
    entry->close();
    EXPECT_EQ(readFile(entry->partialPath), defaultContents[1]);
    EXPECT_EQ(entry->etag, "\"v2\"");
    EXPECT_EQ(readRecord(entry->recordPath)->etag, "\"v2\"");
}

TEST_F(ResponseCheckTest, StoresOnlyAStrongEtagOfAnAcceptedResponse) {
    // Each pair gives the ETag received and the one expected in both entry and record. An
    // unsuitable ETag does not make the response fail; it is dropped. Suitable means quoted,
    // without the W/ prefix and without a space inside, while non-ASCII text is kept if it is
    // valid UTF-8.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"\"abc\"", "\"abc\""},
        {"W/\"abc\"", ""},
        {"", ""},
        {"abc", ""},
        {"\"a b\"", ""},
        {"\"\xc3\xa9\"", "\"\xc3\xa9\""},
        // Strong by its bytes, but not UTF-8: the record could not hold it.
        {"\"\xa5\xdd\"", ""}};
    for (const auto& [received, stored] : cases) {
        SCOPED_TRACE(received);
        // A fresh entry has no earlier ETag, so a value found afterwards can only have come from
        // the response.
        auto entry = entryAt(0);
        entry->checkResponse(headers(200, "", "5000", received), kUrl);
        EXPECT_EQ(entry->etag, stored);
        EXPECT_EQ(readRecord(entry->recordPath)->etag, stored);
        entry->discard();
    }
}

}  // namespace
}  // namespace installer::cache_test
