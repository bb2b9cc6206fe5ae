#include "release_server.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <nlohmann/json.hpp>

#include "url_signature.h"

namespace installer::release_server {

namespace {

constexpr std::string_view kFeedPath = "/installer/prod/stable.json";
constexpr std::string_view kAuthorizationPath = "/installer/v1/download-url";
constexpr std::string_view kArtifactPrefix = "/artifacts/";
constexpr std::string_view kFullPackagePrefix = "/installer/v1/full/";
// Upper limit for one piece of a body, so sending a large file needs a buffer of at most 256 KiB
// per step.
constexpr std::size_t kReadChunk = 256 * 1024;

// Works on A to Z alone and ignores the locale, which suits header names; other bytes pass through
// unchanged.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return lower;
}

// cpp-httplib adds the socket addresses to the request's headers; they were never sent.
bool isPseudoHeader(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
           name == "LOCAL_PORT";
}

std::string sha256Hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (unsigned int index = 0; index < size; ++index) {
        text += kDigits[digest[index] >> 4];
        text += kDigits[digest[index] & 0x0f];
    }
    return text;
}

// Compresses in a single deflate call. That works because the output buffer is sized from
// deflateBound beforehand, with 32 bytes to spare, so Z_FINISH can reach the end of the stream
// without a loop.
std::string gzipOf(std::string_view plain) {
    z_stream stream{};
    // In zlib, 15 is the largest window and adding 16 asks for a gzip header and trailer instead
    // of the zlib ones, which is what "Content-Encoding: gzip" promises.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string compressed(deflateBound(&stream, static_cast<uLong>(plain.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<uInt>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    const int result = deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    return compressed;
}

// Formats in UTC whatever the machine's time zone is; 0 gives "1970-01-01T00:00:00Z". gmtime_r
// fills a local structure, so concurrent workers do not share a static buffer.
std::string utcTimestamp(std::int64_t unixSeconds) {
    const auto time = static_cast<std::time_t>(unixSeconds);
    std::tm parts{};
    gmtime_r(&time, &parts);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text.data();
}

// "bytes=N-" or "bytes=N-M" with N <= M; anything else (several ranges, suffix ranges) is
// ignored like a server without range support would.
struct ByteRange {
    std::uint64_t first = 0;
    std::optional<std::uint64_t> last;
};
// Whether `fault` is set and of `kind`. (Comparing an optional kind instead makes GCC at -O2
// warn that an empty optional's value may be read.)
bool faultIs(const std::optional<Fault>& fault, Fault::Kind kind) {
    return fault.has_value() && fault->kind == kind;
}

// Splits at the first dash. "bytes=100-199" gives 100 and 199, and "bytes=100-" leaves last empty.
// "bytes=-5" is refused because the dash comes first, and "bytes=0-1,5-6" because "1,5-6" is not
// wholly a number. The caller treats nullopt as a request for the whole file.
std::optional<ByteRange> parseRange(std::string_view value) {
    constexpr std::string_view kUnit = "bytes=";
    if (!value.starts_with(kUnit)) {
        return std::nullopt;
    }
    value.remove_prefix(kUnit.size());
    const auto dash = value.find('-');
    if (dash == std::string_view::npos || dash == 0) {
        return std::nullopt;
    }
    auto number = [](std::string_view text) -> std::optional<std::uint64_t> {
        std::uint64_t result = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), result);
        // from_chars stops quietly at the first character that is not a digit, so the end pointer
        // must be compared as well. A value beyond 64 bits comes back as an error and not as a
        // wrapped number.
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
            return std::nullopt;
        }
        return result;
    };
    ByteRange range;
    const auto first = number(value.substr(0, dash));
    if (!first) {
        return std::nullopt;
    }
    range.first = *first;
    const std::string_view rest = value.substr(dash + 1);
    if (!rest.empty()) {
        range.last = number(rest);
        if (!range.last || *range.last < range.first) {
            return std::nullopt;
        }
    }
    return range;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Compares list items with the tag as exact text, quotes included, so a weak "W/" form of the same
// tag does not match. An empty header matches nothing.
bool ifMatchAccepts(std::string_view header, std::string_view etag) {
    while (!header.empty()) {
        const auto comma = header.find(',');
        const std::string_view item = trimmed(header.substr(0, comma));
        if (item == "*" || item == etag) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        header.remove_prefix(comma + 1);
    }
    return false;
}

