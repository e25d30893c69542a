/*
 * Serves the live timing board over HTTP. The command line is parsed into an address and port,
 * Start opens the listener with a callback into Answer, and Run then polls the journals and
 * broadcasts the board until the host reports a stop. Requests and broadcasts both build the board
 * afresh from the journals and the clock, so a viewer gets the current state on connecting and
 * later states from Run. The host and the locale are shared by both paths. Start comes before Run,
 * as Run opens no listener itself.
 */
#include "serve/Serve.h"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "records/RecordExport.h"

namespace serve {

namespace {

constexpr int64_t kPollNs = 50'000'000;       // how often the journals are looked at
constexpr int64_t kResendNs = 1'000'000'000;  // the board goes out at least this often
// A record file larger than this is not drawn here (hx16 --export draws it).
constexpr size_t kRecordReadBytes = 16 * 1024 * 1024;

// The page may load script, style and data from its own origin only, so inline script or style in
// it would not run. connect-src is what lets the script open /events and fetch /board.json.
constexpr const char* kPageSecurity =
    "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
// The records' reports are self-contained: inline style and SVG, no script.
constexpr const char* kReportSecurity =
    "default-src 'none'; style-src 'unsafe-inline'; img-src data:; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

core::Separators SeparatorsOf(const pc::ExportLocale& locale) {
    return core::Separators{locale.thousands, locale.decimal, locale.time};
}

pc::HttpResponse Text(int status, std::string body, const char* type = "text/plain; charset=utf-8") {
    pc::HttpResponse response;
    response.status = status;
    response.contentType = type;
    response.body = std::move(body);
    return response;
}

// Appends headers without replacing any, so call it once per response: with two
// Content-Security-Policy headers a browser enforces both.
void Secure(pc::HttpResponse& response, const char* policy) {
    response.headers.emplace_back("Content-Security-Policy", policy);
    response.headers.emplace_back("X-Content-Type-Options", "nosniff");
    response.headers.emplace_back("Referrer-Policy", "no-referrer");
    response.headers.emplace_back("Cache-Control", "no-store");
}

// One server-sent event, ended by the blank line. The json must be a single line, because only its
// first line gets the "data: " prefix.
std::string Event(const std::string& json) { return "data: " + json + "\n\n"; }

// A records report, or a page that says why there is none.
pc::HttpResponse Records(pc::BoardHost& host, const char* fileName, const char* what, const pc::ExportLocale& locale) {
    std::string reason;
    // One byte more than the limit is asked for so that an oversized file can be told apart:
    // 16777216 bytes are still drawn, 16777217 are refused with 413.
    const std::optional<std::string> bytes = host.ReadDataFile(fileName, kRecordReadBytes + 1, reason);
    pc::HttpResponse response;
    if (!bytes) {
        response = Text(404, std::string("No ") + what + " records are filed (" + fileName + ": " + reason + ").\n");
    } else if (bytes->size() > kRecordReadBytes) {
        response = Text(413, std::string(fileName) + " is too large to show here; use hx16 --export " + fileName +
                                 " --format html.\n");
    } else {
        const records::ExportResult result = records::ExportRecordFile(
            fileName, std::span(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()),
            records::ExportFormat::Html, locale);
        // An empty text means that the export gave no report; its message then becomes the body of
        // a 500.
        response = result.text.empty() ? Text(500, result.message) : Text(200, result.text, "text/html; charset=utf-8");
    }
    Secure(response, kReportSecurity);
    return response;
}

}  // namespace

bool IsServeCommand(const std::vector<std::string>& arguments) {
    for (const std::string& word : arguments) {
        // rfind with position 0 matches only at the start of the word, so it is a prefix test.
        if (word == "--serve" || word.rfind("--serve=", 0) == 0) return true;
    }
    return false;
}

// Use request only after true: the address is stored before the port is checked. When --serve is
// given more than once, the last value wins.
bool ParseServeArguments(const std::vector<std::string>& arguments, ServeRequest& request, std::string& problem) {
    std::optional<std::string> where;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (word == "--serve") {
            if (i + 1 >= arguments.size()) {
                problem = "hx16: --serve needs a port: --serve [ADDRESS:]PORT";
                return false;
            }
            where = arguments[++i];
        } else if (word.rfind("--serve=", 0) == 0) {
            where = word.substr(8);
        } else {
            problem = "hx16: --serve takes no other argument: '" + word + "'";
            return false;
        }
    }
    // Catches an empty argument list as well as "--serve=" with nothing after it.
    if (!where || where->empty()) {
        problem = "hx16: --serve needs a port: --serve [ADDRESS:]PORT";
        return false;
    }
    // The last colon splits address from port, since an IPv6 address has colons of its own:
    // "[::1]:8080" gives "[::1]" and "8080". Without a colon the whole text is the port and
    // request keeps its address.
    const size_t colon = where->rfind(':');
    // "[::1]:8080" keeps its brackets; a bare IPv6 address needs them.
    const bool bracketed = !where->empty() && where->front() == '[';
    std::string portText = *where;
    if (colon != std::string::npos) {
        request.address = where->substr(0, colon);
        portText = where->substr(colon + 1);
        // Refuses an empty address (":8080"), a bracket without its partner ("[::1]" alone splits
        // into "[:" and "1]") and an unbracketed address that still holds a colon ("::1:8080"
        // leaves "::1").
        if (request.address.empty() || (bracketed != (request.address.back() == ']')) ||
            (!bracketed && request.address.find(':') != std::string::npos)) {
            problem = "hx16: --serve: '" + *where + "' is not [ADDRESS:]PORT (an IPv6 address goes in brackets)";
            return false;
        }
    }
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // from_chars stops at the first character that is no digit, so end must reach the end of the
    // text: "80a" fails there. "70000" parses but is over the range, and port 0 is refused too.
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535) {
        problem = "hx16: --serve: '" + portText + "' is not a port (1 to 65535)";
        return false;
    }
    request.port = static_cast<uint16_t>(port);
    return true;
}

