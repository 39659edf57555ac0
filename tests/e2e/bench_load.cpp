// The real program under load: 10,000 watched symbols against vendor-sim for FEROLUX_LOAD_MINUTES minutes (3 when
// unset), on a private X server, with the stand-in broker importing every answer. Beside it, in the same run, two
// floors make the same cycle: a raw one (the program's request on a socket, gzip asked for as Qt asks, the answer
// read and written to a quote file) and a design-bound one (a minimal Qt client, a process of its own, that does
// only what the design asks of the live cycle with the same QNetworkAccessManager). Prints, minute by minute, the
// program's CPU time per live answer (from /proc), the stand-in's share of it (its own timing of each call, written
// to a figures file) and the program without it, both floors' CPU per cycle and the ratios, the answers' intervals,
// resident memory and the size of the quote store; then the summary beside the targets, the program without the
// stand-in set against the design-bound floor plus the quote table's own cost (bench_livefeed's figures, when it is
// built), and the resident memory of a second run without the display's OpenGL. Figures only: nothing is asserted
// about time.
#include "app/overwrite.h"
#include "net/backfillurl.h"
#include "net/liveurl.h"
#include "net/mydownloader.h"
#include "support/lists.h"
#include "support/realprogram.h"
#include "support/testdatabase.h"
#include "support/testenvironment.h"
#include "support/testfiles.h"
#include "support/vendorsim.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <zlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <unordered_set>
#include <vector>