// Reads `count` bytes at `offset` of a body that lives in memory or in a file.
using BodyReader = std::function<std::string(std::uint64_t offset, std::size_t count)>;

// The text sits behind a shared pointer because the reader is copied into callbacks that run after
// the request handler has returned; the copies share one string. An offset at or past the end
// yields an empty string, where substr would throw for an offset past it.
BodyReader memoryReader(std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    return [shared](std::uint64_t offset, std::size_t count) {
        return offset >= shared->size() ? std::string() : shared->substr(offset, count);
    };
}

// Hands out at most a tenth of `bytesPerSecond` at a time and takes as long as that share of a
// second to do so: a body sent through it arrives at about that rate.
BodyReader pacedReader(BodyReader reader, std::uint64_t bytesPerSecond) {
    // At 1000000 bytes per second the share is 100000 bytes and the pause after it 100 ms. Rates
    // below 10 would round to a share of 0 and stop progress, hence the minimum of 1. The rate
    // divides below, so it must not be 0; serveArtifact wraps a reader only when the rate is above
    // 0.
    const std::size_t share =
        static_cast<std::size_t>(std::max<std::uint64_t>(bytesPerSecond / 10, 1));
    return [reader = std::move(reader), bytesPerSecond, share](std::uint64_t offset,
                                                               std::size_t count) {
        std::string bytes = reader(offset, std::min(count, share));
        std::this_thread::sleep_for(std::chrono::microseconds(
            static_cast<std::int64_t>(bytes.size() * 1000000 / bytesPerSecond)));
        return bytes;
    };
}

// Copies of the returned reader share one open stream. The mutex keeps a seek and its read
// together, since another copy could otherwise move the position in between.
BodyReader fileReader(const std::filesystem::path& path) {
    auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
    auto mutex = std::make_shared<std::mutex>();
    return [stream, mutex](std::uint64_t offset, std::size_t count) {
        std::lock_guard lock(*mutex);
        std::string bytes(count, '\0');
        // A read that reached the end leaves failbit set, and seekg does nothing in that state.
        // Clearing first lets a later call read from an earlier offset.
        stream->clear();
        stream->seekg(static_cast<std::streamoff>(offset));
        stream->read(bytes.data(), static_cast<std::streamsize>(count));
        // Shrinks the buffer to what was really read. A file that cannot be opened thus yields an
        // empty string, which the sending code takes as a reason to abort.
        bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(stream->gcount(), 0)));
        return bytes;
    };
}

}  // namespace

// Returns the first header of that name, ignoring case. An absent header and one with an empty
// value both give an empty string; hasHeader tells them apart.
std::string RecordedRequest::header(std::string_view name) const {
    const std::string wanted = lowerAscii(name);
    for (const auto& [key, value] : headers) {
        if (lowerAscii(key) == wanted) {
            return value;
        }
    }
    return {};
}

bool RecordedRequest::hasHeader(std::string_view name) const {
    const std::string wanted = lowerAscii(name);
    return std::ranges::any_of(
        headers, [&](const auto& header) { return lowerAscii(header.first) == wanted; });
}

// Names are lowered before sorting so that case does not affect the order. A header sent twice
// appears twice.
std::vector<std::string> RecordedRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& header : headers) {
        names.push_back(lowerAscii(header.first));
    }
    std::ranges::sort(names);
    return names;
}

// Everything the request handlers need, held through a shared pointer so that body callbacks can
// refer to it weakly. The mutex guards the options, the faults, the record, the generation and the
// stopping flag. The package, port and manifest are set before the listener thread starts and do
// not change afterwards, so handlers read them without locking.
class ReleaseServer::State : public std::enable_shared_from_this<ReleaseServer::State> {
  public:
    httplib::Server server;
    std::thread listener;
    int port = 0;
    ReleasePackage package;
    std::string manifestText;
    std::string manifestSha256;
    UrlSigner signer;

    mutable std::mutex mutex;
    std::condition_variable released;
    std::uint64_t generation = 0;  // bumped when stalls are released
    bool stopping = false;
    ServerOptions options;
    std::map<Endpoint, std::deque<Fault>> faults;
    std::vector<RecordedRequest> record;

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string artifactPath(std::string_view name) const {
        return std::string(kArtifactPrefix) + package.info.version + "/" + std::string(name);
    }