std::string BoardNow(pc::BoardHost& host, const core::Separators& separators, BoardDetail detail) {
    // The journals are read before the clock, so the instant the board is worked out for is never
    // earlier than the reading.
    const std::vector<ListedJournal> journals = ListRunJournals(host);
    const BoardClock clock{host.RawClock(), host.BootId(), host.SleptSinceBoot()};
    return BoardJson(journals, clock, separators, detail);
}

// Compares text only; no name is resolved. Start uses the result to decide whether Answer checks
// the Host header.
bool IsLoopbackAddress(std::string_view address) {
    return address == "localhost" || address == "::1" || address == "[::1]" || address.rfind("127.", 0) == 0;
}

bool IsLoopbackHost(std::string_view host) {
    if (host.empty()) return true;
    std::string_view name = host;
    if (name.front() == '[') {
        const size_t close = name.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = name.substr(close + 1);
        // After the bracket only nothing or a colon and digits may follow, as in "[::1]:8080".
        if (!rest.empty() &&
            (rest.front() != ':' || rest.find_first_not_of("0123456789", 1) != std::string_view::npos)) {
            return false;
        }
        return name.substr(0, close + 1) == "[::1]";
    }
    if (const size_t colon = name.find(':'); colon != std::string_view::npos) {
        // Everything after the first colon must be digits, which also refuses a bare "::1".
        // "localhost:8080" goes on as "localhost".
        if (name.find_first_not_of("0123456789", colon + 1) != std::string_view::npos) return false;
        name = name.substr(0, colon);
    }
    if (name == "localhost" || name == "localhost.") return true;
    // 127.x.x.x written as four numbers.
    if (name.rfind("127.", 0) != 0) return false;
    int parts = 0;
    for (size_t at = 0; at <= name.size();) {
        const size_t dot = std::min(name.find('.', at), name.size());
        const std::string_view part = name.substr(at, dot - at);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos) {
            return false;
        }
        ++parts;
        at = dot + 1;
    }
    return parts == 4;
}