namespace {

constexpr int watchedCount = 10000;
constexpr int minuteMs = 60000;
constexpr int noGlRunMs = 90000; // the run without OpenGL, for its resident memory
constexpr int backfillMinutes = 15; // at most, for the start-up backfill

double clockMs(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double nowMs() { return clockMs(CLOCK_MONOTONIC); }

// User plus system CPU milliseconds of a /proc stat line ("pid (name) state ..."); -1 when it cannot be read.
double statCpuMs(const QByteArray& stat)
{
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

QByteArray readProc(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

double cpuMs(qint64 pid) { return statCpuMs(readProc(QStringLiteral("/proc/%1/stat").arg(pid))); }

// CPU milliseconds per thread name (threads of one name summed: Qt names its threads by their object names).
QMap<QString, double> threadCpuMs(qint64 pid)
{
    QMap<QString, double> byName;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString name
            = QString::fromLocal8Bit(readProc(tasks + QLatin1Char('/') + tid + QStringLiteral("/comm"))).trimmed();
        const double ms = statCpuMs(readProc(tasks + QLatin1Char('/') + tid + QStringLiteral("/stat")));
        if (ms >= 0)
            byName[tid == QString::number(pid) ? QStringLiteral("(main) ") + name : name] += ms;
    }
    return byName;
}

// Resident memory in MB, from /proc/<pid>/status.
double residentMb(qint64 pid)
{
    for (const QByteArray& line : readProc(QStringLiteral("/proc/%1/status").arg(pid)).split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

// Resident memory in MB of the mapped files of the OpenGL stack (Mesa's drivers, LLVM, libGL and its kin).
double openGlMappedMb(qint64 pid)
{
    static const char* const names[] = { "libGL", "libEGL", "libGLX", "libgbm", "libglapi", "libLLVM", "_dri.so",
        "gallium", "swrast", "libdrm", "libvulkan" };
    double kb = 0;
    bool glMapping = false;
    for (const QByteArray& line : readProc(QStringLiteral("/proc/%1/smaps").arg(pid)).split('\n')) {
        // A mapping's line starts with its address range ("7f01-7f02 r-xp ... /usr/lib/libGL.so.1"), the lines of
        // its figures with a name and a colon ("Rss:   120 kB").
        const QByteArray first = line.left(line.indexOf(' '));
        if (first.contains('-') && !first.endsWith(':')) {
            glMapping = false;
            for (const char* n : names)
                glMapping = glMapping || line.contains(n);
        } else if (glMapping && line.startsWith("Rss:")) {
            kb += line.mid(4).trimmed().split(' ').first().toDouble();
        }
    }
    return kb / 1024.0;
}

// One call of the stand-in broker, as it wrote it to its figures file.
struct Call {
    QByteArray name; // "trades" (a live import), "bars", "import" (one that imported nothing), "refresh"
    double startMs = 0;
    double cpuMs = 0;
    double wallMs = 0;
};

QVector<Call> readCalls(const QString& path)
{
    QVector<Call> calls;
    for (const QByteArray& line : readProc(path).split('\n')) {
        const QList<QByteArray> f = line.split(' ');
        if (f.size() == 4)
            calls.push_back({ f.at(0), f.at(1).toDouble(), f.at(2).toDouble(), f.at(3).toDouble() });
    }
    return calls;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The cycle's floor: the program's request sent every 700 ms on a kept-alive connection with the headers Qt sends
// (gzip and deflate accepted), the answer read with large reads and inflated into a buffer kept from cycle to
// cycle, and written to a quote file. Nothing more than the cycle needs: a socket, zlib and a file. The CPU time is
// the client thread's own, kernel time included, as the program's is.
class FloorClient {
public:
    struct Cycle {
        double startMs = 0;
        double cpuMs = 0;
        size_t bytes = 0;
        bool ok = false;
    };

    // Sends the requests in turn, one every intervalMs.
    FloorClient(int port, const std::vector<LiveUrl::Request>& requests, const QString& quoteFile, int intervalMs)
        : m_port(port)
        , m_quoteFile(QFile::encodeName(quoteFile).toStdString())
        , m_intervalMs(intervalMs)
    {
        for (const LiveUrl::Request& request : requests)
            m_requests.push_back(httpRequest(port, request));
        m_thread = std::thread([this] { loop(); });
    }
    // As the downloader sends it: the URL parsed in tolerant mode; a POST carries the text after the "?".
    static QByteArray httpRequest(int port, const LiveUrl::Request& request)
    {
        const QUrl url(request.url, QUrl::TolerantMode);
        const QStringList pieces = url.toString().split(QLatin1Char('?'));
        const QByteArray headers = "Host: 127.0.0.1:" + QByteArray::number(port)
            + "\r\nConnection: Keep-Alive\r\nAccept-Encoding: gzip, deflate\r\nAccept-Language: en-US,*\r\n"
              "User-Agent: Mozilla/5.0\r\n";
        if (request.method == 0)
            return "GET " + url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority) + " HTTP/1.1\r\n" + headers
                + "\r\n";
        const QByteArray body = pieces.last().toUtf8();
        return "POST " + QUrl(pieces.first(), QUrl::TolerantMode).path().toUtf8() + " HTTP/1.1\r\n" + headers
            + "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n\r\n" + body;
    }
    ~FloorClient()
    {
        m_stop = true;
        m_thread.join();
        if (m_socket >= 0)
            ::close(m_socket);
    }

    std::vector<Cycle> cycles() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_cycles;
    }

private:
    bool connectOnce()
    {
        if (m_socket >= 0)
            return true;
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_socket < 0 || ::connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            dropConnection();
            return false;
        }
        return true;
    }
    void dropConnection()
    {
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        m_pending.clear();
    }
    // At least one more byte of the answer into m_pending; false at the connection's end or an error.
    bool readMore()
    {
        const size_t had = m_pending.size();
        m_pending.resize(had + 256 * 1024);
        const ssize_t got = ::recv(m_socket, m_pending.data() + had, 256 * 1024, 0);
        m_pending.resize(had + size_t(qMax<ssize_t>(got, 0)));
        return got > 0;
    }
    // The answer's body as it came (gzip), or false.
    bool readAnswer(std::string& body, bool& gzip)
    {
        size_t headerEnd;
        while ((headerEnd = m_pending.find("\r\n\r\n")) == std::string::npos) {
            if (!readMore())
                return false;
        }
        std::string head = m_pending.substr(0, headerEnd);
        for (char& c : head)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (head.compare(0, 12, "http/1.1 200") != 0)
            return false;
        gzip = head.find("content-encoding: gzip") != std::string::npos;
        const size_t lengthAt = head.find("content-length: ");
        size_t at = headerEnd + 4;
        body.clear();
        if (lengthAt != std::string::npos) {
            const size_t length = std::stoul(head.substr(lengthAt + 16));
            while (m_pending.size() - at < length) {
                if (!readMore())
                    return false;
            }
            body.assign(m_pending, at, length);
            m_pending.erase(0, at + length);
            return true;
        }
        for (;;) { // chunked
            size_t lineEnd;
            while ((lineEnd = m_pending.find("\r\n", at)) == std::string::npos) {
                if (!readMore())
                    return false;
            }
            const size_t chunk = std::stoul(m_pending.substr(at, lineEnd - at), nullptr, 16);
            while (m_pending.size() < lineEnd + 2 + chunk + 2) {
                if (!readMore())
                    return false;
            }
            body.append(m_pending, lineEnd + 2, chunk);
            at = lineEnd + 2 + chunk + 2;
            if (chunk == 0) {
                m_pending.erase(0, at);
                return true;
            }
        }
    }
    bool inflateInto(const std::string& compressed, std::string& out)
    {
        z_stream z {};
        if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK)
            return false;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
        z.avail_in = uInt(compressed.size());
        size_t filled = 0;
        int status = Z_OK;
        while (status == Z_OK) {
            if (out.size() - filled < 64 * 1024)
                out.resize(qMax<size_t>(out.size() * 2, 1 << 20));
            z.next_out = reinterpret_cast<Bytef*>(out.data() + filled);
            z.avail_out = uInt(out.size() - filled);
            status = inflate(&z, Z_NO_FLUSH);
            filled = out.size() - z.avail_out;
        }
        inflateEnd(&z);
        m_inflated = filled;
        return status == Z_STREAM_END;
    }

    void loop()
    {
        std::string body;
        std::string inflated;
        double next = nowMs();
        while (!m_stop) {
            const double wait = next - nowMs();
            if (wait > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(qMin(50, int(wait) + 1)));
                continue;
            }
            next += m_intervalMs;
            const QByteArray& request = m_requests[m_sent++ % m_requests.size()];
            Cycle cycle;
            cycle.startMs = nowMs();
            const double cpu = clockMs(CLOCK_THREAD_CPUTIME_ID);
            bool gzip = false;
            const bool answered = connectOnce()
                && ::send(m_socket, request.constData(), size_t(request.size()), MSG_NOSIGNAL) == request.size()
                && readAnswer(body, gzip);
            if (answered && (!gzip || inflateInto(body, inflated))) {
                const char* bytes = gzip ? inflated.data() : body.data();
                cycle.bytes = gzip ? m_inflated : body.size();
                const int fd = ::open(m_quoteFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                if (fd >= 0) {
                    cycle.ok = ::write(fd, bytes, cycle.bytes) == ssize_t(cycle.bytes);
                    ::close(fd);
                }
                m_gzip = gzip;
            } else {
                dropConnection();
            }
            cycle.cpuMs = clockMs(CLOCK_THREAD_CPUTIME_ID) - cpu;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_cycles.push_back(cycle);
        }
    }

    int m_port;
    std::string m_quoteFile;
    int m_intervalMs;
    std::vector<QByteArray> m_requests;
    size_t m_sent = 0;
    int m_socket = -1;
    std::string m_pending; // bytes read and not yet taken
    size_t m_inflated = 0;
    std::atomic<bool> m_stop { false };
    mutable std::mutex m_mutex;
    std::vector<Cycle> m_cycles;
    std::thread m_thread;

public:
    std::atomic<bool> m_gzip { false }; // whether the answers came gzipped
};

// The design's floor: a minimal Qt client, run as a process of its own (this binary with minimalClientFlag), that
// does only what the design asks of the live cycle, with the program's tools: the request sent by a
// QNetworkAccessManager on the main thread every 700 ms while none is in flight (the POST's request and body made
// once), the progress and speed texts of every progress report, the answer read as it arrives and written whole to
// a quote file, its lines split at LF and each line's symbol (the second field) looked up among the watched names,
// and the watched lines written to an import file. No table, no broker. Its folder holds request.txt (the method on
// the first line, the URL on the second) and watched.txt (a symbol a line); it writes rt.txt, rtimport.txt and
// cycles.txt, a line per answer: its start on the monotonic clock, in ms. It ends by itself after the seconds given.
constexpr char minimalClientFlag[] = "--minimal-client";

class MinimalClient : public QObject {
public:
    explicit MinimalClient(const QString& folder)
        : m_quoteFile(folder + QStringLiteral("/rt.txt"))
        , m_importFile(folder + QStringLiteral("/rtimport.txt"))
    {
        const QList<QByteArray> request = readProc(folder + QStringLiteral("/request.txt")).split('\n');
        m_post = request.value(0).trimmed() != "0";
        const QUrl url(QString::fromUtf8(request.value(1).trimmed()), QUrl::TolerantMode);
        if (m_post) {
            const QStringList pieces = url.toString().split(QLatin1Char('?'));
            m_request = QNetworkRequest(QUrl(pieces.first(), QUrl::TolerantMode));
            m_request.setHeader(
                QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
            m_body = pieces.last().toUtf8();
        } else {
            m_request = QNetworkRequest(url);
        }
        for (const QByteArray& name : readProc(folder + QStringLiteral("/watched.txt")).split('\n')) {
            if (!name.isEmpty())
                m_names.push_back(name.toStdString());
        }
        for (const std::string& name : m_names)
            m_watched.insert(name);
        // Room kept from one answer to the next: emptied, the buffers keep it.
        m_answer.reserve(1 << 20);
        m_import.reserve(1 << 20);
        m_cycles = std::fopen(QFile::encodeName(folder + QStringLiteral("/cycles.txt")).constData(), "w");
        connect(&m_tick, &QTimer::timeout, this, [this] { send(); });
        m_tick.start(700);
        send();
    }
    ~MinimalClient() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            m_reply->abort();
            delete m_reply;
        }
        if (m_cycles)
            std::fclose(m_cycles);
    }

private:
    void send()
    {
        if (m_reply)
            return;
        m_startMs = nowMs();
        m_reply = m_post ? m_manager.post(m_request, m_body) : m_manager.get(m_request);
        m_clock.restart();
        m_answer.resize(0);
        connect(m_reply, &QIODevice::readyRead, this, [this] { take(m_reply); });
        connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            m_progress = downloadProgressText(received, total);
            m_speed = downloadSpeedText(received, m_clock.elapsed());
        });
        connect(m_reply, &QNetworkReply::finished, this, [this] { finish(); });
    }
    // Straight into the answer's buffer, kept from one answer to the next.
    void take(QNetworkReply* reply)
    {
        for (qint64 available = reply->bytesAvailable(); available > 0; available = reply->bytesAvailable()) {
            const int had = m_answer.size();
            m_answer.resize(had + int(available));
            const qint64 got = reply->read(m_answer.data() + had, available);
            m_answer.resize(had + int(qMax<qint64>(got, 0)));
            if (got <= 0)
                break;
        }
    }
    void finish()
    {
        QNetworkReply* reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            return;
        take(reply);
        overwriteFile(m_quoteFile, m_answer);
        m_import.resize(0);
        const char* at = m_answer.constData();
        const char* const end = at + m_answer.size();
        while (at < end) {
            const char* const lineEnd = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
            if (!lineEnd)
                break; // an unfinished line
            if (const char* comma = static_cast<const char*>(std::memchr(at, ',', size_t(lineEnd - at)))) {
                const char* const symbol = comma + 1;
                const char* next = static_cast<const char*>(std::memchr(symbol, ',', size_t(lineEnd - symbol)));
                if (m_watched.count(std::string_view(symbol, size_t((next ? next : lineEnd) - symbol))))
                    m_import.append(at, int(lineEnd - at + 1));
            }
            at = lineEnd + 1;
        }
        overwriteFile(m_importFile, m_import);
        if (m_cycles) {
            std::fprintf(m_cycles, "%.3f %d\n", m_startMs, m_answer.size());
            std::fflush(m_cycles);
        }
    }

    QNetworkAccessManager m_manager;
    QTimer m_tick;
    bool m_post = false;
    QNetworkRequest m_request;
    QByteArray m_body;
    QNetworkReply* m_reply = nullptr;
    QElapsedTimer m_clock;
    double m_startMs = 0;
    QString m_progress;
    QString m_speed;
    QByteArray m_answer;
    QByteArray m_import;
    QFile m_quoteFile;
    QFile m_importFile;
    std::vector<std::string> m_names;
    std::unordered_set<std::string_view> m_watched;
    std::FILE* m_cycles = nullptr;
};