    // Must run after the port is known, because the file URLs contain it. The hash covers the
    // exact text that is served, final newline included, since authorize compares it with the hash
    // a client sends.
    void buildManifest() {
        nlohmann::ordered_json files = nlohmann::ordered_json::array();
        for (const ReleaseFile& file : package.files) {
            files.push_back({{"name", file.name},
                             {"role", file.role},
                             {"url", origin() + artifactPath(file.name)},
                             {"bytes", file.bytes},
                             {"sha256", file.sha256}});
        }
        const ReleaseInfo& info = package.info;
        // The additional braces around the package make "packages" an array holding one object.
        // The ordered JSON type keeps the members in the order written here instead of sorting
        // them by name.
        const nlohmann::ordered_json manifest = {
            {"schema_version", 1},
            {"product", info.product},
            {"version", info.version},
            {"minimum_installer_version", info.minimumInstallerVersion},
            {"packages",
             {{{"platform", info.platform},
               {"arch", info.arch},
               {"minimum_os_version", info.minimumOsVersion},
               {"format", info.platform == "windows" ? "nsis" : "dmg"},
               {"installed_bytes", info.installedBytes},
               {"staging_bytes", info.stagingBytes},
               {"files", files}}}}};
        manifestText = manifest.dump(2) + "\n";
        manifestSha256 = sha256Hex(manifestText);
    }

    // Looks at the path and not at the method, so a POST to the feed path also counts as a feed
    // request and uses up a feed fault. The full package page belongs to no endpoint and therefore
    // gets no faults.
    std::optional<Endpoint> endpointOf(std::string_view path) const {
        if (path == kFeedPath) {
            return Endpoint::Feed;
        }
        if (path == kAuthorizationPath) {
            return Endpoint::Authorization;
        }
        if (path.starts_with(kArtifactPrefix)) {
            return Endpoint::Artifact;
        }
        return std::nullopt;
    }

    std::optional<Fault> takeFault(Endpoint endpoint) {
        std::lock_guard lock(mutex);
        auto& queue = faults[endpoint];
        if (queue.empty()) {
            return std::nullopt;
        }
        Fault fault = queue.front();
        // Counts down the queued fault while the caller keeps the copy made above. With times at
        // 2, the first request leaves 1 and the second reaches 0 and removes it, so the third
        // meets the next fault in line. A fault marked kEveryRequest stays at the front and holds
        // back those behind it until clearFaults.
        if (queue.front().times != Fault::kEveryRequest && --queue.front().times <= 0) {
            queue.pop_front();
        }
        return fault;
    }

    std::uint64_t currentGeneration() const {
        std::lock_guard lock(mutex);
        return generation;
    }

    // Waits until stalls started in `startedIn` are released or the server stops.
    void waitForRelease(std::uint64_t startedIn) {
        std::unique_lock lock(mutex);
        // Waiting gives up the mutex, so other requests go on meanwhile. The predicate is checked
        // before sleeping, so a release that happened earlier ends the wait at once. The ten
        // minutes bound a stall that nobody releases.
        released.wait_for(lock, std::chrono::minutes(10),
                          [&] { return stopping || generation != startedIn; });
    }

