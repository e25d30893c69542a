// Sockets on this computer's loopback address, for the tests and the
// benchmark that speak to `hx16 --serve`: a port nobody listens on now, and
// a connection to one.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>

namespace loopback {

inline sockaddr_in Address(uint16_t port) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return where;
}

// A port the kernel has just handed out and taken back.
inline uint16_t FreePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in where = Address(0);
    ::bind(s, reinterpret_cast<sockaddr*>(&where), sizeof where);
    socklen_t length = sizeof where;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&where), &length);
    ::close(s);
    return ntohs(where.sin_port);
}

// A connected socket, or -1.
inline int Connect(uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in where = Address(port);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

}  // namespace loopback
