#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Parser of Wine's text registry files (system.reg, user.reg): the header line
// "WINE REGISTRY Version 2", an "#arch=win32|win64" line, then sections
//   [Software\\Vendor\\Key] <stamp>
//   #time=...                          (and other "#" lines: ignored, except "#link")
//   @="default value"
//   "Name"="text"                      REG_SZ
//   "Name"=str(2):"%VAR%\\x"           REG_EXPAND_SZ   (str: and str(7): likewise)
//   "Name"=dword:0000000a              REG_DWORD
//   "Name"=hex:01,02,\                 REG_BINARY, continued on the next line after "\"
//     03
//   "Name"=hex(b):...                  any other type by number
// Quoted text uses the escapes \\ \" \a \b \e \f \n \r \t \v, \x with one to four hex digits (a
// UTF-16 unit; "\x" without a hex digit stands for "x"), one to three octal digits, and "\" before
// any other character for that character. Bytes outside ASCII are read as UTF-8.
//
// A key that appears in several sections is one key holding the values of all of them; a value
// set twice keeps the later setting (what Wine does when it loads such a file). A section whose
// header cannot be read, whose key lies deeper than Windows allows (kDeepestRegistryKey levels)
// or would be a subkey beyond kMostRegistrySubkeys of its parent, is skipped with its values; a
// value line that cannot be read, or whose data exceeds kLargestRegistryValue, is skipped. A
// line longer than kLongestRegistryLine, more than kMostRegistrySections sections, or a parse
// that would keep more than a fixed budget of memory, makes the whole file unreadable.
// Read-only; the parsed file is immutable and may be shared between threads.
namespace installer::platform::linux_host {

// Windows registry value types used by the program.
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegLink = 6;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

struct RegistryFileValue {
    std::wstring name;  // as first written; empty for the default value
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;  // as Windows stores it: strings in UTF-16LE with terminator
};

// Windows refuses keys more than 512 levels below a root.
inline constexpr std::size_t kDeepestRegistryKey = 512;

// Bounds that keep a hostile registry file from costing unbounded time or memory. A value's data
// is at most 1 MiB, what Windows keeps for one value in its standard hive format; a larger one
// is left out as a value that cannot be read. Wine writes a key path or one value per line and
// wraps binary data, so a line holds at most such a value escaped (a UTF-16 unit is at most six
// characters, "\x4f01"): a longer line makes the file unreadable without reading further. A
// key keeps at most kMostRegistrySubkeys subkeys (a well-used machine's uninstall key holds a
// few hundred entries, a fresh prefix's largest key a few thousand); later ones are left out as
// keys that do not exist.
inline constexpr std::size_t kLargestRegistryValue = 1u << 20;
inline constexpr std::size_t kLongestRegistryLine = 4u << 20;
inline constexpr std::size_t kMostRegistrySubkeys = 16384;
// Each section costs its header's decoding even when its key is not kept, so the number of
// sections bounds the time a file costs: a fresh prefix's system.reg has about 9,000, a
// well-used one a few times that; a file with more is not one Wine wrote for a real machine and
// is unreadable.
inline constexpr std::size_t kMostRegistrySections = 262144;

struct RegistryFileKey {
    RegistryFileKey() = default;
    // Frees the subtree without recursion, so no depth of keys can exhaust the stack.
    ~RegistryFileKey();
    RegistryFileKey(const RegistryFileKey&) = delete;
    RegistryFileKey& operator=(const RegistryFileKey&) = delete;

    std::wstring name;    // as first written
    bool isLink = false;  // a "#link" key: its SymbolicLinkValue names the key it stands for
    std::map<std::wstring, RegistryFileValue> values;                  // by folded name
    std::map<std::wstring, std::unique_ptr<RegistryFileKey>> subkeys;  // by folded name

