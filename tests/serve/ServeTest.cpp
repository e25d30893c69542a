// The board's routes and its command line: a fixed set of GET routes, every
// other method refused with 405 and every other path with 404, no path of
// a request ever reaching a file name; the records' reports; the arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CaseNames.h"
#include "FakeBoardHost.h"
#include "records/LapRecord.h"
#include "serve/Serve.h"

namespace {

// On loopback the board answers only requests that name this computer: a
// page elsewhere whose name was made to point here (DNS rebinding) names
// itself in the Host header and is refused before any route.
TEST(BoardHosts, OnLoopbackOnlyThisComputersNamesAreAnswered) {
    struct Case {
        const char* host;
        bool answered;
    };
    const Case cases[] = {
        {"", true},  // a client that sends no Host
        {"localhost", true},
        {"localhost:8080", true},
        {"127.0.0.1:8080", true},
        {"127.1.2.3", true},
        {"[::1]:8080", true},
        {"[::1]", true},
        {"evil.example", false},
        {"evil.example:8080", false},
        {"127.0.0.1.evil.example", false},
        {"localhost.evil.example:8080", false},
        {"127.0.0.1:80x", false},
        {"[::2]:8080", false},
        {"192.168.1.20:8080", false},
    };
    serve_test::FakeBoardHost host;
    for (const Case& c : cases) {
        EXPECT_EQ(serve::IsLoopbackHost(c.host), c.answered) << c.host;
        // The same row goes through the whole answer, so the test also fails if the name check is
        // right but never applied. The path is one that otherwise gives 200, which leaves the Host
        // as the only cause of a 421 (Misdirected Request).
        const pc::HttpResponse loopback = serve::Answer({"GET", "/board.json", c.host}, host, pc::ExportLocale{}, true);
        EXPECT_EQ(loopback.status, c.answered ? 200 : 421) << c.host;
        // Opened to a network, any name its users reach it by is answered.
        EXPECT_EQ(serve::Answer({"GET", "/board.json", c.host}, host, pc::ExportLocale{}, false).status, 200) << c.host;
    }
    EXPECT_TRUE(serve::IsLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(serve::IsLoopbackAddress("::1"));
    // The wildcard addresses take connections on every interface, so they must not count as
    // loopback.
    EXPECT_FALSE(serve::IsLoopbackAddress("0.0.0.0"));
    EXPECT_FALSE(serve::IsLoopbackAddress("::"));
}

struct RouteCase {
    const char* name;
    const char* method;
    const char* path;
    int status;
    const char* type;  // the start of its Content-Type
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// RouteCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RouteCase& c, std::ostream* out) { *out << c.name; }

class BoardRoutes : public testing::TestWithParam<RouteCase> {};

TEST_P(BoardRoutes, AnswerAsTheTableSays) {
    const RouteCase& c = GetParam();
    serve_test::FakeBoardHost host;
    // This sets two failures apart: /laps finds its file but cannot read a record in it and gives
    // 500, while /splits has no file at all and gives 404.
    host.files["HX16.LAP"] = "";  // there, and empty
    const pc::HttpResponse response = serve::Answer({c.method, c.path}, host, pc::ExportLocale{});
    EXPECT_EQ(response.status, c.status);
    // With a start position of 0, rfind can match only at the beginning, so "text/html;
    // charset=utf-8" satisfies "text/html".
    EXPECT_EQ(response.contentType.rfind(c.type, 0), 0u) << response.contentType;
    // Gives an empty string when the header is absent, so the emptiness check below fails for a
    // missing header as well as a blank one. Names are compared with their exact case.
    const auto header = [&](const std::string& name) {
        for (const auto& [n, v] : response.headers) {
            if (n == name) return v;
        }
        return std::string();
    };
    // HTTP requires a 405 to name the methods that are allowed.
    if (c.status == 405) {
        EXPECT_EQ(header("Allow"), "GET");
    }
    // Checked for every row, so error responses must carry these headers too.
    EXPECT_FALSE(header("Content-Security-Policy").empty());
    EXPECT_EQ(header("X-Content-Type-Options"), "nosniff");
    // The path alone is not enough: PUT /events is refused with 405 and must not be marked as a
    // stream.
    EXPECT_EQ(response.eventStream, std::string(c.path) == "/events" && c.status == 200);
    // Only the records' own names are ever read.
    for (const std::string& asked : host.asked) EXPECT_TRUE(asked == "HX16.LAP" || asked == "HX16.SWH") << asked;
}

// HX16.LAP exists in the fake host, so the 404 for "/HX16.LAP" shows that a file's presence does
// not make it a route. HEAD is refused like any other method and not treated as a GET.
INSTANTIATE_TEST_SUITE_P(Table, BoardRoutes,
                         testing::Values(RouteCase{"Page", "GET", "/", 200, "text/html"},
                                         RouteCase{"Script", "GET", "/board.js", 200, "text/javascript"},
                                         RouteCase{"Style", "GET", "/board.css", 200, "text/css"},
                                         RouteCase{"Json", "GET", "/board.json", 200, "application/json"},
                                         RouteCase{"Events", "GET", "/events", 200, "text/event-stream"},
                                         RouteCase{"EmptyLapFile", "GET", "/laps", 500, "text/plain"},
                                         RouteCase{"NoSplitFile", "GET", "/splits", 404, "text/plain"},
                                         RouteCase{"Post", "POST", "/", 405, "text/plain"},
                                         RouteCase{"PutEvents", "PUT", "/events", 405, "text/plain"},
                                         RouteCase{"Delete", "DELETE", "/laps", 405, "text/plain"},
                                         RouteCase{"Head", "HEAD", "/", 405, "text/plain"},
                                         RouteCase{"Options", "OPTIONS", "*", 405, "text/plain"},
                                         RouteCase{"Traversal", "GET", "/../HX16.CAL", 404, "text/plain"},
                                         RouteCase{"DataFileName", "GET", "/HX16.LAP", 404, "text/plain"},
                                         RouteCase{"EncodedTraversal", "GET", "/laps/%2e%2e/HX16.CAL", 404,
                                                   "text/plain"},
                                         RouteCase{"Index", "GET", "/index.html", 404, "text/plain"}),
                         test_names::ByName{});

TEST(BoardRecords, TheLapReportIsTheExportsPageWithTheNamesEscaped) {
    serve_test::FakeBoardHost host;
    records::LapRecord record;
    const std::string event = "<b>Relay</b> & co";
    // The text is copied into the front of the record's array, so its length, 17 here, has to be
    // set separately.
    std::copy(event.begin(), event.end(), record.eventText.begin());
    record.eventLength = static_cast<uint16_t>(event.size());
    record.table[1] = 610'000'000'000;
    record.table[2] = 1'250'000'000'000;
    record.counter = 3;
    record.lapMoment = record.table[2];
    record.SetStart("04 JUL 1995", "12:00:01.00");
    // Building the string from iterators keeps any zero bytes in the record, where a C string
    // would stop at the first.
    const auto bytes = records::SerializeLapRecord(record);
    host.files["HX16.LAP"] = std::string(bytes.begin(), bytes.end());
    const pc::HttpResponse response = serve::Answer({"GET", "/laps"}, host, pc::ExportLocale{});
    // Stops here on failure and prints the body, since the checks below mean nothing on an error
    // page.
    ASSERT_EQ(response.status, 200) << response.body;
    EXPECT_EQ(response.contentType, "text/html; charset=utf-8");
    // Also catches double escaping: "&amp;lt;b" would not match "&lt;b".
    EXPECT_NE(response.body.find("&lt;b&gt;Relay&lt;/b&gt; &amp; co"), std::string::npos);
    // The search above passes if one escaped copy exists; this one makes sure no raw copy stands
    // elsewhere on the page.
    EXPECT_EQ(response.body.find("<b>Relay"), std::string::npos);
}

// The address and port are compared only when ok is true, so refused rows just fill them with ""
// and 0.
struct ArgumentsCase {
    const char* name;
    std::vector<std::string> arguments;
    bool ok;
    const char* address;
    uint16_t port;
};
void PrintTo(const ArgumentsCase& c, std::ostream* out) { *out << c.name; }

class ServeArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(ServeArguments, ParseOrRefuseInOneLine) {
    const ArgumentsCase& c = GetParam();
    serve::ServeRequest request;
    std::string problem;
    // Holds for the malformed rows too: they are still recognised as the serve command, and it is
    // the parser that refuses them.
    ASSERT_TRUE(serve::IsServeCommand(c.arguments));
    EXPECT_EQ(serve::ParseServeArguments(c.arguments, request, problem), c.ok) << problem;
    if (c.ok) {
        EXPECT_EQ(request.address, c.address);
        EXPECT_EQ(request.port, c.port);
    } else {
        EXPECT_EQ(problem.rfind("hx16: ", 0), 0u);
        EXPECT_EQ(problem.find('\n'), std::string::npos);
    }
}

// A port alone means loopback, and an IPv6 address keeps its brackets in the result. The limits
// are tested from both sides: 65535 is the largest uint16_t, and 65536 would wrap to 0 if it were
// narrowed unchecked. "::1:8080" is refused because, without brackets, 8080 could be the last
// group of the address.
INSTANTIATE_TEST_SUITE_P(
    Table, ServeArguments,
    testing::Values(ArgumentsCase{"PortAlone", {"--serve", "8080"}, true, "127.0.0.1", 8080},
                    ArgumentsCase{"AddressAndPort", {"--serve", "0.0.0.0:80"}, true, "0.0.0.0", 80},
                    ArgumentsCase{"Equals", {"--serve=192.168.1.5:65535"}, true, "192.168.1.5", 65535},
                    ArgumentsCase{"Ipv6", {"--serve", "[::1]:8080"}, true, "[::1]", 8080},
                    ArgumentsCase{"NoPort", {"--serve"}, false, "", 0},
                    ArgumentsCase{"EmptyPort", {"--serve", "127.0.0.1:"}, false, "", 0},
                    ArgumentsCase{"PortZero", {"--serve", "0"}, false, "", 0},
                    ArgumentsCase{"PortTooLarge", {"--serve", "65536"}, false, "", 0},
                    ArgumentsCase{"PortWord", {"--serve", "http"}, false, "", 0},
                    ArgumentsCase{"BareIpv6", {"--serve", "::1:8080"}, false, "", 0},
                    ArgumentsCase{"OtherWord", {"--serve", "8080", "/B"}, false, "", 0}),
    test_names::ByName{});

}  // namespace
