// A board host for the tests: data files in memory, a clock and a boot set
// by the test, and the names of the files the board asked for.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "pc/BoardHost.h"

namespace serve_test {

// Answers the board from public fields that a test fills in, so no disk, socket or real clock
// takes part. Both read methods draw on the same map of names to bytes, one by predicate and one
// by exact name, and cut what they return to the caller's limit. Single-file requests and
// broadcast events are appended to lists the test can inspect afterwards.
class FakeBoardHost final : public pc::BoardHost {
public:
    std::vector<pc::DataFileRead> ReadDataFiles(const std::function<bool(std::string_view)>& wanted,
                                                size_t maxBytes) override {
        std::vector<pc::DataFileRead> read;
        for (const auto& [name, bytes] : files) {
            // A held file is still returned with its bytes; being held only sets the last field.
            if (wanted(name)) read.push_back({name, bytes.substr(0, maxBytes), held.contains(name)});
        }
        return read;
    }
    std::optional<std::string> ReadDataFile(std::string_view name, size_t maxBytes, std::string& reason) override {
        // Noted before the lookup, so a name that is not there is listed too. ReadDataFiles adds
        // nothing to this list.
        asked.emplace_back(name);
        const auto found = files.find(std::string(name));
        if (found == files.end()) {
            reason = "No such file or directory";
            return std::nullopt;
        }
        return found->second.substr(0, maxBytes);
    }
    int64_t RawClock() override { return raw; }
    std::string BootId() override { return bootId; }
    int64_t SleptSinceBoot() override { return slept; }
    bool Listen(const std::string&, uint16_t, std::function<pc::HttpResponse(const pc::HttpRequest&)>,
                std::string&) override {
        return true;
    }
    void Broadcast(const std::string& event) override { broadcasts.push_back(event); }
    bool WaitForStop(int64_t) override { return true; }
    size_t Viewers() override { return 0; }

    std::map<std::string, std::string> files;
    std::set<std::string> held;
    int64_t raw = 0;
    std::string bootId = "boot-1";
    int64_t slept = 0;
    std::vector<std::string> asked;
    std::vector<std::string> broadcasts;
};

}  // namespace serve_test
