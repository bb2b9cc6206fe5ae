#pragma once

// Whether the system's HTTP backend can be used at all: on Windows WinHTTP, on Linux libcurl
// (the backend of the program's own request layer) with HTTP and HTTPS support. Asked once at
// start-up, before any request exists.
namespace installer::platform {

// True when the backend starts and supports http and https. Does not touch the network.
// GUI thread; blocks only while the request layer starts and stops its network thread. Never
// raises.
bool httpBackendAvailable();

}  // namespace installer::platform
