#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// The simulated market of the catalogue's symbols: one stream of trades per symbol, a pure function of seed,
// symbol and second. A symbol trades at most once a second (or once every few seconds, see setTradeSpacing()),
// only inside its segment's session; whether a second has a trade, its price and its quantity are computed from
// that second alone, so any moment of any day costs the same. Live quotes, intraday bars and daily bars are all read
// from this one stream: a live line is the last trade at or before the moment asked, a minute bar the open, high, low,
// close and volume of the minute's trades, a daily bar those of the day's trades.
class Market {
public:
    struct Entry {
        std::string symbol;
        std::string exchange; // the segment's exchange value: CASH, FUTURE, OPTION, MCX, CURRENCY, SPOTINDEX, NCDEX
    };

    Market(const std::vector<Entry>& catalogue, std::uint64_t seed);

    // Reads "Symbol,Exch" lines; a header line, blank lines and "#" comments are skipped.
    static bool readCatalogue(const std::string& path, std::vector<Entry>& out, std::string& error);

    bool knows(const std::string& symbol) const { return m_index.count(symbol) != 0; }
    std::size_t size() const { return m_instruments.size(); }

    // One live line "EXCHANGE,SYMBOL,YYYYMMDD,HH:MM:SS,LTP,LTQ,BID,ASK\n" of the symbol's last trade at or
    // before `now`, stamped with that trade's date and time; "Failed,SYMBOL\n" for an unknown symbol.
    std::string liveLine(const std::string& symbol, std::time_t now) const;

    // One-minute bars "SYMBOL,YYYYMMDD,HH:MM:SS,O,H,L,C,V,OI" of the last `days` trading days up to now,
    // oldest first, for the minutes that had trades; of the current day only the minutes completed so far.
    // Empty for an unknown symbol.
    std::string intradayBars(const std::string& symbol, int days, std::time_t now) const;
    // The same for the `days` trading days that end with `lastDay` (days since 1970-01-01), every minute
    // of them, as if they had all passed.
    std::string intradayBarsUntil(const std::string& symbol, int days, long lastDay) const;

    // The minute bars of the minutes from `fromMinute` up to, not including, `toMinute`, counted in minutes of
    // local time since 1970-01-01 00:00, in the intraday line format; minutes without trades have no line.
    // What the stream holds, whether or not those minutes have passed.
    std::string minuteBars(const std::string& symbol, long long fromMinute, long long toMinute) const;

    // Daily bars "SYMBOL,YYYYMMDD,O,H,L,C,V,OI" of the trading days in [firstDay, lastDay] (days since
    // 1970-01-01), oldest first; the current day's bar holds its trades up to now, and a day without a trade
    // (so far) has no bar.
    std::string dailyBars(const std::string& symbol, long firstDay, long lastDay, std::time_t now) const;

    // Symbols whose exchange value is one of `exchanges`, in catalogue order.
    std::vector<std::string> symbolsOf(const std::vector<std::string>& exchanges) const;

    // The trading day before `day`.
    long previousTradingDay(long day) const;

    static constexpr int maxBackfillDays = 180;

    // Every day a trading day and every session 00:00 to 24:00, for intraday history at any hour.
    void setAroundTheClock(bool on) { m_aroundTheClock = on; }
    // A symbol trades at most once every `seconds` seconds: only seconds whose count since 1970-01-01 00:00 of
    // local time plus the symbol's own phase is a multiple of it can trade, each with the chance it has anyway.
    void setTradeSpacing(int seconds) { m_tradeSpacing = seconds < 1 ? 1 : seconds; }
    // Every symbol trades in every second it may, with no quiet minute.
    void setLiquid(bool on) { m_liquid = on; }

private:
    struct Instrument {
        std::string symbol;
        std::string exchange;
        std::string feedName; // first field of a live line: NSE, NFO, MCX, CDS, NCDEX
        double base = 0; // level around which prices move
        double tick = 0.05;
        int lot = 1;
        bool shares = false; // a cash equity trades any number of shares, mostly few; the others trade in lots
        int sessionStart = 0, sessionEnd = 0; // minutes after midnight, end exclusive
        std::uint64_t key = 0; // seeds the stream
        std::uint64_t secondKey = 0; // seeds the draws of the seconds that trade
        std::uint64_t priceKey = 0; // seeds the draws of prices and quantities
        int tradeEighths = 4; // the chance of a second having a trade, in eighths
        std::uint32_t quietChance = 0; // of a whole minute without trades, out of 2^16
        std::uint64_t phaseKey = 0; // places the seconds that may trade when trades are spaced
    };

    struct Trade {
        double price = 0;
        long long quantity = 0;
    };

    struct Bar {
        double open = 0, high = 0, low = 0, close = 0;
        long long volume = 0;
        int firstSecond = -1, lastSecond = -1; // of the day; -1: no trade
    };

    // The knot prices of one day, each worked out once as the minutes are walked in order.
    struct DayKnots {
        long day = 0;
        double levelBefore = 0, levelOfDay = 0;
        int minute = -1; // of the last knot worked out
        double price = 0;
    };
    DayKnots dayKnots(const Instrument& in, long day) const;

    // The trades of the minute `minuteOfDay` of the knots' day, in its seconds [fromSecond, toSecond), merged
    // into `bar`.
    void addMinute(
        const Instrument& in, DayKnots& knots, int minuteOfDay, int fromSecond, int toSecond, Bar& bar) const;
    // The seconds of a minute that have a trade, as bits 0 to 59; none in a quiet minute.
    std::uint64_t tradeMask(const Instrument& in, long day, int minuteOfDay) const;
    // The seconds of a minute that the trade spacing lets trade, as bits 0 to 59.
    std::uint64_t spacingMask(const Instrument& in, long day, int minuteOfDay) const;
    Trade tradeOf(const Instrument& in, long day, int secondOfDay, double k0, double k1) const;
    double knotPrice(const Instrument& in, DayKnots& knots, int minuteOfDay) const;
    double dayLevel(const Instrument& in, long day) const;
    bool quietMinute(const Instrument& in, long day, int minuteOfDay) const;
    bool isTradingDay(long day) const;
    int sessionStart(const Instrument& in) const { return m_aroundTheClock ? 0 : in.sessionStart; }
    int sessionEnd(const Instrument& in) const { return m_aroundTheClock ? 24 * 60 : in.sessionEnd; }
    long long openInterest(const Instrument& in, long day) const;
    void appendMinuteLine(std::string& out, const Instrument& in, const std::string& date, int minuteOfDay,
        const Bar& bar, long long oi) const;
    Bar dayBar(const Instrument& in, long day, int untilSecond) const;

    std::vector<Instrument> m_instruments;
    std::unordered_map<std::string, std::size_t> m_index;
    std::uint64_t m_seed;
    bool m_aroundTheClock = false;
    int m_tradeSpacing = 1;
    bool m_liquid = false;
    // Daily bars of days that have passed, by instrument and day; the server's worker threads share them.
    mutable std::mutex m_cacheMutex;
    mutable std::unordered_map<std::uint64_t, Bar> m_dayBars;
};

// Calendar helpers on days since 1970-01-01.
namespace Calendar {
long daysFromCivil(int year, int month, int day);
void civilFromDays(long days, int& year, int& month, int& day);
bool isTradingDay(long days); // Monday to Friday
long localToday(std::time_t now, int* secondsOfDay = nullptr);
std::string ymd(long days); // YYYYMMDD
} // namespace Calendar
