#include "platform/linux/registry_file.h"
#include "platform/registry_key_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/hash.h"
#include "platform/unicode_text.h"

namespace installer::platform::linux_host {

// The lines of a registry text, one at a time: from text in memory, or read from a descriptor a
// bounded piece at a time and never past the size given. A line is handed out without its "\n"
// and a "\r" before it, and stays valid until the next call. A line longer than
// kLongestRegistryLine ends the input as a failure, so no line costs more memory than that.
class LineSource {
  public:
    explicit LineSource(std::string_view text) : text_(text) {}
    LineSource(int descriptor, std::uint64_t size) : fd_(descriptor), remaining_(size) {}

    // The next line; false at the end of the input or when a read fails (then failed()).
    bool next(std::string_view& line) {
        if (fd_ < 0) {
            if (text_.empty()) {
                return false;
            }
            std::size_t end = text_.find('\n');
            if (end == std::string_view::npos) {
                end = text_.size();
            }
            if (end > kLongestRegistryLine) {
                failed_ = true;
                return false;
            }
            line = text_.substr(0, end);
            text_.remove_prefix(std::min(end + 1, text_.size()));
            trimCarriageReturn(line);
            return true;
        }
        for (;;) {
            const std::size_t end = buffer_.find('\n', scanned_);
            if ((end == std::string::npos ? buffer_.size() : end) - start_ > kLongestRegistryLine) {
                failed_ = true;
                return false;
            }
            if (end != std::string::npos) {
                line = std::string_view(buffer_).substr(start_, end - start_);
                start_ = scanned_ = end + 1;
                trimCarriageReturn(line);
                return true;
            }
            scanned_ = buffer_.size();
            if (remaining_ == 0) {
                if (start_ >= buffer_.size()) {
                    return false;
                }
                line = std::string_view(buffer_).substr(start_);
                start_ = scanned_ = buffer_.size();
                trimCarriageReturn(line);
                return true;
            }
            if (!fill()) {
                failed_ = true;
                return false;
            }
        }
    }

    bool failed() const { return failed_; }

  private:
    static constexpr std::size_t kPiece = 1 << 20;

    static void trimCarriageReturn(std::string_view& line) {
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
    }

    // Drops the lines handed out and appends the next piece of the file.
    bool fill() {
        buffer_.erase(0, start_);
        scanned_ -= start_;
        start_ = 0;
        const std::size_t piece =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kPiece));
        const std::size_t kept = buffer_.size();
        buffer_.resize(kept + piece);
        std::size_t done = 0;
        while (done < piece) {
            const ssize_t count = ::read(fd_, buffer_.data() + kept + done, piece - done);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;  // a read failed, or the file shrank while it was read
            }
            done += static_cast<std::size_t>(count);
        }
        remaining_ -= piece;
        return true;
    }

    std::string_view text_;
    int fd_ = -1;
    std::uint64_t remaining_ = 0;
    std::string buffer_;
    std::size_t start_ = 0;    // first byte of buffer_ not yet handed out
    std::size_t scanned_ = 0;  // bytes of buffer_ already searched for a line end
    bool failed_ = false;
};

namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
// How much of a parse may be kept (names, data and the bookkeeping of each key and value), so
// that no registry file, whatever it holds in the keys the program reads, costs more memory
// than this: the keys start-up keeps take a few hundred KiB in a well-used prefix, and even
// kMostRegistrySubkeys uninstall entries of usual size about 12 MiB. A parse that would keep
// more fails (the file counts as unreadable).
constexpr std::size_t kMostKeptBytes = 32u << 20;
// What keeping one key or value costs beyond its names and data: map nodes and allocations.
constexpr std::size_t kKeptEntryOverhead = 128;
constexpr std::string_view kRootComment = ";; All keys relative to ";
// system.reg of a fresh prefix is under 2 MiB; anything near this is not a registry file.
constexpr std::uintmax_t kLargestFile = 512ull * 1024 * 1024;

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

unsigned hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<unsigned>(c - 'a' + 10);
    }
    return static_cast<unsigned>(c - 'A' + 10);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void skipSpaces(std::string_view line, std::size_t& pos) {
    while (pos < line.size() && isSpace(line[pos])) {
        ++pos;
    }
}

void appendCodePoint(std::u16string& out, char32_t codePoint) {
    if (codePoint >= 0x10000) {
        codePoint -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (codePoint >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(codePoint));
    }
}

