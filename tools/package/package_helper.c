// The package installer's helper, carried inside the installer and run from its temporary
// plug-in directory. It does what the script language cannot do well:
//
//   package-helper key <install dir> <product>
//       prints product + "-" + the first 24 hexadecimal characters of the SHA-256 of the install
//       directory's identity: the name of the uninstall entry.
//   package-helper begin <install dir> <product> <version>
//       creates the hidden transaction directory beside the install directory (reusing one an
//       interrupted run left) and writes its "journal.json": schema 1, the directory identity as
//       target, and the version installed before (null for a first installation).
//   package-helper in-use <install dir> <name>...
//       exits with 3 when a file of the install directory that the package replaces (each name
//       relative to the install directory) is held open by a running program, naming it on
//       stderr; 0 when none is.
//   package-helper extract <archive.7z> <install dir>
//       unpacks the data archive into the install directory; exits with 3 when a file it has
//       to replace is held open by a running program.
//   package-helper commit <install dir> <product>
//       removes the transaction directory after a completed run.
//   package-helper fail <install dir> <product> <version> <code> <message>
//       writes "latest.ini" (section Error: Target, Version, Code, Message) into
//       <program data>\<product>-installer-logs, UTF-16 with a byte-order mark.
//
// The directory identity is the installer's: the full path with links in its existing part
// resolved, lower-cased with the invariant locale, trailing separators removed, as UTF-8.
// Exit status 0 on success, 1 on a usage error, 2 when the work fails, 3 when a file to replace
// is in use; a reason goes to stderr.
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>

// After windows.h, which they need.
#include <bcrypt.h>
#include <shlobj.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "seven_zip_reader.h"

#define PATH_UNITS 32768

static void writeStandard(DWORD which, const char* text) {
    DWORD written;
    WriteFile(GetStdHandle(which), text, (DWORD)strlen(text), &written, NULL);
}

#define EXIT_IN_USE 3

static int failWith(const char* reason) {
    writeStandard(STD_ERROR_HANDLE, "package-helper: ");
    writeStandard(STD_ERROR_HANDLE, reason);
    writeStandard(STD_ERROR_HANDLE, "\n");
    return 2;
}

static char* utf8FromWide(const wchar_t* text) {
    int bytes = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, NULL, 0, NULL, NULL);
    if (bytes <= 0) {
        return NULL;
    }
    char* result = malloc((size_t)bytes);
    if (result && WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text, -1, result, bytes, NULL,
                                      NULL) != bytes) {
        free(result);
        return NULL;
    }
    return result;
}

