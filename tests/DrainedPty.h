// A pseudo-terminal of 25 x 80 for the tests and benchmarks that run the
// Linux machine on it: the machine gets the slave side, a thread reads and
// discards whatever the machine draws on the master side (after showing it
// to an observer, when one is given), and the key bytes written on the
// master side arrive as typed keys.
#pragma once

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <string_view>
#include <thread>
#include <utility>

#include "pc/linux/LinuxMachine.h"

class DrainedPty {
public:
    // observer: called on the drain thread with each piece of output read.
    explicit DrainedPty(std::function<void(std::string_view)> observer = {}) : observer_(std::move(observer)) {
        winsize size{};
        size.ws_row = 25;
        size.ws_col = 80;
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            std::perror("openpty");
            return;
        }
        drain_ = std::thread([this] {
            char buffer[4096];
            while (!done_.load()) {
                pollfd p{master_, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) continue;
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n <= 0) break;
                if (observer_) observer_(std::string_view(buffer, static_cast<size_t>(n)));
            }
        });
    }
    ~DrainedPty() {
        done_.store(true);
        if (drain_.joinable()) drain_.join();
        if (slave_ >= 0) close(slave_);
        if (master_ >= 0) close(master_);
    }
    DrainedPty(const DrainedPty&) = delete;
    DrainedPty& operator=(const DrainedPty&) = delete;

    bool Open() const { return master_ >= 0; }
    int Master() const { return master_; }
    int Slave() const { return slave_; }
    // Types the bytes as the terminal would send them; false when not all
    // were written.
    bool Type(std::string_view bytes) const {
        return ::write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Options for a machine on the slave side, with the signals left alone.
    pc::linux_machine::LinuxMachineOptions MachineOptions() const {
        pc::linux_machine::LinuxMachineOptions options;
        options.inputFd = slave_;
        options.outputFd = slave_;
        options.dataDirectory = "/tmp/";
        options.handleSignals = false;
        return options;
    }

private:
    int master_ = -1, slave_ = -1;
    std::function<void(std::string_view)> observer_;
    std::atomic<bool> done_{false};
    std::thread drain_;
};