// One raw byte at or above 0x80 and what follows: a well-formed UTF-8 sequence is one code
// point; anything else is taken byte by byte (Latin-1), so no input is lost.
std::size_t appendRawBytes(std::string_view line, std::size_t pos, std::u16string& out) {
    if (const std::optional<Utf8Sequence> sequence = decodeUtf8Sequence(line, pos)) {
        appendCodePoint(out, sequence->codePoint);
        return pos + sequence->length;
    }
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(line[pos])));
    return pos + 1;
}

// Decodes quoted text from pos up to the first unescaped endChar. Returns the position just
// after endChar, or nothing when the line ends first.
std::optional<std::size_t> parseQuoted(std::string_view line, std::size_t pos, char endChar,
                                       std::u16string& out) {
    while (pos < line.size()) {
        const char c = line[pos];
        if (c == endChar) {
            return pos + 1;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            pos = appendRawBytes(line, pos, out);
            continue;
        }
        if (c != '\\') {
            out.push_back(static_cast<char16_t>(c));
            ++pos;
            continue;
        }
        if (++pos >= line.size()) {
            return std::nullopt;
        }
        const char escaped = line[pos++];
        switch (escaped) {
            case 'a':
                out.push_back(u'\a');
                break;
            case 'b':
                out.push_back(u'\b');
                break;
            case 'e':
                out.push_back(u'\x1b');
                break;
            case 'f':
                out.push_back(u'\f');
                break;
            case 'n':
                out.push_back(u'\n');
                break;
            case 'r':
                out.push_back(u'\r');
                break;
            case 't':
                out.push_back(u'\t');
                break;
            case 'v':
                out.push_back(u'\v');
                break;
            case 'x': {
                if (pos >= line.size() || !isHexDigit(line[pos])) {
                    out.push_back(u'x');
                    break;
                }
                unsigned unit = 0;
                for (int digits = 0; digits < 4 && pos < line.size() && isHexDigit(line[pos]);
                     ++digits) {
                    unit = unit * 16 + hexValue(line[pos++]);
                }
                out.push_back(static_cast<char16_t>(unit));
                break;
            }
            default:
                if (escaped >= '0' && escaped <= '7') {
                    unsigned unit = static_cast<unsigned>(escaped - '0');
                    for (int digits = 1;
                         digits < 3 && pos < line.size() && line[pos] >= '0' && line[pos] <= '7';
                         ++digits) {
                        unit = unit * 8 + static_cast<unsigned>(line[pos++] - '0');
                    }
                    out.push_back(static_cast<char16_t>(unit));
                } else if (static_cast<unsigned char>(escaped) >= 0x80) {
                    pos = appendRawBytes(line, pos - 1, out);
                } else {
                    out.push_back(static_cast<char16_t>(escaped));
                }
                break;
        }
    }
    return std::nullopt;
}

std::vector<std::uint8_t> stringData(std::u16string_view units) {
    std::vector<std::uint8_t> data;
    data.reserve((units.size() + 1) * 2);
    for (const char16_t unit : units) {
        data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    return data;
}

// Reads the comma-separated bytes of a hex value, following "\" continuation lines.
bool parseHexBytes(LineSource& source, std::string_view line, std::size_t pos,
                   std::vector<std::uint8_t>& data) {
    for (;;) {
        skipSpaces(line, pos);
        while (pos < line.size() && isHexDigit(line[pos])) {
            unsigned byte = 0;
            int digits = 0;
            while (pos < line.size() && isHexDigit(line[pos])) {
                byte = byte * 16 + hexValue(line[pos++]);
                if (++digits > 2) {
                    return false;
                }
            }
            if (data.size() >= kLargestRegistryValue) {
                return false;  // larger than Windows keeps a value: left out
            }
            data.push_back(static_cast<std::uint8_t>(byte));
            skipSpaces(line, pos);
            if (pos < line.size() && line[pos] == ',') {
                ++pos;
            }
            skipSpaces(line, pos);
        }
        if (pos == line.size()) {
            return true;
        }
        if (line[pos] != '\\' || !source.next(line)) {
            return false;
        }
        pos = 0;
    }
}

// Parses "<data>" of a value line starting at pos; continuation lines are taken from `source`.
bool parseValueData(LineSource& source, const std::string_view line, std::size_t pos,
                    RegistryFileValue& value) {
    const std::string_view rest = line.substr(pos);
    struct StringTag {
        std::string_view tag;
        std::uint32_t type;
    };
    for (const StringTag& tag :
         {StringTag{"\"", kRegSz}, StringTag{"str:\"", kRegSz},
          StringTag{"str(2):\"", kRegExpandSz}, StringTag{"str(7):\"", kRegMultiSz}}) {
        if (rest.starts_with(tag.tag)) {
            std::u16string text;
            if (!parseQuoted(line, pos + tag.tag.size(), '"', text) ||
                (text.size() + 1) * 2 > kLargestRegistryValue) {
                return false;
            }
            value.type = tag.type;
            value.data = stringData(text);
            return true;
        }
    }
    if (rest.starts_with("dword:")) {
        std::size_t cursor = pos + 6;
        std::uint32_t number = 0;
        int digits = 0;
        while (cursor < line.size() && isHexDigit(line[cursor])) {
            if (++digits > 8) {
                return false;
            }
            number = number * 16 + hexValue(line[cursor++]);
        }
        skipSpaces(line, cursor);
        if (digits == 0 || cursor != line.size()) {
            return false;
        }
        value.type = kRegDword;
        value.data = {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                      static_cast<std::uint8_t>(number >> 16),
                      static_cast<std::uint8_t>(number >> 24)};
        return true;
    }
    if (rest.starts_with("hex:")) {
        value.type = kRegBinary;
        return parseHexBytes(source, line, pos + 4, value.data);
    }
    if (rest.starts_with("hex(")) {
        std::size_t cursor = pos + 4;
        std::uint32_t type = 0;
        int digits = 0;
        while (cursor < line.size() && isHexDigit(line[cursor])) {
            if (++digits > 8) {
                return false;
            }
            type = type * 16 + hexValue(line[cursor++]);
        }
        if (digits == 0 || line.substr(cursor, 2) != "):") {
            return false;
        }
        value.type = type;
        return parseHexBytes(source, line, cursor + 2, value.data);
    }
    return false;
}

}  // namespace

