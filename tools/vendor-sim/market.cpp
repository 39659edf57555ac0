// vendor-sim's simulated market.
#include "market.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <fstream>

namespace {

// Scrambles 64 bits so that neighbouring inputs give unrelated outputs; unsigned overflow wraps by
// definition and is part of the mixing. It keeps no state, so the same key gives the same draw on
// each call, and that is what lets separate queries agree on the same trades.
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
    // Reading as unsigned char keeps bytes from 0x80 up from being sign-extended, which would flip
    // the upper bits of h.
    for (unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

// A uniform number in [-1, 1] that depends only on its two inputs.
double noise(std::uint64_t key, long n)
{
    // A negative n wraps to a large unsigned value, which is well defined; the constructor and
    // dayLevel rely on that for their draws numbered -1 to -5.
    const std::uint64_t r = splitmix(key ^ splitmix(static_cast<std::uint64_t>(n)));
    // The top 53 bits, as many as a double holds, over 2^52 give 0 to just under 2. The result can
    // be -1 but stays below 1, so (noise + 1) / 2 is below 1 too.
    return static_cast<double>(r >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\r\n");
    // Blank text must leave here, since substr throws when it starts at npos.
    if (first == std::string::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

// What the instruments of one segment have in common. The low price must be above zero because its
// logarithm is taken, and a lot of 0 means that trades carry no quantity.
struct SegmentModel {
    const char* exchange;
    const char* feedName;
    double low, high; // range of base prices
    double tick;
    int lot;
    int sessionStart, sessionEnd; // minutes after midnight, end exclusive
};

// The first row doubles as the fallback in modelOf, so reordering the table changes what unknown
// segments get. Session times such as 555 and 930 stand for 09:15 and 15:30.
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
    // An unknown segment borrows the CASH figures, but its instrument keeps its own exchange name
    // and so is not treated as shares.
    return segmentModels[0];
}

double onTick(double price, double tick)
{
    // With a tick of 0.05, 100.03 is 2000.6 ticks, which rounds to 2001 and gives 100.05. The
    // floor of one tick below keeps a price from rounding to zero or less.
    const double rounded = std::round(price / tick) * tick;
    return std::max(rounded, tick);
}

// The attribute makes the compiler check the arguments against the format, as it does for printf.
void appendf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendf(std::string& out, const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would have had, not what fitted, so the append
    // below caps it at 255 characters; a negative result, an encoding error, adds nothing.
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0)
        out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

} // namespace

namespace Calendar {

// Howard Hinnant's civil-date algorithms.
long daysFromCivil(int year, int month, int day)
{
    // Years are counted from March, which puts the leap day at the very end; January and February
    // therefore belong to the year before.
    year -= month <= 2;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy
        = (153 * static_cast<unsigned>(month + (month > 2 ? -3 : 9)) + 2) / 5 + static_cast<unsigned>(day) - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The last constant moves day 0 to 1970-01-01. That date becomes year 1969, era 4, year of era
    // 369, day of year 306 and day of era 135080; 4 * 146097 + 135080 is 719468, so the result is
    // 0.
    return era * 146097 + static_cast<long>(doe) - 719468;
}

// The inverse of daysFromCivil: it finds the 400-year era, the year in it and the March-based
// month, then shifts back to calendar months.
void civilFromDays(long days, int& year, int& month, int& day)
{
    days += 719468;
    // Division truncates toward zero, so negative days are shifted first to round down and keep
    // doe within 0 to 146096.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February go back to the calendar year that follows their March-based one.
    year = static_cast<int>(static_cast<long>(yoe) + era * 400 + (month <= 2));
}

bool isTradingDay(long days)
{
    // The remainder is -6 to 6, so adding 10 keeps it positive for days before 1970 as well. Day 0
    // gives 3, a Thursday, and day 2 gives 5, a Saturday. Holidays are not considered.
    const long weekday = ((days % 7) + 10) % 7; // 0 = Monday; 1970-01-01 was a Thursday
    return weekday < 5;
}

// The day number follows the process's local date, not now / 86400, so days change at local
// midnight. Pass a null secondsOfDay when only the day is wanted.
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

// Fails only when the file can't be opened. Entries are appended to whatever `out` already holds,
// and malformed lines are skipped without an error.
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
        // A header is recognised on the very first line only; a blank or comment line before it
        // uses up that chance.
        const bool header = first && text.rfind("Symbol,", 0) == 0;
        first = false;
        if (text.empty() || text[0] == '#' || header)
            continue;
        // Splitting at the last comma lets a symbol contain commas: "A,B,CASH" gives the symbol
        // "A,B" in CASH.
        const auto comma = text.rfind(',');
        if (comma == std::string::npos || comma == 0)
            continue;
        Entry e { trimmed(text.substr(0, comma)), trimmed(text.substr(comma + 1)) };
        if (!e.symbol.empty() && !e.exchange.empty())
            out.push_back(std::move(e));
    }
    return true;
}

// Each instrument's traits are drawn from the seed, its symbol and its segment, so they don't
// depend on its position in the catalogue.
Market::Market(const std::vector<Entry>& catalogue, std::uint64_t seed)
    : m_seed(seed)
{
    for (const Entry& e : catalogue) {
        if (m_index.count(e.symbol))
            continue; // the first segment that lists a symbol keeps it
        const SegmentModel& model = modelOf(e.exchange);
        Instrument in;
        in.symbol = e.symbol;
        in.exchange = e.exchange;
        in.feedName = model.feedName;
        in.key = splitmix(seed ^ hashText(e.symbol));
        // Separate keys for trade seconds, prices and spacing phase keep those draws from
        // following one another.
        in.secondKey = splitmix(in.key ^ 0x7f4a7c15ULL);
        in.priceKey = splitmix(in.key ^ 0x5eed5eedULL);
        in.phaseKey = splitmix(in.key ^ 0x9ba5eULL);
        const double u = (noise(in.key, -1) + 1) / 2; // log-uniform inside the segment's range
        // Even steps in the logarithm spread prices over the orders of magnitude instead of
        // crowding the top. For OPTION, 2 to 600, u = 0.5 gives the square root of 1200, about
        // 34.64, which onTick makes 34.65.
        in.base = std::exp(std::log(model.low) + u * (std::log(model.high) - std::log(model.low)));
        in.tick = model.tick;
        in.base = onTick(in.base, in.tick);
        in.lot = model.lot;
        in.shares = in.exchange == "CASH";
        in.sessionStart = model.sessionStart;
        in.sessionEnd = model.sessionEnd;
        // Liquidity: a spot index moves nearly every second, options trade the least; about half of the other
        // symbols now and then go a whole minute without a trade.
        const double liquidity = (noise(in.key, -4) + 1) / 2;
        const double quietness = (noise(in.key, -5) + 1) / 2;
        // Between 3 and 6 eighths: the chance that a given second has a trade, turned into bits by
        // tradeMask.
        in.tradeEighths = 3 + std::min(3, static_cast<int>(liquidity * 4));
        // Above one half the chance climbs from 0.005 towards 0.045; a quietness of 0.75 gives
        // 0.025.
        double quietChance = quietness < 0.5 ? 0.0 : 0.005 + (quietness - 0.5) * 0.08;
        if (in.exchange == "OPTION") {
            in.tradeEighths = liquidity < 0.5 ? 1 : 2;
            quietChance += 0.03;
        } else if (in.exchange == "SPOTINDEX") {
            in.tradeEighths = 7;
            quietChance = 0;
        }
        // Scaled to compare with 16 random bits in quietMinute: 0.025 becomes 1638 out of 65536.
        in.quietChance = static_cast<std::uint32_t>(quietChance * 65536);
        // This must precede the push_back: size() is still the index the instrument is about to
        // get, and `in` is moved from on the next line.
        m_index.emplace(in.symbol, m_instruments.size());
        m_instruments.push_back(std::move(in));
    }
}

bool Market::isTradingDay(long day) const { return m_aroundTheClock || Calendar::isTradingDay(day); }

// Steps back before testing, so the result is strictly earlier than `day` even when `day` itself
// trades.
long Market::previousTradingDay(long day) const
{
    do
        --day;
    while (!isTradingDay(day));
    return day;
}

// The day's level, as a logarithm of the price against the base: slow waves and a little of its own.
double Market::dayLevel(const Instrument& in, long day) const
{
    const double phase1 = noise(in.key, -2) * 3.14159;
    const double phase2 = noise(in.key, -3) * 3.14159;
    // The three terms add up to at most 0.13 either way, so the level keeps the price between
    // roughly 0.88 and 1.14 times the base. The waves repeat after about 182 and 46 days. The
    // changed key separates this daily draw from the one in openInterest.
    return 0.08 * std::sin(day / 29.0 + phase1) + 0.04 * std::sin(day / 7.3 + phase2)
        + 0.01 * noise(in.key ^ 0x4444, day);
}

// The level before is that of the previous calendar day, not the previous trading day. Tuesday's
// trend starts where Monday's ended, while Monday's starts from Sunday's level and can open with a
// gap.
Market::DayKnots Market::dayKnots(const Instrument& in, long day) const
{
    DayKnots knots;
    knots.day = day;
    knots.levelBefore = dayLevel(in, day - 1);
    knots.levelOfDay = dayLevel(in, day);
    return knots;
}

// The price the stream passes through at the start of a minute (0 to 1440): the level moves from the previous
// day's to this day's over the session, with knots every 30, 5 and 1 minutes laid over it.
double Market::knotPrice(const Instrument& in, DayKnots& knots, int minuteOfDay) const
{
    // Remembers one price. addMinute asks for a minute's start and then its end, which is the next
    // minute's start, so a run of minutes costs about one computation each.
    if (minuteOfDay == knots.minute)
        return knots.price;
    const int start = sessionStart(in);
    const int end = sessionEnd(in);
    // Clamping holds the trend at its end levels outside the session.
    const double f = std::clamp(static_cast<double>(minuteOfDay - start) / (end - start), 0.0, 1.0);
    const double trend = knots.levelBefore + (knots.levelOfDay - knots.levelBefore) * f;
    const long g = knots.day * 1440 + minuteOfDay;
    // Draws a value at each multiple of `every` and joins them by straight lines: with `every` 30
    // and a remainder of 10, the result lies a third of the way from a to b. With 1 the remainder
    // is 0, so each minute simply has its own draw.
    auto knot = [&in, g](std::uint64_t salt, long every) {
        const double a = noise(in.key ^ salt, g / every);
        const double b = noise(in.key ^ salt, g / every + 1);
        return a + (b - a) * static_cast<double>(g % every) / static_cast<double>(every);
    };
    const double level = trend + 0.006 * knot(0x3030, 30) + 0.0025 * knot(0x0505, 5) + 0.001 * knot(0x0101, 1);
    knots.minute = minuteOfDay;
    knots.price = in.base * std::exp(level);
    return knots.price;
}

// Decided by the symbol and minute alone, so the live line and the bars agree on which minutes are
// silent.
bool Market::quietMinute(const Instrument& in, long day, int minuteOfDay) const
{
    if (in.quietChance == 0)
        return false;
    const std::uint64_t h
        = splitmix(in.key ^ 0x9a1e7ULL ^ splitmix(static_cast<std::uint64_t>(day * 1440 + minuteOfDay)));
    return (h & 0xffff) < in.quietChance;
}

// Bit s stands for second s of the minute and is set when a trade happens then. In liquid mode
// each second that the spacing allows has a trade, and neither quiet minutes nor tradeEighths
// count.
std::uint64_t Market::tradeMask(const Instrument& in, long day, int minuteOfDay) const
{
    if (m_liquid)
        return spacingMask(in, day, minuteOfDay);
    if (quietMinute(in, day, minuteOfDay))
        return 0;
    // Three draws of even bits, combined into bits that are set with the symbol's chance of eighths.
    const std::uint64_t n = static_cast<std::uint64_t>(day * 1440 + minuteOfDay) * 3;
    // Minute k uses draws 3k, 3k + 1 and 3k + 2, so no two minutes share one.
    const std::uint64_t a = splitmix(in.secondKey + n * 0x9e3779b97f4a7c15ULL);
    const std::uint64_t b = splitmix(in.secondKey + (n + 1) * 0x9e3779b97f4a7c15ULL);
    const std::uint64_t c = splitmix(in.secondKey + (n + 2) * 0x9e3779b97f4a7c15ULL);
    std::uint64_t mask = 0;
    // Each bit of a, b and c is set half the time. For three eighths, a & (b | c) gives 1/2 * 3/4;
    // for five, a | (b & c) gives 1/2 + 1/2 * 1/4. The default case gives seven.
    switch (in.tradeEighths) {
    case 1:
        mask = a & b & c;
        break;
    case 2:
        mask = a & b;
        break;
    case 3:
        mask = a & (b | c);
        break;
    case 4:
        mask = a;
        break;
    case 5:
        mask = a | (b & c);
        break;
    case 6:
        mask = a | b;
        break;
    default:
        mask = a | b | c;
        break;
    }
    // Besides thinning the trades, this clears bits 60 to 63, which are no seconds of the minute.
    return mask & spacingMask(in, day, minuteOfDay);
}

std::uint64_t Market::spacingMask(const Instrument& in, long day, int minuteOfDay) const
{
    constexpr std::uint64_t wholeMinute = (1ULL << 60) - 1;
    if (m_tradeSpacing <= 1)
        return wholeMinute;
    const auto spacing = static_cast<std::uint64_t>(m_tradeSpacing);
    // Counting seconds from day 0 carries the spacing across minute and day boundaries, even when
    // it exceeds a minute. The phase keeps symbols from all trading in the same second.
    const std::uint64_t first = static_cast<std::uint64_t>(day) * 86400 + static_cast<std::uint64_t>(minuteOfDay) * 60
        + in.phaseKey % spacing;
    std::uint64_t mask = 0;
    // Starts at the first second where the count divides by the spacing. With spacing 7 and a
    // remainder of 3 that is second 4, then 11, 18 and on to 53; the outer remainder turns a full
    // step of 7 into second 0.
    for (std::uint64_t s = (spacing - first % spacing) % spacing; s < 60; s += spacing)
        mask |= 1ULL << s;
    return mask;
}

// A trade's price and quantity, both from one draw of its second; `k0` and `k1` are the knot prices at the start
// and the end of its minute, between which the price moves with a little noise of its own.
Market::Trade Market::tradeOf(const Instrument& in, long day, int secondOfDay, double k0, double k1) const
{
    const std::uint64_t h
        = splitmix(in.priceKey + static_cast<std::uint64_t>(day * 86400 + secondOfDay) * 0x9e3779b97f4a7c15ULL);
    const double n = static_cast<double>(h & 0xffffffffULL) / 2147483648.0 - 1.0;
    const double along = static_cast<double>(secondOfDay % 60) / 60.0;
    Trade trade;
    // The noise moves the price at most 0.03% off the straight line between the knots, before
    // rounding to the tick.
    trade.price = onTick((k0 + (k1 - k0) * along) * (1 + 0.0003 * n), in.tick);
    // The top 16 bits don't overlap the 32 used for the price, so quantity and price vary
    // independently.
    const std::uint64_t q = h >> 48;
    if (in.lot <= 0) {
        trade.quantity = 0;
    } else if (in.shares) {
        const double u = static_cast<double>(q) / 65536.0;
        // Cubing favours small trades within 1 to 2000 shares: a draw at the middle, u = 0.5,
        // gives 251.
        trade.quantity = 1 + static_cast<long long>(u * u * u * 2000);
    } else {
        // From 1 to 20 whole lots.
        trade.quantity = static_cast<long long>(in.lot) * static_cast<long long>(1 + q % 20);
    }
    return trade;
}

// Adds the trades of one minute that fall in [fromSecond, toSecond), both seconds of the day, to a
// bar that may already hold earlier ones. Call it in rising minute order, since each trade
// overwrites the close and last second.
void Market::addMinute(
    const Instrument& in, DayKnots& knots, int minuteOfDay, int fromSecond, int toSecond, Bar& bar) const
{
    const int first = std::max(fromSecond, minuteOfDay * 60) - minuteOfDay * 60;
    const int last = std::min(toSecond, minuteOfDay * 60 + 60) - minuteOfDay * 60;
    if (first >= last)
        return;
    std::uint64_t mask = tradeMask(in, knots.day, minuteOfDay);
    // Keeps bits first to last - 1; with 0 and 30 these are seconds 0 to 29. The test for 64
    // avoids a shift by the full width, which is undefined.
    mask &= (last >= 64 ? ~0ULL : (1ULL << last) - 1) & ~((1ULL << first) - 1);
    if (mask == 0)
        return;
    const double k0 = knotPrice(in, knots, minuteOfDay);
    const double k1 = knotPrice(in, knots, minuteOfDay + 1);
    // Clearing the lowest set bit each time visits trades in time order, so the first sets the
    // open and the last leaves the close.
    for (; mask != 0; mask &= mask - 1) {
        const int s = minuteOfDay * 60 + __builtin_ctzll(mask);
        const Trade trade = tradeOf(in, knots.day, s, k0, k1);
        // A negative firstSecond marks a bar without trades; callers use the same test to leave
        // such bars out.
        if (bar.firstSecond < 0) {
            bar.open = bar.high = bar.low = trade.price;
            bar.firstSecond = s;
        }
        bar.high = std::max(bar.high, trade.price);
        bar.low = std::min(bar.low, trade.price);
        bar.close = trade.price;
        bar.volume += trade.quantity;
        bar.lastSecond = s;
    }
}

// One figure per symbol and day, from 100000 to about 900000, so a day's minute bars and its daily
// bar show the same value.
long long Market::openInterest(const Instrument& in, long day) const
{
    return in.exchange == "FUTURE" || in.exchange == "OPTION" || in.exchange == "MCX"
        ? 100000 + static_cast<long long>((noise(in.key, day) + 1) * 400000)
        : 0;
}

std::string Market::liveLine(const std::string& symbol, std::time_t now) const
{
    const auto it = m_index.find(symbol);
    if (it == m_index.end())
        return "Failed," + symbol + "\n";
    const Instrument& in = m_instruments[it->second];

    int secondNow = 0;
    long day = Calendar::localToday(now, &secondNow);
    // Back from now to the last trade: through the rest of today's session, then the sessions before it.
    for (int daysBack = 0; daysBack < 30; ++daysBack, --day, secondNow = 86399) {
        // After the first pass secondNow is 86399, so earlier days are searched from the end of
        // their session.
        if (!isTradingDay(day))
            continue;
        // Stops at the session's last second. Before the opening the minute loop doesn't run at
        // all, and the search goes on to the day before.
        const int last = std::min(secondNow, sessionEnd(in) * 60 - 1);
        for (int minute = last / 60; minute >= sessionStart(in); --minute) {
            std::uint64_t mask = tradeMask(in, day, minute);
            // Drops seconds still to come but keeps the current one: a last second of 10 leaves
            // bits 0 to 10.
            if (minute == last / 60)
                mask &= (2ULL << (last % 60)) - 1;
            if (mask == 0)
                continue;
            // The highest set bit is the latest trade of the minute. The mask must not be zero
            // here, as __builtin_clzll is undefined for it.
            const int s = minute * 60 + 63 - __builtin_clzll(mask);
            DayKnots knots = dayKnots(in, day);
            const double k0 = knotPrice(in, knots, minute);
            const Trade trade = tradeOf(in, day, s, k0, knotPrice(in, knots, minute + 1));
            std::string line;
            // The last two fields lie one tick below and above the trade; onTick keeps the lower
            // one from reaching zero.
            appendf(line, "%s,%s,%s,%02d:%02d:%02d,%.2f,%lld,%.2f,%.2f\n", in.feedName.c_str(), in.symbol.c_str(),
                Calendar::ymd(day).c_str(), s / 3600, s / 60 % 60, s % 60, trade.price, trade.quantity,
                onTick(trade.price - in.tick, in.tick), trade.price + in.tick);
            return line;
        }
    }
    // A known symbol without a trade in the 30 days searched gets the same answer as an unknown
    // one.
    return "Failed," + symbol + "\n";
}

// Stamps the bar with the start of its minute, not the end.
void Market::appendMinuteLine(std::string& out, const Instrument& in, const std::string& date, int minuteOfDay,
    const Bar& bar, long long oi) const
{
    appendf(out, "%s,%s,%02d:%02d:00,%.2f,%.2f,%.2f,%.2f,%lld,%lld\n", in.symbol.c_str(), date.c_str(),
        minuteOfDay / 60, minuteOfDay % 60, bar.open, bar.high, bar.low, bar.close, bar.volume, oi);
}

std::string Market::intradayBars(const std::string& symbol, int days, std::time_t now) const
{
    const auto it = m_index.find(symbol);
    if (it == m_index.end() || days <= 0)
        return {};
    days = std::min(days, maxBackfillDays);
    int secondsNow = 0;
    const long today = Calendar::localToday(now, &secondsNow);
    // Today counts as one of the days when it trades. Asking for 1 day then requests 0 earlier
    // ones, which returns nothing, and only today's bars follow.
    std::string out = intradayBarsUntil(symbol, days - (isTradingDay(today) ? 1 : 0), previousTradingDay(today));
    if (!isTradingDay(today))
        return out;
    // Today's minutes completed so far.
    const Instrument& in = m_instruments[it->second];
    const std::string date = Calendar::ymd(today);
    const long long oi = openInterest(in, today);
    // The running minute is left out because its bar could still change: at 09:20:30 the last one
    // written is 09:19.
    const int end = std::min(sessionEnd(in), secondsNow / 60);
    DayKnots knots = dayKnots(in, today);
    for (int minute = sessionStart(in); minute < end; ++minute) {
        Bar bar;
        addMinute(in, knots, minute, 0, 86400, bar);
        if (bar.firstSecond >= 0)
            appendMinuteLine(out, in, date, minute, bar, oi);
    }
    return out;
}

std::string Market::intradayBarsUntil(const std::string& symbol, int days, long lastDay) const
{
    const auto it = m_index.find(symbol);
    if (it == m_index.end() || days <= 0)
        return {};
    days = std::min(days, maxBackfillDays);
    const Instrument& in = m_instruments[it->second];
    std::vector<long> tradingDays;
    // `days` counts trading days, found backwards from lastDay inclusive; the reversal below puts
    // the oldest first.
    for (long d = lastDay; static_cast<int>(tradingDays.size()) < days; --d)
        if (isTradingDay(d))
            tradingDays.push_back(d);
    std::reverse(tradingDays.begin(), tradingDays.end());

    std::string out;
    out.reserve(static_cast<std::size_t>(sessionEnd(in) - sessionStart(in)) * tradingDays.size() * 64);
    for (long day : tradingDays) {
        const std::string date = Calendar::ymd(day);
        const long long oi = openInterest(in, day);
        DayKnots knots = dayKnots(in, day);
        for (int minute = sessionStart(in); minute < sessionEnd(in); ++minute) {
            Bar bar;
            addMinute(in, knots, minute, 0, 86400, bar);
            if (bar.firstSecond >= 0)
                appendMinuteLine(out, in, date, minute, bar, oi);
        }
    }
    return out;
}

// Minutes are counted from day 0 on the local calendar, and toMinute is exclusive. It takes no
// account of the current time, so callers must choose the end themselves.
std::string Market::minuteBars(const std::string& symbol, long long fromMinute, long long toMinute) const
{
    const auto it = m_index.find(symbol);
    if (it == m_index.end())
        return {};
    const Instrument& in = m_instruments[it->second];
    std::string out;
    long lastDay = -1;
    std::string date;
    long long oi = 0;
    DayKnots knots;
    for (long long m = std::max(0LL, fromMinute); m < toMinute; ++m) {
        const long day = static_cast<long>(m / 1440);
        const int minute = static_cast<int>(m % 1440);
        // The date, open interest and knots hold for a whole day and are renewed only when it
        // changes; -1 can't match a real day because m starts at 0 or later.
        if (day != lastDay) {
            lastDay = day;
            date = Calendar::ymd(day);
            oi = openInterest(in, day);
            knots = dayKnots(in, day);
        }
        if (!isTradingDay(day)) {
            // Jumps to the day's last minute so that ++m lands on the next midnight: for day 2
            // that is 4319, then 4320.
            m = (day + 1) * 1440LL - 1;
            continue;
        }
        if (minute < sessionStart(in) || minute >= sessionEnd(in))
            continue;
        Bar bar;
        addMinute(in, knots, minute, 0, 86400, bar);
        if (bar.firstSecond >= 0)
            appendMinuteLine(out, in, date, minute, bar, oi);
    }
    return out;
}

Market::Bar Market::dayBar(const Instrument& in, long day, int untilSecond) const
{
    // Only a bar covering the full session is cached; a partial one would go stale as untilSecond
    // advances.
    const bool whole = untilSecond >= sessionEnd(in) * 60;
    // The instrument's index fills the upper half and the day the lower. `in` must therefore be an
    // element of m_instruments, not a copy, or the pointer difference has no meaning.
    const std::uint64_t cacheKey
        = (static_cast<std::uint64_t>(&in - m_instruments.data()) << 32) | static_cast<std::uint32_t>(day);
    if (whole) {
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        const auto cached = m_dayBars.find(cacheKey);
        if (cached != m_dayBars.end())
            return cached->second;
    }
    Bar bar;
    DayKnots knots = dayKnots(in, day);
    if (isTradingDay(day))
        for (int minute = sessionStart(in); minute < sessionEnd(in) && minute * 60 < untilSecond; ++minute)
            addMinute(in, knots, minute, 0, untilSecond, bar);
    if (whole) {
        // The lock is not held while the bar is computed, so two threads may both build it. They
        // get equal bars, and emplace keeps the one stored first.
        std::lock_guard<std::mutex> lock(m_cacheMutex);
        m_dayBars.emplace(cacheKey, bar);
    }
    return bar;
}

std::string Market::dailyBars(const std::string& symbol, long firstDay, long lastDay, std::time_t now) const
{
    const auto it = m_index.find(symbol);
    if (it == m_index.end())
        return {};
    const Instrument& in = m_instruments[it->second];
    int secondsNow = 0;
    const long today = Calendar::localToday(now, &secondsNow);
    std::string out;
    for (long day = firstDay; day <= std::min(lastDay, today); ++day) {
        if (!isTradingDay(day))
            continue;
        // untilSecond is exclusive, so adding 1 includes the current second, as liveLine does. For
        // past days 86400 covers the whole day.
        const Bar bar = dayBar(in, day, day == today ? secondsNow + 1 : 86400);
        if (bar.firstSecond < 0)
            continue;
        appendf(out, "%s,%s,%.2f,%.2f,%.2f,%.2f,%lld,%lld\n", in.symbol.c_str(), Calendar::ymd(day).c_str(), bar.open,
            bar.high, bar.low, bar.close, bar.volume, openInterest(in, day));
    }
    return out;
}

// Keeps the order in which the catalogue first listed the symbols; names must match exactly, and
// an empty list of exchanges selects nothing.
std::vector<std::string> Market::symbolsOf(const std::vector<std::string>& exchanges) const
{
    std::vector<std::string> out;
    for (const Instrument& in : m_instruments)
        if (std::find(exchanges.begin(), exchanges.end(), in.exchange) != exchanges.end())
            out.push_back(in.symbol);
    return out;
}
