/*
 * Parses a 7z archive held in memory into folders and file entries, and decodes one LZMA folder at
 * a time on request. sevenZipOpen checks the signature and both header CRCs, unpacks the header
 * first if it is itself packed, then walks it with a bounds-checked Cursor. Stream layout is
 * collected in a temporary Streams value, because the file list that comes later in the header is
 * matched to those streams by order. Parsing functions return nonzero on failure. The resulting
 * archive holds offsets, not pointers into the data, so the caller passes the same bytes to
 * sevenZipUnpackFolder, and sevenZipClose releases what opening allocated.
 */
#include "seven_zip_reader.h"

#include <stdlib.h>
#include <string.h>

#include "LzmaDec.h"

// Property identifiers of the 7z header.
enum {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kName = 0x11,
    kEncodedHeader = 0x17,
};

// The fixed start of the archive: 6 signature bytes, 2 bytes not examined here, a 4-byte CRC, then
// the 20 bytes it covers. Offsets stored in the archive count from the end of this block.
#define SIGNATURE_BYTES 32
// Caps each count read from the header, so a few damaged bytes cannot request a huge allocation or
// a very long loop.
#define MAX_COUNT 1000000u

// A read position over borrowed bytes; a Cursor never frees them. The position never passes size,
// which is what lets callers compute size - position without unsigned wraparound.
typedef struct Cursor {
    const uint8_t* bytes;
    size_t size;
    size_t position;
    // Stays NULL until something fails, then points to a string literal, so it outlives the cursor
    // and can be handed to the caller.
    const char* failure;
} Cursor;

// What the streams info of a header describes.
typedef struct Streams {
    // Owned here until readHeader moves the array to the archive; the stream arrays below are
    // dropped after parsing.
    SevenZipFolder* folders;
    size_t folderCount;
    uint64_t* streamSizes;  // unpacked size of every stream, folder by folder
    // This array, the sizes, the CRCs and the folder indexes are parallel: one index describes the
    // same stream in all four. A CRC value counts only where this flag is nonzero.
    int* streamHasCrc;
    uint32_t* streamCrcs;
    size_t* streamFolder;
    size_t streamCount;
} Streams;

// Keeps the first reason, since a later, more general message would hide the real cause. Returning
// 1 lets callers write "return fail(...)" or assign the result to their failed flag.
static int fail(Cursor* cursor, const char* reason) {
    if (!cursor->failure) {
        cursor->failure = reason;
    }
    return 1;
}

static int readByte(Cursor* cursor, uint8_t* value) {
    if (cursor->position >= cursor->size) {
        return fail(cursor, "archive header is truncated");
    }
    *value = cursor->bytes[cursor->position++];
    return 0;
}

