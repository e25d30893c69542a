// hx16 --serve [ADDRESS:]PORT: the live board, a process of its own beside
// the timing program on the same data directory. It reads the run journals
// and the record files (never writes or locks them) and answers a fixed set
// of GET routes: the board's page, its script and style, the board as JSON,
// the board's server-sent events and the lap and split records' reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Layouts.h"
#include "pc/BoardHost.h"
#include "pc/ExportLocale.h"
#include "serve/Board.h"

namespace serve {

constexpr int kServeFailed = 2;

struct ServeRequest {
    std::string address = "127.0.0.1";
    uint16_t port = 0;
};

bool IsServeCommand(const std::vector<std::string>& arguments);
// `--serve [ADDRESS:]PORT` (also --serve=...). False with a one-line
// problem, "hx16: ..." included.
bool ParseServeArguments(const std::vector<std::string>& arguments, ServeRequest& request, std::string& problem);

// The answer to one request (pure but for the files and clock it reads
// through host).
// loopback: the board listens on this computer only; a request that names
// another host then is refused (421), so that a page elsewhere cannot reach
// the board through a name it makes point here (DNS rebinding).
pc::HttpResponse Answer(const pc::HttpRequest& request, pc::BoardHost& host, const pc::ExportLocale& locale,
                        bool loopback = false);
// Whether an address to listen on is this computer's own (127.0.0.0/8, ::1,
// localhost).
bool IsLoopbackAddress(std::string_view address);
// Whether a Host header names this computer: localhost, 127.x.x.x or [::1],
// with or without a port; an empty one (a client that sent none) too.
bool IsLoopbackHost(std::string_view host);

class BoardServer {
public:
    BoardServer(pc::BoardHost& host, pc::ExportLocale locale) : host_(host), locale_(std::move(locale)) {}
    // Listens; false with the problem.
    bool Start(const ServeRequest& request, std::string& problem);
    // Sends the board to every viewer when it changed, and once a second,
    // until a stop signal.
    void Run();

private:
    pc::BoardHost& host_;
    pc::ExportLocale locale_;
};

// The board now: the journals read and worked out at this instant.
std::string BoardNow(pc::BoardHost& host, const core::Separators& separators, BoardDetail detail = BoardDetail::Full);

// The page, its script and its style.
extern const char* const kBoardPage;
extern const char* const kBoardScript;
extern const char* const kBoardStyle;

}  // namespace serve
