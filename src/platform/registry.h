#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Read-only access to the Windows registry of the machine the product is installed onto. Nothing
// here ever writes the registry. On Linux the registry is the Wine prefix's text registry
// (system.reg for HKEY_LOCAL_MACHINE, user.reg for HKEY_CURRENT_USER), looked at on disk each time
// a key is opened (a parsed file is reused while the file is unchanged); Wine writes those files a
// few seconds after its last program ends, so a value that a program running right now has just set
// may not be visible yet.
//
// Key paths are "\"-separated ("Software\\Microsoft\\Windows\\CurrentVersion"); key and value
// names compare without regard to letter case. Any thread; opening a key blocks for one file
// read on Linux (a registry call on Windows); reading from an open key does not touch the disk
// on Linux. Nothing here raises: a key or value that cannot be read is an empty optional.
namespace installer::platform {

enum class RegistryRoot { LocalMachine, CurrentUser };

// Which view of a 64-bit Windows registry to open. The 64-bit view is the plain key path; the
// 32-bit view of HKEY_LOCAL_MACHINE\Software\X is HKEY_LOCAL_MACHINE\Software\Wow6432Node\X. A
// 32-bit Windows has only the plain keys, whatever the view.
enum class RegistryView { Registry64, Registry32 };

// A string value: REG_SZ, or REG_EXPAND_SZ whose %NAME% references are left as stored.
struct RegistryString {
    std::wstring text;  // up to the first NUL
    bool expandable = false;
};

// A key the program reads: root\path (in both views), and its subkeys down to `levelsBelow`
// levels under it.
struct RegistryKeyOfInterest {
    RegistryRoot root = RegistryRoot::LocalMachine;
    std::wstring path;
    std::size_t levelsBelow = 0;
};

// From now on registry files are read keeping only `keys`, the keys above them and nothing
// else, so a huge or hostile registry costs reading time in proportion to its size but memory
// only for what is kept; other keys no longer open. What is kept is bounded too (on Linux: a
// value's size, a line's length, a key's number of subkeys and the memory of a parse; a value
// or key beyond its bound does not exist, a file beyond the others is unreadable). Until it is
// called, and after it is called with no keys, every key is kept. Call once at start-up, before the
// first key is opened. Any thread.
void keepOnlyRegistryKeys(std::vector<RegistryKeyOfInterest> keys);

// An open registry key. Copies share the same open key.
class RegistryKey {
  public:
    // Opens root\path in the given view. Empty optional when the key (or on Linux the prefix or
    // its registry file) does not exist or cannot be read. An empty path opens the root itself.
    static std::optional<RegistryKey> open(RegistryRoot root, std::wstring_view path,
                                           RegistryView view = RegistryView::Registry64);

    // Opens a key below this one, in this key's view.
    std::optional<RegistryKey> openSubkey(std::wstring_view relativePath) const;

    // The value named valueName (empty name: the key's default value) when it is a string
    // (REG_SZ or REG_EXPAND_SZ); empty optional when it is missing or of another type.
    std::optional<RegistryString> readString(std::wstring_view valueName) const;

    // The value when it is a REG_DWORD; empty optional when it is missing or of another type.
    std::optional<std::uint32_t> readDword(std::wstring_view valueName) const;

    // The names of the direct subkeys, in the registry's enumeration order (sorted without
    // regard to case).
    std::vector<std::wstring> subkeyNames() const;

  private:
    struct State;

    explicit RegistryKey(std::shared_ptr<const State> state) : state_(std::move(state)) {}

    std::shared_ptr<const State> state_;
};

}  // namespace installer::platform
