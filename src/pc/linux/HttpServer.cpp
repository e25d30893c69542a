/*
 * Serves plain HTTP answers and long-lived event streams through a libmicrohttpd loaded at run
 * time. Start opens the listening socket and hands it to the library, which calls Answer on the
 * connection's own thread; for a stream the library then calls StreamRead for bytes and StreamFree
 * at the end. Broadcast replaces the latest event and raises a count, which a waiting stream
 * compares with the count it last saw. The count, the latest event, the stopping flag and the
 * number of open streams are shared between threads under one mutex.
 */
#include "pc/linux/HttpServer.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace pc::linux_machine {

namespace {

// The libmicrohttpd functions the server calls, with the header's own types.
struct Mhd {
    // decltype only names the functions, so the program needs the library's header but no link
    // against the library.
    decltype(&MHD_start_daemon) StartDaemon = nullptr;
    decltype(&MHD_stop_daemon) StopDaemon = nullptr;
    decltype(&MHD_create_response_from_buffer) FromBuffer = nullptr;
    decltype(&MHD_create_response_from_callback) FromCallback = nullptr;
    decltype(&MHD_add_response_header) AddHeader = nullptr;
    decltype(&MHD_queue_response) Queue = nullptr;
    decltype(&MHD_destroy_response) Destroy = nullptr;
    decltype(&MHD_lookup_connection_value) Lookup = nullptr;

    // One pointer can speak for all because LoadMhd empties the whole table when any function is
    // missing.
    bool Loaded() const { return Destroy != nullptr; }
};

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

const Mhd& LoadMhd() {
    // Loaded once, at the first call; a failure is kept too, so a later Start in the same run does
    // not try again. The library is never unloaded, as the pointers lead into it.
    static const Mhd mhd = [] {
        Mhd loaded;
        void* library = ::dlopen("libmicrohttpd.so.12", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return loaded;
        const bool all = Bind(library, "MHD_start_daemon", loaded.StartDaemon) &&
                         Bind(library, "MHD_stop_daemon", loaded.StopDaemon) &&
                         Bind(library, "MHD_create_response_from_buffer", loaded.FromBuffer) &&
                         Bind(library, "MHD_create_response_from_callback", loaded.FromCallback) &&
                         Bind(library, "MHD_add_response_header", loaded.AddHeader) &&
                         Bind(library, "MHD_queue_response", loaded.Queue) &&
                         Bind(library, "MHD_destroy_response", loaded.Destroy) &&
                         Bind(library, "MHD_lookup_connection_value", loaded.Lookup);
        // Without this, a library lacking only the last function would leave Destroy set and pass
        // for loaded.
        if (!all) loaded = Mhd{};
        return loaded;
    }();
    return mhd;
}

constexpr size_t kStreamBlock = 4096;

}  // namespace

bool ParseListenAddress(const std::string& address, uint16_t port, sockaddr_storage& socketAddress, unsigned& length) {
    std::memset(&socketAddress, 0, sizeof socketAddress);
    // "[::1]" is read as "::1". "[]" is too short for this branch and fails as IPv4 below.
    // inet_pton looks up no names, so "localhost" is refused.
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&socketAddress);
        const std::string inner = address.substr(1, address.size() - 2);
        if (::inet_pton(AF_INET6, inner.c_str(), &v6->sin6_addr) != 1) return false;
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
        return true;
    }
    auto* v4 = reinterpret_cast<sockaddr_in*>(&socketAddress);
    if (::inet_pton(AF_INET, address.c_str(), &v4->sin_addr) != 1) return false;
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof *v4;
    return true;
}

struct HttpServer::Callbacks {
    // One event stream: what is still to be sent of the last message, and
    // the broadcast it came from.
    struct Stream {
        HttpServer* server = nullptr;
        std::string pending;
        size_t offset = 0;
        uint64_t seen = 0;
    };
    static MHD_Result Answer(void* self, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* upload, size_t* uploadSize, void** state);
    static ssize_t StreamRead(void* stream, uint64_t position, char* buffer, size_t max);
    static void StreamFree(void* stream);
};

bool HttpServer::Start(const std::string& address, uint16_t port,
                       std::function<HttpResponse(const HttpRequest&)> answer, std::string& problem) {
    const Mhd& mhd = LoadMhd();
    if (!mhd.Loaded()) {
        problem = "cannot load libmicrohttpd.so.12 (install the libmicrohttpd12 package)";
        return false;
    }
    sockaddr_storage where{};
    unsigned length = 0;
    const std::string shown = address + ":" + std::to_string(port);
    if (!ParseListenAddress(address, port, where, length)) {
        problem = "'" + address + "' is not an IPv4 address or an IPv6 address in brackets";
        return false;
    }
    const int family = where.ss_family;
    socket_ = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket_ < 0) {
        problem = "cannot open a socket: " + std::string(std::strerror(errno));
        return false;
    }
    const int on = 1;
    ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // "[::]" then takes IPv6 only and leaves the same port free for a socket on 0.0.0.0.
    if (family == AF_INET6) ::setsockopt(socket_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&where), length) != 0 || ::listen(socket_, 64) != 0) {
        // The reason is read from errno before close can change it.
        problem = "cannot listen on " + shown + ": " + std::strerror(errno);
        ::close(socket_);
        socket_ = -1;
        return false;
    }
    // Set before the daemon starts, since a connection thread may call it at once.
    answer_ = std::move(answer);
    // A thread for each connection is what lets StreamRead sleep without holding up the other
    // clients.
    unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
    if (family == AF_INET6) flags |= MHD_USE_IPv6;
    // The port is 0 because the socket passed below is already bound. The options are variadic, so
    // each value must have exactly the type the library reads, hence the cast of the stack size to
    // size_t.
    daemon_ =
        mhd.StartDaemon(flags, 0, nullptr, nullptr, &Callbacks::Answer, this, MHD_OPTION_LISTEN_SOCKET, socket_,  //
                        MHD_OPTION_CONNECTION_LIMIT, limits_.connections,                                         //
                        MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits_.connectionsPerClient,                         //
                        MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds,                                       //
                        MHD_OPTION_CONNECTION_MEMORY_LIMIT, limits_.requestBytes,                                 //
                        MHD_OPTION_THREAD_STACK_SIZE, static_cast<size_t>(256 * 1024),                            //
                        MHD_OPTION_END);
    if (daemon_ == nullptr) {
        problem = "cannot start the HTTP server on " + shown;
        ::close(socket_);
        socket_ = -1;
        return false;
    }
    return true;
}

