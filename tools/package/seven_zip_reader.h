#pragma once
// A reader for the package's ".7z" data archives: the 7z container with LZMA-coded folders (one
// coder per folder, no filters), plain or LZMA-coded headers. Anything else is refused rather
// than guessed at. Works on the whole archive held in memory; no I/O, no global state, so it
// builds for Windows (the package's extractor) and for Linux (its fuzz target) alike.
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SevenZipEntry {
    uint16_t* name;     // UTF-16 code units, "/" or "\" separated as stored, not terminated
    size_t nameLength;  // in code units
    int isDirectory;    // an empty stream that is not an empty file
    uint64_t size;      // bytes of the file's content
    int hasCrc;         // the archive stores a CRC-32 of the content
    uint32_t crc;
    size_t folder;    // index of the folder holding the content (files with size > 0)
    uint64_t offset;  // offset of the content inside the folder's unpacked bytes
} SevenZipEntry;

typedef struct SevenZipFolder {
    uint64_t packOffset;  // from the start of the archive
    uint64_t packSize;
    uint64_t unpackSize;
    uint8_t properties[5];
    int hasCrc;
    uint32_t crc;
} SevenZipFolder;

typedef struct SevenZipArchive {
    SevenZipEntry* entries;
    size_t entryCount;
    SevenZipFolder* folders;
    size_t folderCount;
} SevenZipArchive;

// Largest unpacked folder or header accepted (bytes); larger archives are refused.
#define SEVEN_ZIP_MAX_UNPACKED ((uint64_t)1 << 31)

// Reads the archive's directory. Returns 0 and fills *archive, or a non-zero value with a short
// English reason in *reason (static text) and *archive empty.
int sevenZipOpen(const uint8_t* data, size_t size, SevenZipArchive* archive, const char** reason);

// Unpacks one folder into a newly allocated buffer of folder.unpackSize bytes (free() it) and
// checks the folder's CRC-32 when stored. Returns 0, or non-zero with *reason set.
int sevenZipUnpackFolder(const uint8_t* data, size_t size, const SevenZipFolder* folder,
                         uint8_t** unpacked, const char** reason);

void sevenZipClose(SevenZipArchive* archive);

uint32_t sevenZipCrc32(const uint8_t* bytes, size_t count);

#ifdef __cplusplus
}
#endif