// True when another program holds `path` open: a running program's executable or a file it keeps
// open. The file is opened for writing and deleting with no sharing at all, as replacing it needs;
// Windows and Wine both refuse that with a sharing violation while any other handle with data
// access is open, and Wine while the file is mapped as a running image. A file that is absent or
// refused for another reason (its permissions) is not in use: replacing it fails on its own.
static int fileInUse(const wchar_t* path) {
    HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE | DELETE, 0, NULL, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return 0;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

static void reportInUse(const wchar_t* path) {
    char* text = utf8FromWide(path);
    writeStandard(STD_ERROR_HANDLE, "package-helper: in use by a running program: ");
    writeStandard(STD_ERROR_HANDLE, text ? text : "(a file of the install directory)");
    writeStandard(STD_ERROR_HANDLE, "\n");
    free(text);
}

// Full path of `directory` with the links of its longest existing part resolved.
static wchar_t* canonicalPath(const wchar_t* directory) {
    wchar_t* full = calloc(PATH_UNITS, sizeof(wchar_t));
    wchar_t* resolved = calloc(PATH_UNITS, sizeof(wchar_t));
    wchar_t* existing = calloc(PATH_UNITS, sizeof(wchar_t));
    if (!full || !resolved || !existing) {
        free(full), free(resolved), free(existing);
        return NULL;
    }
    DWORD length = GetFullPathNameW(directory, PATH_UNITS, full, NULL);
    if (length == 0 || length >= PATH_UNITS) {
        free(full), free(resolved), free(existing);
        return NULL;
    }
    // Walk back from the whole path to the longest part that exists.
    wcscpy(existing, full);
    size_t split = wcslen(existing);
    for (;;) {
        HANDLE handle =
            CreateFileW(existing, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
        if (handle != INVALID_HANDLE_VALUE) {
            DWORD units = GetFinalPathNameByHandleW(handle, resolved, PATH_UNITS,
                                                    FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            CloseHandle(handle);
            if (units > 0 && units < PATH_UNITS) {
                const wchar_t* text = resolved;
                wchar_t unc[3] = L"\\\\";
                if (wcsncmp(text, L"\\\\?\\UNC\\", 8) == 0) {
                    text += 8;
                } else if (wcsncmp(text, L"\\\\?\\", 4) == 0) {
                    text += 4;
                    unc[0] = 0;
                } else {
                    unc[0] = 0;
                }
                wchar_t* joined = calloc(PATH_UNITS, sizeof(wchar_t));
                if (joined && wcslen(unc) + wcslen(text) + wcslen(full + split) < PATH_UNITS) {
                    wcscpy(joined, unc);
                    wcscat(joined, text);
                    // The resolved part may end in a separator (a drive root) while the rest
                    // starts with one.
                    const wchar_t* rest = full + split;
                    size_t used = wcslen(joined);
                    if (used > 0 && joined[used - 1] == L'\\' && rest[0] == L'\\') {
                        ++rest;
                    }
                    wcscat(joined, rest);
                    free(full), free(resolved), free(existing);
                    return joined;
                }
                free(joined);
            }
            break;
        }
        // Drop the last component.
        while (split > 0 && existing[split - 1] != L'\\' && existing[split - 1] != L'/') {
            --split;
        }
        if (split <= 3) {
            break;
        }
        --split;
        existing[split] = 0;
    }
    free(resolved), free(existing);
    return full;
}

static char* directoryIdentity(const wchar_t* directory) {
    wchar_t* canonical = canonicalPath(directory);
    if (!canonical) {
        return NULL;
    }
    // std::filesystem keeps a root's separator and drops other trailing ones.
    size_t length = wcslen(canonical);
    while (length > 3 && (canonical[length - 1] == L'\\' || canonical[length - 1] == L'/')) {
        canonical[--length] = 0;
    }
    int units = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, canonical, -1, NULL, 0, NULL,
                              NULL, 0);
    wchar_t* lowered = units > 0 ? calloc((size_t)units, sizeof(wchar_t)) : NULL;
    if (!lowered || LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, canonical, -1, lowered,
                                  units, NULL, NULL, 0) != units) {
        free(canonical), free(lowered);
        return NULL;
    }
    free(canonical);
    length = wcslen(lowered);
    while (length > 1 && lowered[length - 1] == L'/') {
        lowered[--length] = 0;
    }
    char* identity = utf8FromWide(lowered);
    free(lowered);
    return identity;
}

// Lower-case hexadecimal SHA-256 of `text` into hex[65].
static int sha256Text(const char* text, char hex[65]) {
    unsigned char digest[32];
    BCRYPT_ALG_HANDLE algorithm;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, NULL, 0) < 0) {
        return 1;
    }
    BCRYPT_HASH_HANDLE hash;
    int failed = BCryptCreateHash(algorithm, &hash, NULL, 0, NULL, 0, 0) < 0;
    if (!failed) {
        failed = BCryptHashData(hash, (PUCHAR)text, (ULONG)strlen(text), 0) < 0 ||
                 BCryptFinishHash(hash, digest, sizeof digest, 0) < 0;
        BCryptDestroyHash(hash);
    }
    BCryptCloseAlgorithmProvider(algorithm, 0);
    for (int index = 0; !failed && index < 32; ++index) {
        snprintf(hex + 2 * index, 3, "%02x", digest[index]);
    }
    return failed;
}

