#include "serve/Board.h"

#include "calibration/JournalFiles.h"

#include <array>
#include <cstdio>

#include "pc/Cp437.h"
#include "records/LapRecord.h"
#include "records/SplitRecord.h"
#include "timers/CountDown.h"
#include "timers/GameTimer.h"
#include "timebase/TickSources.h"
#include "timers/RunEvents.h"
#include "timers/TimerShared.h"

namespace serve {

namespace {

using core::TimeValue;
using timebase::Precision;
using timers::RunJournalRecord;
using timers::RunKind;

// A journal is at most its two slots; anything longer is read that far.
constexpr size_t kJournalReadBytes = timers::kRunJournalBytes;
// The boot and monotonic clocks are read one after the other.
constexpr int64_t kSleepTolerance = 1'000'000;
// A live figure's value goes to the page in units of 10^-4 s.
constexpr TimeValue kLiveUnit = 1'000'000;

constexpr const char* kLevelNames[3] = {"Low", "Medium", "High"};

// The running clock of a run at raw: the ticks of its level's schedule
// since its clock start, each its increment (as a continued run's clock
// goes on).
TimeValue RunningClockAt(const RunJournalRecord& r, int64_t raw) {
    const uint64_t perSecond = r.level == Precision::Low ? 128 : 4'096;
    return static_cast<TimeValue>(timebase::ScheduleTicksBetween(r.startRaw, raw, perSecond)) * r.increment;
}

// Builds one JSON object or array by appending members in order.
class Json {
public:
    explicit Json(std::string& out) : out_(out) {}
    Json& Open(char bracket) {
        Comma();
        out_ += bracket;
        first_ = true;
        return *this;
    }
    Json& Close(char bracket) {
        out_ += bracket;
        first_ = false;
        return *this;
    }
    Json& Key(std::string_view name) {
        Comma();
        out_ += JsonString(name);
        out_ += ':';
        first_ = true;
        return *this;
    }
    Json& String(std::string_view value) {
        Comma();
        out_ += JsonString(value);
        return *this;
    }
    Json& Number(uint64_t value) {
        Comma();
        out_ += std::to_string(value);
        return *this;
    }
    Json& Raw(std::string_view value) {
        Comma();
        out_ += value;
        return *this;
    }
    Json& Field(std::string_view name, std::string_view value) { return Key(name).String(value); }

private:
    void Comma() {
        if (!first_) out_ += ',';
        first_ = false;
    }
    std::string& out_;
    bool first_ = true;
};

// A date and time of a stamp, as the timer's screen shows it.
void Stamp(Json& json, std::string_view name, const RunJournalRecord& r, TimeValue moment,
           const core::Separators& separators) {
    const records::StampTexts stamp = records::MakeStamp(r.start, moment, r.fractionDigits, separators);
    json.Key(name).Open('{').Field("date", stamp.date.c_str()).Field("time", stamp.time.c_str()).Close('}');
}

// A time row: its texts as the screen's row shows them and, while it runs,
// its value (10^-4 s) and the way it goes, for the page to move it on.
void Figure(Json& json, std::string_view label, TimeValue t, int digits, int direction, BoardDetail detail,
            const core::Separators& separators) {
    json.Key("figure").Open('{').Field("label", label);
    if (direction == 0 || detail == BoardDetail::Full) {
        const timers::TimeRowTexts row = timers::TimeRow(t, digits, separators);
        json.Key("hours").String(row.hours).Key("minutes").String(row.minutes);
        json.Key("seconds").String(row.seconds).Key("fraction").String(row.fraction);
    }
    if (direction != 0 && detail == BoardDetail::Full) {
        // Counting down, the value sent is rounded up, as the row is.
        const TimeValue live = direction > 0 ? t / kLiveUnit : (t + kLiveUnit - 1) / kLiveUnit;
        json.Key("live").Open('{').Key("value").Number(live).Key("direction").Raw(direction > 0 ? "1" : "-1");
        json.Close('}');
    }
    json.Key("running").Raw(direction != 0 ? "true" : "false");
    json.Close('}');
}

std::string Trimmed(std::string text) {
    text.erase(0, text.find_first_not_of(' '));
    return text;
}

// ---- The Up Timer: its two Event Timers, as its keys left them ----

enum class EventPhase : uint8_t { NotStarted, Running, Stopped };

struct UpEvent {
    EventPhase phase = EventPhase::NotStarted;
    TimeValue start = 0, stop = 0, elapsed = 0;
};

// The keys taken again in their order, as a continued run takes them: the
// start key starts one timer or both (B); after it each timer's key starts
// it once and stops it once, with the elapsed time its key's snapshot holds
// (or, for a key that carries none, the advance since its start).
std::array<UpEvent, 2> UpEventsOf(const RunJournalRecord& r) {
    std::array<UpEvent, 2> events{};
    const auto key = [&](size_t timer, const timebase::PostedKey& taken) {
        UpEvent& e = events[timer];
        if (e.phase == EventPhase::Running) {
            e.phase = EventPhase::Stopped;
            e.stop = taken.moment;
            e.elapsed = taken.snapshot != 0 ? taken.snapshot : taken.moment - e.start;
        } else if (e.phase == EventPhase::NotStarted) {
            e.phase = EventPhase::Running;
            e.start = taken.moment;
        }
    };
    const timers::RunEvents keys(r, timers::EventFigure::Snapshot);
    for (uint64_t i = 0; i < keys.size(); ++i) {
        const timebase::PostedKey taken = timers::PostedKeyOf(keys[i]);
        const bool both = taken.key == timebase::kMailB;
        for (size_t timer = 0; timer < 2; ++timer) {
            const uint8_t own = timer == 0 ? timebase::kMail1 : timebase::kMail2;
            if (taken.key != own && !both) continue;
            // The start key only starts.
            if (i == 0 && events[timer].phase != EventPhase::NotStarted) continue;
            key(timer, taken);
        }
    }
    return events;
}

void UpTiming(Json& json, const RunJournalRecord& r, TimeValue clock, BoardDetail detail,
              const core::Separators& separators) {
    const std::array<UpEvent, 2> events = UpEventsOf(r);
    const int digits = r.fractionDigits == 2 ? 2 : 4;
    json.Key("events").Open('[');
    for (size_t timer = 0; timer < 2; ++timer) {
        const UpEvent& e = events[timer];
        json.Open('{').Field("label", timer == 0 ? "Event Timer 1" : "Event Timer 2");
        json.Field("name", NameText(r.Text(timer == 0 ? "EVENT1" : "EVENT2")));
        json.Field("state", e.phase == EventPhase::NotStarted ? "waiting"
                            : e.phase == EventPhase::Running  ? "running"
                                                              : "stopped");
        if (e.phase != EventPhase::NotStarted) Stamp(json, "start", r, e.start, separators);
        if (e.phase == EventPhase::Stopped) Stamp(json, "stop", r, e.stop, separators);
        // A timer not started shows no elapsed row yet.
        if (e.phase == EventPhase::NotStarted) {
            json.Key("figure").Open('{').Field("label", "Elapsed Time").Key("running").Raw("false").Close('}');
        } else {
            const TimeValue shown = e.phase == EventPhase::Running ? clock - e.start : e.elapsed;
            Figure(json, "Elapsed Time", shown, digits, e.phase == EventPhase::Running ? 1 : 0, detail, separators);
        }
        json.Close('}');
    }
    json.Close(']');
}

// ---- The Down Timer (not as a game timer): two count-downs ----

// A journal's zero of Down Timer 1 or 2 (besides the start keys).
constexpr uint8_t kDownZeroEvent[2] = {0xF1, 0xF2};
// What the Time Remaining row shows, as a timer rounds it: up to the last
// digit shown.
constexpr TimeValue kShownUnit[2] = {100'000'000, 1'000'000};  // Low, Medium
constexpr TimeValue kUnitsPerSecond = 10'000'000'000;

struct DownEvent {
    bool set = false;
    EventPhase phase = EventPhase::NotStarted;  // Stopped: at zero
    TimeValue start = 0, setTime = 0;
};

// The starts and zeros taken again as a continued run takes them: 1, 2 or B
// (B only when both are set) starts a timer that is set and not started.
std::array<DownEvent, 2> DownEventsOf(const RunJournalRecord& r) {
    std::array<DownEvent, 2> events{};
    for (size_t timer = 0; timer < 2; ++timer) {
        events[timer].setTime = r.Figure(timer == 0 ? "SET1" : "SET2") * kUnitsPerSecond;
        events[timer].set = events[timer].setTime != 0;
    }
    for (const timers::RunEvent taken : timers::RunEvents(r, timers::EventFigure::None)) {
        for (size_t timer = 0; timer < 2; ++timer) {
            DownEvent& e = events[timer];
            if (taken.key == kDownZeroEvent[timer]) {
                e.phase = EventPhase::Stopped;
                continue;
            }
            const bool own = taken.key == (timer == 0 ? timebase::kMail1 : timebase::kMail2);
            const bool both = taken.key == timebase::kMailB && events[0].set && events[1].set;
            if ((own || both) && e.set && e.phase == EventPhase::NotStarted) {
                e.phase = EventPhase::Running;
                e.start = taken.moment;
            }
        }
    }
    return events;
}

void DownTiming(Json& json, const RunJournalRecord& r, TimeValue clock, BoardDetail detail,
                const core::Separators& separators) {
    const std::array<DownEvent, 2> events = DownEventsOf(r);
    const int digits = r.fractionDigits == 2 ? 2 : 4;
    const TimeValue unit = kShownUnit[digits == 2 ? 0 : 1];
    json.Key("events").Open('[');
    for (size_t timer = 0; timer < 2; ++timer) {
        DownEvent e = events[timer];
        json.Open('{').Field("label", timer == 0 ? "Down Timer 1" : "Down Timer 2");
        json.Field("name", NameText(r.Text(timer == 0 ? "EVENT1" : "EVENT2")));
        // A count-down whose time ran out while no program ran is at zero.
        const TimeValue elapsed = clock - e.start;
        if (e.phase == EventPhase::Running && elapsed > e.setTime) e.phase = EventPhase::Stopped;
        json.Field("state", !e.set                              ? "unset"
                            : e.phase == EventPhase::NotStarted ? "waiting"
                            : e.phase == EventPhase::Running    ? "running"
                                                                : "zero");
        if (e.phase != EventPhase::NotStarted) Stamp(json, "start", r, e.start, separators);
        if (e.set) {
            const timers::TimeRowTexts set = timers::TimeRow(e.setTime, digits, separators);
            json.Field("set", Trimmed(set.hours) + separators.time + set.minutes + separators.time + set.seconds);
        }
        // Time Remaining shows from the start on.
        if (!e.set || e.phase == EventPhase::NotStarted) {
            json.Key("figure").Open('{').Field("label", "Time Remaining").Key("running").Raw("false").Close('}');
        } else if (e.phase == EventPhase::Running) {
            // From a tick on, one increment more is to go than remains; the
            // row rounds up to its last digit.
            TimeValue shown = e.setTime - elapsed + r.increment;
            shown = shown % unit == 0 ? shown : shown - shown % unit + unit;
            Figure(json, "Time Remaining", shown, digits, -1, detail, separators);
        } else {
            Figure(json, "Time Remaining", 0, digits, 0, detail, separators);
        }
        json.Close('}');
    }
    json.Close(']');
}

// ---- The Lap Timer: the elapsed time, the lap running, the laps so far ----

std::string RowText(TimeValue t, int digits, const core::Separators& separators) {
    const timers::TimeRowTexts row = timers::TimeRow(t, digits, separators);
    return Trimmed(row.hours) + separators.time + row.minutes + separators.time + row.seconds + row.fraction;
}

// False when the journal holds no lap record the Lap Timer would take.
bool LapTiming(Json& json, const RunJournalRecord& r, TimeValue clock, BoardDetail detail,
               const core::Separators& separators) {
    if (r.record.size() != records::kLapRecordSize) return false;
    const records::LapRecord record = records::ParseLapRecord(
        std::span<const uint8_t, records::kLapRecordSize>(r.record.data(), records::kLapRecordSize));
    const int digits = r.level == Precision::Low ? 2 : 4;
    const bool stopped = r.Figure("STOPPED") != 0;
    const uint16_t laps = record.Laps();
    const TimeValue lapStart = laps > 0 ? record.lapMoment : 0;
    // Running, the elapsed time is the clock's advance since the start key;
    // stopped, the time at the last lap (or at the stop, with none).
    const TimeValue elapsed = !stopped ? clock - r.startMoment : laps > 0 ? record.lapMoment : r.Figure("STOP");
    const std::string name = NameText(
        std::string_view(record.eventText.data(), std::min<size_t>(record.eventLength, record.eventText.size())));
    json.Key("events").Open('[');
    json.Open('{').Field("label", "Elapsed Time").Field("name", name).Field("state", stopped ? "stopped" : "running");
    Stamp(json, "start", r, r.startMoment, separators);
    Figure(json, "Elapsed Time", elapsed, digits, stopped ? 0 : 1, detail, separators);
    json.Close('}');
    json.Open('{').Field("label", "Current Lap").Field("name", "").Field("state", stopped ? "stopped" : "running");
    json.Field("lap", std::to_string(laps + 1));
    Figure(json, "Lap " + std::to_string(stopped ? laps : laps + 1), stopped ? 0 : elapsed - lapStart, digits,
           stopped ? 0 : 1, detail, separators);
    json.Close('}');
    json.Close(']');
    // The laps, the best (shortest) and the worst (longest) marked.
    uint16_t best = 0, worst = 0;
    for (uint16_t n = 1; n <= laps; ++n) {
        if (best == 0 || record.LapTime(n) < record.LapTime(best)) best = n;
        if (worst == 0 || record.LapTime(n) > record.LapTime(worst)) worst = n;
    }
    if (laps > 0) json.Field("average", RowText(record.Average(), digits, separators));
    json.Key("laps").Open('[');
    for (uint16_t n = 1; n <= laps; ++n) {
        json.Open('{').Key("lap").Number(n).Field("time", RowText(record.LapTime(n), digits, separators));
        json.Field("mark", laps < 2 ? "" : n == best ? "best" : n == worst ? "worst" : "").Close('}');
    }
    json.Close(']');
    return true;
}

// ---- The Game Timer: the quarter, the game clock, timeouts and the warning ----

enum class GameAt : uint8_t { Ready, Running, Timeout, Warning, Between, Over };

struct GameState {
    GameAt at = GameAt::Ready;
    int quarter = 0;
    TimeValue runFrom = 0, runFromRemaining = timers::kQuarterTime, left = timers::kQuarterTime;
    bool warningHandled = false;
};

// The changes taken again as a continued game takes them (a quarter's start
// and end, a timeout, a restart, the warning stop), then the clock's
// advance since the last: the warning or the quarter's end that came
// meanwhile.
GameState GameStateOf(const RunJournalRecord& r, TimeValue clock) {
    GameState g;
    g.quarter = static_cast<int>(std::min<uint64_t>(r.Figure("FIRST"), 3));
    for (const timers::RunEvent event : timers::RunEvents(r, timers::EventFigure::Left)) {
        if (g.at == GameAt::Over) break;
        const uint8_t change = event.key;
        const TimeValue moment = event.moment, left = event.figure;
        const bool running = g.at == GameAt::Running;
        if (change == timebase::kMailS && (g.at == GameAt::Ready || g.at == GameAt::Between)) {
            g.at = GameAt::Running;
            g.runFrom = moment;
            g.runFromRemaining = left;
        } else if (change == timebase::kMailT && running) {
            g.at = GameAt::Timeout;
            g.left = left;
        } else if (change == 'R' && (g.at == GameAt::Timeout || g.at == GameAt::Warning)) {
            g.at = GameAt::Running;
            g.runFrom = moment;
            g.runFromRemaining = left;
        } else if (change == 'W' && running) {
            g.at = GameAt::Warning;
            g.warningHandled = true;
            g.left = timers::kTwoMinutes;
        } else if (change == 'E' && running) {
            g.at = g.quarter == timers::kQuarters - 1 ? GameAt::Over : GameAt::Between;
            if (g.at == GameAt::Between) ++g.quarter;
            g.left = g.at == GameAt::Over ? 0 : timers::kQuarterTime;
        }
    }
    if (g.at == GameAt::Ready || g.at == GameAt::Between) g.left = timers::kQuarterTime;
    if (g.at != GameAt::Running) return g;
    const TimeValue played = clock - g.runFrom;
    g.left = g.runFromRemaining - std::min(played, g.runFromRemaining);
    const bool warns = r.Figure("WARNING") != 0 && (g.quarter == 1 || g.quarter == 3) && !g.warningHandled;
    if (warns && g.left <= timers::kTwoMinutes) {
        g.at = GameAt::Warning;
        g.left = timers::kTwoMinutes;
    } else if (played > g.runFromRemaining) {
        g.at = g.quarter == timers::kQuarters - 1 ? GameAt::Over : GameAt::Between;
        if (g.at == GameAt::Between) ++g.quarter;
        g.left = g.at == GameAt::Over ? 0 : timers::kQuarterTime;
    }
    return g;
}

void GameTiming(Json& json, const RunJournalRecord& r, TimeValue clock, BoardDetail detail,
                const core::Separators& separators) {
    static constexpr const char* kQuarterNames[timers::kQuarters] = {"1st Quarter", "2nd Quarter", "3rd Quarter",
                                                                     "4th Quarter"};
    static constexpr const char* kStates[] = {"waiting", "running", "timeout", "warning", "between", "over"};
    const GameState g = GameStateOf(r, clock);
    const bool running = g.at == GameAt::Running;
    json.Key("events").Open('[').Open('{').Field("label", kQuarterNames[g.quarter]);
    json.Field("name", NameText(r.Text("GAME"))).Field("state", kStates[static_cast<int>(g.at)]);
    json.Key("figure").Open('{').Field("label", "Time Remaining").Field("form", "clock");
    if (!running || detail == BoardDetail::Full) {
        const timers::GameClockTexts texts = timers::GameClockOf(g.left, separators);
        json.Field("hours", "").Field("minutes", texts.minutes).Field("seconds", texts.seconds);
        json.Field("fraction", texts.fraction);
    }
    if (running && detail == BoardDetail::Full) {
        json.Key("live").Open('{').Key("value").Number(g.left / kLiveUnit).Key("direction").Raw("-1");
        json.Field("round", "down").Close('}');
    }
    json.Key("running").Raw(running ? "true" : "false").Close('}');
    json.Close('}').Close(']');
    // Each quarter's start and stop, as the screen shows them.
    static constexpr const char* kStarts[timers::kQuarters] = {"Q1START", "Q2START", "Q3START", "Q4START"};
    static constexpr const char* kStops[timers::kQuarters] = {"Q1STOP", "Q2STOP", "Q3STOP", "Q4STOP"};
    json.Key("quarters").Open('[');
    for (int q = 0; q < timers::kQuarters; ++q) {
        json.Open('{').Field("label", kQuarterNames[q]);
        for (const auto& [key, name] : {std::pair{kStarts[q], "start"}, std::pair{kStops[q], "stop"}}) {
            if (!r.figures.contains(key)) continue;
            json.Field(name, records::MakeStamp(r.start, r.Figure(key), 2, separators).time.c_str());
        }
        json.Close('}');
    }
    json.Close(']');
}

// ---- The Split Timer: Event No. 1 and Event No. 2, the active one counting ----

// False when the journal holds no split record the Split Timer would take.
bool SplitTiming(Json& json, const RunJournalRecord& r, TimeValue clock, BoardDetail detail,
                 const core::Separators& separators) {
    if (r.record.size() != records::kSplitRecordSize) return false;
    const std::span<const uint8_t, records::kSplitRecordSize> bytes(r.record.data(), records::kSplitRecordSize);
    if (!records::IsSplitRecord(bytes)) return false;
    const records::SplitRecord record = records::ParseSplitRecord(bytes);
    if (record.nextEntryIndex < 2) return false;
    const bool halted = r.Figure("HALTED") != 0;
    // The journal's record ends the running segment at the last change: the
    // segment before its last entry runs on from there.
    const auto running = static_cast<uint16_t>(record.nextEntryIndex - 1u);
    const int active = halted ? 0 : records::SplitRecord::SegmentEvent(running);
    // (Running, that segment is in the record up to the last change; it
    // counts from its own start on the clock.)
    std::array<TimeValue, 2> sums{};
    for (uint16_t k = 1; k < record.nextEntryIndex; ++k) {
        if (active == 0 || k != running) sums[k % 2 == 1 ? 0 : 1] += record.SegmentDuration(k);
    }
    if (active != 0) sums[static_cast<size_t>(active - 1)] += clock - record.switchTable[running - 1u];
    const auto text = [](std::string_view field) { return NameText(field); };
    // The record's information fields, as the screen's top rows show them.
    std::string info;
    for (const std::string_view field : {record.source.View(), record.callLetters.View(), record.frequency.View(),
                                         record.city.View(), record.state.View()}) {
        const std::string shown = text(field);
        if (shown.empty()) continue;
        if (!info.empty()) info += " \xC2\xB7 ";
        info += shown;
    }
    json.Field("info", info);
    json.Key("events").Open('[');
    for (int event = 1; event <= 2; ++event) {
        const bool counting = active == event;
        json.Open('{').Field("label", event == 1 ? "Event No. 1" : "Event No. 2");
        json.Field("name", text(event == 1 ? record.event1Description.View() : record.event2Description.View()));
        json.Field("state", halted ? "stopped" : counting ? "running" : "waiting");
        if (event == 1) {
            Stamp(json, "start", r, r.startMoment, separators);
            if (halted) Stamp(json, "stop", r, record.switchTable[running], separators);
        }
        // Event No. 2 counts its segments' items: this one's, and all of them.
        if (event == 2) {
            if (counting) json.Field("count", std::to_string(r.Figure("COUNTER")));
            json.Field("total", std::to_string(record.totalCount));
        }
        Figure(json, event == 1 ? "Event No. 1 Time" : "Event No. 2 Time", sums[static_cast<size_t>(event - 1)], 2,
               counting ? 1 : 0, detail, separators);
        json.Close('}');
    }
    json.Close(']');
    json.Field("segments", std::to_string(halted ? running : running - 1u));
    return true;
}

// A timer the board does not yet draw figure by figure: its names and the
// time since its start key, on its clock.
void OtherTiming(Json& json, const RunJournalRecord& r, TimeValue clock, BoardDetail detail,
                 const core::Separators& separators) {
    json.Key("events").Open('[').Open('{').Field("label", "Since the start");
    std::string names;
    for (const auto& [key, text] : r.texts) {
        if (key.rfind("EVENT", 0) != 0) continue;
        const std::string name = NameText(text);
        if (name.empty()) continue;
        if (!names.empty()) names += " / ";
        names += name;
    }
    json.Field("name", names).Field("state", "running");
    Stamp(json, "start", r, r.startMoment, separators);
    const int digits = r.fractionDigits == 2 ? 2 : 4;
    if (r.level == Precision::High) {
        // The High level counts between its signals, not on the ticks: its
        // time is known at the stop.
        json.Key("figure").Open('{').Field("label", "Counting until the stop signal").Key("running").Raw("false");
        json.Close('}');
    } else {
        Figure(json, "Time since the start", clock - r.startMoment, digits, 1, detail, separators);
    }
    json.Close('}').Close(']');
}

}  // namespace

bool IsRunJournalName(std::string_view name) {
    // The journals' own names: HX16.RUN of earlier versions, and one journal
    // per run, HX16.R01 to HX16.R99.
    for (int n = 0; n <= calibration::kJournalNames; ++n) {
        if (name == calibration::JournalPath("HX16.RUN", n)) return true;
    }
    return false;
}

std::vector<ListedJournal> ListRunJournals(pc::BoardHost& host) {
    std::vector<ListedJournal> listed;
    for (pc::DataFileRead& file : host.ReadDataFiles(IsRunJournalName, kJournalReadBytes)) {
        ListedJournal journal{std::move(file.name), file.held, timers::DecodeRunJournal(file.bytes)};
        if (journal.journal.state == timers::RunJournalState::Found) listed.push_back(std::move(journal));
    }
    return listed;
}

std::string JsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F || c == '<' || c == '>' || c == '&') {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += ch;
            }
        }
    }
    return out + "\"";
}

