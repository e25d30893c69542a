// The live board's machine on Linux: the data directory read without locks
// (a running timing's lock is seen in /proc/locks, never taken or tested by
// a lock of our own, so a timing never waits on the board), the raw clock,
// the boot, the HTTP server and the signals that stop it.
#pragma once

#include <string>

#include "pc/BoardHost.h"
#include "pc/linux/HttpServer.h"

namespace pc::linux_machine {

class LinuxBoardHost final : public BoardHost {
public:
    // directory ends in '/'. Blocks SIGTERM, SIGINT and SIGHUP in this
    // thread, before any other starts, so that WaitForStop takes them.
    explicit LinuxBoardHost(std::string directory);

    // The directory exists and can be read and listed; else false with
    // "PATH: reason".
    static bool ReadableDirectory(const std::string& directory, std::string& problem);

    std::vector<DataFileRead> ReadDataFiles(const std::function<bool(std::string_view)>& wanted,
                                            size_t maxBytes) override;
    std::optional<std::string> ReadDataFile(std::string_view name, size_t maxBytes, std::string& reason) override;
    int64_t RawClock() override;
    std::string BootId() override;
    int64_t SleptSinceBoot() override;
    bool Listen(const std::string& address, uint16_t port, std::function<HttpResponse(const HttpRequest&)> answer,
                std::string& problem) override;
    void Broadcast(const std::string& event) override { server_.Broadcast(event); }
    bool WaitForStop(int64_t timeoutNs) override;
    size_t Viewers() override { return server_.Streams(); }

private:
    std::string directory_;
    HttpServer server_;
    bool stopped_ = false;
};

}  // namespace pc::linux_machine
