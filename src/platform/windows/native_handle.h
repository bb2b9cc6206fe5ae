#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/directory_handle.h"

// What the system's handle of an open file or directory is on Windows, and the small pieces the
// Windows file implementations share.
namespace installer::platform {

struct NativeHandle {
    HANDLE handle = INVALID_HANDLE_VALUE;
    // Opened for appending: every write goes to the end (the handle also has FILE_WRITE_DATA so
    // that the file can be emptied).
    bool append = false;
};

// Owns `handle` (closed with the owner); none for INVALID_HANDLE_VALUE or null.
NativeHandleOwner adoptHandle(HANDLE handle, bool append = false);

// The handle of an owner's native handle; INVALID_HANDLE_VALUE for none.
inline HANDLE handleOf(const NativeHandle* handle) {
    return handle != nullptr ? handle->handle : INVALID_HANDLE_VALUE;
}

namespace windows_host {

// The failure of a Win32 call (a GetLastError number) in the terms of directory_handle.h.
FileError fileErrorFromWindowsError(DWORD error);

}  // namespace windows_host
}  // namespace installer::platform