    void dispatch(const httplib::Request& request, httplib::Response& response) {
        // The server answers ranges itself; cpp-httplib must not cut the answer a second time.
        const_cast<httplib::Request&>(request).ranges.clear();
        RecordedRequest recorded;
        recorded.method = request.method;
        recorded.path = request.path;
        // Keeps the query as it stands in the request target, without the question mark, because
        // serveArtifact takes the signature straight from this text.
        if (const auto question = request.target.find('?'); question != std::string::npos) {
            recorded.query = request.target.substr(question + 1);
        }
        for (const auto& [name, value] : request.headers) {
            if (!isPseudoHeader(name)) {
                recorded.headers.emplace_back(name, value);
            }
        }
        recorded.body = request.body;
        {
            // Recording comes before any answer, so requests that end in an error or a fault show
            // up too. The lock is dropped before takeFault, which locks the same non-recursive
            // mutex.
            std::lock_guard lock(mutex);
            record.push_back(recorded);
        }

        const std::optional<Endpoint> endpoint = endpointOf(request.path);
        std::optional<Fault> fault;
        if (endpoint) {
            fault = takeFault(*endpoint);
        }
        // A status fault replaces the whole answer, before the method, body or signature is looked
        // at. Other kinds travel on to the handlers, which apply them to an answer that is
        // otherwise normal.
        if (fault && fault->kind == Fault::Kind::Status) {
            answerStatus(response, *fault);
            return;
        }
        if (endpoint == Endpoint::Feed && request.method == "GET") {
            sendBody(response, 200, {}, memoryReader(manifestText), 0, manifestText.size(),
                     "application/json", fault);
        } else if (endpoint == Endpoint::Authorization && request.method == "POST") {
            authorize(recorded, response, fault);
        } else if (endpoint == Endpoint::Artifact && request.method == "GET") {
            serveArtifact(recorded, response, fault);
        } else if (request.path.starts_with(kFullPackagePrefix) && request.method == "GET") {
            fullPackagePage(request.path, response);
        } else {
            // Reached for unknown paths and equally for a known path with the wrong method, such
            // as a GET on the authorization path.
            response.status = 404;
            response.set_content("not found\n", "text/plain");
        }
    }

    static void answerStatus(httplib::Response& response, const Fault& fault) {
        response.status = fault.status;
        std::string contentType = "application/json";
        for (const auto& [name, value] : fault.headers) {
            // The content type is held back because set_content takes it as an argument of its
            // own. With an empty body set_content is not called, so a content type given by the
            // fault is not sent.
            if (lowerAscii(name) == "content-type") {
                contentType = value;
            } else {
                response.set_header(name.c_str(), value);
            }
        }
        if (!fault.body.empty()) {
            response.set_content(fault.body, contentType.c_str());
        }
    }

    static void answerJson(httplib::Response& response, int status, const nlohmann::json& body) {
        response.status = status;
        response.set_content(body.dump(), "application/json");
    }

    // Checks the request in a fixed order: 400 for its form, 404 for an unknown file or release,
    // 409 for an outdated manifest, 403 for preview access. The first check that fails decides the
    // answer.
    void authorize(const RecordedRequest& request, httplib::Response& response,
                   const std::optional<Fault>& fault) {
        // With exceptions turned off, invalid JSON gives a discarded value. That is not an object,
        // so it fails the form check below and leads to a 400.
        nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
        static const std::array<const char*, 5> kMembers = {"arch", "manifest_sha256", "name",
                                                            "platform", "version"};
        // Five members in total and all five names present together mean that nothing else is in
        // the object. The string test matters as well, because the name is converted to
        // std::string below and a number there would throw.
        const bool wellFormed = body.is_object() && body.size() == kMembers.size() &&
                                std::ranges::all_of(kMembers, [&](const char* member) {
                                    return body.contains(member) && body[member].is_string();
                                });
        if (!wellFormed) {
            answerJson(response, 400, {{"error", "the body is not the authorization request"}});
            return;
        }
        const ReleaseInfo& info = package.info;
        const std::string name = body["name"];
        const auto file = std::ranges::find(package.files, name, &ReleaseFile::name);
        if (body["version"] != info.version || body["platform"] != info.platform ||
            body["arch"] != info.arch || file == package.files.end()) {
            answerJson(response, 404, {{"error", "no such file in this release"}});
            return;
        }
        if (body["manifest_sha256"] != manifestSha256) {
            answerJson(response, 409, {{"error", "the manifest has changed"}});
            return;
        }
        int ttl = 0;
        {
            std::lock_guard lock(mutex);
            ttl = options.grantTtlSeconds;
            // A version with a hyphen, such as "1.2.0-beta.1", counts as a preview and needs the
            // token; "1.2.0" skips this test. With no token configured, a preview is refused
            // whatever the header says.
            if (info.version.find('-') != std::string::npos &&
                (options.previewToken.empty() ||
                 request.header("X-KS-Preview-Token") != options.previewToken)) {
                answerJson(response, 403, {{"error", "preview access denied"}});
                return;
            }
        }
        const std::int64_t expiry = unixNow() + ttl;
        const std::string path = artifactPath(name);
        // The signature and "expires_at" come from the same expiry value. With a clock of
        // 1700000000 and a lifetime of 300, both refer to 1700000300. The path is signed without
        // the origin, matching what serveArtifact passes to verify.
        const nlohmann::json grant = {
            {"data",
             {{"url", origin() + path + "?sign=" + signer.sign(path, expiry)},
              {"expires_at", utcTimestamp(expiry)},
              {"ttl_seconds", ttl}}}};
        sendBody(response, 200, {}, memoryReader(grant.dump()), 0, grant.dump().size(),
                 "application/json", fault);
    }