int runMinimalClient(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 4)
        return 2;
    MinimalClient client(QString::fromLocal8Bit(argv[2]));
    QTimer::singleShot(std::atoi(argv[3]) * 1000, &app, &QCoreApplication::quit);
    return app.exec();
}

// The starts of the minimal client's answers, from its cycles.txt.
std::vector<double> minimalCycleStarts(const QString& folder)
{
    std::vector<double> starts;
    for (const QByteArray& line : readProc(folder + QStringLiteral("/cycles.txt")).split('\n')) {
        if (!line.isEmpty())
            starts.push_back(line.split(' ').first().toDouble());
    }
    return starts;
}

// What is read of the program at one moment.
struct Sample {
    double atMs = 0;
    double cpuMs = 0;
    double minimalCpuMs = 0; // the minimal client's, when it runs
    QMap<QString, double> threads;
    double residentMb = 0;
    double storeMb = 0;
};

// One stretch between two samples.
struct Stretch {
    int answers = 0;
    double programMs = 0; // CPU
    double standInMs = 0; // CPU of the stand-in's calls
    int floorCycles = 0;
    double floorMs = 0;
    int minimalCycles = 0;
    double minimalMs = 0; // CPU of the minimal client
    std::vector<double> intervals; // between live answers, ms
    size_t floorBytes = 0;