std::wstring foldRegistryName(std::wstring_view name) {
    std::wstring folded;
    folded.reserve(name.size());
    for (const wchar_t c : name) {
        folded.push_back(static_cast<wchar_t>(u_toupper(static_cast<UChar32>(c))));
    }
    return folded;
}

std::wstring wideFromUtf16(std::u16string_view units) {
    std::wstring wide;
    wide.reserve(units.size());
    for (std::size_t index = 0; index < units.size(); ++index) {
        const char16_t unit = units[index];
        if (unit >= 0xD800 && unit <= 0xDBFF && index + 1 < units.size() &&
            units[index + 1] >= 0xDC00 && units[index + 1] <= 0xDFFF) {
            const char32_t codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                                       (units[index + 1] - 0xDC00);
            wide.push_back(static_cast<wchar_t>(codePoint));
            ++index;
        } else {
            wide.push_back(static_cast<wchar_t>(unit));
        }
    }
    return wide;
}

RegistryFileKey::~RegistryFileKey() {
    std::vector<std::unique_ptr<RegistryFileKey>> pending;
    for (auto& [folded, subkey] : subkeys) {
        pending.push_back(std::move(subkey));
    }
    subkeys.clear();
    while (!pending.empty()) {
        std::unique_ptr<RegistryFileKey> key = std::move(pending.back());
        pending.pop_back();
        for (auto& [folded, subkey] : key->subkeys) {
            pending.push_back(std::move(subkey));
        }
        key->subkeys.clear();
    }  // each key is destroyed here with no subkeys left
}

const RegistryFileValue* RegistryFileKey::findValue(std::wstring_view valueName) const {
    const auto found = values.find(foldRegistryName(valueName));
    return found == values.end() ? nullptr : &found->second;
}

const RegistryFileKey* RegistryFileKey::findSubkey(std::wstring_view subkeyName) const {
    const auto found = subkeys.find(foldRegistryName(subkeyName));
    return found == subkeys.end() ? nullptr : found->second.get();
}

const RegistryFileKey* RegistryFile::findKey(std::wstring_view path) const {
    return walk(*root_, path, 0);
}

const RegistryFileKey* RegistryFile::findKeyBelow(const RegistryFileKey& start,
                                                  std::wstring_view relativePath) const {
    return walk(start, relativePath, 0);
}

