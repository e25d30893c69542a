/*
 * Builds a self-contained HTML page from lap or split records, as strings the caller joins: a
 * start, one section for each record or damaged range, then the end. A section derives its
 * figures, then puts together a summary list, an SVG chart and a table laid out in blocks. Times
 * stay whole numbers throughout and are truncated, not rounded, when printed, while chart
 * positions are whole hundredths of an SVG unit. No state is kept between calls, so the order of
 * the pieces and the record numbers are the caller's. Text from records is escaped where it enters
 * the markup.
 */
#include "records/HtmlReport.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace records {

namespace {

using core::TimeValue;

// One TimeValue unit is a ten-thousand-millionth of a second, so 64 bits hold about 58 years.
constexpr TimeValue kSecond = 10'000'000'000ULL;

// ---- Texts ----

std::string Escape(std::string_view text) {
    // Both kinds of quote are replaced as well, so the result also fits inside an attribute value.
    // Other bytes pass unchanged, and since the page declares UTF-8 the text has to be in it
    // already. Call it once for each text: a second pass would turn &amp; into &amp;amp;.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// A whole number grouped by threes with the thousands separator: "1,024".
std::string Grouped(uint64_t value, char thousands) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A separator goes in where the digits still to come are a multiple of three: in 1024 that
        // is before the 0, with three left. The test on i keeps 123 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += thousands;
        out += digits[i];
    }
    return out;
}

// The first `digits` fraction digits of a time, truncated.
std::string Fraction(TimeValue t, int digits) {
    // The count must be from 1 to 10. Clock and SecondsText test for zero before calling; above 10
    // the scale would reach zero and be divided by.
    uint64_t scale = kSecond;
    for (int i = 0; i < digits; ++i) scale /= 10;
    std::string text = std::to_string((t % kSecond) / scale);
    // Leading zeros are lost in the number and put back here: 0.05 s with two digits gives 5,
    // padded to "05".
    return std::string(static_cast<size_t>(std::clamp(digits, 0, 10)) - std::min(text.size(), size_t{10}), '0') + text;
}

// A length of time as the page prints it: hours (grouped, at least two
// digits), minutes and seconds with the time separator, then the decimal
// separator and the fraction digits, truncated: "00:01:00.25". The page
// has one decimal sign, the locale's, in its times as in its seconds.
std::string Clock(TimeValue t, int digits, const core::Separators& s) {
    // 3,661 seconds split into 1 hour, 1 minute and 1 second and print as 01:01:01. Hours are not
    // folded into days, and the largest time, 512,409 hours, still fits the buffer.
    const uint64_t whole = t / kSecond;
    const uint64_t hours = whole / 3'600;
    char text[48];
    std::snprintf(text, sizeof text, "%s%s%c%02u%c%02u", hours < 10 ? "0" : "", Grouped(hours, s.thousands).c_str(),
                  s.time, static_cast<unsigned>(whole / 60 % 60), s.time, static_cast<unsigned>(whole % 60));
    // The separator is made a string because text is a char array: adding a single char to it
    // would move the pointer instead of appending.
    return digits > 0 ? text + std::string(1, s.decimal) + Fraction(t, digits) : text;
}

// Seconds with the locale's separators: "4,401.1015".
std::string SecondsText(TimeValue t, int digits, const core::Separators& s) {
    const std::string whole = Grouped(t / kSecond, s.thousands);
    return digits > 0 ? whole + s.decimal + Fraction(t, digits) : whole;
}

// An SVG coordinate given in hundredths of a unit: "123.45".
std::string Coord(uint64_t hundredths) {
    // Built from integers with a fixed point, because SVG wants "." whatever separators the page
    // uses. 12345 gives 123.45 and 5 gives 0.05.
    char text[32];
    std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(hundredths / 100),
                  static_cast<unsigned long long>(hundredths % 100));
    return text;
}

// value x numerator / denominator, truncated, without overflow.
uint64_t Scale(uint64_t value, uint64_t numerator, uint64_t denominator) {
    // A zero denominator gives 0 instead of a division fault.
    if (denominator == 0) return 0;
    // The product needs 128 bits: 1,000 hours is 3.6e16 units, and times a plot height of 26,200
    // that no longer fits in 64.
    return static_cast<uint64_t>(static_cast<unsigned __int128>(value) * numerator / denominator);
}

// ---- Axes ----