    double perAnswer() const { return answers ? programMs / answers : -1; }
    double standInPerAnswer() const { return answers ? standInMs / answers : -1; }
    double withoutStandIn() const { return answers ? (programMs - standInMs) / answers : -1; }
    double floorPerCycle() const { return floorCycles ? floorMs / floorCycles : -1; }
    double minimalPerCycle() const { return minimalCycles ? minimalMs / minimalCycles : -1; }
};

Stretch between(const Sample& from, const Sample& to, const QVector<Call>& calls,
    const std::vector<FloorClient::Cycle>& floor, const std::vector<double>& minimalStarts = {})
{
    Stretch s;
    s.programMs = to.cpuMs - from.cpuMs;
    s.minimalMs = to.minimalCpuMs - from.minimalCpuMs;
    for (const double start : minimalStarts)
        s.minimalCycles += start >= from.atMs && start < to.atMs ? 1 : 0;
    double previous = -1;
    for (const Call& c : calls) {
        const bool live = c.name == "trades";
        if (live && c.startMs < from.atMs)
            previous = c.startMs;
        if (c.startMs < from.atMs || c.startMs >= to.atMs)
            continue;
        s.standInMs += c.cpuMs;
        if (!live)
            continue;
        ++s.answers;
        if (previous >= 0)
            s.intervals.push_back(c.startMs - previous);
        previous = c.startMs;
    }
    for (const FloorClient::Cycle& c : floor) {
        if (c.ok && c.startMs >= from.atMs && c.startMs < to.atMs) {
            ++s.floorCycles;
            s.floorMs += c.cpuMs;
            s.floorBytes = c.bytes;
        }
    }
    return s;
}

// CPU per call of the stand-in's calls of one kind that began in [fromMs, toMs), and their number.
std::pair<double, int> callCpu(const QVector<Call>& calls, const QByteArray& name, double fromMs, double toMs)
{
    double cpu = 0;
    int count = 0;
    for (const Call& c : calls) {
        if (c.name == name && c.startMs >= fromMs && c.startMs < toMs) {
            cpu += c.cpuMs;
            ++count;
        }
    }
    return { count ? cpu / count : -1, count };
}

double liveImportPerAnswer(const QVector<Call>& calls, double fromMs, double toMs)
{
    return callCpu(calls, "trades", fromMs, toMs).first;
}

struct Account {
    QString userId;
    QString key;
    QString getAddress;
    QString postAddress;
};

} // namespace

class BenchLoad : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void tenThousandWatched();
    void startupBackfill();

private:
    bool setUp(bool startupBackfill);
    Sample sample(RealProgram& program, qint64 minimalPid = 0) const;
    // A sample at the start and one at the end of each minute.
    std::vector<Sample> sampleMinutes(RealProgram& program, int minutes, qint64 minimalPid = 0) const;
    // Starts the minimal client for the request, to run for the given seconds; its folder is minimalFolder().
    bool startMinimalClient(QProcess& client, const LiveUrl::Request& request, int seconds) const;
    QString minimalFolder() const { return m_dir.filePath(QStringLiteral("minimal")); }
    // The quote table's own cost per answer at 10,000 rows, as bench_livefeed measures it; -1 when not measured.
    void measureTable();
    LiveUrl::Request liveRequest() const; // the program's request for the watch list
    // Waits for the program's window and its first live answers; false when they did not come.
    bool startProgram(RealProgram& program, const QProcessEnvironment& extra);
    int liveAnswers() const;

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<VendorSim> m_sim;
    QTemporaryDir m_dir;
    NumberedWatchList m_watched { watchedCount, QStringLiteral("FUTURE"), 0, QStringLiteral("-I") };
    Account m_account;
    QString m_figures;
    QString m_store;
    int m_minutes = 3;
    // The steady state's figures, from tenThousandWatched(), for the start-up backfill's comparison.
    double m_steadyPerAnswer = -1;
    double m_steadyLiveImport = -1;
    double m_tableUpdateMs = -1;
    double m_tableRepaintMs = -1;
    QString m_tableProblem; // why the table was not measured
};