// The transaction directory: beside the install directory, "." + product + "-" + 24 digest
// characters + ".transaction".
static wchar_t* transactionDirectory(const wchar_t* installDirectory, const wchar_t* product,
                                     char hex[65]) {
    char* identity = directoryIdentity(installDirectory);
    if (!identity || sha256Text(identity, hex)) {
        free(identity);
        return NULL;
    }
    free(identity);
    wchar_t* full = calloc(PATH_UNITS, sizeof(wchar_t));
    if (!full || GetFullPathNameW(installDirectory, PATH_UNITS, full, NULL) == 0) {
        free(full);
        return NULL;
    }
    size_t length = wcslen(full);
    while (length > 3 && full[length - 1] == L'\\') {
        full[--length] = 0;
    }
    wchar_t* slash = wcsrchr(full, L'\\');
    if (!slash || length <= 3) {
        free(full);
        return NULL;
    }
    slash[1] = 0;
    wchar_t suffix[64];
    swprintf(suffix, 64, L"-%.24hs.transaction", hex);
    if (wcslen(full) + 1 + wcslen(product) + wcslen(suffix) >= PATH_UNITS) {
        free(full);
        return NULL;
    }
    wcscat(full, L".");
    wcscat(full, product);
    wcscat(full, suffix);
    return full;
}

// Writes `bytes` to `path` through a temporary file that then replaces it.
static int writeFileAtomically(const wchar_t* path, const void* bytes, size_t count) {
    wchar_t temporary[PATH_UNITS];
    if (swprintf(temporary, PATH_UNITS, L"%ls.tmp", path) < 0) {
        return 1;
    }
    HANDLE handle =
        CreateFileW(temporary, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        return 1;
    }
    DWORD written = 0;
    BOOL wrote = WriteFile(handle, bytes, (DWORD)count, &written, NULL) && written == count &&
                 FlushFileBuffers(handle);
    CloseHandle(handle);
    if (!wrote ||
        !MoveFileExW(temporary, path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(temporary);
        return 1;
    }
    return 0;
}

static char* readSmallFile(const wchar_t* path, size_t limit) {
    HANDLE handle = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        return NULL;
    }
    LARGE_INTEGER size;
    char* text = NULL;
    if (GetFileSizeEx(handle, &size) && (unsigned long long)size.QuadPart <= limit) {
        text = calloc((size_t)size.QuadPart + 1, 1);
        DWORD read = 0;
        if (text && (!ReadFile(handle, text, (DWORD)size.QuadPart, &read, NULL) ||
                     read != (DWORD)size.QuadPart)) {
            free(text);
            text = NULL;
        }
    }
    CloseHandle(handle);
    return text;
}

// A version text from a file we wrote ourselves: only the characters a version may hold.
static int isVersionText(const char* text) {
    if (!*text || strlen(text) > 64) {
        return 0;
    }
    for (const char* p = text; *p; ++p) {
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
              *p == '.' || *p == '-' || *p == '+')) {
            return 0;
        }
    }
    return 1;
}

// The installed version named by the install record, or NULL.
static char* recordedVersion(const wchar_t* installDirectory) {
    wchar_t path[PATH_UNITS];
    swprintf(path, PATH_UNITS, L"%ls\\.kestrin-vantrell-install.json", installDirectory);
    char* record = readSmallFile(path, 1048576);
    if (!record) {
        return NULL;
    }
    const char* key = strstr(record, "\"version\":\"");
    char* version = NULL;
    if (key) {
        const char* start = key + strlen("\"version\":\"");
        const char* end = strchr(start, '"');
        if (end) {
            version = calloc((size_t)(end - start) + 1, 1);
            if (version) {
                memcpy(version, start, (size_t)(end - start));
            }
        }
    }
    free(record);
    if (version && !isVersionText(version)) {
        free(version);
        version = NULL;
    }
    return version;
}

// Appends `text` to `out` as the inside of a JSON string.
static void appendJsonString(char* out, size_t capacity, const char* text) {
    size_t used = strlen(out);
    for (const unsigned char* p = (const unsigned char*)text; *p && used + 8 < capacity; ++p) {
        if (*p == '"' || *p == '\\') {
            out[used++] = '\\';
            out[used++] = (char)*p;
        } else if (*p < 0x20) {
            used += (size_t)snprintf(out + used, capacity - used, "\\u%04x", *p);
        } else {
            out[used++] = (char)*p;
        }
    }
    out[used] = 0;
}