std::string NameText(std::string_view cp437) {
    std::string text;
    for (const char c : cp437) pc::AppendUtf8(text, pc::Cp437ToUnicode(static_cast<uint8_t>(c)));
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

std::string BoardJson(const std::vector<ListedJournal>& journals, const BoardClock& clock,
                      const core::Separators& separators, BoardDetail detail) {
    std::string out;
    Json json(out);
    json.Open('{');
    json.Key("separators").Open('{');
    json.Field("thousands", std::string(1, separators.thousands)).Field("decimal", std::string(1, separators.decimal));
    json.Field("time", std::string(1, separators.time)).Close('}');
    json.Key("timings").Open('[');
    for (const ListedJournal& listed : journals) {
        const RunJournalRecord& r = listed.journal.record;
        // One of another boot is no running timing: the program will not continue it.
        if (clock.bootId.empty() || r.bootId != clock.bootId || clock.raw < r.startRaw) continue;
        const bool slept = clock.slept - r.slept > kSleepTolerance;
        json.Open('{').Field("id", listed.name);
        json.Field("kind", timers::RunKindName(r.kind)).Field("level", kLevelNames[static_cast<int>(r.level)]);
        json.Field("title", timers::DescribedRun(r, separators));
        json.Field("program", slept ? "slept" : listed.held ? "running" : "ended");
        json.Key("digits").Number(r.fractionDigits == 2 ? 2 : 4);
        const TimeValue now = RunningClockAt(r, clock.raw);
        if (r.kind == RunKind::Up) {
            UpTiming(json, r, now, detail, separators);
        } else if (r.kind == RunKind::Down && r.Figure("GAME") == 0) {
            DownTiming(json, r, now, detail, separators);
        } else if (r.kind == RunKind::Lap && LapTiming(json, r, now, detail, separators)) {
        } else if (r.kind == RunKind::Split && SplitTiming(json, r, now, detail, separators)) {
        } else if (r.kind == RunKind::Game) {
            GameTiming(json, r, now, detail, separators);
        } else {
            OtherTiming(json, r, now, detail, separators);
        }
        json.Close('}');
    }
    json.Close(']');
    json.Close('}');
    return out;
}

}  // namespace serve