void BenchLoad::initTestCase()
{
    if (qEnvironmentVariable("FEROLUX_BINARY").isEmpty())
        QFAIL("FEROLUX_BINARY is not set");
    bool ok = false;
    const int minutes = qEnvironmentVariableIntValue("FEROLUX_LOAD_MINUTES", &ok);
    if (ok && minutes >= 2)
        m_minutes = minutes;
    // Before any program runs: the benchmark's window checks, as the program's does, that no copy runs beside it.
    measureTable();
}

void BenchLoad::measureTable()
{
    const QString binary = QStringLiteral(FEROLUX_BINARY_DIR "/tests/mainwindow/bench_livefeed");
    if (!QFile::exists(binary)) {
        m_tableProblem = QStringLiteral("bench_livefeed is not built (FEROLUX_BENCHMARKS=ON builds it)");
        return;
    }
    QProcess bench;
    bench.setProcessChannelMode(QProcess::MergedChannels);
    bench.start(binary, { QStringLiteral("oneAnswer") });
    if (!bench.waitForFinished(300000) || bench.exitStatus() != QProcess::NormalExit || bench.exitCode() != 0) {
        bench.kill();
        bench.waitForFinished();
        m_tableProblem = QStringLiteral("bench_livefeed failed");
        return;
    }
    const QString output = QString::fromUtf8(bench.readAll());
    const QRegularExpressionMatch update = QRegularExpression(
        QStringLiteral(
            "table update alone, 10000 rows, on an answer already read: ([0-9.]+) ms with every price changing"))
                                               .match(output);
    const QRegularExpressionMatch repaint = QRegularExpression(
        QStringLiteral("watched 10000:[^\\n]*\\n[^\\n]*\\n[^\\n]*a repaint after an update ([0-9.]+) ms"))
                                                .match(output);
    if (!update.hasMatch() || !repaint.hasMatch()) {
        m_tableProblem = QStringLiteral("bench_livefeed's output has no 10,000-row figures");
        return;
    }
    m_tableUpdateMs = update.captured(1).toDouble();
    m_tableRepaintMs = repaint.captured(1).toDouble();
}

bool BenchLoad::setUp(bool startupBackfill)
{
    // The last run's environment goes first: its end restores the variables it had set.
    m_sim.reset();
    m_db.reset();
    m_env.reset();
    m_env = std::make_unique<TestEnvironment>();
    m_env->installDataFiles();
    m_db = std::make_unique<TestDatabase>();
    if (!m_db->isReady())
        return false;
    const QString catalogueFile = m_dir.filePath(QStringLiteral("catalogue.csv"));
    if (!m_watched.writeCatalogue(catalogueFile))
        return false;
    m_account.userId = QUuid::createUuid().toString(QUuid::Id128).toUpper();
    m_account.key = QStringLiteral("K") + QUuid::createUuid().toString(QUuid::Id128).left(20);
    m_sim = std::make_unique<VendorSim>(QStringList { "--port", "0", "--probe-port", "0", "--uid", m_account.userId,
        "--hash", m_account.key, "--symbols", catalogueFile, "--around-the-clock" });
    if (!m_sim->isReady())
        return false;
    m_account.getAddress = m_sim->hostPort() + QStringLiteral("/rt/get");
    m_account.postAddress = m_sim->hostPort() + QStringLiteral("/rt/post");
    if (!m_db->addAccount(QStringLiteral("OTHER,") + m_account.userId, m_account.key, m_account.getAddress,
            m_account.postAddress, m_sim->hostPort() + QStringLiteral("/backfill"))
        || !m_db->setUpdate(QStringLiteral("4.02"), QString()))
        return false;
    m_env->writeConfigFile(TestEnvironment::programConfig(m_db->config(), m_sim->probePort(), m_sim->hostPort()));
    QSettings settings(m_env->settingsDir() + QStringLiteral("/Ferolux Company/Ferolux.conf"), QSettings::IniFormat);
    settings.setValue(QStringLiteral("value"), m_account.userId);
    settings.setValue(QStringLiteral("selectedSymbolsList"), m_watched.symbols);
    settings.setValue(QStringLiteral("corrExchList"), m_watched.exchanges);
    settings.setValue(QStringLiteral("disableAutoBackfill5"), !startupBackfill);
    settings.sync();
    m_figures = m_dir.filePath(QStringLiteral("standin-figures.txt"));
    QFile::remove(m_figures);
    m_store = m_env->root() + QStringLiteral("/Amibroker/FLX1000");
    return settings.status() == QSettings::NoError;
}

int BenchLoad::liveAnswers() const
{
    int count = 0;
    for (const Call& c : readCalls(m_figures))
        count += c.name == "trades";
    return count;
}

bool BenchLoad::startProgram(RealProgram& program, const QProcessEnvironment& extra)
{
    QProcessEnvironment env = extra;
    env.insert(QStringLiteral("FEROLUX_STANDIN_FIGURES"), m_figures);
    if (!program.start(QString(), env)
        || program.waitForWindow(QStringLiteral("\\(Ferolux 4\\.02 M\\)$"), 60000).isEmpty())
        return false;
    // Past the start: the first answers have arrived and the table is built.
    const int before = liveAnswers();
    return waitUntil([&] { return liveAnswers() >= before + 3; }, 60000);
}