pc::HttpResponse Answer(const pc::HttpRequest& request, pc::BoardHost& host, const pc::ExportLocale& locale,
                        bool loopback) {
    // Checked before the method and the path, so a refused request reads no journal or record
    // file.
    if (loopback && !IsLoopbackHost(request.host)) {
        pc::HttpResponse refused = Text(421, "This board answers only to names of this computer.\n");
        Secure(refused, kPageSecurity);
        return refused;
    }
    if (request.method != "GET") {
        pc::HttpResponse refused = Text(405, "Only GET is answered here.\n");
        // HTTP requires a 405 to name the methods that are allowed.
        refused.headers.emplace_back("Allow", "GET");
        Secure(refused, kPageSecurity);
        return refused;
    }
    const std::string& path = request.path;
    pc::HttpResponse response;
    if (path == "/") {
        response = Text(200, kBoardPage, "text/html; charset=utf-8");
    } else if (path == "/board.js") {
        response = Text(200, kBoardScript, "text/javascript; charset=utf-8");
    } else if (path == "/board.css") {
        response = Text(200, kBoardStyle, "text/css; charset=utf-8");
    } else if (path == "/board.json") {
        response = Text(200, BoardNow(host, SeparatorsOf(locale)), "application/json");
    } else if (path == "/events") {
        // A lost stream is tried again after a second; the board as it is
        // now comes first.
        response = Text(200, "retry: 1000\n\n" + Event(BoardNow(host, SeparatorsOf(locale))), "text/event-stream");
        // Marks the response as a stream for the host; the boards after this first one come from
        // Run's Broadcast.
        response.eventStream = true;
    } else if (path == "/laps") {
        // Returns directly because Records has already set its own policy. Adding the page's
        // policy below would block the report's inline style.
        return Records(host, "HX16.LAP", "lap", locale);
    } else if (path == "/splits") {
        return Records(host, "HX16.SWH", "split", locale);
    } else {
        response = Text(404, "Not found.\n");
    }
    Secure(response, kPageSecurity);
    return response;
}

bool BoardServer::Start(const ServeRequest& request, std::string& problem) {
    // The callback holds this, so the server must stay in place for as long as the host may call
    // it. Whether the address is loopback is worked out once, here.
    return host_.Listen(
        request.address, request.port,
        [this, loopback = IsLoopbackAddress(request.address)](const pc::HttpRequest& r) {
            return Answer(r, host_, locale_, loopback);
        },
        problem);
}

void BoardServer::Run() {
    const core::Separators separators = SeparatorsOf(locale_);
    std::string lastChanges;
    int64_t lastSent = 0;
    // The wait is also the pause between looks at the journals, and a stop ends the loop from
    // here.
    while (!host_.WaitForStop(kPollNs)) {
        const std::vector<ListedJournal> journals = ListRunJournals(host_);
        const BoardClock clock{host_.RawClock(), host_.BootId(), host_.SleptSinceBoot()};
        // The Changes form is only compared, and the Full form is what goes out. Both are built
        // from the same journals and clock, so they describe the same instant.
        std::string changes = BoardJson(journals, clock, separators, BoardDetail::Changes);
        // Skips only when nothing changed and the last send is under a second old. With 50 ms
        // waits, an unchanged board goes out about every twentieth pass.
        if (changes == lastChanges && clock.raw - lastSent < kResendNs) continue;
        host_.Broadcast(Event(BoardJson(journals, clock, separators, BoardDetail::Full)));
        lastChanges = std::move(changes);
        // Set only after a send, so a change also restarts the one-second wait.
        lastSent = clock.raw;
    }
}

}  // namespace serve