// A step for the ticks of an axis of times up to `largest`, so that at
// most `ticks` steps reach past it: 1, 2 or 5 times a power of ten below a
// second, then 1, 2, 5, 10, 20 and 30 seconds and the same in minutes
// (steps that divide a minute or an hour, so a minutes:seconds axis reads
// 0:00, 0:30, 1:00), then 1, 2, 5, 10, 20, 50 ... hours.
TimeValue TimeStep(TimeValue largest, uint64_t ticks) {
    // The steps are added in ascending order, so the first one that passes the test below is the
    // finest that fits.
    std::vector<TimeValue> steps;
    // Starts at 0.0001 s, the finest fraction a lap record prints, and ends with 0.5 s.
    for (TimeValue power = kSecond / 10'000; power < kSecond; power *= 10) {
        for (uint64_t m : {1u, 2u, 5u}) steps.push_back(power * m);
    }
    for (TimeValue unit : {kSecond, 60 * kSecond}) {
        for (uint64_t m : {1u, 2u, 5u, 10u, 20u, 30u}) steps.push_back(unit * m);
    }
    // The bound keeps both power * 5 and the next power * 10 within 64 bits. The last step added
    // is 50,000 hours.
    for (TimeValue power = 3'600 * kSecond; power < UINT64_MAX / 50; power *= 10) {
        for (uint64_t m : {1u, 2u, 5u}) steps.push_back(power * m);
    }
    for (TimeValue step : steps) {
        // For 17.75 s and 8 ticks, 1 s gives 17 and 2 s gives 8, both too many; 5 s gives 3 and is
        // taken. A largest time of zero takes the first step.
        if (largest / step < ticks) return step;
    }
    // Reached only by times close to the 64-bit limit, which then get more ticks than asked for.
    return steps.back();
}

enum class AxisUnit : uint8_t { Seconds, Minutes, Hours };

// The limits belong to the smaller unit: an axis ending at exactly 60 s is still in seconds, and
// one ending at an hour reads up to 60:00.
AxisUnit UnitFor(TimeValue top) {
    if (top <= 60 * kSecond) return AxisUnit::Seconds;
    return top <= 3'600 * kSecond ? AxisUnit::Minutes : AxisUnit::Hours;
}

// The names describe the label formats of TickLabel, so the two have to change together.
const char* UnitName(AxisUnit unit) {
    switch (unit) {
    case AxisUnit::Seconds: return "seconds";
    case AxisUnit::Minutes: return "minutes:seconds";
    case AxisUnit::Hours: return "hours:minutes";
    }
    return "";
}

