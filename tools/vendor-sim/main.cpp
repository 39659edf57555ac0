// vendor-sim: a stand-in for the vendor's HTTP services, bound to 127.0.0.1 only.
#include "archive.h"
#include "market.h"
#include "options.h"

#include <httplib.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Answers live quotes, intraday backfill, zip archives of daily bars and update files from one
// generated Market, and damages those answers when told to. main builds the Market and a
// Simulator, and the server's pool threads call the Simulator's handle. There a request passes
// through form decoding, the /control/ answers, the outage windows, the normal service and last
// the options that cut a body short. Control requests write the outage and fault windows and
// service requests read them, under one mutex. Signals must be blocked before the first thread
// starts, because one thread waits for them and stops the server.
constexpr const char* loopback = "127.0.0.1";

// Percent escapes are decoded; "+" stays a plus sign, because the program never sends a blank as "+" and
// symbol names may hold a "+".
std::string percentDecoded(const std::string& text)
{
    // Gives -1 for anything but a hex digit, so that both digits can be tested before they are
    // combined.
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An escape needs two hex digits after the sign: "%26" gives 2 * 16 + 6 = 38, which is
        // "&", while "a%2" and "%zz" are copied as they stand. The output is not scanned again, so
        // "%2526" becomes "%26" and no more.
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits "a=1&b=2" into decoded pairs; a later key replaces an earlier one.
void parseForm(const std::string& text, std::map<std::string, std::string>& into)
{
    std::size_t start = 0;
    // The bound includes text.size() so that a text ending in "&" still ends normally: its last,
    // empty pair is skipped below. After the last pair start is size + 1, which ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(start, end - start);
        if (!pair.empty()) {
            // The pair is cut before it is decoded, so an escaped "&" or "=" inside a value cannot
            // split it. Only the first "=" counts: "a=b=c" gives a the value "b=c". A key without
            // "=" gets an empty value.
            const std::size_t equals = pair.find('=');
            const std::string key = percentDecoded(pair.substr(0, equals));
            into[key] = equals == std::string::npos ? std::string() : percentDecoded(pair.substr(equals + 1));
        }
        start = end + 1;
    }
}

// Empty parts are kept: "A,,B" gives three. An empty text gives one empty part, not none, so
// callers that mean "no names" have to test for it first.
std::vector<std::string> split(const std::string& text, char separator)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return out;
        start = end + 1;
    }
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text cannot loop. The searched text must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Lines that a careless server might mix into an answer.
std::string withGarbage(const std::string& text)
{
    static const char* const junk[] = {
        "garbage",
        "",
        ",,,,,",
        "NSE,,notadate,99:99:99,abc,def",
        "\xff\xfe\x01\x02 binary noise",
        "<html><body>Service Unavailable</body></html>",
    };
    std::string out;
    std::size_t n = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The line feed belongs to the line, so each real line is copied whole and the junk stands
        // on a line of its own as long as the text ends in a line feed. The junk is taken in turn;
        // after the seventh line it starts again from the first.
        end = end == std::string::npos ? text.size() : end + 1;
        out.append(text, start, end - start);
        out += junk[n++ % (sizeof junk / sizeof junk[0])];
        out += '\n';
        start = end;
    }
    // The loop never runs for an empty text, so one junk line is put in here to make even an empty
    // answer a damaged one.
    if (text.empty())
        out = std::string(junk[0]) + "\n";
    return out;
}

