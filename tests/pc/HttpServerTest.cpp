// The board's HTTP server on a loopback port: a request gets its answer, an
// event stream gets each broadcast (the newest when several came while it
// sent), a port in use is said as such, and Stop ends open streams at once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "LoopbackSocket.h"
#include "pc/linux/HttpServer.h"

namespace {

using namespace std::chrono_literals;
using pc::linux_machine::HttpServer;

// What the socket receives until text is in it (at most 5 s).
std::string ReceiveUntil(int s, const std::string& text) {
    std::string got;
    const timeval wait{0, 100'000};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    const auto end = std::chrono::steady_clock::now() + 5s;
    char buffer[4096];
    while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < end) {
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        if (n == 0) break;
    }
    return got;
}

int Request(uint16_t port, const std::string& path) {
    const int s = loopback::Connect(port);
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: test\r\n\r\n";
    [[maybe_unused]] const ssize_t sent = ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    return s;
}

pc::HttpResponse Answer(const pc::HttpRequest& request) {
    pc::HttpResponse response;
    response.contentType = "text/plain";
    if (request.path == "/events") {
        response.eventStream = true;
        response.body = "retry: 1000\n\n";
    } else {
        response.body = request.method + " " + request.path;
    }
    return response;
}

TEST(HttpServer, AnswersAndStreamsEveryBroadcastAndStopsWithStreamsOpen) {
    HttpServer server;
    const uint16_t port = loopback::FreePort();
    std::string problem;
    ASSERT_TRUE(server.Start("127.0.0.1", port, Answer, problem)) << problem;

    const int plain = Request(port, "/board");
    EXPECT_NE(ReceiveUntil(plain, "GET /board").find("GET /board"), std::string::npos);
    ::close(plain);

    const int stream = Request(port, "/events");
    EXPECT_NE(ReceiveUntil(stream, "retry: 1000").find("text/plain"), std::string::npos);
    for (int i = 0; i < 50 && server.Streams() != 1; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server.Streams(), 1u);
    server.Broadcast("data: first\n\n");
    EXPECT_NE(ReceiveUntil(stream, "data: first").find("data: first"), std::string::npos);
    server.Broadcast("data: second\n\n");
    EXPECT_NE(ReceiveUntil(stream, "data: second").find("data: second"), std::string::npos);

    // A second server on the port says why it cannot listen.
    HttpServer second;
    EXPECT_FALSE(second.Start("127.0.0.1", port, Answer, problem));
    EXPECT_NE(problem.find("Address already in use"), std::string::npos) << problem;

    const auto before = std::chrono::steady_clock::now();
    server.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
    EXPECT_EQ(server.Streams(), 0u);
    ::close(stream);
}

TEST(HttpServer, RefusesAnAddressThatIsNone) {
    HttpServer server;
    std::string problem;
    for (const char* address : {"localhost", "1.2.3", "::1", "[::1", "300.1.1.1"}) {
        EXPECT_FALSE(server.Start(address, loopback::FreePort(), Answer, problem)) << address;
        EXPECT_NE(problem.find("is not an IPv4 address"), std::string::npos) << problem;
    }
}

}  // namespace
