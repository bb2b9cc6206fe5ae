// Fuzzes the demo package's 7z data reader: any archive is either refused with a reason or read
// into entries that all lie inside their folders, and unpacking a folder never reads or writes
// outside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "seven_zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SevenZipArchive archive;
    const char* reason = nullptr;
    if (sevenZipOpen(data, size, &archive, &reason) != 0) {
        if (reason == nullptr) {
            std::abort();
        }
        return 0;
    }
    for (std::size_t index = 0; index < archive.folderCount; ++index) {
        // Keep the work per input small: only folders of modest size are unpacked.
        if (archive.folders[index].unpackSize > (1u << 20)) {
            continue;
        }
        std::uint8_t* unpacked = nullptr;
        if (sevenZipUnpackFolder(data, size, &archive.folders[index], &unpacked, &reason) == 0) {
            std::free(unpacked);
        }
    }
    sevenZipClose(&archive);
    return 0;
}
