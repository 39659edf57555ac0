#pragma once

#include <cstdint>
#include <string>

// Command-line options of vendor-sim.
struct SimOptions {
    int port = 0; // 0: any free port
    std::string uid; // empty: any uid is accepted
    std::string hash; // empty: any hash is accepted
    std::string symbolsFile;
    std::uint64_t seed = 1;
    std::string getPath = "/rt/get";
    std::string postPath = "/rt/post";
    std::string backfillPath = "/backfill";
    std::string updateDir; // empty: no /update/ files
    int probePort = -1; // -1: no probe listener; 0: any free port
    int liveStepMs = 0; // 0: live answers are read at the time of day; otherwise each one moves that clock on
    int delayMs = 0;
    int errorStatus = 0; // 0: answer normally
    bool truncate = false;
    bool closeMidBody = false;
    bool garbage = false;
    bool verbose = false;
    // An outage of the live service (and with outageBackfill of the intraday backfill service too): from
    // outageAfterSeconds after the start, for outageSeconds; GET /control/outage?seconds=N starts one at once.
    int outageAfterSeconds = 0;
    int outageSeconds = 0;
    std::string outageMode = "error"; // one of outageModes
    bool outageBackfill = false;
    // Every day a trading day and every segment trading all day, so that intraday bars exist for any minute.
    bool aroundTheClock = false;
    // A symbol trades at most once every tradeSpacing seconds. The program's live path sees every trade only
    // when no two trades fall between two of its answers; with trades that many seconds apart and the program's
    // gapSeconds below it, an answer late enough to miss a trade is also late enough to open a gap, whose fill
    // brings the true bars. So a test can hold the history it stored against the market's bars even on a busy
    // machine.
    int tradeSpacing = 1;
    // Every symbol trades in every second it may, with no quiet minute.
    bool liquid = false;
};

struct ParseResult {
    enum class Outcome { Run, Help, Error } outcome = Outcome::Run;
    std::string message; // the error, for Outcome::Error
    SimOptions options;
};

ParseResult parseOptions(int argc, const char* const* argv);
// error (503), refuse (closed without an answer), portal (a captive portal's HTML page with status 200), empty (an
// empty body with 200), failed (a "Failed" line for every symbol asked, with 200).
bool isOutageMode(const std::string& mode);
// Faults of the live service for a window of seconds: omit (the symbols named, or all but the first asked, left
// out of the answers), goodthenhtml (the first symbol's line, then an HTML error page, with 200).
bool isLiveFault(const std::string& mode);
// Faults of the intraday backfill service: cutline (the answer cut inside a line, with a matching length),
// barsthenhtml (the first third of the bars, then an HTML error page), otherday (the bars of the trading days
// before those asked), empty (an empty body); all with 200.
bool isBackfillFault(const std::string& mode);
std::string helpText(const std::string& program);
