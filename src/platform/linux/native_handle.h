#pragma once

#include "platform/directory_handle.h"

// What the system's handle of an open file or directory is on Linux: a file descriptor.
namespace installer::platform {

struct NativeHandle {
    int descriptor = -1;
};

// Owns `descriptor` (closed with the owner); none for a negative descriptor.
NativeHandleOwner adoptDescriptor(int descriptor);

// The descriptor of a handle; -1 for none.
inline int descriptorOf(const NativeHandle* handle) {
    return handle != nullptr ? handle->descriptor : -1;
}

}  // namespace installer::platform