static int commandKey(const wchar_t* installDirectory, const wchar_t* product) {
    char* identity = directoryIdentity(installDirectory);
    char hex[65];
    if (!identity || sha256Text(identity, hex)) {
        free(identity);
        return failWith("cannot compute the install directory's identity");
    }
    free(identity);
    char* productText = utf8FromWide(product);
    if (!productText) {
        return failWith("product identifier is not text");
    }
    char line[256];
    snprintf(line, sizeof line, "%s-%.24s", productText, hex);
    free(productText);
    writeStandard(STD_OUTPUT_HANDLE, line);
    return 0;
}

static int createParents(wchar_t* path, size_t rootLength) {
    for (wchar_t* p = path + rootLength; *p; ++p) {
        if (*p == L'\\') {
            *p = 0;
            BOOL made = CreateDirectoryW(path, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
            *p = L'\\';
            if (!made) {
                return 1;
            }
        }
    }
    return 0;
}

static int commandBegin(const wchar_t* installDirectory, const wchar_t* product,
                        const wchar_t* version) {
    char hex[65];
    wchar_t* transaction = transactionDirectory(installDirectory, product, hex);
    char* identity = directoryIdentity(installDirectory);
    char* productText = utf8FromWide(product);
    char* versionText = utf8FromWide(version);
    int result = 0;
    if (!transaction || !identity || !productText || !versionText) {
        result = failWith("cannot name the transaction directory");
        goto done;
    }
    // The install directory's parent may not exist yet: the transaction directory lives there.
    if (createParents(transaction, 3) ||
        (!CreateDirectoryW(transaction, NULL) && GetLastError() != ERROR_ALREADY_EXISTS)) {
        result = failWith("cannot create the transaction directory");
        goto done;
    }
    DWORD attributes = GetFileAttributesW(transaction);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        result = failWith("the transaction directory is not a plain directory");
        goto done;
    }
    SetFileAttributesW(transaction, attributes | FILE_ATTRIBUTE_HIDDEN);
    // The version installed before: kept from an interrupted run, else read from the record.
    wchar_t oldPath[PATH_UNITS];
    swprintf(oldPath, PATH_UNITS, L"%ls\\previous-version", transaction);
    char* old = readSmallFile(oldPath, 64);
    if (old && *old && !isVersionText(old)) {
        free(old);
        old = NULL;
    }
    if (!old) {
        old = recordedVersion(installDirectory);
        if (!old) {
            old = calloc(1, 1);
        }
        if (!old || writeFileAtomically(oldPath, old, strlen(old))) {
            free(old);
            result = failWith("cannot write the transaction's previous version");
            goto done;
        }
    }
    char journal[PATH_UNITS * 4];
    snprintf(journal, sizeof journal, "{\"schema\":1,\"target\":\"");
    appendJsonString(journal, sizeof journal, identity);
    strcat(journal, "\",\"product\":\"");
    appendJsonString(journal, sizeof journal, productText);
    strcat(journal, "\",\"version\":\"");
    appendJsonString(journal, sizeof journal, versionText);
    strcat(journal, "\",\"old\":");
    if (*old) {
        strcat(journal, "{\"version\":\"");
        appendJsonString(journal, sizeof journal, old);
        strcat(journal, "\"}}");
    } else {
        strcat(journal, "null}");
    }
    free(old);
    wchar_t journalPath[PATH_UNITS];
    swprintf(journalPath, PATH_UNITS, L"%ls\\journal.json", transaction);
    if (writeFileAtomically(journalPath, journal, strlen(journal))) {
        result = failWith("cannot write journal.json");
    }
done:
    free(transaction), free(identity), free(productText), free(versionText);
    return result;
}

static int commandCommit(const wchar_t* installDirectory, const wchar_t* product) {
    char hex[65];
    wchar_t* transaction = transactionDirectory(installDirectory, product, hex);
    if (!transaction) {
        return failWith("cannot name the transaction directory");
    }
    wchar_t path[PATH_UNITS];
    swprintf(path, PATH_UNITS, L"%ls\\journal.json", transaction);
    DeleteFileW(path);
    swprintf(path, PATH_UNITS, L"%ls\\previous-version", transaction);
    DeleteFileW(path);
    int result = 0;
    if (!RemoveDirectoryW(transaction) && GetLastError() != ERROR_FILE_NOT_FOUND) {
        result = failWith("cannot remove the transaction directory");
    }
    free(transaction);
    return result;
}

