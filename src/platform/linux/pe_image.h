#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The layout of a PE image (32- or 64-bit), read from its headers with every offset and size
// checked against the bytes actually present. Used by the Authenticode verifier (which fields
// the image digest leaves out, where the certificate table is) and by the resource reader (where
// the resource directory is, and how a virtual address maps to the file). Pure; any thread.
namespace installer::platform {

// Random access to the bytes of one file or buffer.
class ByteSource {
  public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Copies `count` bytes at `offset` into `out`; false when they are not all there or the
    // read fails.
    virtual bool read(std::uint64_t offset, void* out, std::size_t count) const = 0;
};

class MemoryByteSource final : public ByteSource {
  public:
    MemoryByteSource(const std::byte* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t count) const override;

  private:
    const std::byte* data_;
    std::size_t size_;
};

// Reads through an open file descriptor with pread; the caller keeps the descriptor open.
class FileByteSource final : public ByteSource {
  public:
    FileByteSource(int descriptor, std::uint64_t size) : descriptor_(descriptor), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, void* out, std::size_t count) const override;

  private:
    int descriptor_;
    std::uint64_t size_;
};

struct PeSection {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawOffset = 0;
    std::uint32_t rawSize = 0;
};

struct PeDirectory {
    std::uint32_t address = 0;  // a virtual address, except for the certificate table (file offset)
    std::uint32_t size = 0;
};

struct PeImage {
    std::uint64_t fileSize = 0;
    std::uint64_t checksumOffset = 0;       // file offset of the optional header's CheckSum
    std::uint64_t securityEntryOffset = 0;  // file offset of data directory entry 4 (8 bytes)
    std::uint64_t headersEnd = 0;           // end of the section table
    PeDirectory certificateTable;           // size 0: the image carries no certificate table
    PeDirectory resourceDirectory;          // size 0: no resources
    std::vector<PeSection> sections;

    // File offset of `count` bytes at virtual address `rva`, when they lie wholly inside the raw
    // data of one section and inside the file.
    std::optional<std::uint64_t> fileOffset(std::uint32_t rva, std::uint32_t count) const;
};

// The image's layout; empty optional when the bytes are not a well-formed PE image: no "MZ" or
// "PE\0\0" signature, an unknown optional-header magic, a header, section table or data directory
// outside the file, or a certificate table that does not lie inside the file after the headers.
std::optional<PeImage> readPeImage(const ByteSource& source);

}  // namespace installer::platform