    // Delivers a file or a range of it. The checks run in order: 404 for the name, 403 for the
    // signature, 412 for If-Match, 416 for the range. Faults then alter the headers or are handed
    // on for the body.
    void serveArtifact(const RecordedRequest& request, httplib::Response& response,
                       const std::optional<Fault>& fault) {
        const std::string prefix = std::string(kArtifactPrefix) + package.info.version + "/";
        // The version is part of the prefix, so a path naming a different version ends in a 404
        // even if the file name exists. What follows the prefix must equal a file name exactly.
        const auto file = request.path.starts_with(prefix)
                              ? std::ranges::find(package.files, request.path.substr(prefix.size()),
                                                  &ReleaseFile::name)
                              : package.files.end();
        if (file == package.files.end()) {
            response.status = 404;
            response.set_content("no such artifact\n", "text/plain");
            return;
        }
        bool requireSignature = true;
        {
            std::lock_guard lock(mutex);
            requireSignature = options.requireSignature;
        }
        if (requireSignature) {
            constexpr std::string_view kSign = "sign=";
            // "sign=" has to open the query, and everything after it goes to verify as the
            // signature, including further parameters if there are some.
            const bool valid =
                request.query.starts_with(kSign) &&
                signer.verify(request.path, std::string_view(request.query).substr(kSign.size()),
                              unixNow());
            if (!valid) {
                response.status = 403;
                response.set_content("missing, invalid or expired signature\n", "text/plain");
                return;
            }
        }

        // The tag is built from the content hash, so files with different contents get different
        // tags. The plain form is kept apart from the one shown, because If-Match is judged by the
        // real tag even when a fault displays another.
        const std::string strongETag = "\"" + file->sha256 + "\"";
        std::string etag = strongETag;
        if (faultIs(fault, Fault::Kind::ChangedETag)) {
            etag = "\"" + file->sha256 + "-changed\"";
        } else if (faultIs(fault, Fault::Kind::WeakETag)) {
            etag = "W/" + strongETag;
        }
        const std::uint64_t size = file->bytes;
        std::vector<std::pair<std::string, std::string>> headers = {{"ETag", etag},
                                                                    {"Accept-Ranges", "bytes"}};
        // Under the ChangedETag fault a resuming client would otherwise get a 412. Skipping the
        // test sends it a normal answer with a different tag, which it has to notice by itself.
        if (request.hasHeader("If-Match") && !faultIs(fault, Fault::Kind::ChangedETag) &&
            !ifMatchAccepts(request.header("If-Match"), strongETag)) {
            response.status = 412;
            response.set_header("ETag", etag);
            return;
        }
        int status = 200;
        std::uint64_t first = 0;
        std::uint64_t length = size;
        if (const auto range =
                request.hasHeader("Range") ? parseRange(request.header("Range")) : std::nullopt) {
            // This also covers an empty file, where each start is past the end, and so keeps size
            // - 1 below from wrapping around.
            if (range->first >= size) {
                response.status = 416;
                response.set_header("Content-Range", "bytes */" + std::to_string(size));
                return;
            }
            // A range reaching past the end is shortened. For 1000 bytes, "bytes=900-2000" gives
            // last 999 and length 100, shown as "bytes 900-999/1000".
            const std::uint64_t last = std::min(range->last.value_or(size - 1), size - 1);
            status = 206;
            first = range->first;
            length = last - first + 1;
            // The faults below change these shown values alone. The bytes sent still follow first
            // and length, so the header contradicts a correct body.
            std::uint64_t shownFirst = first;
            std::uint64_t shownLast = last;
            std::string shownTotal = std::to_string(size);
            if (faultIs(fault, Fault::Kind::WrongRangeStart)) {
                shownFirst += 1;
            } else if (faultIs(fault, Fault::Kind::WrongRangeEnd)) {
                shownLast -= 1;
            } else if (faultIs(fault, Fault::Kind::WrongRangeTotal)) {
                shownTotal = std::to_string(size + 1);
            } else if (faultIs(fault, Fault::Kind::UnknownRangeTotal)) {
                shownTotal = "*";
            }
            headers.emplace_back("Content-Range", "bytes " + std::to_string(shownFirst) + "-" +
                                                      std::to_string(shownLast) + "/" + shownTotal);
        }
        BodyReader reader = fileReader(file->path);
        std::uint64_t rate = 0;
        {
            std::lock_guard lock(mutex);
            rate = options.artifactBytesPerSecond;
        }
        if (rate > 0) {
            reader = pacedReader(std::move(reader), rate);
        }
        if (faultIs(fault, Fault::Kind::Gzip)) {
            // Compresses the selected bytes in memory, because the compressed size must be known
            // for the declared length. Content-Range, if present, still speaks of the uncompressed
            // bytes. The fault has done its work here, so sendBody gets none.
            const std::string compressed = gzipOf(reader(first, static_cast<std::size_t>(length)));
            headers.emplace_back("Content-Encoding", "gzip");
            sendBody(response, status, headers, memoryReader(compressed), 0, compressed.size(),
                     "application/octet-stream", std::nullopt);
            return;
        }
        sendBody(response, status, headers, std::move(reader), first, length,
                 "application/octet-stream", fault);
    }