void HttpServer::Stop() {
    if (daemon_ == nullptr) return;
    {
        // The flag is set and the sleepers woken before StopDaemon, which waits for the connection
        // threads; otherwise an idle stream could hold it up for a whole keep-alive interval. The
        // lock is let go first because StreamFree takes it as those threads end.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    LoadMhd().StopDaemon(daemon_);
    daemon_ = nullptr;
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
}

void HttpServer::Broadcast(const std::string& event) {
    {
        std::lock_guard lock(mutex_);
        latest_ = event;
        // A count rather than a comparison of texts, so the same event sent twice still wakes the
        // streams twice.
        ++sequence_;
    }
    changed_.notify_all();
}

size_t HttpServer::Streams() {
    std::lock_guard lock(mutex_);
    return streams_;
}

MHD_Result HttpServer::Callbacks::Answer(void* self, MHD_Connection* connection, const char* url, const char* method,
                                         const char*, const char*, size_t* uploadSize, void** state) {
    auto* server = static_cast<HttpServer*>(self);
    const Mhd& mhd = LoadMhd();
    // Answered at the first call, before any body is read: no route takes one.
    (void)uploadSize;
    (void)state;
    const char* host = mhd.Lookup(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_HOST);
    // This runs on the connection's thread, so several calls of the answer function can overlap. A
    // request without a Host header gives an empty host.
    HttpResponse answer = server->answer_(HttpRequest{method, url, host != nullptr ? host : ""});
    MHD_Response* response = nullptr;
    if (answer.eventStream) {
        auto* stream = new Stream;
        stream->server = server;
        // The answer's body becomes the stream's first message; StreamRead sends it before it
        // waits for any broadcast.
        stream->pending = std::move(answer.body);
        {
            std::lock_guard lock(server->mutex_);
            stream->seen = server->sequence_;
            ++server->streams_;
        }
        response = mhd.FromCallback(MHD_SIZE_UNKNOWN, kStreamBlock, &StreamRead, stream, &StreamFree);
        if (response == nullptr) {
            // No response took over the stream, so it is freed and uncounted here.
            StreamFree(stream);
            return MHD_NO;
        }
    } else {
        // The library must copy the body, which is gone when this function returns, perhaps before
        // it is sent.
        response = mhd.FromBuffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
    }
    if (!answer.contentType.empty()) mhd.AddHeader(response, "Content-Type", answer.contentType.c_str());
    for (const auto& [name, value] : answer.headers) mhd.AddHeader(response, name.c_str(), value.c_str());
    const MHD_Result queued = mhd.Queue(connection, static_cast<unsigned>(answer.status), response);
    // Gives up only this function's hold; a queued response lives on until it is sent. If queueing
    // failed, the response goes now, and a stream with it through StreamFree.
    mhd.Destroy(response);
    return queued;
}

ssize_t HttpServer::Callbacks::StreamRead(void* context, uint64_t, char* buffer, size_t max) {
    auto* stream = static_cast<Stream*>(context);
    HttpServer& server = *stream->server;
    std::unique_lock lock(server.mutex_);
    // A message begun is finished before a newer one is looked at. With max 4096, one of 10000
    // bytes leaves as 4096, 4096 and 1808. An empty event makes the loop wait again rather than
    // return 0 bytes. The wait releases the mutex while it sleeps.
    while (stream->offset >= stream->pending.size()) {
        const bool woken = server.changed_.wait_for(lock, std::chrono::nanoseconds(server.limits_.keepAliveNs), [&] {
            return server.stopping_ || server.sequence_ != stream->seen;
        });
        if (server.stopping_) return MHD_CONTENT_READER_END_OF_STREAM;
        stream->offset = 0;
        if (woken) {
            // Only the newest state matters: one that came meanwhile is passed over.
            stream->pending = server.latest_;
            // If 5 was seen and events 6 and 7 came during a slow send, 7 is sent and 6 is
            // skipped.
            stream->seen = server.sequence_;
        } else {
            // A line starting with a colon is a comment in an event stream, which the browser
            // ignores. The count seen stays as it was, so no event is lost to it.
            stream->pending = ": still here\n\n";
        }
    }
    const size_t n = std::min(max, stream->pending.size() - stream->offset);
    std::memcpy(buffer, stream->pending.data() + stream->offset, n);
    stream->offset += n;
    return static_cast<ssize_t>(n);
}

void HttpServer::Callbacks::StreamFree(void* context) {
    auto* stream = static_cast<Stream*>(context);
    {
        // The count is lowered through the stream's server pointer, so this must come before the
        // delete.
        std::lock_guard lock(stream->server->mutex_);
        --stream->server->streams_;
    }
    delete stream;
}

}  // namespace pc::linux_machine
