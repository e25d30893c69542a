// What the live board (hx16 --serve) asks of the machine it runs on: the
// data directory's files, only ever read and never locked, the raw clock
// and the boot, and an HTTP listener that answers requests and carries
// server-sent events. The Linux machine provides it; the board's model and
// its routes stay free of sockets, files and clocks, so tests can give them
// any directory and any instant.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pc {

struct HttpRequest {
    std::string method;  // as sent: "GET", "POST", ...
    std::string path;    // without the query
    std::string host;    // the Host header, empty when none came
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    // The event stream: the body is sent first, then every broadcast.
    bool eventStream = false;
    std::vector<std::pair<std::string, std::string>> headers;
};

// A data file as read at one moment, without a lock.
struct DataFileRead {
    std::string name;
    std::string bytes;
    // Some process holds a lock on it: a running copy of the program.
    bool held = false;
};

class BoardHost {
public:
    virtual ~BoardHost() = default;

    // The data directory's regular files whose names pass wanted, read
    // whole (at most maxBytes each). Names come from the directory itself.
    virtual std::vector<DataFileRead> ReadDataFiles(const std::function<bool(std::string_view)>& wanted,
                                                    size_t maxBytes) = 0;
    // One named data file (the name is the program's own), or nothing when
    // it is not there; reason says why it could not be read.
    virtual std::optional<std::string> ReadDataFile(std::string_view name, size_t maxBytes, std::string& reason) = 0;

    // The raw monotonic clock (ns), as the program counts its ticks on it.
    virtual int64_t RawClock() = 0;
    virtual std::string BootId() = 0;
    virtual int64_t SleptSinceBoot() = 0;

    // Starts answering on address:port (IPv4, or IPv6 in brackets); false
    // with a one-line reason when it cannot.
    virtual bool Listen(const std::string& address, uint16_t port,
                        std::function<HttpResponse(const HttpRequest&)> answer, std::string& problem) = 0;
    // Every open event stream gets the message (one server-sent event).
    virtual void Broadcast(const std::string& event) = 0;
    // Waits up to timeoutNs; true once SIGTERM, SIGINT or SIGHUP came.
    virtual bool WaitForStop(int64_t timeoutNs) = 0;
    // The number of open event streams.
    virtual size_t Viewers() = 0;
};

}  // namespace pc