Sample BenchLoad::sample(RealProgram& program, qint64 minimalPid) const
{
    Sample s;
    s.atMs = nowMs();
    s.cpuMs = cpuMs(program.pid());
    s.minimalCpuMs = minimalPid > 0 ? cpuMs(minimalPid) : 0;
    s.threads = threadCpuMs(program.pid());
    s.residentMb = residentMb(program.pid());
    s.storeMb = quoteStoreBytes(m_store) / 1e6;
    return s;
}

LiveUrl::Request BenchLoad::liveRequest() const
{
    return LiveUrl::watchListRequest(QStringLiteral("http"), m_account.getAddress, m_account.postAddress,
        m_account.userId, m_watched.symbols, m_account.key);
}

std::vector<Sample> BenchLoad::sampleMinutes(RealProgram& program, int minutes, qint64 minimalPid) const
{
    std::vector<Sample> samples { sample(program, minimalPid) };
    for (int minute = 1; minute <= minutes; ++minute) {
        QTest::qWait(int(samples.front().atMs + double(minute) * minuteMs - nowMs()));
        samples.push_back(sample(program, minimalPid));
    }
    return samples;
}

bool BenchLoad::startMinimalClient(QProcess& client, const LiveUrl::Request& request, int seconds) const
{
    const QString folder = minimalFolder();
    if (!QDir().mkpath(folder)
        || !writeFile(folder + QStringLiteral("/request.txt"),
            QByteArray::number(request.method) + '\n' + request.url.toUtf8() + '\n')
        || !writeFile(folder + QStringLiteral("/watched.txt"), m_watched.symbols.join(QLatin1Char('\n')).toUtf8()))
        return false;
    client.setProcessChannelMode(QProcess::ForwardedChannels);
    client.start(QCoreApplication::applicationFilePath(),
        { QString::fromLatin1(minimalClientFlag), folder, QString::number(seconds) });
    return client.waitForStarted();
}

