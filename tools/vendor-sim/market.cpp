// vendor-sim's simulated market.
#include "market.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>

namespace {

// Invents repeatable market data for a list of symbols. Hash and noise helpers turn the seed and a
// symbol into a key, and the key into a base price and a history. The constructor builds the
// instruments and their index once; the queries look symbols up there. Live quotes move a stored
// price with one shared generator under a mutex, so they depend on earlier calls. History is
// computed from base, key and day without touching the live price, and the calendar helpers decide
// which days get bars.
std::uint64_t splitmix(std::uint64_t x)
{
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

std::uint64_t hashText(const std::string& text)
{
    std::uint64_t h = 1469598103934665603ULL; // FNV-1a
    // Taking bytes as unsigned char keeps a value above 0x7f from being sign-extended, so the hash
    // does not depend on whether plain char is signed.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// A uniform number in [-1, 1] that depends only on its two inputs.
double noise(std::uint64_t key, long n)
{
    const std::uint64_t r = splitmix(key ^ splitmix(static_cast<std::uint64_t>(n)));
    // The top 53 bits fit a double exactly; divided by 2^52 they cover [0, 2), so the result can
    // be -1 but stays just below 1.
    return static_cast<double>(r >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    // A non-blank character is known to exist here, so this search cannot fail. Trimming also
    // removes the "\r" that getline leaves on lines with Windows endings.
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

struct SegmentModel {
    const char* exchange;
    const char* feedName;
    double low, high; // range of base prices
    double tick;
    int lot;
    int sessionStart, sessionEnd; // minutes after midnight, end exclusive
};

// The first row doubles as the fallback for unknown exchange values, so it has to stay first. Lot
// 0 marks a segment whose live quotes carry no traded quantity.
const SegmentModel segmentModels[] = {
    { "CASH", "NSE", 40, 4000, 0.05, 1, 555, 930 },
    { "FUTURE", "NFO", 300, 52000, 0.05, 25, 555, 930 },
    { "OPTION", "NFO", 2, 600, 0.05, 50, 555, 930 },
    { "MCX", "MCX", 60, 75000, 1.0, 1, 540, 1410 },
    { "CURRENCY", "CDS", 70, 110, 0.01, 1, 540, 1020 },
    { "SPOTINDEX", "NSE", 10, 50000, 0.05, 0, 555, 930 },
    { "NCDEX", "NCDEX", 3000, 20000, 1.0, 10, 540, 1020 },
};

const SegmentModel& modelOf(const std::string& exchange)
{
    for (const SegmentModel& m : segmentModels)
        if (exchange == m.exchange)
            return m;
    return segmentModels[0];
}

double onTick(double price, double tick)
{
    // Rounds to the nearest multiple of the tick: 101.23 with tick 0.05 is 2024.6 ticks, so 2025
    // ticks or 101.25. The floor of one tick keeps prices from reaching zero or going negative.
    const double rounded = std::round(price / tick) * tick;
    return std::max(rounded, tick);
}

void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, not what it stored, so the count
    // is capped at the 255 characters the buffer can hold. A negative result means a formatting
    // error and appends nothing.
    if (n > 0)
        out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

} // namespace

namespace Calendar {

// Howard Hinnant's civil-date algorithms.
long daysFromCivil(int year, int month, int day)
{
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end. For 1970-01-01 this gives year 1969, era 4, yoe 369, doy 306 and
    // doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2;
    // Integer division truncates towards zero; the shift by 399 makes negative years round down,
    // which keeps yoe within 0 to 399.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy
        = (153 * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

void civilFromDays(long days, int& year, int& month, int& day)
{
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days passed so far in the 400-year era, so that dividing by 365 gives the
    // right year even on the last day of a leap year.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // Reads the month just stored, so this must follow that assignment: January and February move
    // back into the next calendar year.
    year = static_cast<int>(static_cast<long>(yoe) + era * 400 + (month <= 2));
}

bool isTradingDay(long days)
{
    // The remainder lies between -6 and 6, so adding 10 makes it positive for days before 1970
    // too. Day 0 gives 3, Thursday; day 2 gives 5, Saturday. Holidays are not considered.
    const long weekday = ((days % 7) + 10) % 7; // 0 = Monday; 1970-01-01 was a Thursday
    return weekday < 5;
}

// Counts the local calendar date, not 24-hour spans since the epoch, so the day changes at local
// midnight. localtime_r writes to the caller's own struct, which matters when several threads ask
// at once.
long localToday(std::time_t now, int* secondsOfDay)
{
    std::tm local {};
    localtime_r(&now, &local);
    if (secondsOfDay)
        *secondsOfDay = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return daysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

std::string ymd(long days)
{
    int y = 0, m = 0, d = 0;
    civilFromDays(days, y, m, d);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d%02d%02d", y, m, d);
    return buffer;
}

} // namespace Calendar

// Appends to out without clearing it, and fails only when the file cannot be opened; a file with
// no usable lines still succeeds.
bool Market::readCatalogue(const std::string& path, std::vector<Entry>& out, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read the symbol file " + path;
        return false;
    }
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        const std::string text = trimmed(line);
        const bool header = first && text.rfind("Symbol,", 0) == 0;
        // Cleared before any line is skipped, so a header is recognised on the very first line
        // alone, not after a comment or blank line.
        first = false;
        if (text.empty() || text[0] == '#' || header)
            continue;
        // Splitting at the last comma lets a symbol contain commas itself; the exchange cannot.
        const auto comma = text.rfind(',');
        if (comma == std::string::npos || comma == 0)
            continue;
        Entry e { trimmed(text.substr(0, comma)), trimmed(text.substr(comma + 1)) };
        if (!e.symbol.empty() && !e.exchange.empty())
            out.push_back(std::move(e));
    }
    return true;
}

Market::Market(const std::vector<Entry>& catalogue, std::uint64_t seed)
    : m_seed(seed)
    , m_live(splitmix(seed))
{
    for (const Entry& e : catalogue) {
        if (m_index.count(e.symbol))
            continue; // the first segment that lists a symbol keeps it
        const SegmentModel& model = modelOf(e.exchange);
        Instrument in;
        in.symbol = e.symbol;
        in.exchange = e.exchange;
        in.feedName = model.feedName;
        // The key comes from the seed and the symbol's text, not its position, so reordering the
        // catalogue leaves a symbol's history alone.
        in.key = splitmix(seed ^ hashText(e.symbol));
        // Negative indices are used for fixed traits (-1 here, -2 and -3 in dailyClose), apart
        // from the day numbers of 1970 onwards. On the log scale the middle of the CASH range 40
        // to 4000 is 400, not 2020.
        const double u = (noise(in.key, -1) + 1) / 2; // log-uniform inside the segment's range
        in.base = std::exp(std::log(model.low) + u * (std::log(model.high) - std::log(model.low)));
        in.tick = model.tick;
        in.base = onTick(in.base, in.tick);
        in.price = in.base;
        in.lot = model.lot;
        // The current size is the position the instrument is about to take, and the symbol is read
        // before the move empties it.
        m_index.emplace(in.symbol, m_instruments.size());
        m_instruments.push_back(std::move(in));
    }
}

std::string Market::liveLine(const std::string& symbol, std::time_t now)
{
    const auto it = m_index.find(symbol);
    if (it == m_index.end())
        return "Failed," + symbol + "\n";

    // The index does not change after construction, so only the price and the generator need the
    // lock. Since all symbols draw from one generator, the order of calls affects each quote.
    std::lock_guard<std::mutex> lock(m_mutex);
    Instrument& in = m_instruments[it->second];
    std::uniform_int_distribution<int> step(-3, 3);
    int ticks = step(m_live);
    // Pull back towards the base so that a long demo stays plausible.
    if (in.price > in.base * 1.1)
        ticks = -std::abs(ticks);
    else if (in.price < in.base * 0.9)
        ticks = std::abs(ticks);
    in.price = onTick(in.price + ticks * in.tick, in.tick);

    long long quantity = 0;
    if (in.lot > 0) {
        if (in.exchange == "CASH") {
            // The distribution averages 99, so a trade averages 100 shares and is at least 1.
            std::geometric_distribution<int> shares(0.01);
            quantity = 1 + shares(m_live);
        } else {
            std::uniform_int_distribution<int> lots(1, 20);
            // Whole lots only: a lot of 25 gives 25 to 500.
            quantity = static_cast<long long>(in.lot) * lots(m_live);
        }
    }

    std::tm local {};
    localtime_r(&now, &local);
    std::string line;
    appendf(line, "%s,%s,%04d%02d%02d,%02d:%02d:%02d,%.2f,%lld,%.2f,%.2f\n", in.feedName.c_str(), in.symbol.c_str(),
        local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, in.price,
        quantity, onTick(in.price - in.tick, in.tick), in.price + in.tick);
    return line;
}

// The three terms add up to at most 0.13 either way, so closes stay within roughly 88% to 114% of
// the base. No earlier day is needed, so both history methods can ask for any day directly.
double Market::dailyClose(const Instrument& in, long day) const
{
    const double phase1 = noise(in.key, -2) * 3.14159;
    const double phase2 = noise(in.key, -3) * 3.14159;
    const double level
        = 0.08 * std::sin(day / 29.0 + phase1) + 0.04 * std::sin(day / 7.3 + phase2) + 0.01 * noise(in.key, day);
    return onTick(in.base * std::exp(level), in.tick);
}

std::string Market::intradayBars(const std::string& symbol, int days, std::time_t now) const
{
    const auto it = m_index.find(symbol);
    if (it == m_index.end() || days <= 0)
        return {};
    days = std::min(days, maxBackfillDays);
    const Instrument& in = m_instruments[it->second];
    // A copy, because the session times may be overridden below and the table is shared.
    SegmentModel model = modelOf(in.exchange);
    if (m_aroundTheClock) {
        model.sessionStart = 0;
        model.sessionEnd = 24 * 60;
    }
    auto isTradingDay = [this](long day) { return m_aroundTheClock || Calendar::isTradingDay(day); };

    int secondsNow = 0;
    const long today = Calendar::localToday(now, &secondsNow);
    std::vector<long> tradingDays;
    // Today uses up one of the requested days even before its session opens, when it yields no
    // bars.
    for (long d = today; static_cast<int>(tradingDays.size()) < days; --d)
        if (isTradingDay(d))
            tradingDays.push_back(d);
    std::reverse(tradingDays.begin(), tradingDays.end());

    const int sessionBars = model.sessionEnd - model.sessionStart;
    std::string out;
    out.reserve(static_cast<std::size_t>(sessionBars) * tradingDays.size() * 64);
    for (long day : tradingDays) {
        int bars = sessionBars;
        if (day == today) // only the bars completed so far
            bars = std::clamp(secondsNow / 60 - model.sessionStart, 0, sessionBars);
        // With a 09:15 start, 09:20:30 is minute 560, so 560 - 555 = 5 bars, labelled 09:15 to
        // 09:19.
        if (bars == 0)
            continue;
        long previous = day - 1;
        while (!isTradingDay(previous))
            --previous;
        // The open lies within 0.4% of the previous trading day's close. dailyBars uses the same
        // formula, so on the normal calendar both histories agree on open and close.
        double price = onTick(dailyClose(in, previous) * (1 + 0.004 * noise(in.key ^ 0x5a5a, day)), in.tick);
        const double close = dailyClose(in, day);
        const double sigma = in.base * 0.0008;
        // A fresh generator per day makes its bars independent of how many days were requested.
        // The order of draws within a bar matters too: changing it alters the bars that follow.
        std::mt19937_64 rng(splitmix(in.key ^ static_cast<std::uint64_t>(day)));
        std::normal_distribution<double> gauss(0.0, 1.0);
        std::uniform_int_distribution<int> volume(in.lot > 1 ? 1 : 10, 400);
        const long long openInterest = in.exchange == "FUTURE" || in.exchange == "OPTION" || in.exchange == "MCX"
            ? 100000 + static_cast<long long>((noise(in.key, day) + 1) * 400000)
            : 0;
        const std::string date = Calendar::ymd(day);
        for (int bar = 0; bar < sessionBars && bar < bars; ++bar) {
            const double open = price;
            // Spreads the remaining distance to the close over the remaining bars: 3.00 away with
            // 3 bars left drifts by 1.00, plus noise. Counting to the full session, not to bars,
            // keeps today's earlier bars unchanged as more are completed.
            double next = price + (close - price) / (sessionBars - bar) + sigma * gauss(rng);
            if (bar == sessionBars - 1)
                next = close;
            next = onTick(next, in.tick);
            const double high = onTick(std::max(open, next) + std::abs(gauss(rng)) * sigma / 2, in.tick);
            const double low = onTick(std::min(open, next) - std::abs(gauss(rng)) * sigma / 2, in.tick);
            const int minute = model.sessionStart + bar;
            appendf(out, "%s,%s,%02d:%02d:00,%.2f,%.2f,%.2f,%.2f,%lld,%lld\n", in.symbol.c_str(), date.c_str(),
                minute / 60, minute % 60, open, std::max(high, std::max(open, next)),
                std::min(low, std::min(open, next)), next, static_cast<long long>(volume(rng)) * std::max(in.lot, 1),
                openInterest);
            price = next;
        }
    }
    return out;
}

std::string Market::dailyBars(const std::string& symbol, long firstDay, long lastDay) const
{
    const auto it = m_index.find(symbol);
    if (it == m_index.end())
        return {};
    const Instrument& in = m_instruments[it->second];
    std::string out;
    long previous = firstDay - 1;
    while (!Calendar::isTradingDay(previous))
        --previous;
    for (long day = firstDay; day <= lastDay; ++day) {
        if (!Calendar::isTradingDay(day))
            continue;
        const double open = onTick(dailyClose(in, previous) * (1 + 0.004 * noise(in.key ^ 0x5a5a, day)), in.tick);
        const double close = dailyClose(in, day);
        const double high = onTick(std::max(open, close) * (1 + 0.006 * (noise(in.key ^ 0x1111, day) + 1)), in.tick);
        const double low = onTick(std::min(open, close) * (1 - 0.006 * (noise(in.key ^ 0x2222, day) + 1)), in.tick);
        // Gives about 400,000 to 4,400,000; the integer division then drops the last digit, so
        // 1234567 becomes 1234560.
        const long long volume = static_cast<long long>((noise(in.key ^ 0x3333, day) + 1.2) * 2000000) / 10 * 10;
        const long long openInterest = in.exchange == "FUTURE" || in.exchange == "OPTION" || in.exchange == "MCX"
            ? 100000 + static_cast<long long>((noise(in.key, day) + 1) * 400000)
            : 0;
        appendf(out, "%s,%s,%.2f,%.2f,%.2f,%.2f,%lld,%lld\n", in.symbol.c_str(), Calendar::ymd(day).c_str(), open, high,
            low, close, volume, openInterest);
        // Skipped days never get here, so Monday's open builds on Friday's close.
        previous = day;
    }
    return out;
}

// Matches exchange values exactly. A symbol listed twice appears once, under the segment that came
// first.
std::vector<std::string> Market::symbolsOf(const std::vector<std::string>& exchanges) const
{
    std::vector<std::string> out;
    for (const Instrument& in : m_instruments)
        if (std::find(exchanges.begin(), exchanges.end(), in.exchange) != exchanges.end())
            out.push_back(in.symbol);
    return out;
}