    void fullPackagePage(const std::string& path, httplib::Response& response) {
        const ReleaseInfo& info = package.info;
        const std::string expected =
            std::string(kFullPackagePrefix) + info.platform + "/" + info.arch;
        // Installers come first in the package and are sorted by name, so this finds the first by
        // name. A package without one leads to the 404 below.
        const auto installer = std::ranges::find(package.files, "installer", &ReleaseFile::role);
        if (path != expected || installer == package.files.end()) {
            response.status = 404;
            response.set_content("no full package for this platform\n", "text/plain");
            return;
        }
        // Signs a link that lasts 24 hours, independent of the configured grant lifetime.
        const std::string path_ = artifactPath(installer->name);
        const std::string link =
            origin() + path_ +
            "?sign=" + signer.sign(path_, unixNow() + static_cast<std::int64_t>(24) * 3600);
        response.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                                 info.product + " " + info.version +
                                 "</title></head><body>\n<p><a href=\"" + link + "\">" +
                                 installer->name + "</a> (" + std::to_string(installer->bytes) +
                                 " bytes, SHA-256 " + installer->sha256 + ")</p>\n</body></html>\n",
                             "text/html; charset=utf-8");
    }

    // The answer `status` with `headers` and the `length` bytes of `reader` from `first`, shaped
    // by the body faults.
    void sendBody(httplib::Response& response, int status,
                  const std::vector<std::pair<std::string, std::string>>& headers,
                  BodyReader reader, std::uint64_t first, std::uint64_t length,
                  const char* contentType, const std::optional<Fault>& fault) {
        response.status = status;
        for (const auto& [name, value] : headers) {
            response.set_header(name.c_str(), value);
        }
        // The fault's byte count has two meanings: where the body is cut for the dropping and
        // stalling kinds, and how many bytes are added for ExtraBytes.
        const std::uint64_t cut = fault ? fault->bytes : 0;
        // The callbacks below outlive this call and may be held by the server that State owns. A
        // strong pointer in them would let State keep itself alive, so they hold a weak one.
        const std::weak_ptr<State> weak = weak_from_this();
        // Taken now and not when the stall begins, so a release that comes while the first bytes
        // are being sent also frees this answer.
        const std::uint64_t startedIn = currentGeneration();
        // Offsets count from the start of the body, and first is added for the file position. The
        // callers keep offset below length and limit, as the unsigned subtractions would wrap
        // otherwise. For a length of 1000000 at offset 786432 the piece is 213568 bytes, the
        // remainder being smaller than the chunk size.
        auto chunkAt = [reader, first, length](std::uint64_t offset, std::uint64_t limit) {
            const std::uint64_t count =
                std::min<std::uint64_t>({kReadChunk, length - offset, limit - offset});
            return reader(first + offset, static_cast<std::size_t>(count));
        };

        // These two kinds use chunked encoding because it declares no length up front, so the body
        // can end early or run long without contradicting a Content-Length header.
        if (faultIs(fault, Fault::Kind::DropAfterChunked) ||
            faultIs(fault, Fault::Kind::ExtraBytes)) {
            const bool extra = faultIs(fault, Fault::Kind::ExtraBytes);
            response.set_chunked_content_provider(
                contentType,
                [chunkAt, length, cut, extra](std::size_t offset, httplib::DataSink& sink) {
                    if (!extra && offset >= std::min(cut, length)) {
                        return false;  // cut without the terminating chunk
                    }
                    if (offset < length) {
                        const std::string bytes = chunkAt(offset, extra ? length : cut);
                        return !bytes.empty() && sink.write(bytes.data(), bytes.size());
                    }
                    // The real body has been sent in full by now. With a length of 1000 and a
                    // count of 5, five X bytes follow, and done() closes the encoding properly, so
                    // the client sees a complete answer of 1005 bytes.
                    const std::string more(static_cast<std::size_t>(cut), 'X');
                    if (!more.empty() && !sink.write(more.data(), more.size())) {
                        return false;
                    }
                    sink.done();
                    return true;
                });
            return;
        }
        // A stall is a drop that waits first: both send the bytes up to the cut, and both end by
        // breaking the connection.
        const bool drops =
            faultIs(fault, Fault::Kind::DropAfter) || faultIs(fault, Fault::Kind::Stall);
        const bool stalls = faultIs(fault, Fault::Kind::Stall);
        response.set_content_provider(
            static_cast<std::size_t>(length), contentType,
            [chunkAt, length, cut, drops, stalls, weak, startedIn](std::size_t offset, std::size_t,
                                                                   httplib::DataSink& sink) {
                // With a cut at 300000 in a longer, unpaced body, the first two calls send 262144
                // and 37856 bytes, and the third ends up here.
                if (drops && offset >= std::min(cut, length)) {
                    if (stalls) {
                        if (const auto owner = weak.lock()) {
                            owner->waitForRelease(startedIn);
                        }
                    }
                    return false;  // closes the connection before the declared length
                }
                const std::string bytes = chunkAt(offset, drops ? std::min(cut, length) : length);
                // An empty read means that the file gave no more bytes than it has. Returning
                // false ends the answer instead of asking for the same offset again without
                // progress.
                return !bytes.empty() && sink.write(bytes.data(), bytes.size());
            });
    }
};

