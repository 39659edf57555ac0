// vendor-sim's command line.
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

namespace {

// Reads a whole decimal number within [low, high] and returns true, or returns false and leaves
// out untouched. The range test runs before any cast by the caller, so the limits passed in are
// what keep the later conversions to int free of loss. strtoll itself skips leading blanks and
// takes a sign, so "+80" reads as 80.
bool toNumber(const std::string& text, long long low, long long high, long long& out)
{
    // Needed because strtoll would return 0 for an empty text with end already on the terminator,
    // which the test below would take for a valid zero.
    if (text.empty())
        return false;
    // strtoll sets errno when a number overflows but does not clear it on success, so a value left
    // by an earlier call would make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // end must have reached the terminator: "80x" stops at the x, and "abc" stops at its first
    // letter with nothing read. Both are refused rather than taken as 80 and 0.
    if (errno != 0 || *end != '\0' || value < low || value > high)
        return false;
    out = value;
    return true;
}

// Accepts a path of at least one character after the leading slash, so "/" alone is refused. A "?"
// or "#" is refused because in a request they end the path: "/rt?x" could not be matched as a
// path. The size test comes first, so path[0] is read only when there is one.
bool isServicePath(const std::string& path)
{
    return path.size() > 1 && path[0] == '/' && path.find_first_of("?#") == std::string::npos;
}

} // namespace

// Matches the exact lower-case names. The same list stands in the --outage-mode error message of
// parseOptions and in helpText, so a new mode has to be added in all three places.
bool isOutageMode(const std::string& mode)
{
    return mode == "error" || mode == "refuse" || mode == "portal" || mode == "empty" || mode == "failed";
}

// The live names are kept apart from the backfill ones because the two sets differ: "cutline", for
// instance, is refused here.
bool isLiveFault(const std::string& mode) { return mode == "omit" || mode == "goodthenhtml"; }

// "empty" is both an outage mode and a backfill fault, so a mode's name alone does not tell which
// of the two is meant; the caller has to choose the check by the kind of request.
bool isBackfillFault(const std::string& mode)
{
    return mode == "cutline" || mode == "barsthenhtml" || mode == "otherday" || mode == "empty";
}

