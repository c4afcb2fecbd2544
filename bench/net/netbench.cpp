// Figures of the FTP client on loopback, against the pyftpdlib peer:
// throughput compared with curl, the largest gap between ticks of a 10 ms
// timer during a download, and the CPU time of a wait on a silent server.
#include "net/FtpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr qint64 kFileSize = 100LL * 1024 * 1024;

QString sourceDir() {
    const QString env = qEnvironmentVariable("KIVO_SOURCE_DIR");
    return env.isEmpty() ? QStringLiteral(KIVO_SOURCE_DIR) : env;
}

bool makeFile(const QString& path) {
    QByteArray block(1024 * 1024, '\0');
    QRandomGenerator gen(7);
    for (char& c : block)
        c = char(gen.generate());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    for (qint64 i = 0; i < kFileSize / block.size(); ++i)
        f.write(block);
    return f.size() == kFileSize;
}

int startPeer(QProcess& peer, const QString& root) {
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(
        QStringLiteral("/usr/bin/python3"),
        {sourceDir() + QStringLiteral("/tools/sim/ftp_peer.py"), QStringLiteral("--root"), root});
    if (!peer.waitForStarted(10000))
        return 0;
    while (peer.state() == QProcess::Running && !peer.canReadLine())
        peer.waitForReadyRead(10000);
    const QList<QByteArray> ready = peer.readLine().trimmed().split(' ');
    return ready.size() == 3 ? ready.at(2).toInt() : 0;
}

struct ClientRun {
    double seconds = 0;
    qint64 maxGapMs = 0;
    bool ok = false;
};

ClientRun clientDownload(int port, const QString& target, bool passive) {
    TFtpClient ftp;
    ftp.Host = QStringLiteral("127.0.0.1");
    ftp.Port = port;
    ftp.UserID = QStringLiteral("tolv");
    ftp.Password = QStringLiteral("kqnwdrb");
    ftp.TimeOut = 30000;
    ftp.Passive = passive;
    ClientRun run;
    QElapsedTimer sinceTick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, &ticker,
                     [&] { run.maxGapMs = std::max(run.maxGapMs, sinceTick.restart()); });
    // Emptying a 100 MB file costs the file system about 0.1 s; that is not
    // the event loop's doing, so every run starts without the old copy.
    QFile::remove(target);
    QElapsedTimer clock;
    clock.start();
    sinceTick.start();
    ticker.start(10);
    ftp.Connect();
    ftp.Download(QStringLiteral("big.bin"), target);
    ftp.Disconnect();
    run.maxGapMs = std::max(run.maxGapMs, sinceTick.elapsed());
    ticker.stop();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.ok = QFile(target).size() == kFileSize;
    return run;
}

double curlDownload(int port, const QString& target) {
    QFile::remove(target);
    QProcess curl;
    QElapsedTimer clock;
    clock.start();
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-s"), QStringLiteral("-o"), target,
                QStringLiteral("ftp://tolv:kqnwdrb@127.0.0.1:%1/big.bin").arg(port)});
    if (!curl.waitForFinished(120000) || curl.exitCode() != 0)
        return -1;
    const double seconds = clock.nsecsElapsed() / 1e9;
    return QFile(target).size() == kFileSize ? seconds : -1;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Connects to a listener that never answers and waits 10 s for its greeting.
double silentWaitCpu() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    ::listen(fd, 4);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    TFtpClient ftp;
    ftp.Host = QStringLiteral("127.0.0.1");
    ftp.Port = ntohs(sa.sin_port);
    ftp.TimeOut = 30000;
    const double before = cpuSeconds();
    double used = 0;
    QTimer::singleShot(10000, [&] {
        used = cpuSeconds() - before;
        ftp.Cancel();
        // closing the listener resets the connection, so the QUIT of the
        // failed login ends at once
        ::close(fd);
    });
    try {
        ftp.Connect();
    } catch (const Exception&) {
        // the canceled greeting read ends here
    }
    return used;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    if (!makeFile(dir.filePath(QStringLiteral("big.bin"))))
        return 1;
    QProcess peer;
    const int port = startPeer(peer, dir.path());
    if (port == 0) {
        std::fprintf(stderr, "netbench: the FTP peer did not start\n");
        return 1;
    }
    const QString target = dir.filePath(QStringLiteral("out.bin"));
    double best[3] = {1e9, 1e9, 1e9};
    qint64 maxGap = 0;
    bool ok = true;
    for (int round = 0; round < 3; ++round) {
        for (int mode = 0; mode < 2; ++mode) {
            const ClientRun run = clientDownload(port, target, mode == 1);
            ok = ok && run.ok;
            best[mode] = std::min(best[mode], run.seconds);
            maxGap = std::max(maxGap, run.maxGapMs);
        }
        const double c = curlDownload(port, target);
        ok = ok && c > 0;
        best[2] = std::min(best[2], c);
    }
    const double mb = kFileSize / 1048576.0;
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf(
        "file: %.0f MiB, loopback, pyftpdlib peer, best of 3; times include login and logout\n",
        mb);
    std::printf("client active : %6.3f s  %7.1f MiB/s\n", best[0], mb / best[0]);
    std::printf("client passive: %6.3f s  %7.1f MiB/s\n", best[1], mb / best[1]);
    std::printf("curl          : %6.3f s  %7.1f MiB/s\n", best[2], mb / best[2]);
    std::printf("ratio client/curl (passive): %.2f  (active: %.2f)\n", best[2] / best[1],
                best[2] / best[0]);
    std::printf("largest gap between 10 ms ticks during downloads: %lld ms\n",
                static_cast<long long>(maxGap));
    std::printf("CPU time of a 10 s wait on a silent server: %.4f s\n", silentWaitCpu());
    peer.terminate();
    peer.waitForFinished(5000);
    return ok ? 0 : 1;
}