void BenchLoad::tenThousandWatched()
{
    QVERIFY(setUp(false));
    VirtualDisplay display;
    QVERIFY2(display.isReady(), "Xvfb did not start");

    RealProgram program(display.display());
    QVERIFY2(startProgram(program, {}), program.describe().constData());
    const LiveUrl::Request request = liveRequest();
    FloorClient floor(m_sim->port(), { request }, m_dir.filePath(QStringLiteral("floor-rt.txt")), 700);
    QProcess minimal;
    QVERIFY2(startMinimalClient(minimal, request, m_minutes * 60 + 60), "the minimal client did not start");
    const std::vector<Sample> samples = sampleMinutes(program, m_minutes, minimal.processId());
    QVERIFY2(program.isRunning(), program.describe().constData());
    QVERIFY2(minimal.state() == QProcess::Running, "the minimal client ended early");
    const double glMb = openGlMappedMb(program.pid());
    const QVector<Call> calls = readCalls(m_figures);
    const std::vector<FloorClient::Cycle> cycles = floor.cycles();
    const std::vector<double> minimalStarts = minimalCycleStarts(minimalFolder());
    minimal.kill();
    minimal.waitForFinished();

    std::printf("real program, %d watched symbols, %d minutes; beside it in the same run two floors with the same "
                "request (%s, gzip asked for and %s):\n"
                "  raw floor: a socket, zlib and a file: the answer read and written to a quote file\n"
                "  design-bound floor: a minimal Qt client: the same QNetworkAccessManager on its main thread, the "
                "progress and speed texts, the answer read whole and written, its lines split and looked up, the "
                "import file written\n",
        watchedCount, m_minutes, request.method ? "POST" : "GET", floor.m_gzip ? "given" : "not given");
    std::printf("minute  answers  ms/answer  stand-in  without  raw floor  ratio  Qt floor  ratio  interval median/max "
                "ms  resident MB  store MB\n");
    std::vector<Stretch> minutes;
    for (size_t i = 1; i < samples.size(); ++i) {
        const Stretch s = between(samples[i - 1], samples[i], calls, cycles, minimalStarts);
        minutes.push_back(s);
        std::printf("%6zu  %7d  %9.2f  %8.2f  %7.2f  %9.2f  %5.2f  %8.2f  %5.2f  %10.0f / %-10.0f  %11.0f  %8.1f\n", i,
            s.answers, s.perAnswer(), s.standInPerAnswer(), s.withoutStandIn(), s.floorPerCycle(),
            s.perAnswer() / s.floorPerCycle(), s.minimalPerCycle(), s.withoutStandIn() / s.minimalPerCycle(),
            median(s.intervals), s.intervals.empty() ? 0 : *std::max_element(s.intervals.begin(), s.intervals.end()),
            samples[i].residentMb, samples[i].storeMb);
    }
    std::printf("(ratio: the whole program over the raw floor; then the program without the stand-in over the "
                "design-bound floor)\n");

    // Minute 1 holds the start's tail; the run is read from minute 2 on.
    const Stretch run = between(samples[1], samples.back(), calls, cycles, minimalStarts);
    std::printf("minutes 2 to %d: %d answers of %.0f kB (inflated); the minimal client %d answers\n", m_minutes,
        run.answers, run.floorBytes / 1e3, run.minimalCycles);
    std::printf("  whole program %.2f ms CPU per answer; raw floor %.2f ms per cycle: %.2f times the raw floor "
                "(target: at most 2)\n",
        run.perAnswer(), run.floorPerCycle(), run.perAnswer() / run.floorPerCycle());
    std::printf("  the stand-in's calls %.2f ms per answer (%.0f%% of the program); the program without them %.2f ms, "
                "%.2f times the raw floor\n",
        run.standInPerAnswer(), 100 * run.standInMs / run.programMs, run.withoutStandIn(),
        run.withoutStandIn() / run.floorPerCycle());
    if (m_tableUpdateMs >= 0) {
        const double tableMs = m_tableUpdateMs + m_tableRepaintMs;
        const double bound = 1.2 * run.minimalPerCycle() + tableMs;
        const double updateBound = 1.2 * run.minimalPerCycle() + m_tableUpdateMs;
        std::printf("  the program without the stand-in %.2f ms per answer; design-bound floor %.2f ms per cycle, "
                    "%.2f times it; the table's own cost %.2f ms (bench_livefeed at 10,000 rows, offscreen: its update "
                    "with every price changing %.2f ms, a median; a repaint after an update %.2f ms, one sample)\n"
                    "  target: within 1.2 times the design-bound floor plus the table, %.2f ms: %.2f times that "
                    "(target: at most 1); with the table's update alone, %.2f ms: %.2f times\n",
            run.withoutStandIn(), run.minimalPerCycle(), run.withoutStandIn() / run.minimalPerCycle(), tableMs,
            m_tableUpdateMs, m_tableRepaintMs, bound, run.withoutStandIn() / bound, updateBound,
            run.withoutStandIn() / updateBound);
    } else {
        std::printf("  the program without the stand-in %.2f ms per answer; design-bound floor %.2f ms per cycle, "
                    "%.2f times it; target: within 1.2 times that floor plus the table's own cost, %.2f ms plus the "
                    "table, which was not measured: %s\n",
            run.withoutStandIn(), run.minimalPerCycle(), run.withoutStandIn() / run.minimalPerCycle(),
            1.2 * run.minimalPerCycle(), qPrintable(m_tableProblem));
    }
    m_steadyPerAnswer = run.perAnswer();
    m_steadyLiveImport = liveImportPerAnswer(calls, samples[1].atMs, samples.back().atMs);
    std::printf("  minute %d against minute 2: %.2f (target: at most 1.1)\n", m_minutes,
        minutes.back().perAnswer() / minutes[1].perAnswer());
    std::printf("  answers' intervals: median %.0f ms, at most %.0f ms (target: never above 800 ms)\n",
        median(run.intervals),
        run.intervals.empty() ? 0 : *std::max_element(run.intervals.begin(), run.intervals.end()));
    std::printf("  CPU per answer by thread:");
    for (auto it = samples.back().threads.cbegin(); it != samples.back().threads.cend(); ++it) {
        const double ms = it.value() - samples[1].threads.value(it.key());
        if (ms > 0.5)
            std::printf(" %s %.2f;", qPrintable(it.key()), ms / qMax(1, run.answers));
    }
    std::printf("\n  %.1f MB resident with the display's OpenGL (target: under 120 MB), %.0f MB of it the OpenGL "
                "stack's mapped files; quote store %.1f MB with its log\n",
        samples.back().residentMb, glMb, samples.back().storeMb);
    std::fflush(stdout);
    program.kill();

    // The same program without the display's OpenGL: Qt's xcb platform then loads no GL integration.
    RealProgram plain(display.display());
    QProcessEnvironment noGl;
    noGl.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    QVERIFY2(startProgram(plain, noGl), plain.describe().constData());
    const Sample plainStart = sample(plain);
    QTest::qWait(noGlRunMs);
    QVERIFY2(plain.isRunning(), plain.describe().constData());
    const Sample plainEnd = sample(plain);
    const Stretch plainRun = between(plainStart, plainEnd, readCalls(m_figures), {});
    std::printf("without OpenGL (QT_XCB_GL_INTEGRATION=none), %d s: %.1f MB resident (target: under 60 MB), %.0f MB "
                "of OpenGL files mapped; %.2f ms CPU per answer\n",
        noGlRunMs / 1000, plainEnd.residentMb, openGlMappedMb(plain.pid()), plainRun.perAnswer());
    std::fflush(stdout);
    plain.kill();
}

