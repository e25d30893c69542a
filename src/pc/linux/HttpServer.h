// The live board's HTTP server: libmicrohttpd, loaded when `hx16 --serve`
// starts it and never by the timing program, on a listening socket of our
// own (so a bad address or a port in use is said plainly). One thread per
// connection, bounded in number, in request size and in idle time; an
// event stream's thread sleeps until the next broadcast.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <sys/socket.h>
#include <string>

#include "pc/BoardHost.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace pc::linux_machine {

struct HttpLimits {
    unsigned connections = 256;            // at once, all clients together
    unsigned connectionsPerClient = 160;   // from one address
    unsigned idleSeconds = 30;             // a connection that sends nothing is closed
    size_t requestBytes = 16 * 1024;       // a request's line and headers
    int64_t keepAliveNs = 10'000'000'000;  // an idle event stream's comment, which keeps it alive
};

// "127.0.0.1", "0.0.0.0", "[::1]", "[::]" and the like: the socket address
// for port, or false.
bool ParseListenAddress(const std::string& address, uint16_t port, ::sockaddr_storage& socketAddress, unsigned& length);

class HttpServer {
public:
    explicit HttpServer(HttpLimits limits = {}) : limits_(limits) {}
    ~HttpServer() { Stop(); }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    bool Start(const std::string& address, uint16_t port, std::function<HttpResponse(const HttpRequest&)> answer,
               std::string& problem);
    void Stop();
    void Broadcast(const std::string& event);
    size_t Streams();

private:
    // libmicrohttpd's callbacks, with its own types (HttpServer.cpp).
    struct Callbacks;
    friend struct Callbacks;

    HttpLimits limits_;
    std::function<HttpResponse(const HttpRequest&)> answer_;
    MHD_Daemon* daemon_ = nullptr;
    int socket_ = -1;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t sequence_ = 0;
    std::string latest_;
    bool stopping_ = false;
    size_t streams_ = 0;
};

}  // namespace pc::linux_machine