// A member path of the archive must stay inside the install directory.
static int isSafeMemberName(const wchar_t* name) {
    if (!*name || name[0] == L'\\' || name[0] == L'/' || wcschr(name, L':')) {
        return 0;
    }
    const wchar_t* component = name;
    for (const wchar_t* p = name;; ++p) {
        if (*p == L'\\' || *p == L'/' || *p == 0) {
            size_t length = (size_t)(p - component);
            if (length == 0 || (length == 1 && component[0] == L'.') ||
                (length == 2 && component[0] == L'.' && component[1] == L'.')) {
                return 0;
            }
            if (*p == 0) {
                return 1;
            }
            component = p + 1;
        }
        if (*p < 0x20 || wcschr(L"<>\"|?*", *p)) {
            return 0;
        }
    }
}

static int commandExtract(const wchar_t* archivePath, const wchar_t* installDirectory) {
    HANDLE handle = CreateFileW(archivePath, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, NULL);
    if (handle == INVALID_HANDLE_VALUE) {
        return failWith("cannot open the data archive");
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(handle, &size) ||
        (unsigned long long)size.QuadPart > SEVEN_ZIP_MAX_UNPACKED) {
        CloseHandle(handle);
        return failWith("the data archive is too large");
    }
    uint8_t* data = malloc(size.QuadPart == 0 ? 1 : (size_t)size.QuadPart);
    DWORD read = 0;
    BOOL readAll = data && ReadFile(handle, data, (DWORD)size.QuadPart, &read, NULL) &&
                   read == (DWORD)size.QuadPart;
    CloseHandle(handle);
    if (!readAll) {
        free(data);
        return failWith("cannot read the data archive");
    }
    SevenZipArchive archive;
    const char* reason = NULL;
    if (sevenZipOpen(data, (size_t)size.QuadPart, &archive, &reason)) {
        free(data);
        return failWith(reason);
    }
    int result = 0;
    uint8_t* unpacked = NULL;
    size_t unpackedFolder = (size_t)-1;
    wchar_t* path = calloc(PATH_UNITS, sizeof(wchar_t));
    wchar_t* name = calloc(PATH_UNITS, sizeof(wchar_t));
    size_t rootLength = wcslen(installDirectory);
    if (!path || !name || rootLength + 2 >= PATH_UNITS) {
        result = failWith("out of memory");
    }
    if (!result && !CreateDirectoryW(installDirectory, NULL) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
        result = failWith("cannot create the install directory");
    }
    for (size_t index = 0; !result && index < archive.entryCount; ++index) {
        const SevenZipEntry* entry = &archive.entries[index];
        if (entry->nameLength + rootLength + 2 >= PATH_UNITS) {
            result = failWith("archive member name is too long");
            break;
        }
        memcpy(name, entry->name, entry->nameLength * sizeof(wchar_t));
        name[entry->nameLength] = 0;
        if (!isSafeMemberName(name)) {
            result = failWith("archive member name leaves the install directory");
            break;
        }
        for (wchar_t* p = name; *p; ++p) {
            if (*p == L'/') {
                *p = L'\\';
            }
        }
        swprintf(path, PATH_UNITS, L"%ls\\%ls", installDirectory, name);
        if (createParents(path, rootLength + 1)) {
            result = failWith("cannot create a directory of the archive");
            break;
        }
        if (entry->isDirectory) {
            if (!CreateDirectoryW(path, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
                result = failWith("cannot create a directory of the archive");
            }
            continue;
        }
        const uint8_t* content = (const uint8_t*)"";
        if (entry->size > 0) {
            if (entry->folder != unpackedFolder) {
                free(unpacked);
                unpacked = NULL;
                if (sevenZipUnpackFolder(data, (size_t)size.QuadPart,
                                         &archive.folders[entry->folder], &unpacked, &reason)) {
                    result = failWith(reason);
                    break;
                }
                unpackedFolder = entry->folder;
            }
            content = unpacked + entry->offset;
        }
        if (entry->hasCrc && sevenZipCrc32(content, (size_t)entry->size) != entry->crc) {
            result = failWith("archive member fails its CRC");
            break;
        }
        // Replace an earlier version of the file; never write through a link.
        DWORD attributes = GetFileAttributesW(path);
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
            result = failWith("an archive member's place is taken by a link or directory");
            break;
        }
        if (writeFileAtomically(path, content, (size_t)entry->size)) {
            // A program started since the check before unpacking holds the file.
            if (fileInUse(path)) {
                reportInUse(path);
                result = EXIT_IN_USE;
            } else {
                result = failWith("cannot write an archive member");
            }
        }
    }
    free(unpacked), free(path), free(name), free(data);
    sevenZipClose(&archive);
    return result;
}