// True for a name that stays inside the directory it is joined to.
bool isPlainFileName(const std::string& name)
{
    // The explicit length 4 takes in the NUL at the end of the set; without it the string would
    // end before the NUL, and a name with a NUL inside would pass here and be cut short by the
    // file system calls.
    return !name.empty() && name != "." && name != ".."
        && name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

// The page a hotel's or an airport's captive portal answers every request with, whatever was asked.
constexpr const char* portalPage = "<!DOCTYPE html>\n<html><head><title>Guest Wi-Fi</title></head>\n"
                                   "<body><h1>Welcome</h1><p>Please accept the terms to use the network.</p>\n"
                                   "<form method=\"post\" action=\"/login\"><input type=\"submit\" value=\"Connect\">"
                                   "</form></body></html>\n";

// The page a failing web server or proxy sends in place of the rest of an answer.
constexpr const char* errorPage = "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
                                  "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
                                  "</body>\r\n</html>\r\n";

// The text cut inside a line, near 60% of its length: neither the last byte kept nor the first one left out
// is a line end, so the last line lacks more than its line end.
std::string cutInsideALine(const std::string& text)
{
    // With fewer than three bytes there is no useful place to cut, and the answer is empty.
    const std::size_t size = text.size();
    if (size < 3)
        return {};
    // Looks at the bytes on both sides of the cut, so at must be at least 1 and below the size;
    // both loops below keep to that.
    auto inside = [&text](std::size_t at) { return text[at - 1] != '\n' && text[at] != '\n'; };
    const std::size_t start = std::max<std::size_t>(1, size * 6 / 10);
    // Tries the places from 60% onwards first, then back towards the start. "ab\ncd\nef\ng" has 10
    // bytes, so start is 6; the byte before it is a line end, and the cut moves to 7 and leaves
    // "ab\ncd\ne". If no place fits, as in a text of line ends only, the plain 60% cut is used.
    for (std::size_t at = start; at < size; ++at)
        if (inside(at))
            return text.substr(0, at);
    for (std::size_t at = start; at > 0; --at)
        if (inside(at))
            return text.substr(0, at);
    return text.substr(0, start);
}

// "YYYYMMDDHHMM" as minutes of local time since 1970-01-01 00:00.
bool parseMinute(const std::string& text, long long& minute)
{
    // With exactly twelve digits std::stoi cannot throw below, and signs and blanks are refused.
    // On any failure minute is left as it was.
    if (text.size() != 12 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int year = std::stoi(text.substr(0, 4));
    const int month = std::stoi(text.substr(4, 2));
    const int day = std::stoi(text.substr(6, 2));
    const int hour = std::stoi(text.substr(8, 2));
    const int min = std::stoi(text.substr(10, 2));
    if (year < 1970 || month < 1 || month > 12 || day < 1 || hour > 23 || min > 59)
        return false;
    // The day has only a lower bound above; its upper bound is this round trip, in which a day
    // past the end of the month comes back as another date.
    const long days = Calendar::daysFromCivil(year, month, day);
    int y = 0, m = 0, d = 0;
    Calendar::civilFromDays(days, y, m, d);
    if (d != day) // 31 April and the like
        return false;
    // Day number 1 at 01:05 gives 1440 + 60 + 5 = 1505. The cast comes before the product, so it
    // is worked out as long long however wide long is.
    minute = static_cast<long long>(days) * 1440 + hour * 60 + min;
    return true;
}

// One object serves all pool threads at once. It keeps references to the options and the market,
// which must outlive it, and calls the market without a lock of its own, so the market has to bear
// concurrent calls. What changes after construction is guarded by one of three mutexes, and no
// method takes two of them together.
class Simulator {
public:
    Simulator(const SimOptions& options, Market& market)
        : m_options(options)
        , m_market(market)
    {
        // The command line's window is counted from this construction, not from the first request.
        // It covers the live service in any case and the backfill only when asked.
        if (options.outageSeconds > 0)
            startOutage(
                options.outageAfterSeconds, options.outageSeconds, options.outageMode, true, options.outageBackfill);
    }

    // Used by the GET route; the POST route reads the body itself and passes it to the overload
    // below.
    void handle(const httplib::Request& req, httplib::Response& res) { handle(req, req.body, res); }

    // The order of the steps matters: control requests leave early, an outage takes precedence
    // over the normal service, and the log line is written after the truncation but before the
    // body is handed over to be cut off midway.
    void handle(const httplib::Request& req, const std::string& body, httplib::Response& res)
    {
        std::map<std::string, std::string> params;
        // The raw target is parsed instead of using httplib's own params, so that the rule for "+"
        // in percentDecoded holds. The form body comes second, so on a POST its value replaces one
        // of the same name from the query.
        const std::size_t question = req.target.find('?');
        if (question != std::string::npos)
            parseForm(req.target.substr(question + 1), params);
        const bool post = req.method == "POST";
        if (post && body.size() <= maxBody)
            parseForm(body, params);

        // Only for the log, which shows whether the hash matched and not the hash itself. "any"
        // means that the options ask for none; "missing" that one is wanted and was not sent.
        std::string keyState = "any";
        if (params.count("hash"))
            keyState = m_options.hash.empty() ? "any" : params["hash"] == m_options.hash ? "ok" : "wrong";
        else if (!m_options.hash.empty())
            keyState = "missing";

        // Sleeps on the pool thread with no mutex held, so other requests go on while threads are
        // left. Control requests are delayed too.
        if (m_options.delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_options.delayMs));

        // Set here because the log reads the status before the handler returns to httplib, which
        // would otherwise fill it in later.
        res.status = 200;
        // Control requests return before outages, faults, truncation and logging, so an outage can
        // still be ended while it lasts.
        if (!post && req.path == "/control/outage") {
            answerOutageControl(params, res);
            return;
        }
        // A fault may name more symbols than a request line holds: it is also taken as a POST form.
        if (req.path == "/control/fault") {
            answerFaultControl(params, res);
            return;
        }
        if (!post && req.path == "/control/bars") {
            answerBarsControl(params, res);
            return;
        }
        std::string fault;
        // respond runs only when no outage window has answered. Either one may put the name of the
        // damage into fault, and both tell whether the request went to a service that takes a key.
        const bool keyed = inOutage(req, post, params, res, fault) || respond(req, post, params, res, fault);
        // Logged before the body is dropped, so the line shows what inOutage prepared: status 503,
        // 17 bytes and "refuse". The early return also keeps closeHalfway from replacing the
        // content provider set here.
        if (fault == "refuse") {
            if (m_options.verbose)
                log(req, params, keyState, res, fault);
            closeWithoutAnswer(res);
            return;
        }

        // The header will state the halved length, so the client gets a complete answer with half
        // the content. With closeMidBody as well, 200 bytes become 100 here, 100 are announced and
        // 50 are sent.
        if (m_options.truncate)
            res.body.resize(res.body.size() / 2);
        if (m_options.verbose)
            log(req, params, keyed ? keyState : std::string(), res, fault);
        // Has to be last, since it moves the body out of the response and the log above still
        // needs its size.
        if (m_options.closeMidBody)
            closeHalfway(res);
    }

    // 1 MiB. main uses the same limit for httplib and for its own reading of POST bodies, so the
    // three places change together.
    static constexpr std::size_t maxBody = 1 << 20;

private:
    // A window of seconds in which the live service (and the intraday backfill service, or only that one)
    // answers with a fault instead of quotes.
    struct Outage {
        // Holds from the first moment up to but not including the second. The steady clock keeps a
        // window's length when the system time is set.
        std::chrono::steady_clock::time_point from, until;
        std::string mode; // one of outageModes
        bool live = true;
        bool backfill = false;
    };

    void startOutage(int afterSeconds, int seconds, const std::string& mode, bool live, bool backfill)
    {
        const auto from = std::chrono::steady_clock::now() + std::chrono::seconds(afterSeconds);
        std::lock_guard<std::mutex> lock(m_outageMutex);
        // Windows add up and may overlap; an ended one stays in the list until seconds=0 clears
        // it.
        m_outages.push_back({ from, from + std::chrono::seconds(seconds), mode, live, backfill });
    }

    // GET /control/outage?seconds=N[&mode=M][&after=S][&backfill=1][&live=0]; seconds=0 ends every window.
    void answerOutageControl(std::map<std::string, std::string>& params, httplib::Response& res)
    {
        char* end = nullptr;
        // The reference stays valid while later lookups add keys, because a std::map does not move
        // its elements.
        const std::string& text = params["seconds"];
        const long seconds = std::strtol(text.c_str(), &end, 10);
        // strtol accepts an empty text as 0 with end at the terminator, and 0 would clear every
        // window, so emptiness is tested apart. "5x" fails on *end, and a number too large for
        // long comes back as its limit and fails the range.
        const bool secondsOk = !text.empty() && *end == '\0' && seconds >= 0 && seconds <= 86400;
        // The two arms differ in type, so the result is a temporary string, which this reference
        // keeps alive. end is used again only now that secondsOk is settled.
        const std::string& afterText = params.count("after") ? params["after"] : "0";
        const long after = std::strtol(afterText.c_str(), &end, 10);
        const bool afterOk = !afterText.empty() && *end == '\0' && after >= 0 && after <= 86400;
        const std::string mode = params.count("mode") ? params["mode"] : "error";
        if (!secondsOk || !afterOk || !isOutageMode(mode)) {
            res.status = 400;
            res.set_content(
                "seconds=0..86400, after=0..86400, mode=error, refuse, portal, empty or failed\n", "text/plain");
            return;
        }
        // Also removes windows that have not begun and the one from the command line. The faults
        // set through /control/fault stay.
        if (seconds == 0) {
            std::lock_guard<std::mutex> lock(m_outageMutex);
            m_outages.clear();
            res.set_content("no outage\n", "text/plain");
            return;
        }
        // A missing key reads as an empty string, which gives the defaults: the live service is
        // hit unless live=0, the backfill is not unless backfill=1.
        startOutage(
            static_cast<int>(after), static_cast<int>(seconds), mode, params["live"] != "0", params["backfill"] == "1");
        res.set_content("outage for " + std::to_string(seconds) + " s\n", "text/plain");
    }

    // A window of seconds in which answers of one kind are damaged in one way.
    struct Fault {
        std::chrono::steady_clock::time_point until;
        std::string mode; // empty: none
        // Shared, so that each request's copy of the fault costs nothing however many symbols it names.
        std::shared_ptr<const std::set<std::string>> symbols = std::make_shared<const std::set<std::string>>();
        // False means that the fault is not limited to certain symbols; each service decides what
        // that covers.
        bool names() const { return !symbols->empty(); }
        bool named(const std::string& symbol) const { return symbols->count(symbol) > 0; }
    };

    // GET /control/fault?kind=live|backfill&mode=M&seconds=N[&symbols=A,B], or POST with that form as the body;
    // seconds=0 ends that kind's fault.
    void answerFaultControl(std::map<std::string, std::string>& params, httplib::Response& res)
    {
        const std::string& kind = params["kind"];
        const std::string& mode = params["mode"];
        char* end = nullptr;
        const std::string& text = params["seconds"];
        const long seconds = std::strtol(text.c_str(), &end, 10);
        const bool secondsOk = !text.empty() && *end == '\0' && seconds >= 0 && seconds <= 86400;
        const bool live = kind == "live";
        const bool kindOk = live || kind == "backfill";
        // Ending a fault needs no mode. Otherwise the mode has to belong to the kind, as the live
        // and backfill services know different ones.
        const bool modeOk = seconds == 0 || (live ? isLiveFault(mode) : isBackfillFault(mode));
        if (!secondsOk || !kindOk || !modeOk) {
            res.status = 400;
            res.set_content("kind=live (mode=omit or goodthenhtml) or kind=backfill (mode=cutline, barsthenhtml, "
                            "otherday or empty), seconds=0..86400, symbols=A,B\n",
                "text/plain");
            return;
        }
        // With seconds=0 this stays as it is, and storing a fault with an empty mode is what ends
        // the old one.
        Fault fault;
        if (seconds > 0) {
            fault.until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            fault.mode = mode;
            // Without this test split would return one empty name, and the fault would count as
            // limited to a symbol that nobody asks for.
            if (!params["symbols"].empty()) {
                const std::vector<std::string> symbols = split(params["symbols"], ',');
                fault.symbols = std::make_shared<const std::set<std::string>>(symbols.begin(), symbols.end());
            }
        }
        {
            // The set of names is built before the lock is taken, so requests wait only for the
            // assignment. A new fault replaces the kind's old one, whereas outage windows add up.
            std::lock_guard<std::mutex> lock(m_outageMutex);
            (live ? m_liveFault : m_backfillFault) = fault;
        }
        res.set_content(seconds > 0 ? kind + " fault " + mode + " for " + std::to_string(seconds) + " s\n"
                                    : "no " + kind + " fault\n",
            "text/plain");
    }

    // The mode of the kind's fault now, or an empty one.
    Fault currentFault(bool live)
    {
        // Returns a copy, so a request keeps the fault it began with even if a control request
        // changes it meanwhile. An expired fault is not reset, only treated as none on each
        // reading.
        std::lock_guard<std::mutex> lock(m_outageMutex);
        const Fault& fault = live ? m_liveFault : m_backfillFault;
        if (fault.mode.empty() || std::chrono::steady_clock::now() >= fault.until)
            return {};
        return fault;
    }

    // GET /control/bars?symbols=A,B&from=YYYYMMDDHHMM&to=YYYYMMDDHHMM: the stream's minute bars of those minutes
    // of local time (to exclusive), in the intraday backfill's line format, symbol by symbol, oldest first.
    void answerBarsControl(std::map<std::string, std::string>& params, httplib::Response& res)
    {
        long long from = 0, to = 0;
        const std::vector<std::string> symbols = split(params["symbols"], ',');
        // Both times are parsed before they are compared, and the chain stops at the first
        // failure. Equal times are accepted and ask for no minutes.
        bool ok = !params["symbols"].empty() && parseMinute(params["from"], from) && parseMinute(params["to"], to)
            && from <= to && to - from <= static_cast<long long>(Market::maxBackfillDays) * 1440;
        std::string unknown;
        for (const std::string& symbol : symbols)
            if (unknown.empty() && !m_market.knows(symbol))
                unknown = symbol;
        // The whole request is refused before any bars are made, so one unknown name among several
        // gives no partial answer.
        if (!ok || !unknown.empty()) {
            res.status = 400;
            res.set_content(unknown.empty() ? "symbols=A,B&from=YYYYMMDDHHMM&to=YYYYMMDDHHMM, to not before from, "
                                              "at most 180 days\n"
                                            : "unknown symbol " + unknown + "\n",
                "text/plain");
            return;
        }
        // These bars do not go through answerOf, so the garbage option leaves them alone, as do
        // the faults and the truncation.
        std::string body;
        for (const std::string& symbol : symbols)
            body += m_market.minuteBars(symbol, from, to);
        res.set_content(body, "text/plain");
    }

    // Answers a request to a service in a window of faults: 503 ("error"), nothing at all ("refuse"), a portal's
    // HTML page, an empty body, or a failure notice for every symbol asked, these three with status 200. True
    // when it was one; fault names it.
    bool inOutage(const httplib::Request& req, bool post, std::map<std::string, std::string>& params,
        httplib::Response& res, std::string& fault)
    {
        // Only these two services can be in an outage; archives, update files and unknown paths go
        // on to respond. The key is not checked before this, so a wrong hash gets the outage's
        // answer and not a 403.
        const bool live = post ? req.path == m_options.postPath : req.path == m_options.getPath;
        const bool backfill = !post && req.path == m_options.backfillPath;
        if (!live && !backfill)
            return false;
        const auto now = std::chrono::steady_clock::now();
        {
            std::lock_guard<std::mutex> lock(m_outageMutex);
            // The first active window in the order of adding decides. With "error" for seconds 0
            // to 10 and "empty" for 5 to 20, second 7 gives "error" and second 12 "empty".
            for (const Outage& outage : m_outages) {
                if (now >= outage.from && now < outage.until
                    && ((live && outage.live) || (backfill && outage.backfill))) {
                    fault = outage.mode;
                    break;
                }
            }
        }
        if (fault.empty())
            return false;
        // "refuse" is given the same status and text for the log; handle then throws the text
        // away.
        if (fault == "error" || fault == "refuse") {
            res.status = 503;
            res.set_content("simulated outage\n", "text/plain");
        } else if (fault == "portal") {
            res.set_content(portalPage, "text/html");
        } else if (fault == "empty") {
            res.set_content("", "text/plain");
        } else {
            // Any other mode ends here. "A|B" gives the lines "Failed,A" and "Failed,B"; a request
            // without send still gets one line, with an empty name.
            std::string notices;
            for (const std::string& symbol : split(replaceAll(params["send"], "%26", "&"), '|'))
                notices += "Failed," + symbol + "\n";
            res.set_content(notices, "text/plain");
        }
        return true;
    }

    // The connection is closed before a byte of the answer is sent.
    static void closeWithoutAnswer(httplib::Response& res)
    {
        res.body.clear();
        // The provider promises one byte and gives none. Its false makes httplib drop the
        // connection instead of keeping it for the next request.
        res.set_content_provider(1, "text/plain", [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
    }

    // The full length goes out in the header, then half of the body, then the connection is closed.
    static void closeHalfway(httplib::Response& res)
    {
        // The provider runs after this method has returned, so the body is held by a shared
        // pointer that the lambda owns a share of.
        auto body = std::make_shared<std::string>(std::move(res.body));
        res.body.clear();
        const std::string type = res.has_header("Content-Type") ? res.get_header_value("Content-Type") : "text/plain";
        // For 100 bytes the header announces 100 and 50 are sent, so a client that compares the
        // two can notice the loss, which truncation does not allow.
        res.set_content_provider(body->size(), type, [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
            if (offset == 0 && body->size() > 1)
                sink.write(body->data(), body->size() / 2);
            return false; // httplib ends the connection here
        });
    }

    // Answers the request; true when it went to a service that checks uid and hash.
    bool respond(const httplib::Request& req, bool post, std::map<std::string, std::string>& params,
        httplib::Response& res, std::string& fault)
    {
        const std::string& path = req.path;
        const bool live = post ? path == m_options.postPath : path == m_options.getPath;
        const bool backfill = !post && path == m_options.backfillPath;
        // Comes before the key check and the choice of service, so the status applies to archives,
        // update files and unknown paths too.
        if (m_options.errorStatus) {
            res.status = m_options.errorStatus;
            res.set_content("simulated error\n", "text/plain");
            return live || backfill;
        }
        // Only the live and backfill services ask for uid and hash; the branches for archives and
        // update files are reached without them.
        if ((live || backfill) && !authorised(params)) {
            res.status = 403;
            res.set_content("Forbidden\n", "text/plain");
        } else if (live) {
            answerLive(params, res, fault);
        } else if (backfill) {
            answerBackfill(params, res, fault);
        } else if (!post && path.rfind("/backfillS21/e/", 0) == 0) {
            answerArchive(path.substr(std::strlen("/backfillS21/e/")), res);
        } else if (!post && !m_options.updateDir.empty() && path.rfind("/update/", 0) == 0) {
            answerUpdateFile(path.substr(std::strlen("/update/")), res);
        } else {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
        }
        return live || backfill;
    }

    // The moment a live answer is read at: the time of day, or with --live-step-ms the clock of a fast-moving day.
    std::time_t liveClock()
    {
        // Without a step the real time is the answer, and neither the counter nor the mutex is
        // touched.
        const std::time_t now = std::time(nullptr);
        if (m_options.liveStepMs <= 0)
            return now;
        // The counter and the start belong together: without the lock two first answers could both
        // set the start, or two answers get the same step.
        std::lock_guard<std::mutex> lock(m_clockMutex);
        if (m_liveAnswers == 0)
            m_clockStart = now;
        // The first answer is at the start itself, as the counter is raised after its use. The
        // whole elapsed time is divided, not each step, so fractions add up: steps of 1500 ms give
        // 0, 1, 3 and 4 seconds.
        const long long elapsedMs = m_liveAnswers++ * static_cast<long long>(m_options.liveStepMs);
        return m_clockStart + static_cast<std::time_t>(elapsedMs / 1000);
    }

    // An empty uid or hash in the options switches off that check alone. A parameter that was not
    // sent reads as empty and so fails a check that is on.
    bool authorised(std::map<std::string, std::string>& params) const
    {
        if (!m_options.uid.empty() && params["uid"] != m_options.uid)
            return false;
        return m_options.hash.empty() || params["hash"] == m_options.hash;
    }

    void answerLive(std::map<std::string, std::string>& params, httplib::Response& res, std::string& fault)
    {
        // "%26" inside a name stands for "&", however many times the client encoded it.
        const std::string send = replaceAll(params["send"], "%26", "&");
        std::vector<std::string> symbols;
        // split would make one empty symbol out of an empty text; this way the answer has no
        // lines.
        if (!send.empty())
            symbols = split(send, '|');
        // Fault and time are read once per answer, so all its lines share one state and one
        // moment. With a live step, each pass through here moves the simulated clock on.
        const Fault damage = currentFault(true);
        const auto named = [&damage](const std::string& symbol) { return damage.named(symbol); };
        const std::time_t now = liveClock();
        std::string body;
        // With names, one of them among the symbols asked is enough. The good line is that of the
        // first symbol asked, which need not be a named one, and the error page follows it under
        // status 200.
        if (damage.mode == "goodthenhtml" && !symbols.empty()
            && (!damage.names() || std::any_of(symbols.begin(), symbols.end(), named))) {
            fault = damage.mode;
            res.set_content(m_market.liveLine(symbols.front(), now) + errorPage, "text/plain");
            return;
        }
        // For "A|B|C" the omit fault without names leaves only A; with symbols=B it leaves A and
        // C. fault is set only when a line was really left out, so the log does not show a fault
        // that had no effect.
        for (std::size_t i = 0; i < symbols.size(); ++i) {
            // Left out: the symbols named, or without names every one but the first.
            if (damage.mode == "omit" && (!damage.names() ? i > 0 : named(symbols[i]))) {
                fault = damage.mode;
                continue;
            }
            body += m_market.liveLine(symbols[i], now);
        }
        res.set_content(m_options.garbage ? withGarbage(body) : body, "text/plain");
    }

    void answerBackfill(std::map<std::string, std::string>& params, httplib::Response& res, std::string& fault)
    {
        const std::string& dayText = params["d"];
        char* end = nullptr;
        const long days = std::strtol(dayText.c_str(), &end, 10);
        if (dayText.empty() || *end != '\0' || days <= 0) {
            res.status = 400;
            res.set_content("bad day count\n", "text/plain");
            return;
        }
        // Unlike the live service this one takes a single symbol, so the text is not split.
        const std::string symbol = replaceAll(params["send"], "%26", "&");
        // The limit is applied while the number is still a long, so the conversion to int cannot
        // overflow, however many days are asked.
        const int dayCount = static_cast<int>(std::min<long>(days, Market::maxBackfillDays));
        const Fault damage = currentFault(false);
        // A fault limited to other symbols leaves this answer alone, and fault stays empty so that
        // the log does not name it.
        if (!damage.mode.empty() && damage.names() && !damage.named(symbol)) {
            res.set_content(answerOf(m_market.intradayBars(symbol, dayCount, std::time(nullptr))), "text/plain");
            return;
        }
        // From here on the fault, if there is one, applies to this symbol. Without one the mode is
        // empty and the last branch below gives the normal answer.
        fault = damage.mode;
        if (damage.mode == "empty") {
            res.set_content("", "text/plain");
        } else if (damage.mode == "otherday") {
            // Bars of the trading days before the ones asked: yesterday's in place of today's.
            const long today = Calendar::localToday(std::time(nullptr));
            res.set_content(answerOf(m_market.intradayBarsUntil(symbol, dayCount, m_market.previousTradingDay(today))),
                "text/plain");
        } else {
            const std::string bars = m_market.intradayBars(symbol, dayCount, std::time(nullptr));
            if (damage.mode == "cutline") {
                res.set_content(cutInsideALine(bars), "text/plain");
            } else if (damage.mode == "barsthenhtml") {
                std::size_t at = 0;
                const std::size_t lines = static_cast<std::size_t>(std::count(bars.begin(), bars.end(), '\n'));
                for (std::size_t n = 0; n < lines / 3; ++n)
                    at = bars.find('\n', at) + 1;
                res.set_content(bars.substr(0, at) + errorPage, "text/plain");
            } else {
                res.set_content(answerOf(bars), "text/plain");
            }
        }
    }

    std::string answerOf(const std::string& bars) const { return m_options.garbage ? withGarbage(bars) : bars; }

    // <date>/<path>/<FEED>-<n>.zip
    void answerArchive(const std::string& rest, httplib::Response& res)
    {
        // Only the last segment decides what is sent. The date and the path have to be there, but
        // the bars are always reckoned from today.
        const std::vector<std::string> segments = split(rest, '/');
        bool wellFormed = segments.size() >= 3;
        for (const std::string& s : segments)
            wellFormed = wellFormed && !s.empty();
        std::vector<std::string> exchanges;
        int period = 0;
        if (wellFormed) {
            const std::string& name = segments.back();
            const std::size_t dash = name.rfind('-');
            const bool zip = name.size() > 4 && name.compare(name.size() - 4, 4, ".zip") == 0;
            if (dash != std::string::npos && zip) {
                const std::string feed = name.substr(0, dash);
                // "CASH-2.zip" has 10 characters and its dash at 4, so the number has 10 - 4 - 4 -
                // 1 = 1 character. The check for ".zip" has to come first: it puts the last dash
                // before the ending, so the length cannot fall below zero.
                const std::string number = name.substr(dash + 1, name.size() - 4 - dash - 1);
                // Compared as text, so "01" or an empty number gives 0 and ends in a 404.
                period = number == "1" ? 1 : number == "2" ? 2 : number == "3" ? 3 : 0;
                exchanges = exchangesOfFeed(feed);
            }
        }
        if (exchanges.empty() || period == 0) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            return;
        }

        int secondsNow = 0;
        const long today = Calendar::localToday(std::time(nullptr), &secondsNow);
        int year = 0, month = 0, day = 0;
        Calendar::civilFromDays(today, year, month, day);
        long first = today, last = today;
        if (period == 1) { // the last 20 trading days
            // Today counts as the first of the 20 if it is a trading day; otherwise the count
            // starts at 0. The step back comes before each test, so first ends on the twentieth
            // trading day.
            for (int tradingDays = Calendar::isTradingDay(first); tradingDays < 20;)
                tradingDays += Calendar::isTradingDay(--first);
        } else if (period == 2) {
            // From 1 January of this year up to today, so it overlaps the 20 days of period 1.
            first = Calendar::daysFromCivil(year, 1, 1);
        } else {
            // The three whole years before this one: in 2024 that is 1 January 2021 to 31 December
            // 2023.
            first = Calendar::daysFromCivil(year - 3, 1, 1);
            last = Calendar::daysFromCivil(year, 1, 1) - 1;
        }

        std::vector<std::pair<std::string, std::string>> files;
        for (const std::string& symbol : m_market.symbolsOf(exchanges)) {
            if (!isPlainFileName(symbol + ".txt"))
                continue; // a name that cannot stand as a file name gets no file
            const std::string bars = m_market.dailyBars(symbol, first, last, std::time(nullptr));
            // The garbage goes into the text files before they are packed, so the archive itself
            // can still be opened.
            files.emplace_back(symbol + ".txt", m_options.garbage ? withGarbage(bars) : bars);
        }
        std::string archive, error;
        if (!makeZip(files, archive, error)) {
            res.status = 500;
            res.set_content("cannot build the archive: " + error + "\n", "text/plain");
            return;
        }
        res.set_content(archive, "application/zip");
    }

    // Two names are aliases: COMM stands for two exchanges in one archive, SPOT for SPOTINDEX. The
    // others stand for themselves, and an unknown feed gives an empty list, which answerArchive
    // turns into a 404.
    static std::vector<std::string> exchangesOfFeed(const std::string& feed)
    {
        if (feed == "COMM")
            return { "MCX", "NCDEX" };
        if (feed == "SPOT")
            return { "SPOTINDEX" };
        static const char* const exchanges[] = { "CASH", "FUTURE", "OPTION", "MCX", "CURRENCY", "SPOTINDEX", "NCDEX" };
        for (const char* e : exchanges)
            if (feed == e)
                return { feed };
        return {};
    }

    void answerUpdateFile(const std::string& name, httplib::Response& res)
    {
        std::ifstream in;
        const std::string path = m_options.updateDir + "/" + name;
        std::error_code ignored;
        // A name that is refused, missing, hidden by a leading dot or not a regular file leaves
        // the stream closed, so one test below answers all these cases, and an unreadable file,
        // with the same 404. The error_code form keeps a failing lookup from throwing.
        if (isPlainFileName(name) && name[0] != '.' && std::filesystem::is_regular_file(path, ignored))
            in.open(path, std::ios::binary);
        if (!in.is_open()) {
            res.status = 404;
            res.set_content("Not Found\n", "text/plain");
            return;
        }
        // The file is read whole into the body, because truncate and closeHalfway work on a body
        // in memory.
        std::ostringstream content;
        content << in.rdbuf();
        res.set_content(content.str(), "application/octet-stream");
    }

    void log(const httplib::Request& req, std::map<std::string, std::string>& params, const std::string& keyState,
        const httplib::Response& res, const std::string& fault = std::string())
    {
        std::string line = req.method + " " + req.path;
        // Asks with count first, so that looking for a key does not add it to the parameters.
        for (const char* key : { "uid", "d", "send" })
            if (params.count(key))
                line += std::string(" ") + key + "=" + params[key];
        if (!keyState.empty())
            line += " hash=" + keyState;
        line += " -> " + std::to_string(res.status) + " " + std::to_string(res.body.size());
        if (!fault.empty())
            line += " " + fault;
        line += "\n";
        // The line is complete before the lock is taken and goes out in one call, so lines of
        // requests answered at the same time do not mix.
        std::lock_guard<std::mutex> lock(m_logMutex);
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

    const SimOptions& m_options;
    Market& m_market;
    // Guards the counter and the start below it, which are used only with a live step.
    std::mutex m_clockMutex;
    long long m_liveAnswers = 0;
    std::time_t m_clockStart = 0;
    std::mutex m_logMutex;
    std::mutex m_outageMutex; // also guards the faults
    std::vector<Outage> m_outages;
    Fault m_liveFault, m_backfillFault;
};

// Accepts connections and closes them at once, like a web host that the program only probes.
int openProbe(int port, int& boundPort)
{
    // The caller owns the descriptor returned. On failure the result is -1, a socket already made
    // is closed again and boundPort is not written.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // Lets a new run bind the port while connections of an earlier run are still in TIME_WAIT.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, loopback, &address.sin_addr);
    socklen_t length = sizeof address;
    // Port 0 lets the system choose one, and getsockname then overwrites address with the port
    // really bound.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0 || ::listen(fd, 64) < 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        ::close(fd);
        return -1;
    }
    boundPort = ntohs(address.sin_port);
    return fd;
}

} // namespace

// Returns 2 when the options or the symbol catalogue are unusable, 1 when a port cannot be bound
// and 0 after help or an ordered stop. Both sockets are bound before a thread starts, so those
// early returns leave no running thread behind.
int main(int argc, char** argv)
{
    const ParseResult parsed = parseOptions(argc, argv);
    if (parsed.outcome == ParseResult::Outcome::Help) {
        std::fputs(helpText(argv[0]).c_str(), stdout);
        return 0;
    }
    if (parsed.outcome == ParseResult::Outcome::Error) {
        std::fprintf(stderr, "vendor-sim: %s (see --help)\n", parsed.message.c_str());
        return 2;
    }
    // The simulator keeps a reference to this too, so parsed has to live until the server has
    // stopped.
    const SimOptions& options = parsed.options;

    std::vector<Market::Entry> catalogue;
    std::string error;
    if (!Market::readCatalogue(options.symbolsFile, catalogue, error)) {
        std::fprintf(stderr, "vendor-sim: %s\n", error.c_str());
        return 2;
    }
    // The market is set up completely before any request can reach it from another thread.
    Market market(catalogue, options.seed);
    market.setAroundTheClock(options.aroundTheClock);
    market.setTradeSpacing(options.tradeSpacing);
    market.setLiquid(options.liquid);

    // Leave no server behind when whoever started us goes away.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A client that goes away during an answer then causes a failed write instead of the end of
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    // sigwait needs these signals blocked in all threads; in a thread that left one open, its
    // default action would end the process without an orderly stop. The SIGTERM asked for above
    // when the parent ends takes the same way.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); // every thread started below inherits the mask

    Simulator simulator(options, market);
    httplib::Server server;
    // httplib keeps a pool thread on a connection as long as it is kept alive, so eight clients
    // are served at a time; the keep-alive limit below frees the threads of idle ones.
    server.new_task_queue = [] { return new httplib::ThreadPool(8); };
    server.set_payload_max_length(Simulator::maxBody);
    server.set_read_timeout(10, 0);
    server.set_write_timeout(10, 0);
    server.set_keep_alive_timeout(5);
    // Headers and body go out as separate writes; without this each answer on a kept-alive connection waits
    // for the client's delayed acknowledgement of the headers (some 40 ms).
    server.set_tcp_nodelay(true);
    auto handler = [&simulator](const httplib::Request& req, httplib::Response& res) { simulator.handle(req, res); };
    server.Get(".*", handler);
    // Bodies are read here, not by the server library, which refuses form bodies beyond 8 KiB before any
    // handler runs; a long watch list's POST body is larger than that.
    server.Post(
        ".*", [&simulator](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
            std::string body;
            // The body comes in pieces. Returning false stops the reading as soon as the limit is
            // passed, so at most one piece beyond it is held.
            const bool complete = reader([&body](const char* data, size_t length) {
                body.append(data, length);
                return body.size() <= Simulator::maxBody;
            });
            // Also reached when the connection fails in the middle of the body, so handle never
            // sees part of a form.
            if (!complete) {
                res.status = 413;
                res.set_content("Payload Too Large\n", "text/plain");
                return;
            }
            simulator.handle(req, body, res);
        });

    int probePort = 0;
    // Stays -1 when no probe is wanted, which the code below uses as the sign for that. A negative
    // option means none, and 0 any free port.
    int probeFd = -1;
    if (options.probePort >= 0) {
        probeFd = openProbe(options.probePort, probePort);
        if (probeFd < 0) {
            std::fprintf(stderr, "vendor-sim: cannot listen on %s:%d for the probe\n", loopback, options.probePort);
            return 1;
        }
    }
    // bind_to_any_port returns the port, bind_to_port only success or failure; both are brought to
    // one value, in which nothing above 0 means failure.
    const int port = options.port == 0 ? server.bind_to_any_port(loopback)
                                       : (server.bind_to_port(loopback, options.port) ? options.port : -1);
    if (port <= 0) {
        std::fprintf(stderr, "vendor-sim: cannot listen on %s:%d\n", loopback, options.port);
        return 1;
    }

    std::thread probe;
    if (probeFd >= 0) {
        probe = std::thread([probeFd] {
            while (true) {
                const int client = ::accept4(probeFd, nullptr, nullptr, SOCK_CLOEXEC);
                // An interrupted call or a connection given up before it was accepted concerns
                // that call alone, and the loop goes on. Any other error ends the thread, and so
                // does the shutdown of the listening socket when the program stops.
                if (client >= 0)
                    ::close(client);
                else if (errno != EINTR && errno != ECONNABORTED)
                    return;
            }
        });
        std::printf("probe listening on %s:%d\n", loopback, probePort);
    }
    // Takes the signal set by value, as the thread is detached and shares nothing with main but
    // the server.
    std::thread stopper([&server, probeFd, stopSignals] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        // Wakes the probe thread out of accept4; closing the descriptor from here would not
        // reliably do so.
        if (probeFd >= 0)
            ::shutdown(probeFd, SHUT_RDWR);
        // Makes listen_after_bind return in main, which does the rest of the cleaning up.
        server.stop();
    });
    // Detached because it may still be waiting in sigwait when the server ends for another reason;
    // joining it would then hang.
    stopper.detach();

    // Printed once the port is bound, and the only place that tells which one was chosen for port
    // 0. The flush is needed because output to a pipe is buffered and the next call blocks; it
    // also sends the probe's line.
    std::printf("listening on %s:%d\n", loopback, port);
    std::fflush(stdout);
    if (options.verbose)
        std::fprintf(stderr, "vendor-sim: %zu symbols, seed %llu\n", market.size(),
            static_cast<unsigned long long>(options.seed));

    server.listen_after_bind();
    // Needed when the server ended without a signal; after one, this repeats the stopper's
    // shutdown without effect.
    if (probe.joinable()) {
        ::shutdown(probeFd, SHUT_RDWR);
        // The thread has to be finished before the descriptor is closed, or accept4 could run on a
        // number that has been closed or given out again.
        probe.join();
        ::close(probeFd);
    }
    return 0;
}