    const RegistryFileValue* findValue(std::wstring_view valueName) const;
    const RegistryFileKey* findSubkey(std::wstring_view subkeyName) const;
};

// Case folding used for registry names: upper case per code point (simple Unicode mapping), the
// way Windows compares registry names.
std::wstring foldRegistryName(std::wstring_view name);

// UTF-16 units (names and string data as Windows stores them) as wide text: surrogate pairs are
// joined, an unpaired surrogate is kept as it is.
std::wstring wideFromUtf16(std::u16string_view units);

// The bytes of a registry file: exactly as many as its size said when it was opened (a file that
// grows meanwhile is not read past that size); empty optional when it is missing, not a regular
// file, unreadable, shrank while read or is implausibly large for one (over 512 MiB).
std::optional<std::string> readRegistryText(const std::filesystem::path& file);

// Which keys a parse keeps: called with the key's path below the file's root, one folded name
// per level; a section whose key it refuses is skipped with its values (no key is made for it).
// An empty filter keeps every key.
using RegistryKeyFilter = std::function<bool(const std::vector<std::wstring>& foldedPath)>;

class LineSource;

class RegistryFile {
  public:
    enum class Architecture { Unspecified, Win32, Win64, Other };

    // Empty optional when the text does not start with the header line.
    static std::optional<RegistryFile> parse(std::string_view text,
                                             const RegistryKeyFilter& keep = {});

    // Reads and parses a file in one pass, a bounded piece at a time, keeping only what `keep`
    // accepts: memory grows with the keys kept (and the longest line), not with the file. Reads
    // no more than the size the file had when it was opened. Empty optional when it is missing,
    // not a regular file, unreadable, shrank while read, implausibly large (over 512 MiB) or not
    // a registry file.
    static std::optional<RegistryFile> load(const std::filesystem::path& file,
                                            const RegistryKeyFilter& keep = {});

    // The "#arch=" line before the first section: Unspecified when there is none, Other when it
    // names neither win32 nor win64.
    Architecture architecture() const { return architecture_; }

    const RegistryFileKey& root() const { return *root_; }

    // The key at a "\"-separated path below the root (empty components are ignored); nullptr
    // when it does not exist. Link keys on the way are followed as Windows follows them, when
    // they lead into this file (its ";; All keys relative to" line names the root); a link
    // elsewhere, or a chain of more than 16 links, is a key that does not exist.
    const RegistryFileKey* findKey(std::wstring_view path) const;

    // The same below `start`, a key of this file.
    const RegistryFileKey* findKeyBelow(const RegistryFileKey& start,
                                        std::wstring_view relativePath) const;

  private:
    RegistryFile() : root_(std::make_unique<RegistryFileKey>()) {}

    static std::optional<RegistryFile> parseLines(LineSource& source,
                                                  const RegistryKeyFilter& keep);
    friend std::shared_ptr<const RegistryFile> sharedRegistryFile(const std::filesystem::path&,
                                                                  const RegistryKeyFilter&,
                                                                  std::uint64_t);

    const RegistryFileKey* walk(const RegistryFileKey& start, std::wstring_view relativePath,
                                int linksFollowed) const;
    const RegistryFileKey* followLink(const RegistryFileKey* key, int linksFollowed) const;

    Architecture architecture_ = Architecture::Unspecified;
    std::wstring rootPath_;  // folded, e.g. "REGISTRY\MACHINE"
    std::unique_ptr<RegistryFileKey> root_;
};

// The parsed file, shared: while the file is the one parsed before for the same path and
// filter generation (same device, inode, size, modification and change times, as the opened
// file's status says) and had been so for a few seconds when it was parsed (file times are
// coarse), that parse is handed out again without reading the file; otherwise the
// file is loaded (load, with `keep`) and remembered. A new `keepGeneration` means a new filter.
// nullptr when it cannot be read or is not a registry file (a parse that failed is remembered
// the same way, so an unchanged file is not parsed again). Any thread.
std::shared_ptr<const RegistryFile> sharedRegistryFile(const std::filesystem::path& file,
                                                       const RegistryKeyFilter& keep = {},
                                                       std::uint64_t keepGeneration = 0);

}  // namespace installer::platform::linux_host
