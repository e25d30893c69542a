// CUPS through libcups. Every call goes to the scheduler on the default
// connection; a job is created, its one document streamed as text/plain
// and closed, and cancelled when any step fails. libcups never asks for a
// password on the terminal, which the program owns: a destination that
// wants one is not taken. libcups (and through it GnuTLS, Kerberos, Avahi
// and D-Bus) is loaded when a cups: printer is first used, not at start-up;
// where it is not installed every destination is missing.
#include "pc/linux/CupsQueue.h"

#include <cups/cups.h>
#include <dlfcn.h>

#include <string_view>

namespace pc::linux_machine {

namespace {

// The libcups functions the queue calls, with the header's own types.
struct Cups {
    decltype(&cupsSetPasswordCB2) SetPasswordCB2 = nullptr;
    decltype(&cupsGetNamedDest) GetNamedDest = nullptr;
    decltype(&cupsFreeDests) FreeDests = nullptr;
    decltype(&cupsGetOption) GetOption = nullptr;
    decltype(&cupsAddOption) AddOption = nullptr;
    decltype(&cupsFreeOptions) FreeOptions = nullptr;
    decltype(&cupsCreateJob) CreateJob = nullptr;
    decltype(&cupsStartDocument) StartDocument = nullptr;
    decltype(&cupsWriteRequestData) WriteRequestData = nullptr;
    decltype(&cupsFinishDocument) FinishDocument = nullptr;
    decltype(&cupsCancelJob2) CancelJob2 = nullptr;

    bool Loaded() const { return CancelJob2 != nullptr; }
};

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(::dlsym(library, name));
    return function != nullptr;
}

// Loads libcups once for the program's life; every function is null where
// it or one of them is missing.
const Cups& LoadCups() {
    static const Cups cups = [] {
        Cups loaded;
        void* library = ::dlopen("libcups.so.2", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return loaded;
        const bool all =
            Bind(library, "cupsSetPasswordCB2", loaded.SetPasswordCB2) &&
            Bind(library, "cupsGetNamedDest", loaded.GetNamedDest) &&
            Bind(library, "cupsFreeDests", loaded.FreeDests) && Bind(library, "cupsGetOption", loaded.GetOption) &&
            Bind(library, "cupsAddOption", loaded.AddOption) && Bind(library, "cupsFreeOptions", loaded.FreeOptions) &&
            Bind(library, "cupsCreateJob", loaded.CreateJob) &&
            Bind(library, "cupsStartDocument", loaded.StartDocument) &&
            Bind(library, "cupsWriteRequestData", loaded.WriteRequestData) &&
            Bind(library, "cupsFinishDocument", loaded.FinishDocument) &&
            Bind(library, "cupsCancelJob2", loaded.CancelJob2);
        if (!all) loaded = Cups{};
        return loaded;
    }();
    return cups;
}

// The keyword of a state reason without its severity suffix, and whether
// that suffix was -report (information only).
std::string_view Keyword(std::string_view reason, bool& reportOnly) {
    reportOnly = false;
    for (std::string_view suffix : {"-report", "-warning", "-error"}) {
        if (reason.size() > suffix.size() && reason.substr(reason.size() - suffix.size()) == suffix) {
            reportOnly = suffix == "-report";
            return reason.substr(0, reason.size() - suffix.size());
        }
    }
    return reason;
}

const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

class CupsQueue : public PrintQueue {
public:
    explicit CupsQueue(std::string destination) : destination_(std::move(destination)) {}

    QueueState State() override {
        cups_dest_t* dest = Lookup();
        if (dest == nullptr) return QueueState::Missing;
        const QueueState state = QueueStateOf(Option(dest, "printer-state"), Option(dest, "printer-state-reasons"),
                                              Option(dest, "printer-is-accepting-jobs"));
        cups_.FreeDests(1, dest);
        return state;
    }

    bool Submit(const std::string& title, const std::string& text) override {
        cups_dest_t* dest = Lookup();
        if (dest == nullptr) return false;
        const std::string name = dest->name;
        cups_.FreeDests(1, dest);

        // The program's pages are 80 columns by up to 66 lines; CUPS's text
        // filter sets 10 characters and 6 lines an inch inside the page's
        // margins, where 80 columns do not fit on A4 (lines would wrap and
        // pages break where the program did not break them). At 12 and 7
        // they fit on A4 and Letter alike.
        cups_option_t* options = nullptr;
        int optionCount = cups_.AddOption("cpi", "12", 0, &options);
        optionCount = cups_.AddOption("lpi", "7", optionCount, &options);
        const int job = cups_.CreateJob(CUPS_HTTP_DEFAULT, name.c_str(), title.c_str(), optionCount, options);
        cups_.FreeOptions(optionCount, options);
        if (job <= 0) return false;
        bool taken = false;
        if (cups_.StartDocument(CUPS_HTTP_DEFAULT, name.c_str(), job, title.c_str(), CUPS_FORMAT_TEXT, 1) ==
            HTTP_STATUS_CONTINUE) {
            const bool written =
                cups_.WriteRequestData(CUPS_HTTP_DEFAULT, text.data(), text.size()) == HTTP_STATUS_CONTINUE;
            const bool finished = cups_.FinishDocument(CUPS_HTTP_DEFAULT, name.c_str()) <= IPP_STATUS_OK_CONFLICTING;
            taken = written && finished;
        }
        if (!taken) cups_.CancelJob2(CUPS_HTTP_DEFAULT, name.c_str(), job, 0);
        return taken;
    }

private:
    // The destination, or null where it or libcups is missing. The first
    // lookup loads libcups.
    cups_dest_t* Lookup() {
        if (!loaded_) {
            loaded_ = true;
            cups_ = LoadCups();
            if (cups_.Loaded()) cups_.SetPasswordCB2(&NoPassword, nullptr);
        }
        if (!cups_.Loaded()) return nullptr;
        return cups_.GetNamedDest(CUPS_HTTP_DEFAULT, destination_.empty() ? nullptr : destination_.c_str(), nullptr);
    }
    std::string Option(const cups_dest_t* dest, const char* name) const {
        const char* value = cups_.GetOption(name, dest->num_options, dest->options);
        return value != nullptr ? value : "";
    }

    std::string destination_;
    bool loaded_ = false;
    Cups cups_;
};

}  // namespace

QueueState QueueStateOf(const std::string& printerState, const std::string& reasons, const std::string& accepting) {
    bool mediaEmpty = false, error = false;
    std::string_view rest = reasons;
    while (!rest.empty()) {
        const size_t comma = rest.find(',');
        const std::string_view reason = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        bool reportOnly = false;
        const std::string_view keyword = Keyword(reason, reportOnly);
        if (reportOnly) continue;
        if (keyword == "media-empty") mediaEmpty = true;
        if (reason.size() > 6 && reason.substr(reason.size() - 6) == "-error") error = true;
    }
    // The most telling first: an empty tray is what a user can put right.
    if (mediaEmpty) return QueueState::MediaEmpty;
    if (printerState == "5" || accepting == "false" || accepting == "0") return QueueState::Stopped;
    if (error) return QueueState::Error;
    return QueueState::Ready;
}

std::unique_ptr<PrintQueue> MakeCupsQueue(const std::string& destination) {
    return std::make_unique<CupsQueue>(destination);
}

}  // namespace pc::linux_machine