void BenchLoad::startupBackfill()
{
    QVERIFY(setUp(true));
    VirtualDisplay display;
    QVERIFY2(display.isReady(), "Xvfb did not start");
    RealProgram program(display.display());
    QVERIFY2(startProgram(program, {}), program.describe().constData());

    // The floors: the live cycle, and a backfill step's fetch (one symbol's five days) and write.
    const LiveUrl::Request live = liveRequest();
    std::vector<LiveUrl::Request> steps;
    for (int i = 0; i < 100; ++i)
        steps.push_back({ BackfillUrl::intraday(QStringLiteral("http"), m_sim->hostPort() + QStringLiteral("/backfill"),
                              m_account.userId, m_account.key, QStringLiteral("5"), m_watched.symbols.at(i)),
            0 });
    FloorClient liveFloor(m_sim->port(), { live }, m_dir.filePath(QStringLiteral("floor-rt.txt")), 700);
    FloorClient stepFloor(m_sim->port(), steps, m_dir.filePath(QStringLiteral("floor-backfill.txt")), 250);
    // The backfill of 10,000 symbols takes about a quarter of an hour: the hour's form stops there.
    const int minutes = qMin(m_minutes, backfillMinutes);
    const std::vector<Sample> samples = sampleMinutes(program, minutes);
    QVERIFY2(program.isRunning(), program.describe().constData());
    const QVector<Call> calls = readCalls(m_figures);
    const std::vector<FloorClient::Cycle> liveCycles = liveFloor.cycles();
    const std::vector<FloorClient::Cycle> stepCycles = stepFloor.cycles();
    program.kill();

    const bool steadyKnown = m_steadyPerAnswer > 0;
    std::printf("the five-day start-up backfill of %d symbols beside the live feed, %d minutes from the first answers; "
                "steady state (above): %s ms per answer, the live import %s ms\n",
        watchedCount, minutes, steadyKnown ? qPrintable(QString::number(m_steadyPerAnswer, 'f', 2)) : "not run",
        steadyKnown ? qPrintable(QString::number(m_steadyLiveImport, 'f', 2)) : "not run");
    std::printf("minute  answers  steps  program ms  per answer  live import  step import  step CPU  step floor  "
                "ratio  interval median/max ms\n");
    double totalMs = 0, stepFloorMs = 0;
    int totalAnswers = 0, totalSteps = 0, floorSteps = 0;
    std::vector<double> intervals;
    double lastStepAtMs = samples[1].atMs;
    int stepMinutes = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        const Stretch s = between(samples[i - 1], samples[i], calls, liveCycles);
        const Stretch f = between(samples[i - 1], samples[i], {}, stepCycles);
        const auto [stepImport, stepCount] = callCpu(calls, "bars", samples[i - 1].atMs, samples[i].atMs);
        // The program's CPU less the live answers at their steady cost, over the steps.
        const double stepCpu
            = steadyKnown && stepCount ? (s.programMs - s.answers * m_steadyPerAnswer) / stepCount : -1;
        const double liveImport = liveImportPerAnswer(calls, samples[i - 1].atMs, samples[i].atMs);
        const double maxInterval = s.intervals.empty() ? 0 : *std::max_element(s.intervals.begin(), s.intervals.end());
        if (stepCount) {
            std::printf("%6zu  %7d  %5d  %10.0f  %10.2f  %11.2f  %11.2f  %8.2f  %10.2f  %5.2f  %10.0f / %-10.0f\n", i,
                s.answers, stepCount, s.programMs, s.perAnswer(), liveImport, stepImport, stepCpu, f.floorPerCycle(),
                stepCpu / f.floorPerCycle(), median(s.intervals), maxInterval);
        } else {
            // The backfill is over: only the live feed's figures.
            std::printf("%6zu  %7d  %5d  %10.0f  %10.2f  %11.2f  %11s  %8s  %10s  %5s  %10.0f / %-10.0f\n", i,
                s.answers, 0, s.programMs, s.perAnswer(), liveImport, "-", "-", "-", "-", median(s.intervals),
                maxInterval);
        }
        if (i > 1)
            intervals.insert(intervals.end(), s.intervals.begin(), s.intervals.end());
        // The sums cover the minutes with steps, so that a backfill done early is not thinned by live-only minutes.
        if (i > 1 && stepCount) {
            lastStepAtMs = samples[i].atMs;
            ++stepMinutes;
            totalMs += s.programMs;
            totalAnswers += s.answers;
            totalSteps += stepCount;
            stepFloorMs += f.floorMs;
            floorSteps += f.floorCycles;
        }
    }
    const double perAnswer = totalAnswers ? totalMs / totalAnswers : -1;
    const double stepCpu = steadyKnown && totalSteps ? (totalMs - totalAnswers * m_steadyPerAnswer) / totalSteps : -1;
    const double stepFloorPerCycle = floorSteps ? stepFloorMs / floorSteps : -1;
    std::printf("minutes 2 to %d with backfill steps (of %d): %d answers, %d backfill steps\n", stepMinutes + 1,
        minutes, totalAnswers, totalSteps);
    const double liveImport = liveImportPerAnswer(calls, samples[1].atMs, lastStepAtMs);
    std::printf("  the program's CPU per live answer with the backfill's steps in it %.2f ms, %.2f times the steady "
                "state; its live import %.2f ms, %.2f times the steady one (target for the live feed: at most 2)\n",
        perAnswer, perAnswer / m_steadyPerAnswer, liveImport, liveImport / m_steadyLiveImport);
    const double stepImport = callCpu(calls, "bars", samples[1].atMs, lastStepAtMs).first;
    std::printf("  a step's CPU (the program's less its live answers at the steady cost) %.2f ms; fetching and "
                "writing its answer alone %.2f ms: %.2f times (target: at most 2); without the stand-in's import of "
                "the step (%.2f ms) %.2f ms, %.2f times\n",
        stepCpu, stepFloorPerCycle, stepCpu / stepFloorPerCycle, stepImport, stepCpu - stepImport,
        (stepCpu - stepImport) / stepFloorPerCycle);
    std::printf("  answers' intervals: median %.0f ms, at most %.0f ms (target: never above 800 ms)\n",
        median(intervals), intervals.empty() ? 0 : *std::max_element(intervals.begin(), intervals.end()));
    std::fflush(stdout);
}

// The test, or with minimalClientFlag the minimal client that it runs beside the program.
int main(int argc, char* argv[])
{
    if (argc > 1 && std::strcmp(argv[1], minimalClientFlag) == 0)
        return runMinimalClient(argc, argv);
    QCoreApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    BenchLoad bench;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&bench, argc, argv);
}
#include "bench_load.moc"