ReleaseServer::ReleaseServer(ReleasePackage package, ServerOptions options)
    : state_(std::make_shared<State>()) {
    State& state = *state_;
    state.package = std::move(package);
    state.options = std::move(options);
    // Idle keep-alive connections of the clients hold a worker each; leave room for many.
    state.server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    state.server.set_keep_alive_timeout(2);
    // Capturing a plain reference works because the destructor stops the server and joins the
    // listener before it lets go of the state.
    const auto handler = [&state](const httplib::Request& request, httplib::Response& response) {
        state.dispatch(request, response);
    };
    const char* everyPath = R"(/.*)";
    // One handler receives all these methods and paths, so even requests the server has no answer
    // for reach the record. cpp-httplib sends HEAD requests to the GET handlers.
    state.server.Get(everyPath, handler);
    state.server.Post(everyPath, handler);
    state.server.Put(everyPath, handler);
    state.server.Delete(everyPath, handler);
    state.server.Options(everyPath, handler);
    state.server.Patch(everyPath, handler);

    // Port 0 lets the system choose a free port, and otherwise the configured one is used. Failure
    // shows as -1 either way, so one test below covers both.
    state.port =
        state.options.port == 0
            ? state.server.bind_to_any_port("127.0.0.1")
            : (state.server.bind_to_port("127.0.0.1", state.options.port) ? state.options.port
                                                                          : -1);
    if (state.port <= 0) {
        throw std::runtime_error("the release server cannot bind 127.0.0.1");
    }
    // The order matters: binding supplies the port for the manifest's URLs, and the manifest is
    // finished before the listener thread can hand out a request that reads it.
    state.buildManifest();
    state.listener = std::thread([&state] { state.server.listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls for up to ten seconds so that the constructor returns with the server already running.
    while (!state.server.is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            throw std::runtime_error("the release server did not start");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Stalled answers are woken before the server stops. A worker sitting in waitForRelease could
// otherwise hold up the join for up to ten minutes.
ReleaseServer::~ReleaseServer() {
    {
        // Setting the flag under the mutex closes the gap between a waiter's test of it and its
        // going to sleep, in which the notification would be lost.
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->released.notify_all();
    state_->server.stop();
    if (state_->listener.joinable()) {
        state_->listener.join();
    }
}

int ReleaseServer::port() const {
    return state_->port;
}

std::string ReleaseServer::origin() const {
    return state_->origin();
}

// The reference stays valid as long as the server exists, and the text no longer changes once the
// constructor has finished.
const std::string& ReleaseServer::manifestText() const {
    return state_->manifestText;
}

const ReleasePackage& ReleaseServer::package() const {
    return state_->package;
}

std::string ReleaseServer::artifactUrl(std::string_view name) const {
    return origin() + state_->artifactPath(name);
}

// Reads the lifetime under the lock but signs after releasing it, so the link has the same form
// and lifetime as one from the authorization endpoint.
std::string ReleaseServer::signedUrl(std::string_view name) const {
    int ttl = 0;
    {
        std::lock_guard lock(state_->mutex);
        ttl = state_->options.grantTtlSeconds;
    }
    return signedUrlExpiring(name, unixNow() + ttl);
}

// Takes the expiry as given, including a time in the past, which makes it possible to build links
// that have already run out.
std::string ReleaseServer::signedUrlExpiring(std::string_view name, std::int64_t expiry) const {
    const std::string path = state_->artifactPath(name);
    return origin() + path + "?sign=" + signatureFor(path, expiry);
}

std::string ReleaseServer::signatureFor(std::string_view path, std::int64_t expiry) const {
    return state_->signer.sign(path, expiry);
}

// Applies to grants made from now on. Links handed out before carry their expiry in the signature
// and keep it.
void ReleaseServer::setGrantTtlSeconds(int seconds) {
    std::lock_guard lock(state_->mutex);
    state_->options.grantTtlSeconds = seconds;
}

void ReleaseServer::setRequireSignature(bool required) {
    std::lock_guard lock(state_->mutex);
    state_->options.requireSignature = required;
}

// An empty token closes preview releases to all callers; it does not open them.
void ReleaseServer::setPreviewToken(std::string token) {
    std::lock_guard lock(state_->mutex);
    state_->options.previewToken = std::move(token);
}

// Faults for one endpoint are used in the order they were added. Injecting a 503 with times at 2
// and then a stall gives two failed requests followed by a stalled one.
void ReleaseServer::inject(Endpoint endpoint, Fault fault) {
    std::lock_guard lock(state_->mutex);
    state_->faults[endpoint].push_back(std::move(fault));
}

// Drops the request record along with the faults, and raises the generation so that answers
// stalled at this moment end. An answer already under way has its own copy of its fault and still
// carries it out.
void ReleaseServer::clearFaults() {
    {
        std::lock_guard lock(state_->mutex);
        state_->faults.clear();
        state_->record.clear();
        ++state_->generation;
    }
    // Notifying after the lock is released lets the woken workers take the mutex straight away.
    state_->released.notify_all();
}

void ReleaseServer::releaseStalls() {
    {
        std::lock_guard lock(state_->mutex);
        // A counter, unlike a flag, needs no resetting: going from 3 to 4 frees the answers that
        // began in 3, while one that begins in 4 waits for the next release.
        ++state_->generation;
    }
    state_->released.notify_all();
}

// Returns a copy made under the lock, so the caller can go through it while further requests
// arrive.
std::vector<RecordedRequest> ReleaseServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->record;
}

std::vector<RecordedRequest> ReleaseServer::requestsTo(std::string_view path) const {
    std::vector<RecordedRequest> matching;
    // The loop runs over the copy that requests() returned, so moving elements out of it leaves
    // the server's own record intact. The path is compared without its query.
    for (auto& request : requests()) {
        if (request.path == path) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

// Sorts requests by the same path rule that picks their faults, so wrong methods and unknown
// artifact names are included.
std::vector<RecordedRequest> ReleaseServer::requestsAt(Endpoint endpoint) const {
    std::vector<RecordedRequest> matching;
    for (auto& request : requests()) {
        if (state_->endpointOf(request.path) == endpoint) {
            matching.push_back(std::move(request));
        }
    }
    return matching;
}

}  // namespace installer::release_server