// Builds the text from one run of adjacent literals, which the compiler joins.
// VENDORSIM_DEFAULT_SYMBOLS sits between them and so must itself be a string literal. Defaults and
// limits are typed out by hand here: a change to SimOptions, to a range in parseOptions or to
// Market::maxBackfillDays (180) does not reach this text by itself.
std::string helpText(const std::string& program)
{
    return "Usage: " + program
        + " [options]\n"
          "Serves the vendor's quote, backfill, archive and update services on 127.0.0.1 only.\n"
          "\n"
          "  --port N            HTTP port (default 0: any free port). Prints \"listening on 127.0.0.1:<port>\".\n"
          "  --uid ID            answer 403 to live and backfill requests whose uid differs\n"
          "  --hash KEY          answer 403 to live and backfill requests whose hash differs (never logged)\n"
          "  --symbols FILE      catalogue of \"Symbol,Exch\" lines (default: " VENDORSIM_DEFAULT_SYMBOLS ")\n"
          "  --seed N            seed of the simulated prices (default 1)\n"
          "  --get-path PATH     live quotes by GET (default /rt/get): ?uid=&send=A|B|C&hash=\n"
          "  --post-path PATH    live quotes by POST (default /rt/post): form body uid=&send=&hash=\n"
          "  --backfill-path P   intraday backfill (default /backfill): ?uid=&hash=&d=DAYS&send=SYMBOL\n"
          "  --update-dir DIR    serve the plain files of DIR under /update/<name>\n"
          "  --probe-port N      also listen on this TCP port, accepting and closing every connection\n"
          "                      (0: any free port; prints \"probe listening on 127.0.0.1:<port>\" first)\n"
          "  --live-step-ms N    a trading day in fast motion: the first live answer is read at the time of day,\n"
          "                      each one after it N ms later than the one before (1 to 86400000)\n"
          "  --verbose           log one line per request to stderr (the hash is never logged)\n"
          "\n"
          "Faults, applied to every HTTP service:\n"
          "  --delay-ms N        wait N ms before answering (at most 600000)\n"
          "  --error-status CODE answer every request with this HTTP status\n"
          "  --truncate          cut every answer body in half\n"
          "  --close-mid-body    announce the whole body, send its first half and close the connection\n"
          "  --garbage           mix garbage lines into every text answer and archived file\n"
          "\n"
          "Outages, of the live service only unless --outage-backfill is given:\n"
          "  --outage-after S    start an outage S seconds after the start (default 0)\n"
          "  --outage-seconds N  let the outage last N seconds (default 0: none at start)\n"
          "  --outage-mode M     error (answer 503, the default), refuse (close without an answer), or with\n"
          "                      status 200: portal (a captive portal's HTML login page), empty (an empty body),\n"
          "                      failed (only a \"Failed\" line for every symbol asked)\n"
          "  --outage-backfill   let the intraday backfill service fail during an outage as well\n"
          "  GET /control/outage?seconds=N[&mode=M][&after=S][&backfill=1][&live=0] adds an outage of N seconds\n"
          "                      from S seconds on (default at once); live=0 spares the live service; windows may\n"
          "                      follow one another; seconds=0 ends them all.\n"
          "\n"
          "Faults of one kind of request for a window of seconds, with status 200 (a new one replaces the kind's\n"
          "last; an outage answers before a fault):\n"
          "  GET /control/fault?kind=live|backfill&mode=M&seconds=N[&symbols=A,B]   seconds=0 ends the kind's fault\n"
          "    (or POST with that form as the body, for more names than a request line holds)\n"
          "    live:     omit (the symbols named left out of every answer; without names all but the first\n"
          "              asked), goodthenhtml (the first symbol's line, then an HTML error page; with names only\n"
          "              for requests that ask one of them)\n"
          "    backfill: cutline (the answer cut inside a line near 60% of its length, Content-Length matching),\n"
          "              barsthenhtml (the first third of the bars, then an HTML error page), otherday (the bars of\n"
          "              the trading days before those asked: yesterday's in place of today's), empty (no body);\n"
          "              with names only for those symbols' requests\n"
          "  The verbose log ends the line of an answer that a fault or an outage made with the mode's name.\n"
          "\n"
          "The market: every symbol trades at most once a second (see --trade-spacing) inside its session, a pure\n"
          "function of seed, symbol and second. A live line is the symbol's last trade at or before the request\n"
          "(its date and time are the trade's), an intraday bar the open, high, low, close and volume of a minute's\n"
          "trades (a minute without trades has no bar; of today only the minutes completed), a daily bar those of a\n"
          "day's trades.\n"
          "  GET /control/bars?symbols=A,B&from=YYYYMMDDHHMM&to=YYYYMMDDHHMM   the true minute bars of those\n"
          "              minutes of local time (to exclusive, at most 180 days), in the intraday backfill's line\n"
          "              format, symbol by symbol, oldest first, whether or not the minutes have passed\n"
          "  --around-the-clock  every day is a trading day and every segment trades from 00:00 to 24:00\n"
          "  --trade-spacing S   a symbol trades at most once every S seconds (default 1, at most 3600): only the\n"
          "                      seconds of a fixed grid of its own, each with its usual chance; with S above a\n"
          "                      client's gap limit, a client that misses a trade has also seen a gap\n"
          "  --liquid            every symbol trades in every second it may (of its grid), with no quiet minute:\n"
          "                      a test's short outage then always holds trades\n"
          "\n"
          "End-of-day archives: GET /backfillS21/e/<date>/<path>/<FEED>-<n>.zip, FEED one of CASH FUTURE COMM\n"
          "CURRENCY SPOT (or an exchange value: OPTION MCX SPOTINDEX NCDEX), n 1 recent, 2 current year,\n"
          "3 past years. Percent escapes in parameters are decoded; \"+\" stays a plus sign.\n"
          "Intraday backfill serves at most 180 days.\n";
}

