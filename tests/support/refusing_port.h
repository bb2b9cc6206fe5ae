/*
 * Holds a loopback TCP port for the object's lifetime, so that no other program starts listening
 * there while a test expects a refusal. The constructor lets the system pick the port and reads it
 * back; port() stays 0 when either step fails.
 */
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace installer::test_support {

// A port on 127.0.0.1 that is bound but not listening: connecting to it is refused.
class RefusingPort {
  public:
    RefusingPort() {
#ifdef _WIN32
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        using Length = int;
#else
        using Length = socklen_t;
#endif
        socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed sin_port asks bind() for a free port, and getsockname() then overwrites
        // address with the one chosen.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        Length length = sizeof(address);
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~RefusingPort() {
#ifdef _WIN32
        ::closesocket(socket_);
        if (started_) {
            WSACleanup();
        }
#else
        ::close(socket_);
#endif
    }
    // A copy would close the same socket a second time.
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const {
        return port_;
    }

  private:
#ifdef _WIN32
    SOCKET socket_ = INVALID_SOCKET;
    bool started_ = false;
#else
    int socket_ = -1;
#endif
    int port_ = 0;
};

}  // namespace installer::test_support