static int readUint32(Cursor* cursor, uint32_t* value) {
    if (cursor->size - cursor->position < 4) {
        return fail(cursor, "archive header is truncated");
    }
    const uint8_t* p = cursor->bytes + cursor->position;
    *value =
        (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
    cursor->position += 4;
    return 0;
}

// The 7z variable-length number: the leading one bits of the first byte count the extra bytes.
static int readNumber(Cursor* cursor, uint64_t* value) {
    uint8_t first;
    if (readByte(cursor, &first)) {
        return 1;
    }
    uint64_t result = 0;
    uint8_t mask = 0x80;
    for (int index = 0; index < 8; ++index) {
        if ((first & mask) == 0) {
            // The bits below the zero bit are the most significant part of the value, so they go
            // above the index bytes already gathered.
            uint64_t high = first & (mask - 1u);
            *value = result | (high << (8 * index));
            return 0;
        }
        uint8_t next;
        if (readByte(cursor, &next)) {
            return 1;
        }
        result |= (uint64_t)next << (8 * index);
        mask >>= 1;
    }
    *value = result;
    return 0;
}

// Used for numbers that size an allocation or a loop. The limit is checked on the 64-bit value,
// before the cast could cut it down where size_t is 32 bits.
static int readCount(Cursor* cursor, size_t* count) {
    uint64_t value;
    if (readNumber(cursor, &value)) {
        return 1;
    }
    if (value > MAX_COUNT) {
        return fail(cursor, "archive lists too many items");
    }
    *count = (size_t)value;
    return 0;
}

// Consumes one byte even when it does not match, so it suits mandatory properties only; optional
// ones are read into an id and compared.
static int expect(Cursor* cursor, uint8_t id) {
    uint8_t value;
    if (readByte(cursor, &value)) {
        return 1;
    }
    return value == id ? 0 : fail(cursor, "archive header has an unexpected property");
}

// A bit vector, most significant bit first; `bits` gets one int per item.
static int readBits(Cursor* cursor, size_t count, int* bits) {
    uint8_t byte = 0;
    for (size_t index = 0; index < count; ++index) {
        // A new byte is fetched at every eighth item, so 10 items take two bytes: 0xA0 0x40 sets
        // items 0, 2 and 9. With a count of zero nothing is read.
        if (index % 8 == 0 && readByte(cursor, &byte)) {
            return 1;
        }
        bits[index] = (byte >> (7 - index % 8)) & 1;
    }
    return 0;
}

// "All defined" flag or a bit vector, then a CRC-32 for every defined item.
static int readDigests(Cursor* cursor, size_t count, int* defined, uint32_t* crcs) {
    uint8_t allDefined;
    if (readByte(cursor, &allDefined)) {
        return 1;
    }
    if (allDefined) {
        for (size_t index = 0; index < count; ++index) {
            defined[index] = 1;
        }
    } else if (readBits(cursor, count, defined)) {
        return 1;
    }
    // CRCs are stored only for defined items, with no gaps for the others, so reading one for an
    // undefined item would shift everything after it.
    for (size_t index = 0; index < count; ++index) {
        if (defined[index] && readUint32(cursor, &crcs[index])) {
            return 1;
        }
    }
    return 0;
}

// Asks for at least one element, because calloc may return NULL for zero. Callers can therefore
// treat NULL as out of memory, and readStreamsInfo can treat a non-NULL pointer as "already read"
// even for an empty list.
static void* allocateZeroed(size_t count, size_t size) {
    return calloc(count == 0 ? 1 : count, size);
}

// Works on a partly filled Streams too, as unset pointers are NULL. A caller that wants to keep
// the folders must clear that pointer first.
static void freeStreams(Streams* streams) {
    free(streams->folders);
    free(streams->streamSizes);
    free(streams->streamHasCrc);
    free(streams->streamCrcs);
    free(streams->streamFolder);
    memset(streams, 0, sizeof *streams);
}

// The size array belongs to the caller even after a failure; readStreamsInfo frees it on its
// common exit path. Sizes that are not listed stay zero.
static int readPackInfo(Cursor* cursor, uint64_t** packSizes, size_t* packCount,
                        uint64_t* packPosition) {
    if (readNumber(cursor, packPosition) || readCount(cursor, packCount)) {
        return 1;
    }
    *packSizes = allocateZeroed(*packCount, sizeof(uint64_t));
    if (!*packSizes) {
        return fail(cursor, "out of memory");
    }
    for (;;) {
        uint8_t id;
        if (readByte(cursor, &id)) {
            return 1;
        }
        if (id == kEnd) {
            return 0;
        }
        if (id == kSize) {
            for (size_t index = 0; index < *packCount; ++index) {
                if (readNumber(cursor, &(*packSizes)[index])) {
                    return 1;
                }
            }
        } else if (id == kCrc) {
            // These CRCs are decoded only to move the cursor past them; content is checked against
            // the unpacked CRCs instead. Both buffers are freed before the result is tested, so no
            // path leaks them.
            int* defined = allocateZeroed(*packCount, sizeof(int));
            uint32_t* crcs = allocateZeroed(*packCount, sizeof(uint32_t));
            int failed = !defined || !crcs ? fail(cursor, "out of memory")
                                           : readDigests(cursor, *packCount, defined, crcs);
            free(defined);
            free(crcs);
            if (failed) {
                return 1;
            }
        } else {
            return fail(cursor, "archive pack info has an unknown property");
        }
    }
}

// One folder: exactly one simple LZMA coder with its five property bytes.
static int readFolder(Cursor* cursor, SevenZipFolder* folder) {
    size_t coders;
    if (readCount(cursor, &coders)) {
        return 1;
    }
    if (coders != 1) {
        return fail(cursor, "archive folder uses several coders");
    }
    uint8_t flags;
    if (readByte(cursor, &flags)) {
        return 1;
    }
    // The low four bits give the length of the coder id. Together with the checks below, the only
    // flag byte that gets through is 0x23: a 3-byte id, a simple coder, properties present.
    const size_t idSize = flags & 0x0F;
    if ((flags & 0x10) != 0 || (flags & 0xC0) != 0 || idSize != 3) {
        return fail(cursor, "archive folder uses a coder other than LZMA");
    }
    if (cursor->size - cursor->position < idSize) {
        return fail(cursor, "archive header is truncated");
    }
    static const uint8_t lzmaId[3] = {0x03, 0x01, 0x01};
    if (memcmp(cursor->bytes + cursor->position, lzmaId, 3) != 0) {
        return fail(cursor, "archive folder uses a coder other than LZMA");
    }
    cursor->position += idSize;
    if ((flags & 0x20) == 0) {
        return fail(cursor, "archive LZMA coder has no properties");
    }
    uint64_t propertySize;
    if (readNumber(cursor, &propertySize)) {
        return 1;
    }
    // sevenZipUnpackFolder passes exactly five property bytes to the decoder, so any other length
    // is refused.
    if (propertySize != 5 || cursor->size - cursor->position < 5) {
        return fail(cursor, "archive LZMA coder properties are malformed");
    }
    memcpy(folder->properties, cursor->bytes + cursor->position, 5);
    cursor->position += 5;
    return 0;
}

// Fills the folders in two passes, since the header lists all coder descriptions first and all
// unpacked sizes afterwards. On failure the partly filled folders stay in streams for the caller
// to free.
static int readUnpackInfo(Cursor* cursor, Streams* streams) {
    if (expect(cursor, kFolder) || readCount(cursor, &streams->folderCount)) {
        return 1;
    }
    uint8_t external;
    if (readByte(cursor, &external)) {
        return 1;
    }
    if (external) {
        return fail(cursor, "archive folders are stored elsewhere");
    }
    streams->folders = allocateZeroed(streams->folderCount, sizeof(SevenZipFolder));
    if (!streams->folders) {
        return fail(cursor, "out of memory");
    }
    for (size_t index = 0; index < streams->folderCount; ++index) {
        if (readFolder(cursor, &streams->folders[index])) {
            return 1;
        }
    }
    if (expect(cursor, kCodersUnpackSize)) {
        return 1;
    }
    // One number per folder is enough because readFolder accepts a single coder, which has one
    // output.
    for (size_t index = 0; index < streams->folderCount; ++index) {
        if (readNumber(cursor, &streams->folders[index].unpackSize)) {
            return 1;
        }
    }
    for (;;) {
        uint8_t id;
        if (readByte(cursor, &id)) {
            return 1;
        }
        if (id == kEnd) {
            return 0;
        }
        if (id != kCrc) {
            return fail(cursor, "archive unpack info has an unknown property");
        }
        int* defined = allocateZeroed(streams->folderCount, sizeof(int));
        uint32_t* crcs = allocateZeroed(streams->folderCount, sizeof(uint32_t));
        int failed = !defined || !crcs ? fail(cursor, "out of memory")
                                       : readDigests(cursor, streams->folderCount, defined, crcs);
        // The CRCs are copied only after the whole list was read, so a failure leaves the folders
        // unmarked.
        for (size_t index = 0; !failed && index < streams->folderCount; ++index) {
            streams->folders[index].hasCrc = defined[index];
            streams->folders[index].crc = crcs[index];
        }
        free(defined);
        free(crcs);
        if (failed) {
            return 1;
        }
    }
}

// Splits each folder's unpacked bytes into streams. The folders must have been read already, with
// their sizes and CRCs. perFolder is a caller-owned array with one slot per folder. Throughout, id
// holds the property that has been read but not yet handled.
static int readSubStreamsInfo(Cursor* cursor, Streams* streams, size_t* perFolder) {
    // A folder holds one stream unless the header gives counts.
    for (size_t index = 0; index < streams->folderCount; ++index) {
        perFolder[index] = 1;
    }
    uint8_t id;
    if (readByte(cursor, &id)) {
        return 1;
    }
    if (id == kNumUnpackStream) {
        for (size_t index = 0; index < streams->folderCount; ++index) {
            if (readCount(cursor, &perFolder[index])) {
                return 1;
            }
        }
        if (readByte(cursor, &id)) {
            return 1;
        }
    }
    size_t total = 0;
    for (size_t index = 0; index < streams->folderCount; ++index) {
        total += perFolder[index];
        // Checking inside the loop keeps the sum from overflowing: it is at most twice MAX_COUNT
        // before the test stops it.
        if (total > MAX_COUNT) {
            return fail(cursor, "archive lists too many items");
        }
    }
    streams->streamCount = total;
    streams->streamSizes = allocateZeroed(total, sizeof(uint64_t));
    streams->streamHasCrc = allocateZeroed(total, sizeof(int));
    streams->streamCrcs = allocateZeroed(total, sizeof(uint32_t));
    streams->streamFolder = allocateZeroed(total, sizeof(size_t));
    if (!streams->streamSizes || !streams->streamHasCrc || !streams->streamCrcs ||
        !streams->streamFolder) {
        return fail(cursor, "out of memory");
    }
    // Sizes: every stream of a folder but its last is listed; the last takes the rest.
    size_t stream = 0;
    for (size_t folder = 0; folder < streams->folderCount; ++folder) {
        // A folder without streams has no last stream to take the rest; going on would write a
        // slot that belongs to the next folder.
        if (perFolder[folder] == 0) {
            continue;
        }
        uint64_t used = 0;
        // Example: a folder of 100 bytes with 3 streams lists 30 and 50, and the last one gets 100
        // - 80 = 20.
        for (size_t inner = 0; inner + 1 < perFolder[folder]; ++inner) {
            uint64_t size = 0;
            if (id == kSize && readNumber(cursor, &size)) {
                return 1;
            }
            // used never exceeds the folder size, so this subtraction cannot wrap, while comparing
            // used + size could overflow.
            if (size > streams->folders[folder].unpackSize - used) {
                return fail(cursor, "archive stream sizes exceed their folder");
            }
            used += size;
            streams->streamFolder[stream] = folder;
            streams->streamSizes[stream++] = size;
        }
        streams->streamFolder[stream] = folder;
        streams->streamSizes[stream++] = streams->folders[folder].unpackSize - used;
    }
    // The size property has no end marker of its own; once its numbers are used up, the next id
    // has to be fetched for the loop below.
    if (id == kSize && readByte(cursor, &id)) {
        return 1;
    }
    // Streams alone in a folder with a folder CRC take that CRC; the others are listed here.
    size_t unknown = 0;
    stream = 0;
    for (size_t folder = 0; folder < streams->folderCount; ++folder) {
        if (perFolder[folder] == 1 && streams->folders[folder].hasCrc) {
            streams->streamHasCrc[stream] = 1;
            streams->streamCrcs[stream] = streams->folders[folder].crc;
        } else {
            // Counts the streams whose CRC has to come from the digest list, which is the number
            // of items that list describes.
            unknown += perFolder[folder];
        }
        stream += perFolder[folder];
    }
    while (id != kEnd) {
        if (id != kCrc) {
            return fail(cursor, "archive substreams info has an unknown property");
        }
        int* defined = allocateZeroed(unknown, sizeof(int));
        uint32_t* crcs = allocateZeroed(unknown, sizeof(uint32_t));
        int failed = !defined || !crcs ? fail(cursor, "out of memory")
                                       : readDigests(cursor, unknown, defined, crcs);
        size_t listed = 0;
        stream = 0;
        // Repeats the condition of the loop above, and the two must stay the same. Example: folder
        // 0 has one stream and a CRC, folder 1 has three streams; the list then has 3 items, and
        // items 0 to 2 go to streams 1 to 3.
        for (size_t folder = 0; !failed && folder < streams->folderCount; ++folder) {
            if (perFolder[folder] == 1 && streams->folders[folder].hasCrc) {
                ++stream;
                continue;
            }
            for (size_t inner = 0; inner < perFolder[folder]; ++inner, ++stream, ++listed) {
                streams->streamHasCrc[stream] = defined[listed];
                streams->streamCrcs[stream] = crcs[listed];
            }
        }
        free(defined);
        free(crcs);
        if (failed || readByte(cursor, &id)) {
            return 1;
        }
    }
    return 0;
}

// Reads the sections, then works out where each folder's packed bytes lie. packSizes and perFolder
// are local and freed at the end on every path; what was put into streams is left for the caller
// to free, also on failure.
static int readStreamsInfo(Cursor* cursor, Streams* streams) {
    uint64_t* packSizes = NULL;
    size_t packCount = 0;
    uint64_t packPosition = 0;
    size_t* perFolder = NULL;
    int failed = 0;
    int haveSubStreams = 0;
    for (;;) {
        uint8_t id;
        if (readByte(cursor, &id)) {
            failed = 1;
            break;
        }
        if (id == kEnd) {
            break;
        }
        // The conditions reject a repeated section, which would overwrite an allocated array, and
        // a substreams section that comes before the folders it depends on.
        if (id == kPackInfo && !packSizes) {
            failed = readPackInfo(cursor, &packSizes, &packCount, &packPosition);
        } else if (id == kUnpackInfo && !streams->folders) {
            failed = readUnpackInfo(cursor, streams);
        } else if (id == kSubStreamsInfo && streams->folders && !haveSubStreams) {
            perFolder = allocateZeroed(streams->folderCount, sizeof(size_t));
            failed = perFolder ? readSubStreamsInfo(cursor, streams, perFolder)
                               : fail(cursor, "out of memory");
            haveSubStreams = 1;
        } else {
            failed = fail(cursor, "archive streams info is malformed");
        }
        if (failed) {
            break;
        }
    }
    // With one coder per folder, folder N reads packed stream N, so the counts must agree before
    // the loop below indexes both arrays together.
    if (!failed && streams->folderCount != packCount) {
        failed = fail(cursor, "archive folders and packed streams do not match");
    }
    if (!failed && !haveSubStreams) {
        perFolder = allocateZeroed(streams->folderCount, sizeof(size_t));
        // When the section is absent, a one-byte cursor holding just kEnd runs the same code with
        // its defaults: one stream per folder, with the folder's size and CRC.
        failed = perFolder ? readSubStreamsInfo(&(Cursor){(const uint8_t*)"\0", 1, 0, NULL},
                                                streams, perFolder)
                           : fail(cursor, "out of memory");
    }
    // Packed streams follow one another from the pack position, after the signature header.
    uint64_t offset = packPosition;
    for (size_t index = 0; !failed && index < packCount; ++index) {
        SevenZipFolder* folder = &streams->folders[index];
        // Written as subtractions from the largest 64-bit value so that the sums below cannot
        // wrap. Example: position 0 with packed sizes 100 and 50 gives offsets 32 and 132. Whether
        // they fit the actual data is checked in sevenZipUnpackFolder.
        if (offset > (uint64_t)-1 - SIGNATURE_BYTES ||
            packSizes[index] > (uint64_t)-1 - SIGNATURE_BYTES - offset) {
            failed = fail(cursor, "archive packed stream lies outside the archive");
            break;
        }
        folder->packOffset = SIGNATURE_BYTES + offset;
        folder->packSize = packSizes[index];
        offset += packSizes[index];
        if (folder->unpackSize > SEVEN_ZIP_MAX_UNPACKED) {
            failed = fail(cursor, "archive folder is too large");
        }
    }
    free(packSizes);
    free(perFolder);
    return failed;
}

// Reads the property list into temporary flags and the entries, then assigns streams in a second
// pass, since that needs the complete empty-stream flags. On failure the entries stay in the
// archive, where sevenZipClose frees them.
static int readFilesInfo(Cursor* cursor, const Streams* streams, SevenZipArchive* archive) {
    size_t count;
    if (readCount(cursor, &count)) {
        return 1;
    }
    archive->entries = allocateZeroed(count, sizeof(SevenZipEntry));
    int* emptyStream = allocateZeroed(count, sizeof(int));
    int* emptyFile = allocateZeroed(count, sizeof(int));
    int failed = 0;
    int haveNames = 0;
    if (!archive->entries || !emptyStream || !emptyFile) {
        failed = fail(cursor, "out of memory");
    }
    // Must be zero when the allocation failed, because sevenZipClose walks this many entries.
    archive->entryCount = archive->entries ? count : 0;
    size_t emptyCount = 0;
    while (!failed) {
        uint64_t type;
        uint64_t size;
        if (readNumber(cursor, &type)) {
            failed = 1;
            break;
        }
        if (type == kEnd) {
            break;
        }
        if (readNumber(cursor, &size) || size > cursor->size - cursor->position) {
            failed = fail(cursor, "archive file property is truncated");
            break;
        }
        // Each property is parsed through its own cursor limited to its declared size, so it
        // cannot read into the next one. The main cursor moves past it at once, which also skips
        // unknown properties and unread bytes.
        Cursor property = {cursor->bytes + cursor->position, (size_t)size, 0, NULL};
        cursor->position += (size_t)size;
        if (type == kEmptyStream) {
            failed = readBits(&property, count, emptyStream);
            emptyCount = 0;
            for (size_t index = 0; index < count; ++index) {
                emptyCount += (size_t)emptyStream[index];
            }
        } else if (type == kEmptyFile) {
            // The bits cover only entries without a stream, so emptyCount must be known by now.
            // Example: empty-stream flags 1, 0, 1 with bits 0, 1 mark entry 2 as an empty file and
            // leave entry 0 a directory.
            int* bits = allocateZeroed(emptyCount, sizeof(int));
            failed = bits ? readBits(&property, emptyCount, bits) : 1;
            for (size_t index = 0, empty = 0; !failed && index < count; ++index) {
                if (emptyStream[index]) {
                    emptyFile[index] = bits[empty++];
                }
            }
            free(bits);
        } else if (type == kName) {
            uint8_t external;
            failed = readByte(&property, &external) || external;
            for (size_t index = 0; !failed && index < count; ++index) {
                size_t start = property.position;
                size_t units = 0;
                // Counts the 16-bit units up to the zero terminator first, so that the name can be
                // allocated at its exact length.
                for (;;) {
                    if (property.size - property.position < 2) {
                        failed = 1;
                        break;
                    }
                    const uint8_t* p = property.bytes + property.position;
                    property.position += 2;
                    if (p[0] == 0 && p[1] == 0) {
                        break;
                    }
                    ++units;
                }
                if (failed) {
                    break;
                }
                SevenZipEntry* entry = &archive->entries[index];
                // The name is stored without a terminator; nameLength is the only record of where
                // it ends.
                entry->name = allocateZeroed(units, sizeof(uint16_t));
                if (!entry->name) {
                    failed = 1;
                    break;
                }
                for (size_t unit = 0; unit < units; ++unit) {
                    const uint8_t* p = property.bytes + start + 2 * unit;
                    // Builds each little-endian unit from bytes, which works at odd addresses and
                    // on any host byte order.
                    entry->name[unit] = (uint16_t)(p[0] | (p[1] << 8));
                }
                entry->nameLength = units;
            }
            haveNames = !failed;
        }
        // Times, attributes and padding are not needed to lay the files out.
        if (failed) {
            // Errors inside a property were recorded on its own cursor, if at all, so the main
            // cursor needs a reason of its own.
            fail(cursor, "archive file property is malformed");
        }
    }
    if (!failed && !haveNames) {
        failed = fail(cursor, "archive files have no names");
    }
    // Files with content take the streams in order.
    size_t stream = 0;
    uint64_t offset = 0;
    // No stream can have this folder index, as counts stop at MAX_COUNT, so the first stream
    // always starts a new folder.
    size_t currentFolder = (size_t)-1;
    for (size_t index = 0; !failed && index < count; ++index) {
        SevenZipEntry* entry = &archive->entries[index];
        if (entry->nameLength == 0) {
            failed = fail(cursor, "archive file has an empty name");
            break;
        }
        if (emptyStream[index]) {
            entry->isDirectory = !emptyFile[index];
            continue;
        }
        if (stream >= streams->streamCount) {
            failed = fail(cursor, "archive has fewer streams than files");
            break;
        }
        // Offsets restart with each folder: streams of 30, 50 and 20 bytes in one folder start at
        // 0, 30 and 80, and the next folder's first stream is at 0 again.
        if (streams->streamFolder[stream] != currentFolder) {
            currentFolder = streams->streamFolder[stream];
            offset = 0;
        }
        entry->folder = currentFolder;
        entry->offset = offset;
        entry->size = streams->streamSizes[stream];
        entry->hasCrc = streams->streamHasCrc[stream];
        entry->crc = streams->streamCrcs[stream];
        offset += entry->size;
        ++stream;
    }
    // Leftover streams mean that the flags and the stream list disagree, so the assignment above
    // cannot be relied on.
    if (!failed && stream != streams->streamCount) {
        failed = fail(cursor, "archive has more streams than files");
    }
    free(emptyStream);
    free(emptyFile);
    return failed;
}

// Adapters that give the LZMA decoder malloc and free in the signature it expects; the first
// argument carries no state.
static void* allocateForLzma(void* unused, size_t size) {
    (void)unused;
    return malloc(size);
}
static void freeForLzma(void* unused, void* address) {
    (void)unused;
    free(address);
}

// Decodes a whole folder, from which the caller can cut files using their offset and size. On
// success the caller owns the buffer and must free it; on failure unpacked is NULL and reason is
// set.
int sevenZipUnpackFolder(const uint8_t* data, size_t size, const SevenZipFolder* folder,
                         uint8_t** unpacked, const char** reason) {
    *unpacked = NULL;
    if (folder->packOffset > size || folder->packSize > size - folder->packOffset) {
        *reason = "archive packed stream lies outside the archive";
        return 1;
    }
    if (folder->unpackSize > SEVEN_ZIP_MAX_UNPACKED) {
        *reason = "archive folder is too large";
        return 1;
    }
    // An empty folder still gets a one-byte buffer, since malloc(0) may return NULL and would look
    // like a lack of memory.
    uint8_t* output = malloc(folder->unpackSize == 0 ? 1 : (size_t)folder->unpackSize);
    if (!output) {
        *reason = "out of memory";
        return 1;
    }
    // LzmaDecode takes both sizes as in-out values: capacity on entry, bytes written or consumed
    // on return. A short result is therefore visible as outputSize differing from unpackSize.
    SizeT outputSize = (SizeT)folder->unpackSize;
    SizeT inputSize = (SizeT)folder->packSize;
    ELzmaStatus status;
    ISzAlloc allocator = {allocateForLzma, freeForLzma};
    SRes result = LzmaDecode(output, &outputSize, data + folder->packOffset, &inputSize,
                             folder->properties, 5, LZMA_FINISH_ANY, &status, &allocator);
    if (result != SZ_OK || outputSize != folder->unpackSize) {
        free(output);
        *reason = "archive data cannot be decoded";
        return 1;
    }
    if (folder->hasCrc && sevenZipCrc32(output, outputSize) != folder->crc) {
        free(output);
        *reason = "archive data fails its CRC";
        return 1;
    }
    *unpacked = output;
    return 0;
}

// Also cleans up after a failed open: names not yet read are NULL from the zeroed allocation.
// Clearing the struct means that a second call finds nothing to free.
void sevenZipClose(SevenZipArchive* archive) {
    for (size_t index = 0; index < archive->entryCount; ++index) {
        free(archive->entries[index].name);
    }
    free(archive->entries);
    free(archive->folders);
    memset(archive, 0, sizeof *archive);
}

uint32_t sevenZipCrc32(const uint8_t* bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t index = 0; index < count; ++index) {
        crc ^= bytes[index];
        for (int bit = 0; bit < 8; ++bit) {
            // The subtraction turns the low bit into a mask of all zeros or all ones, so the
            // constant is applied only when that bit was set, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// Expects the kHeader byte to be consumed already. The sections are optional but ordered: id
// always holds the next unhandled byte and must be kEnd after the last one. Without a streams
// section only entries that have no stream are accepted.
static int readHeader(Cursor* cursor, SevenZipArchive* archive) {
    Streams streams = {0};
    int failed = 0;
    uint8_t id;
    failed = readByte(cursor, &id);
    if (!failed && id == kArchiveProperties) {
        failed = fail(cursor, "archive properties are not supported");
    }
    if (!failed && id == kAdditionalStreamsInfo) {
        failed = fail(cursor, "additional streams are not supported");
    }
    if (!failed && id == kMainStreamsInfo) {
        failed = readStreamsInfo(cursor, &streams) || readByte(cursor, &id);
    }
    if (!failed && id == kFilesInfo) {
        failed = readFilesInfo(cursor, &streams, archive) || readByte(cursor, &id);
    }
    if (!failed && id != kEnd) {
        failed = fail(cursor, "archive header is malformed");
    }
    if (!failed) {
        // Hands the folder array to the archive; clearing the pointer keeps freeStreams from
        // freeing it.
        archive->folders = streams.folders;
        archive->folderCount = streams.folderCount;
        streams.folders = NULL;
    }
    freeStreams(&streams);
    return failed;
}

// Fills archive and returns 0, or returns 1 with nothing left allocated in it. Clearing archive
// first matters because the failure paths call sevenZipClose on it.
int sevenZipOpen(const uint8_t* data, size_t size, SevenZipArchive* archive, const char** reason) {
    memset(archive, 0, sizeof *archive);
    static const uint8_t signature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    if (size < SIGNATURE_BYTES || memcmp(data, signature, 6) != 0) {
        *reason = "not a 7z archive";
        return 1;
    }
    // The CRC in bytes 8 to 11 covers the 20 bytes after it, so the offset, size and CRC of the
    // main header are verified before they are used.
    if (sevenZipCrc32(data + 12, 20) != ((uint32_t)data[8] | ((uint32_t)data[9] << 8) |
                                         ((uint32_t)data[10] << 16) | ((uint32_t)data[11] << 24))) {
        *reason = "archive start header fails its CRC";
        return 1;
    }
    Cursor start = {data + 12, 20, 0, NULL};
    uint64_t nextOffset = 0;
    uint64_t nextSize = 0;
    uint32_t nextCrc = 0;
    for (int index = 0; index < 8; ++index) {
        nextOffset |= (uint64_t)start.bytes[index] << (8 * index);
        nextSize |= (uint64_t)start.bytes[8 + index] << (8 * index);
    }
    // The loop read the two 8-byte numbers directly, so the cursor is moved past them to the
    // 4-byte CRC of the header.
    start.position = 16;
    readUint32(&start, &nextCrc);
    // The order matters: the second subtraction cannot wrap because the first test has already
    // limited nextOffset.
    if (nextOffset > size - SIGNATURE_BYTES || nextSize > size - SIGNATURE_BYTES - nextOffset ||
        nextSize == 0) {
        *reason = "archive header lies outside the archive";
        return 1;
    }
    const uint8_t* header = data + SIGNATURE_BYTES + nextOffset;
    if (sevenZipCrc32(header, (size_t)nextSize) != nextCrc) {
        *reason = "archive header fails its CRC";
        return 1;
    }
    Cursor cursor = {header, (size_t)nextSize, 0, NULL};
    uint8_t id;
    if (readByte(&cursor, &id)) {
        *reason = cursor.failure;
        return 1;
    }
    uint8_t* decoded = NULL;
    if (id == kEncodedHeader) {
        // The header itself is packed: one LZMA folder holding it.
        Streams streams = {0};
        int failed = readStreamsInfo(&cursor, &streams);
        if (!failed && streams.folderCount != 1) {
            failed = fail(&cursor, "archive packed header is malformed");
        }
        if (failed) {
            *reason = cursor.failure;
            freeStreams(&streams);
            return 1;
        }
        // Copied by value because freeStreams releases the array it came from.
        SevenZipFolder folder = streams.folders[0];
        freeStreams(&streams);
        if (sevenZipUnpackFolder(data, size, &folder, &decoded, reason)) {
            return 1;
        }
        // The length equals the decoded size, as sevenZipUnpackFolder fails on any difference.
        // After this point only a plain header is accepted, so a packed header inside a packed
        // header is rejected.
        cursor = (Cursor){decoded, (size_t)folder.unpackSize, 0, NULL};
        if (readByte(&cursor, &id)) {
            free(decoded);
            *reason = cursor.failure;
            return 1;
        }
    }
    int failed =
        id != kHeader ? fail(&cursor, "archive header is malformed") : readHeader(&cursor, archive);
    // The decoded header can go now because names and folder data were copied out of it.
    free(decoded);
    if (failed) {
        *reason = cursor.failure ? cursor.failure : "archive header is malformed";
        sevenZipClose(archive);
        return 1;
    }
    // Every file's content must lie inside its folder.
    for (size_t index = 0; index < archive->entryCount; ++index) {
        const SevenZipEntry* entry = &archive->entries[index];
        // Entries without content may have no folder at all, so their folder index is not checked.
        if (entry->isDirectory || entry->size == 0) {
            continue;
        }
        if (entry->folder >= archive->folderCount ||
            entry->offset > archive->folders[entry->folder].unpackSize ||
            entry->size > archive->folders[entry->folder].unpackSize - entry->offset) {
            *reason = "archive file lies outside its folder";
            sevenZipClose(archive);
            return 1;
        }
    }
    return 0;
}
