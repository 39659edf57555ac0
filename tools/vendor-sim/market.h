#pragma once

#include <cstdint>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

// Simulated prices of the catalogue's symbols. Live quotes follow a random walk from a seeded start;
// intraday and end-of-day history are a pure function of seed, symbol and day, so the same request
// always gets the same bars.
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

    // One live line "EXCHANGE,SYMBOL,YYYYMMDD,HH:MM:SS,LTP,LTQ,BID,ASK\n", or "Failed,SYMBOL\n".
    // Moves the symbol's price one step.
    std::string liveLine(const std::string& symbol, std::time_t now);

    // One-minute bars "SYMBOL,YYYYMMDD,HH:MM:SS,O,H,L,C,V,OI" of the last `days` trading days up to now,
    // oldest first. Empty for an unknown symbol.
    std::string intradayBars(const std::string& symbol, int days, std::time_t now) const;

    // Daily bars "SYMBOL,YYYYMMDD,O,H,L,C,V,OI" of the trading days in [firstDay, lastDay] (days since
    // 1970-01-01), oldest first.
    std::string dailyBars(const std::string& symbol, long firstDay, long lastDay) const;

    // Symbols whose exchange value is one of `exchanges`, in catalogue order.
    std::vector<std::string> symbolsOf(const std::vector<std::string>& exchanges) const;

    static constexpr int maxBackfillDays = 180;

    // Every day a trading day and every session 00:00 to 24:00, for intraday history at any hour.
    void setAroundTheClock(bool on) { m_aroundTheClock = on; }

private:
    struct Instrument {
        std::string symbol;
        std::string exchange;
        std::string feedName; // first field of a live line: NSE, NFO, MCX, CDS, NCDEX
        double base = 0; // level around which prices move
        double tick = 0.05;
        double price = 0; // live price
        int lot = 1;
        std::uint64_t key = 0; // seeds the history
    };

    double dailyClose(const Instrument& in, long day) const;

    std::vector<Instrument> m_instruments;
    std::unordered_map<std::string, std::size_t> m_index;
    std::uint64_t m_seed;
    bool m_aroundTheClock = false;
    std::mutex m_mutex; // live prices and the live generator are shared by the server's worker threads
    std::mt19937_64 m_live;
};

// Calendar helpers on days since 1970-01-01.
namespace Calendar {
long daysFromCivil(int year, int month, int day);
void civilFromDays(long days, int& year, int& month, int& day);
bool isTradingDay(long days); // Monday to Friday
long localToday(std::time_t now, int* secondsOfDay = nullptr);
std::string ymd(long days); // YYYYMMDD
} // namespace Calendar