// A tick's label in the axis unit: "12.5", "1:30", "2:15".
std::string TickLabel(TimeValue t, TimeValue step, AxisUnit unit, const core::Separators& s) {
    // Minutes and hours labels drop what is below a second or a minute. Nothing is lost: an axis
    // longer than a minute gets steps of at least 10 s, and one longer than an hour steps of at
    // least 10 minutes.
    const uint64_t whole = t / kSecond;
    char text[48];
    switch (unit) {
    case AxisUnit::Seconds: {
        int digits = 0;
        // Counts the decimals the step needs, so all the labels of an axis have the same number:
        // 0.05 s takes two, a whole second none. The step must not be zero.
        for (TimeValue scale = kSecond; step % scale != 0; scale /= 10) ++digits;
        return SecondsText(t, digits, s);
    }
    case AxisUnit::Minutes:
        std::snprintf(text, sizeof text, "%llu%c%02u", static_cast<unsigned long long>(whole / 60), s.time,
                      static_cast<unsigned>(whole % 60));
        return text;
    case AxisUnit::Hours:
        std::snprintf(text, sizeof text, "%s%c%02u", Grouped(whole / 3'600, s.thousands).c_str(), s.time,
                      static_cast<unsigned>(whole / 60 % 60));
        return text;
    }
    return "";
}

// ---- The page ----

constexpr const char* kStyle = R"(:root { color-scheme: light; }
body { font-family: "DejaVu Sans", "Liberation Sans", Arial, Helvetica, sans-serif; color: #1a1a1a;
  background: #fff; margin: 0 auto; padding: 16px 24px; max-width: 1080px; line-height: 1.4; }
h1 { font-size: 1.5rem; margin: 0.2em 0; }
h2 { font-size: 1.2rem; margin: 0.3em 0 0.5em; }
p.about, p.made { color: #444; font-size: 0.9rem; }
section.record { border-top: 2px solid #555; margin-top: 1.5rem; padding-top: 0.5rem; }
dl.summary { display: grid; grid-template-columns: max-content minmax(0, 1fr) max-content minmax(0, 1fr);
  gap: 0.15rem 1rem; margin: 0.5rem 0; }
dl.summary dt { font-weight: bold; }
dl.summary dd { margin: 0; font-variant-numeric: tabular-nums; overflow-wrap: anywhere; }
figure { margin: 1rem 0; }
figure svg { display: block; width: 100%; height: auto; }
figcaption { font-size: 0.85rem; color: #444; }
svg text { font-family: inherit; font-size: 12px; fill: #222; }
svg .axis { stroke: #333; stroke-width: 1; }
svg .grid { stroke: #ddd; stroke-width: 1; }
svg .bar { fill: #5b7fb0; }
svg .bar.best { fill: #2a8a3e; }
svg .bar.worst { fill: #c0392b; }
svg .average { stroke: #111; stroke-width: 1.5; stroke-dasharray: 6 4; }
svg text.mark { font-weight: bold; }
svg text.best { fill: #1d6b2d; }
svg text.worst { fill: #a02a1e; }
svg .event1, .swatch.event1 { fill: #2f6db5; background: #2f6db5; }
svg .event2, .swatch.event2 { fill: #e0861a; background: #e0861a; }
.swatch { display: inline-block; width: 0.9em; height: 0.9em; vertical-align: -0.1em; margin-right: 0.3em; }
ul.legend { list-style: none; padding: 0; margin: 0.3rem 0; }
ul.legend li { display: inline-block; margin-right: 2rem; }
div.table-blocks { margin: 0.5rem 0 1rem; }
table { border-collapse: collapse; font-variant-numeric: tabular-nums; }
div.table-blocks table { display: inline-table; vertical-align: top; margin: 0 1.5rem 0.5rem 0; }
th, td { padding: 0.1rem 0.7rem; text-align: right; border-bottom: 1px solid #ddd; }
th { background: #eee; }
td.text, th.text { text-align: left; }
tr.best td { background: #e2f3e4; }
tr.worst td { background: #f8e1de; }
p.damaged { color: #a02a1e; font-weight: bold; }
@page { margin: 12mm; }
@media print {
  body { max-width: none; padding: 0; color: #000; background: #fff; font-size: 10pt; }
  section.record { break-before: page; border-top: none; margin-top: 0; }
  section.record:first-of-type { break-before: auto; }
  figure, dl.summary, h2 { break-inside: avoid; }
  h2 { break-after: avoid; }
  table { font-size: 8pt; line-height: 1.2; break-inside: avoid; }
  th, td { padding: 0.05rem 0.4rem; }
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
}
)";

// The title is plain text and is escaped here for both of its places; about goes in as it is and
// must be finished HTML. The policy line lets inline styles through and blocks scripts and
// anything loaded from elsewhere, so whatever is added to the page has to work without them.
std::string PageStart(const std::string& title, const std::string& about) {
    std::string out =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<meta name=\"generator\" content=\"hx16 --export\">\n"
        "<title>" +
        Escape(title) + "</title>\n<style>\n" + kStyle + "</style>\n</head>\n<body>\n<header>\n<h1>" + Escape(title) +
        "</h1>\n<p class=\"about\">" + about + "</p>\n</header>\n";
    return out;
}

// Closes the body and html elements that PageStart leaves open.
std::string PageEnd() {
    return "<footer><p class=\"made\">Made by hx16 --export from the file as it stood; the file is unchanged.</p>"
           "</footer>\n</body>\n</html>\n";
}

// Only the name is escaped. The value is taken as HTML, so that StartText can pass an entity;
// callers escape record text themselves.
void Item(std::string& out, const std::string& name, const std::string& value) {
    out += "<dt>" + Escape(name) + "</dt><dd>" + value + "</dd>\n";
}

// A stamp's time of day "hh:mm:ss.ff" with the page's time and decimal
// separators; any other text as it is.
std::string LocalTime(const std::string& time, const core::Separators& s) {
    std::string text = time;
    // The three marks are checked at their places, so "12:00:01" without a fraction, or an empty
    // text, comes back untouched. The result is not escaped.
    if (text.size() > 8 && text[2] == ':' && text[5] == ':' && text[8] == '.') {
        text[2] = text[5] = s.time;
        text[8] = s.decimal;
    }
    return text;
}

// The split record's own Total Time text ("0:00:17.75") with the page's
// decimal separator before its hundredths.
std::string IntervalText(const std::string& total, const core::Separators& s) {
    std::string text = total;
    // Counted from the end because the hours vary in length. In "0:00:17.75" the third character
    // from the end is the point; the colons are left alone.
    if (text.size() >= 3 && (text[text.size() - 3] == '.' || text[text.size() - 3] == ','))
        text[text.size() - 3] = s.decimal;
    return text;
}

// "1995-07-04 12:00:01.25 (UTC+02:00)"; a dash when not known.
std::string StartText(const std::string& date, const std::string& time, const std::string& iso,
                      const core::Separators& s) {
    // The result is HTML, the dash as an entity and the parts escaped, so it goes to Item as it
    // is.
    if (date.empty() && time.empty()) return "&#8212;";
    // The space is added only when both parts are there, so a lone date or time has no stray
    // blank.
    std::string text = Escape(date) + (date.empty() || time.empty() ? "" : " ") + Escape(LocalTime(time, s));
    // The offset is the last six characters, told by their sign: a text ending in "+02:00" adds
    // (UTC+02:00).
    if (iso.size() > 6 && (iso[iso.size() - 6] == '+' || iso[iso.size() - 6] == '-')) {
        text += " (UTC" + Escape(iso.substr(iso.size() - 6)) + ")";
    }
    return text;
}

// Long tables are laid out in blocks of this many rows, side by side as
// the page's width allows, so a record of 1,024 laps prints on a few
// pages of columns rather than one narrow column; no block is taller than
// a printed page.
constexpr size_t kRowsPerBlock = 18;

// The table's rows in blocks, each a table of its own with its heading.
template <typename Row>
std::string TableBlocks(const char* tableClass, const std::string& heading, size_t rows, Row row) {
    std::string out = std::string("<div class=\"table-blocks\">\n");
    // 40 rows make blocks of 18, 18 and 4. With no rows only the empty div is left.
    for (size_t from = 0; from < rows; from += kRowsPerBlock) {
        out += std::string("<table class=\"") + tableClass + "\">\n<thead>" + heading + "</thead>\n<tbody>\n";
        // The index counts through the whole table, not within the block, and row has to return a
        // complete tr element.
        for (size_t i = from; i < rows && i < from + kRowsPerBlock; ++i) out += row(i);
        out += "</tbody>\n</table>\n";
    }
    return out + "</div>\n";
}

// ---- Lap records ----

struct LapFigures {
    std::vector<TimeValue> laps;
    size_t best = 0, worst = 0;  // indexes: the first shortest and the first longest lap
    TimeValue elapsed = 0, average = 0;
};

// The record holds the elapsed time at each lap's end, so a lap is the difference from the end
// before, and the ends must not decrease. Ends of 10, 25 and 33 s give laps of 10, 15 and 8, best
// index 2, worst index 1 and an average of 11.
LapFigures FiguresOf(const HtmlLapRecord& record) {
    LapFigures f;
    TimeValue before = 0;
    for (TimeValue end : record.lapEnds) {
        f.laps.push_back(end - before);
        before = end;
    }
    for (size_t i = 0; i < f.laps.size(); ++i) {
        // Strict comparisons keep the earlier lap on a tie. Without laps both indexes stay 0 and
        // point at nothing, so callers test for an empty list before using them.
        if (f.laps[i] < f.laps[f.best]) f.best = i;
        if (f.laps[i] > f.laps[f.worst]) f.worst = i;
    }
    if (!f.laps.empty()) {
        f.elapsed = record.lapEnds.back();
        f.average = f.elapsed / f.laps.size();
    }
    return f;
}

// Chart geometry, in SVG units.
constexpr uint64_t kChartWidth = 960, kChartHeight = 340;
// The plot is 856 by 262 units. The wide left margin holds the time labels and the space below the
// plot the lap numbers.
constexpr uint64_t kPlotLeft = 84, kPlotRight = 940, kPlotTop = 28, kPlotBottom = 290;

// Needs at least one lap: it reads the worst lap and divides the width by the number of laps.
// LapSection returns before calling it when there are none.
std::string LapChart(const HtmlLapRecord& record, const LapFigures& f, const core::Separators& s) {
    const int digits = record.fractionDigits;
    const uint64_t n = f.laps.size();
    const TimeValue worst = f.laps[f.worst];
    const TimeValue step = TimeStep(worst, 6);
    // One step above the worst lap, unless that passes the largest time.
    const TimeValue top = worst / step < UINT64_MAX / step - 1 ? (worst / step + 1) * step : worst;
    const AxisUnit unit = UnitFor(top);
    const uint64_t plotWidth = (kPlotRight - kPlotLeft) * 100, plotHeight = (kPlotBottom - kPlotTop) * 100;
    // SVG counts y downwards, so the scaled time is taken from the bottom edge: with a top of 100
    // s, a lap of 50 s lands at 15900, printed as 159.00.
    auto y = [&](TimeValue t) { return kPlotBottom * 100 - Scale(t, plotHeight, top); };

    std::string out = "<figure class=\"chart lap-chart\">\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      std::to_string(kChartWidth) + " " + std::to_string(kChartHeight) +
                      "\" role=\"img\" aria-label=\"" + Escape("Lap times of " + Grouped(n, s.thousands) + " laps") +
                      "\">\n";
    // The time axis with its grid and ticks.
    for (uint64_t k = 0; k <= top / step; ++k) {
        const TimeValue t = k * step;
        const std::string at = Coord(y(t));
        out += "<line class=\"grid\" x1=\"" + std::to_string(kPlotLeft) + "\" y1=\"" + at + "\" x2=\"" +
               std::to_string(kPlotRight) + "\" y2=\"" + at + "\"/>";
        // The 400 moves the baseline down 4 units, so that the label stands level with its line.
        out += "<text class=\"tick\" x=\"" + std::to_string(kPlotLeft - 6) + "\" y=\"" + Coord(y(t) + 400) +
               "\" text-anchor=\"end\">" + Escape(TickLabel(t, step, unit, s)) + "</text>\n";
    }
    out += "<text class=\"axis-title\" transform=\"translate(16 " + std::to_string((kPlotTop + kPlotBottom) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">Lap time (" + std::string(UnitName(unit)) + ")</text>\n";
    // One bar a lap, in lap order; each bar's title holds its time.
    const uint64_t slot = plotWidth / n;
    // Up to 200 laps a quarter of the slot stays blank, half on either side of the bar; beyond
    // that the bars touch, as they are too thin to spare it.
    const uint64_t gap = n <= 200 ? slot / 4 : 0;
    for (uint64_t i = 0; i < n; ++i) {
        std::string mark = i == f.best ? " best" : "";
        // A lone lap is best and worst at once and carries both classes; the style for worst comes
        // later in the sheet and sets its colour.
        if (i == f.worst) mark += " worst";
        const uint64_t top100 = y(f.laps[i]);
        // data-lap is counted from 1 and not grouped, so it can be read as a number. The height is
        // the distance down to the bottom edge, so the bars all stand on the axis.
        out += "<rect class=\"bar" + mark + "\" data-lap=\"" + std::to_string(i + 1) + "\" x=\"" +
               Coord(kPlotLeft * 100 + i * slot + gap / 2) + "\" y=\"" + Coord(top100) + "\" width=\"" +
               Coord(slot - gap) + "\" height=\"" + Coord(kPlotBottom * 100 - top100) + "\"><title>Lap " +
               Grouped(i + 1, s.thousands) + ": " + Clock(f.laps[i], digits, s) + " (" +
               SecondsText(f.laps[i], digits, s) + " s)" + (i == f.best ? ", best" : "") +
               (i == f.worst ? ", worst" : "") + "</title></rect>\n";
    }
    // Best and worst named above their bars.
    auto label = [&](size_t i, const char* name) {
        const uint64_t centre = kPlotLeft * 100 + i * slot + slot / 2;
        // The name goes 5 units above the bar, unless the bar ends within 4 units of the plot's
        // top; then it is held at that edge and stays clear of the average's key.
        const uint64_t above = y(f.laps[i]) > (kPlotTop + 4) * 100 ? y(f.laps[i]) - 500 : kPlotTop * 100;
        return "<text class=\"mark " + std::string(name) + "\" x=\"" + Coord(centre) + "\" y=\"" + Coord(above) +
               "\" text-anchor=\"middle\">" + (std::string(name) == "best" ? "Best" : "Worst") + "</text>\n";
    };
    // With one lap the two names would fall on the same bar, so neither is drawn.
    if (n > 1) out += label(f.best, "best") + label(f.worst, "worst");
    // The average as a line across the plot.
    const std::string avg = Coord(y(f.average));
    out += "<line class=\"average\" x1=\"" + std::to_string(kPlotLeft) + "\" y1=\"" + avg + "\" x2=\"" +
           std::to_string(kPlotRight) + "\" y2=\"" + avg + "\"><title>Average lap: " + Clock(f.average, digits, s) +
           "</title></line>\n";
    // Its key above the plot, clear of the bars.
    out += "<line class=\"average\" x1=\"" + std::to_string(kPlotRight - 200) + "\" y1=\"12\" x2=\"" +
           std::to_string(kPlotRight - 170) + "\" y2=\"12\"/><text class=\"average-label\" x=\"" +
           std::to_string(kPlotRight - 164) + "\" y=\"16\">Average " + Clock(f.average, digits, s) + "</text>\n";
    // The lap axis: at most about 16 labels, every lap's bar kept.
    uint64_t every = 1;
    // Takes the first spacing that leaves 16 or fewer: 1,024 laps pass over 50, which gives 20,
    // and stop at 100, which gives 10. From 3,400 laps on none fits, so 200 stays and the labels
    // grow in number.
    for (uint64_t k : {1u, 2u, 5u, 10u, 20u, 50u, 100u, 200u}) {
        every = k;
        if (n / k <= 16) break;
    }
    for (uint64_t lap = 1; lap <= n; ++lap) {
        // Lap 1 is labelled besides the multiples, so the axis shows where it starts.
        if (lap != 1 && lap % every != 0) continue;
        // Lap 1 gives way when the spacing is under 3 percent of the axis, which with these
        // spacings takes more than 6,666 laps.
        if (lap == 1 && every > 1 && every * 100 / n < 3) continue;  // too close to the next label
        out += "<text class=\"tick\" x=\"" + Coord(kPlotLeft * 100 + (lap - 1) * slot + slot / 2) + "\" y=\"" +
               std::to_string(kPlotBottom + 16) + "\" text-anchor=\"middle\">" + Grouped(lap, s.thousands) + "</text>";
    }
    out += "\n<text class=\"axis-title\" x=\"" + std::to_string((kPlotLeft + kPlotRight) / 2) + "\" y=\"" +
           std::to_string(kChartHeight - 8) + "\" text-anchor=\"middle\">Lap</text>\n";
    // The axes come after the bars because SVG paints later elements over earlier ones.
    out += "<line class=\"axis\" x1=\"" + std::to_string(kPlotLeft) + "\" y1=\"" + std::to_string(kPlotTop) +
           "\" x2=\"" + std::to_string(kPlotLeft) + "\" y2=\"" + std::to_string(kPlotBottom) + "\"/>";
    out += "<line class=\"axis\" x1=\"" + std::to_string(kPlotLeft) + "\" y1=\"" + std::to_string(kPlotBottom) +
           "\" x2=\"" + std::to_string(kPlotRight) + "\" y2=\"" + std::to_string(kPlotBottom) + "\"/>\n";
    out += "</svg>\n<figcaption>Each bar is one lap's time, in lap order; the dashed line is the average (" +
           Clock(f.average, digits, s) + "). Best: lap " + Grouped(f.best + 1, s.thousands) + ", worst: lap " +
           Grouped(f.worst + 1, s.thousands) + ".</figcaption>\n</figure>\n";
    return out;
}

// The number goes into the id without separators, as a stable link target, and grouped into the
// heading. It is the caller's number, not a count of the sections written.
std::string LapSection(uint64_t number, const HtmlLapRecord& record, const core::Separators& s) {
    const LapFigures f = FiguresOf(record);
    const int digits = record.fractionDigits;
    // The substitute is for the heading only; the summary below shows the event as recorded, even
    // when empty.
    const std::string event = record.event.empty() ? "(no event name)" : record.event;
    std::string out = "<section class=\"record lap-record\" id=\"record-" + std::to_string(number) +
                      "\">\n<h2>Record " + Grouped(number, s.thousands) + ": " + Escape(event) +
                      "</h2>\n<dl class=\"summary\">\n";
    Item(out, "Event", Escape(record.event));
    Item(out, "Start", StartText(record.startDate, record.startTime, record.startIso, s));
    Item(out, "Laps", Grouped(f.laps.size(), s.thousands));
    Item(out, "Elapsed time", Clock(f.elapsed, digits, s));
    // The best and worst indexes mean something only when there are laps.
    if (!f.laps.empty()) {
        Item(out, "Average lap", Clock(f.average, digits, s));
        Item(out, "Best lap", Clock(f.laps[f.best], digits, s) + " (lap " + Grouped(f.best + 1, s.thousands) + ")");
        Item(out, "Worst lap", Clock(f.laps[f.worst], digits, s) + " (lap " + Grouped(f.worst + 1, s.thousands) + ")");
        // Four fraction digits are named Medium; any other count is shown as Low.
        Item(out, "Precision", digits == 4 ? "Medium (1/10,000 s)" : "Low (1/100 s)");
    }
    out += "</dl>\n";
    // Has to come before LapChart, which cannot draw zero laps. The summary above is kept.
    if (f.laps.empty()) return out + "<p class=\"empty\">No laps were recorded.</p>\n</section>\n";
    out += LapChart(record, f, s);
    const std::string heading = "<tr><th>Lap</th><th>Lap time</th><th>Elapsed</th><th class=\"text\">Note</th></tr>";
    // The lambda refers to locals of this function, which is fine because TableBlocks calls it
    // before returning.
    out += TableBlocks("laps", heading, f.laps.size(), [&](size_t i) {
        const char* note = i == f.best && i == f.worst ? "best, worst"
                           : i == f.best               ? "best"
                           : i == f.worst              ? "worst"
                                                       : "";
        // A row has one class, so a lap that is both best and worst is coloured as best while its
        // note names both.
        return std::string("<tr") +
               (i == f.best    ? " class=\"best\""
                : i == f.worst ? " class=\"worst\""
                               : "") +
               "><td>" + Grouped(i + 1, s.thousands) + "</td><td>" + Clock(f.laps[i], digits, s) + "</td><td>" +
               Clock(record.lapEnds[i], digits, s) + "</td><td class=\"text\">" + note + "</td></tr>\n";
    });
    return out + "</section>\n";
}

// ---- Split records ----

constexpr uint64_t kLineLeft = 20, kLineRight = 940, kLineTop = 20, kLineHeight = 44;

// The total must be above zero, since it is the divisor of the scale; SplitSection leaves the
// chart out otherwise.
std::string SplitChart(const HtmlSplitRecord& record, TimeValue total, const core::Separators& s) {
    const uint64_t width = (kLineRight - kLineLeft) * 100;
    // The line is 920 units long. Of 17.75 s, the point at 5 s lies 25915 hundredths along it and
    // is drawn at x 279.15.
    auto x = [&](TimeValue t) { return kLineLeft * 100 + Scale(t, width, total); };
    const std::string name1 = record.event1Description.empty() ? "Event No. 1" : record.event1Description;
    const std::string name2 = record.event2Description.empty() ? "Event No. 2" : record.event2Description;
    std::string out = "<figure class=\"chart split-chart\">\n<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " +
                      std::to_string(kChartWidth) + " 120\" role=\"img\" aria-label=\"Time line of " +
                      Grouped(record.segments.size(), s.thousands) + " segments\">\n";
    for (size_t i = 0; i < record.segments.size(); ++i) {
        const HtmlSplitSegment& g = record.segments[i];
        // Both ends are scaled and the width is their difference. Scaling the duration by itself
        // could leave hairline gaps, as each value is truncated; this way a segment ends exactly
        // where one starting at that time begins.
        const uint64_t from = x(g.start), to = x(g.start + g.duration);
        // The event number picks the colour class, and the style defines event1 and event2.
        // data-start and data-duration hold raw time units, without rounding or separators.
        out += "<rect class=\"segment event" + std::to_string(g.event) + "\" data-segment=\"" + std::to_string(i + 1) +
               "\" data-start=\"" + std::to_string(g.start) + "\" data-duration=\"" + std::to_string(g.duration) +
               "\" x=\"" + Coord(from) + "\" y=\"" + std::to_string(kLineTop) + "\" width=\"" + Coord(to - from) +
               "\" height=\"" + std::to_string(kLineHeight) + "\"><title>Segment " + Grouped(i + 1, s.thousands) +
               ", Event No. " + std::to_string(g.event) + " (" + Escape(g.event == 1 ? name1 : name2) + "): from " +
               Escape(LocalTime(g.startTimeOfDay, s)) + ", " + Clock(g.duration, 2, s) + " (" +
               SecondsText(g.duration, 2, s) + " s)" + (g.count ? ", count " + Grouped(*g.count, s.thousands) : "") +
               "</title></rect>\n";
    }
    // The axis ends at the total itself, without a spare step: 17.75 s gets ticks at 0, 5, 10 and
    // 15 s.
    const TimeValue step = TimeStep(total, 8);
    const AxisUnit unit = UnitFor(total);
    for (uint64_t k = 0; k <= total / step; ++k) {
        const TimeValue t = k * step;
        const std::string at = Coord(x(t));
        out += "<line class=\"axis\" x1=\"" + at + "\" y1=\"" + std::to_string(kLineTop + kLineHeight) + "\" x2=\"" +
               at + "\" y2=\"" + std::to_string(kLineTop + kLineHeight + 6) + "\"/><text class=\"tick\" x=\"" + at +
               "\" y=\"" + std::to_string(kLineTop + kLineHeight + 20) + "\" text-anchor=\"middle\">" +
               Escape(TickLabel(t, step, unit, s)) + "</text>\n";
    }
    out += "<text class=\"axis-title\" x=\"" + std::to_string((kLineLeft + kLineRight) / 2) +
           "\" y=\"112\" text-anchor=\"middle\">Time from the start (" + std::string(UnitName(unit)) + ")</text>\n";
    out +=
        "</svg>\n<figcaption>Each block is one segment, its length to scale; hover over a block for its times "
        "and count.</figcaption>\n<ul class=\"legend\"><li><span class=\"swatch event1\"></span>Event No. 1: " +
        Escape(name1) + ", total " + Clock(record.event1Time, 2, s) +
        "</li><li><span class=\"swatch event2\"></span>Event No. 2: " + Escape(name2) + ", total " +
        Clock(record.event2Time, 2, s) + "</li></ul>\n</figure>\n";
    return out;
}

// The record's texts are escaped one by one here because Item takes its value as HTML.
std::string SplitSection(uint64_t number, const HtmlSplitRecord& record, const core::Separators& s) {
    const std::string title = record.source.empty() ? "Split record" : record.source;
    std::string out = "<section class=\"record split-record\" id=\"record-" + std::to_string(number) +
                      "\">\n<h2>Record " + Grouped(number, s.thousands) + ": " + Escape(title) +
                      "</h2>\n<dl class=\"summary\">\n";
    Item(out, "Source", Escape(record.source));
    Item(out, "Call letters", Escape(record.callLetters));
    Item(out, "Frequency", Escape(record.frequency));
    Item(out, "City", Escape(record.city));
    Item(out, "State", Escape(record.state));
    Item(out, "Start", StartText(record.startDate, record.startTime, record.startIso, s));
    Item(out, "Stop", StartText(record.stopDate, record.stopTime, record.stopIso, s));
    // This is the text stored in the record, not a sum of the segments, so it can differ from the
    // length the chart is drawn to.
    Item(out, "Total time", Escape(IntervalText(record.totalTime, s)));
    Item(out, "Segments", Grouped(record.segments.size(), s.thousands));
    Item(out, "Total count", Grouped(record.totalCount, s.thousands));
    Item(out, "Event No. 1", Escape(record.event1Description) + " (" + Clock(record.event1Time, 2, s) + ")");
    Item(out, "Event No. 2", Escape(record.event2Description) + " (" + Clock(record.event2Time, 2, s) + ")");
    out += "</dl>\n";
    TimeValue total = 0;
    // The end of the last segment gives the scale, so the segments have to be in time order; an
    // earlier one reaching past it would be drawn beyond the line.
    if (!record.segments.empty()) total = record.segments.back().start + record.segments.back().duration;
    if (record.segments.empty()) return out + "<p class=\"empty\">No segments were recorded.</p>\n</section>\n";
    // Segments that all have zero length have no scale to draw, but are still listed in the table.
    if (total > 0) out += SplitChart(record, total, s);
    const std::string heading =
        "<tr><th>Segment</th><th class=\"text\">Event</th><th>Start time</th>"
        "<th>Duration</th><th>Count</th></tr>";
    out += TableBlocks("segments", heading, record.segments.size(), [&](size_t i) {
        const HtmlSplitSegment& g = record.segments[i];
        // A segment without a count leaves its cell blank, which keeps it apart from a count of 0.
        return "<tr class=\"event" + std::to_string(g.event) + "\"><td>" + Grouped(i + 1, s.thousands) +
               "</td><td class=\"text\"><span class=\"swatch event" + std::to_string(g.event) + "\"></span>No. " +
               std::to_string(g.event) + "</td><td>" + Escape(LocalTime(g.startTimeOfDay, s)) + "</td><td>" +
               Clock(g.duration, 2, s) + "</td><td>" + (g.count ? Grouped(*g.count, s.thousands) : "") + "</td></tr>\n";
    });
    return out + "</section>\n";
}

// Returns HTML, which PageStart inserts unchanged, so the file name is escaped here. The kind is
// inserted as it is and has to be a plain word, as the two callers pass.
std::string About(const std::string& fileName, uint64_t records, uint64_t damaged, const char* kind,
                  const core::Separators& s) {
    std::string about = "From " + Escape(fileName) + ": " + Grouped(records, s.thousands) + " " + kind +
                        (records == 1 ? " record" : " records") + ". ";
    if (damaged > 0) {
        about += Grouped(damaged, s.thousands) +
                 (damaged == 1 ? " damaged record is left out and marked where it stands in the file. "
                               : " damaged records are left out, each marked where it stands in the file. ");
    }
    // The separator is put between the words so that the sentence shows the very format of the
    // page's times, such as hours:minutes:seconds.
    return about + "Times are hours" + s.time + "minutes" + s.time + "seconds with the record's fraction, truncated.";
}

}  // namespace

std::string LapHtmlStart(const std::string& fileName, uint64_t records, uint64_t damaged,
                         const core::Separators& separators) {
    // The file name goes into the title unescaped because PageStart escapes the title; escaping it
    // here would show entities to the reader.
    return PageStart("Lap report: " + fileName, About(fileName, records, damaged, "lap", separators));
}

std::string SplitHtmlStart(const std::string& fileName, uint64_t records, uint64_t damaged,
                           const core::Separators& separators) {
    return PageStart("Split report: " + fileName, About(fileName, records, damaged, "split", separators));
}

std::string HtmlSection(uint64_t number, const HtmlLapRecord& record, const core::Separators& separators) {
    return LapSection(number, record, separators);
}

std::string HtmlSection(uint64_t number, const HtmlSplitRecord& record, const core::Separators& separators) {
    return SplitSection(number, record, separators);
}

// Both ends are included: 5 and 5 read "Record 5 is", 5 and 7 read "Records 5 to 7 are". The
// section lacks the record class, so it does not start a new page in print.
std::string HtmlDamagedSection(uint64_t first, uint64_t last, const core::Separators& separators) {
    const std::string which = first == last ? "Record " + Grouped(first, separators.thousands) + " is"
                                            : "Records " + Grouped(first, separators.thousands) + " to " +
                                                  Grouped(last, separators.thousands) + " are";
    return "<section class=\"damaged\">\n<p class=\"damaged\">" + which +
           " damaged: not a record the program writes, so left out. The file is unchanged.</p>\n</section>\n";
}

std::string HtmlPageEnd() { return PageEnd(); }

}  // namespace records