static int commandInUse(const wchar_t* installDirectory, int count, wchar_t** names) {
    wchar_t* path = calloc(PATH_UNITS, sizeof(wchar_t));
    if (!path) {
        return failWith("out of memory");
    }
    int result = 0;
    for (int index = 0; index < count && !result; ++index) {
        if (!isSafeMemberName(names[index])) {
            result = failWith("a file name leaves the install directory");
        } else if (swprintf(path, PATH_UNITS, L"%ls\\%ls", installDirectory, names[index]) < 0) {
            result = failWith("a file name is too long");
        } else if (fileInUse(path)) {
            reportInUse(path);
            result = EXIT_IN_USE;
        }
    }
    free(path);
    return result;
}

static int commandFail(const wchar_t* installDirectory, const wchar_t* product,
                       const wchar_t* version, const wchar_t* code, const wchar_t* message) {
    char* identity = directoryIdentity(installDirectory);
    char hex[65];
    if (!identity || sha256Text(identity, hex)) {
        free(identity);
        return failWith("cannot compute the install directory's identity");
    }
    free(identity);
    PWSTR programData = NULL;
    if (FAILED(SHGetKnownFolderPath(&FOLDERID_ProgramData, 0, NULL, &programData))) {
        return failWith("cannot find the program data folder");
    }
    wchar_t directory[PATH_UNITS];
    swprintf(directory, PATH_UNITS, L"%ls\\%ls-installer-logs", programData, product);
    CoTaskMemFree(programData);
    if (!CreateDirectoryW(directory, NULL) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return failWith("cannot create the log directory");
    }
    static wchar_t text[PATH_UNITS * 2];
    int units =
        swprintf(text, PATH_UNITS * 2,
                 L"\xFEFF[Error]\r\nTarget=%hs\r\nVersion=%ls\r\nCode=%ls\r\nMessage=%ls\r\n", hex,
                 version, code, message);
    if (units < 0) {
        return failWith("the diagnostics are too long");
    }
    wchar_t path[PATH_UNITS];
    swprintf(path, PATH_UNITS, L"%ls\\latest.ini", directory);
    if (writeFileAtomically(path, text, (size_t)units * sizeof(wchar_t))) {
        return failWith("cannot write latest.ini");
    }
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && wcscmp(argv[1], L"key") == 0) {
        return commandKey(argv[2], argv[3]);
    }
    if (argc == 5 && wcscmp(argv[1], L"begin") == 0) {
        return commandBegin(argv[2], argv[3], argv[4]);
    }
    if (argc >= 3 && wcscmp(argv[1], L"in-use") == 0) {
        return commandInUse(argv[2], argc - 3, argv + 3);
    }
    if (argc == 4 && wcscmp(argv[1], L"extract") == 0) {
        return commandExtract(argv[2], argv[3]);
    }
    if (argc == 4 && wcscmp(argv[1], L"commit") == 0) {
        return commandCommit(argv[2], argv[3]);
    }
    if (argc == 7 && wcscmp(argv[1], L"fail") == 0) {
        return commandFail(argv[2], argv[3], argv[4], argv[5], argv[6]);
    }
    writeStandard(STD_ERROR_HANDLE,
                  "usage: package-helper key|begin|in-use|extract|commit|fail ...\n");
    return 1;
}