const RegistryFileKey* RegistryFile::walk(const RegistryFileKey& start,
                                          std::wstring_view relativePath, int linksFollowed) const {
    const RegistryFileKey* key = &start;
    for (const auto& component : splitRegistryKeyPath(relativePath)) {
        key = followLink(key->findSubkey(component), linksFollowed);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

const RegistryFileKey* RegistryFile::followLink(const RegistryFileKey* key,
                                                int linksFollowed) const {
    if (key == nullptr || !key->isLink) {
        return key;
    }
    constexpr int kLongestLinkChain = 16;
    const RegistryFileValue* target = key->findValue(L"SymbolicLinkValue");
    if (linksFollowed >= kLongestLinkChain || rootPath_.empty() || target == nullptr ||
        target->type != kRegLink) {
        return nullptr;
    }
    std::u16string units;
    for (std::size_t index = 0; index + 1 < target->data.size(); index += 2) {
        units.push_back(static_cast<char16_t>(target->data[index] | target->data[index + 1] << 8));
    }
    const std::wstring folded = foldRegistryName(wideFromUtf16(units));
    std::wstring_view path = folded;
    while (path.starts_with(L'\\')) {
        path.remove_prefix(1);
    }
    if (!path.starts_with(rootPath_) ||
        (path.size() > rootPath_.size() && path[rootPath_.size()] != L'\\')) {
        return nullptr;
    }
    return walk(*root_, path.substr(rootPath_.size()), linksFollowed + 1);
}

std::optional<RegistryFile> RegistryFile::parse(std::string_view text,
                                                const RegistryKeyFilter& keep) {
    LineSource source(text);
    return parseLines(source, keep);
}

std::optional<RegistryFile> RegistryFile::parseLines(LineSource& source,
                                                     const RegistryKeyFilter& keep) {
    std::string_view line;
    if (!source.next(line) || line != kHeader) {
        return std::nullopt;
    }
    RegistryFile file;
    RegistryFileKey* current = nullptr;
    bool inSections = false;
    std::size_t kept = 0;  // memory the kept keys and values take, roughly (kMostKeptBytes)
    std::size_t sections = 0;
    std::vector<std::wstring> folded;
    while (source.next(line)) {
        if (!inSections && line.starts_with(kRootComment)) {
            // The root is written like a key path, with doubled backslashes.
            std::u16string root;
            std::string quoted(line.substr(kRootComment.size()));
            quoted.push_back('\n');
            if (parseQuoted(quoted, 0, '\n', root)) {
                file.rootPath_ = foldRegistryName(wideFromUtf16(root));
            }
            continue;
        }
        if (line.empty() || line.front() == ';') {
            continue;
        }
        if (line.front() == '#') {
            if (current != nullptr && line == "#link") {
                current->isLink = true;
            }
            if (!inSections && line.starts_with("#arch=")) {
                const std::string_view arch = line.substr(6);
                file.architecture_ = arch == "win32"   ? Architecture::Win32
                                     : arch == "win64" ? Architecture::Win64
                                                       : Architecture::Other;
            }
            continue;
        }
        if (line.front() == '[') {
            if (++sections > kMostRegistrySections) {
                return std::nullopt;
            }
            inSections = true;
            current = nullptr;
            std::u16string path;
            if (!parseQuoted(line, 1, ']', path)) {
                continue;
            }
            std::vector<std::wstring> components = splitRegistryKeyPath(wideFromUtf16(path));
            if (components.size() > kDeepestRegistryKey) {
                continue;
            }
            folded.clear();
            for (const auto& component : components) {
                folded.push_back(foldRegistryName(component));
            }
            if (keep && !keep(folded)) {
                continue;
            }
            RegistryFileKey* key = file.root_.get();
            for (std::size_t level = 0; key != nullptr && level < components.size(); ++level) {
                auto found = key->subkeys.find(folded[level]);
                if (found == key->subkeys.end()) {
                    if (key->subkeys.size() >= kMostRegistrySubkeys) {
                        key = nullptr;  // left out, with its values
                        break;
                    }
                    kept += kKeptEntryOverhead + 2 * sizeof(wchar_t) * components[level].size();
                    auto made = std::make_unique<RegistryFileKey>();
                    made->name = std::move(components[level]);
                    found = key->subkeys.emplace(std::move(folded[level]), std::move(made)).first;
                }
                key = found->second.get();
            }
            if (kept > kMostKeptBytes) {
                return std::nullopt;
            }
            current = key;
            continue;
        }
        if (current == nullptr || (line.front() != '"' && line.front() != '@')) {
            continue;
        }
        RegistryFileValue value;
        std::size_t pos = 1;
        if (line.front() == '"') {
            std::u16string name;
            const auto afterName = parseQuoted(line, 1, '"', name);
            if (!afterName) {
                continue;
            }
            value.name = wideFromUtf16(name);
            pos = *afterName;
        }
        skipSpaces(line, pos);
        if (pos >= line.size() || line[pos] != '=') {
            continue;
        }
        ++pos;
        skipSpaces(line, pos);
        if (!parseValueData(source, line, pos, value)) {
            continue;
        }
        auto folded = foldRegistryName(value.name);
        kept += value.data.size();
        if (auto existing = current->values.find(folded); existing != current->values.end()) {
            kept -= existing->second.data.size();
            value.name = existing->second.name;
            existing->second = std::move(value);
        } else {
            kept += kKeptEntryOverhead + 2 * sizeof(wchar_t) * value.name.size();
            current->values.emplace(std::move(folded), std::move(value));
        }
        if (kept > kMostKeptBytes) {
            return std::nullopt;
        }
    }
    if (source.failed()) {
        return std::nullopt;
    }
    return file;
}

std::optional<std::string> readRegistryText(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<std::uintmax_t>(status.st_size) > kLargestFile) {
        ::close(fd);
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::read(fd, text.data() + done, text.size() - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    ::close(fd);
    if (done != text.size()) {
        return std::nullopt;  // a read failed, or the file shrank while it was read
    }
    return text;
}

namespace {

// The registry file opened for reading without blocking on a FIFO, with its status; none when
// it is missing, not a regular file or implausibly large.
struct OpenedRegistry {
    int fd = -1;
    struct stat status {};
    OpenedRegistry() = default;
    OpenedRegistry(const OpenedRegistry&) = delete;
    OpenedRegistry& operator=(const OpenedRegistry&) = delete;
    ~OpenedRegistry() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

bool openRegistry(const std::filesystem::path& file, OpenedRegistry& opened) {
    opened.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    return opened.fd >= 0 && ::fstat(opened.fd, &opened.status) == 0 &&
           S_ISREG(opened.status.st_mode) && opened.status.st_size >= 0 &&
           static_cast<std::uintmax_t>(opened.status.st_size) <= kLargestFile;
}

}  // namespace

std::optional<RegistryFile> RegistryFile::load(const std::filesystem::path& file,
                                               const RegistryKeyFilter& keep) {
    OpenedRegistry opened;
    if (!openRegistry(file, opened)) {
        return std::nullopt;
    }
    LineSource source(opened.fd, static_cast<std::uint64_t>(opened.status.st_size));
    return parseLines(source, keep);
}

// Start-up opens several keys of the same files; each file is read once while it stays the same
// file. Wine replaces a registry file by renaming a new one over it (a new inode), and any write
// in place changes its size or times.
std::shared_ptr<const RegistryFile> sharedRegistryFile(const std::filesystem::path& file,
                                                       const RegistryKeyFilter& keep,
                                                       std::uint64_t keepGeneration) {
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        timespec changed{};
        std::uint64_t keepGeneration = 0;
        bool operator==(const Identity& other) const {
            return device == other.device && inode == other.inode && size == other.size &&
                   modified.tv_sec == other.modified.tv_sec &&
                   modified.tv_nsec == other.modified.tv_nsec &&
                   changed.tv_sec == other.changed.tv_sec &&
                   changed.tv_nsec == other.changed.tv_nsec &&
                   keepGeneration == other.keepGeneration;
        }
    };
    struct Parsed {
        Identity identity;
        std::time_t parsedAt = 0;
        std::shared_ptr<const RegistryFile> file;
    };
    static std::mutex mutex;
    static std::map<std::filesystem::path, Parsed> cache;
    constexpr std::time_t kSettledSeconds = 2;

    OpenedRegistry opened;
    if (!openRegistry(file, opened)) {
        return nullptr;
    }
    const Identity identity{opened.status.st_dev,  opened.status.st_ino,  opened.status.st_size,
                            opened.status.st_mtim, opened.status.st_ctim, keepGeneration};
    {
        std::lock_guard lock(mutex);
        // File times are coarse: a file changed within the same tick as the parse can keep
        // its times, so only a file unchanged for a while before it was parsed is trusted.
        if (const auto found = cache.find(file);
            found != cache.end() && found->second.identity == identity &&
            identity.changed.tv_sec + kSettledSeconds <= found->second.parsedAt) {
            return found->second.file;
        }
    }
    const std::time_t parsedAt = std::time(nullptr);
    LineSource source(opened.fd, static_cast<std::uint64_t>(opened.status.st_size));
    auto parsed = RegistryFile::parseLines(source, keep);
    std::lock_guard lock(mutex);
    // A file that is no registry file, or exceeds a bound, is remembered as such too: start-up
    // opens several keys, and a hostile file must cost its parse once, not once per key.
    auto shared = parsed ? std::make_shared<const RegistryFile>(std::move(*parsed)) : nullptr;
    cache[file] = Parsed{identity, parsedAt, shared};
    return shared;
}

}  // namespace installer::platform::linux_host