// Walks the arguments once from left to right, writing each value straight into the result. The
// first bad argument or help request ends the walk, so "--port x --help" gives the error and
// "--help --port x" the help. When an option is repeated, the last value stands.
ParseResult parseOptions(int argc, const char* const* argv)
{
    ParseResult result;
    SimOptions& o = result.options;
    // SimOptions leaves this field empty, so the default is set before the loop, where --symbols
    // can still replace it.
    o.symbolsFile = VENDORSIM_DEFAULT_SYMBOLS;
    // Returns a copy of the result, marked as an error. Its options still hold whatever was read
    // before the bad argument, so callers should look at the outcome first.
    auto fail = [&](const std::string& message) {
        result.outcome = ParseResult::Outcome::Error;
        result.message = message;
        return result;
    };

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            result.outcome = ParseResult::Outcome::Help;
            return result;
        }
        // Options without a value are handled before the check for a following argument. Further
        // down, "--truncate" in last place would be refused, and "--truncate --port 80" would lose
        // "--port" as its value.
        if (arg == "--truncate") {
            o.truncate = true;
            continue;
        }
        if (arg == "--close-mid-body") {
            o.closeMidBody = true;
            continue;
        }
        if (arg == "--garbage") {
            o.garbage = true;
            continue;
        }
        if (arg == "--verbose") {
            o.verbose = true;
            continue;
        }
        // Only widens an outage to the backfill service; it starts none, since outageSeconds stays
        // as it was.
        if (arg == "--outage-backfill") {
            o.outageBackfill = true;
            continue;
        }
        if (arg == "--around-the-clock") {
            o.aroundTheClock = true;
            continue;
        }
        if (arg == "--liquid") {
            o.liquid = true;
            continue;
        }
        // Reached by anything that is not a plain switch. An unknown name in last place also ends
        // here, hence the double wording; an unknown name with something after it gets the message
        // at the end of the chain.
        if (i + 1 >= argc)
            return fail("option " + arg + " needs a value (or is unknown)");
        // Takes the next argument whatever it looks like, and the increment keeps the loop from
        // reading it as an option: "--uid --verbose" sets the uid to "--verbose" and leaves
        // verbose off.
        const std::string value = argv[++i];
        long long number = 0;
        if (arg == "--port" || arg == "--probe-port") {
            // Zero is allowed and asks for any free port. The probe port's default of -1, meaning
            // no listener, cannot be given as a value; it holds only while the option is left out.
            if (!toNumber(value, 0, 65535, number))
                return fail(arg + ": not a port number: " + value);
            (arg == "--port" ? o.port : o.probePort) = static_cast<int>(number);
        } else if (arg == "--uid") {
            o.uid = value;
        } else if (arg == "--hash") {
            o.hash = value;
        } else if (arg == "--symbols") {
            o.symbolsFile = value;
        } else if (arg == "--seed") {
            // The number passes through a signed type, so the largest seed is 2^63 - 1 although
            // the field is unsigned. Negative seeds are refused, since the cast would turn -1 into
            // 2^64 - 1.
            if (!toNumber(value, 0, std::numeric_limits<long long>::max(), number))
                return fail("--seed: not a whole number: " + value);
            o.seed = static_cast<std::uint64_t>(number);
        } else if (arg == "--get-path" || arg == "--post-path" || arg == "--backfill-path") {
            if (!isServicePath(value))
                return fail(arg + ": a path starting with \"/\" is needed: " + value);
            (arg == "--get-path" ? o.getPath : arg == "--post-path" ? o.postPath : o.backfillPath) = value;
        } else if (arg == "--update-dir") {
            o.updateDir = value;
        } else if (arg == "--live-step-ms") {
            // Starts at 1 because 0 is the field's mark for answers read at the time of day. The
            // upper limit is one day, 24 * 60 * 60 * 1000 ms, which fits an int.
            if (!toNumber(value, 1, 86400000, number))
                return fail("--live-step-ms: not a number from 1 to 86400000: " + value);
            o.liveStepMs = static_cast<int>(number);
        } else if (arg == "--delay-ms") {
            if (!toNumber(value, 0, 600000, number))
                return fail("--delay-ms: not a number from 0 to 600000: " + value);
            o.delayMs = static_cast<int>(number);
        } else if (arg == "--error-status") {
            // Zero means normal answers and is refused here, so leaving the option out is the way
            // to get them.
            if (!toNumber(value, 100, 599, number))
                return fail("--error-status: not an HTTP status: " + value);
            o.errorStatus = static_cast<int>(number);
        } else if (arg == "--outage-after" || arg == "--outage-seconds") {
            // Both take up to one day in seconds. A length of 0 is valid and means no outage at
            // the start, whatever delay was given.
            if (!toNumber(value, 0, 86400, number))
                return fail(arg + ": not a number of seconds from 0 to 86400: " + value);
            (arg == "--outage-after" ? o.outageAfterSeconds : o.outageSeconds) = static_cast<int>(number);
        } else if (arg == "--trade-spacing") {
            // Refuses 0 with an error, whereas Market::setTradeSpacing would quietly raise it to
            // 1.
            if (!toNumber(value, 1, 3600, number))
                return fail("--trade-spacing: not a number of seconds from 1 to 3600: " + value);
            o.tradeSpacing = static_cast<int>(number);
        } else if (arg == "--outage-mode") {
            // Checked here so that a misspelt mode stops the start instead of being stored as a
            // name nothing matches.
            if (!isOutageMode(value))
                return fail("--outage-mode: error, refuse, portal, empty or failed: " + value);
            o.outageMode = value;
        } else {
            return fail("unknown option " + arg);
        }
    }
    // The outcome is still Run, its initial value. Options are checked one at a time and not
    // against each other, so an --outage-mode without --outage-seconds is accepted.
    return result;
}
