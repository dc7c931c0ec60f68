// The window program under client load: the main window with its log list
// on a real X server (or the offscreen platform without one), the gateway
// answering line-status requests at an open-loop rate with every client
// request and answer logged, and the exchange simulator behind it. Measures
// whether the window stays usable: how long a click waits for the event
// loop, how often the list repaints, and that the list holds no more than
// its 500 lines. Prints a markdown table.
//
//   window_bench [SECONDS] [RATE]     (default 10 s at 10,000 requests a second)
//
// exchange-sim and load_generator are taken from beside this program.

#include "app/AgentF.h"
#include "app/TApplication.h"
#include "engine/AgentServices.h"
#include "engine/ProgramStart.h"

#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// How often a click is put into the window's event queue.
constexpr int ClickEveryMs = 50;

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::size_t(p * double(values.size() - 1) + 0.5)];
}

// Clicks put into the queue carry the time they were put there; the list's
// viewport notes when each is handled, and when it paints.
class ViewportWatch : public QObject {
public:
    explicit ViewportWatch(QElapsedTimer &clock) : m_clock(clock) {}

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *press = static_cast<QMouseEvent *>(event);
            clickDelaysMs.push_back(double(m_clock.nsecsElapsed() - qint64(press->timestamp()) * 1000000) / 1e6);
        } else if (event->type() == QEvent::Paint) {
            paintsAtMs.push_back(double(m_clock.nsecsElapsed()) / 1e6);
        }
        return false;
    }

    std::vector<double> clickDelaysMs;
    std::vector<double> paintsAtMs;

private:
    QElapsedTimer &m_clock;
};

void runLoopFor(int ms)
{
    QElapsedTimer wait;
    wait.start();
    while (wait.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

}  // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rate = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10000;
    const ProgramStart start = prepareProgram();
    TApplication application(argc, argv);
    const QString binDir = QCoreApplication::applicationDirPath();

    QTemporaryDir dir;
    QProcess simulator;
    simulator.start(binDir + QStringLiteral("/exchange-sim"), {dir.filePath(QStringLiteral("exchange"))});
    for (int k = 0; k < 100 && !QFile::exists(dir.filePath(QStringLiteral("exchange"))); ++k)
        simulator.waitForReadyRead(100);
    QFile ini(dir.filePath(QStringLiteral("Agent.ini")));
    if (!ini.open(QIODevice::WriteOnly))
        return 1;
    ini.write("[Set]\r\nPort=" + dir.filePath(QStringLiteral("exchange")).toUtf8() +
              ":9600,N,8,1\r\nUctFile=" + dir.filePath(QStringLiteral("DATA.NEW")).toUtf8() +
              "\r\n[Log]\r\nCom_In=1\r\nTCP/IP_In=1\r\nTCP/IP_Out=1\r\n");
    ini.close();

    AgentEnvironment environment = programEnvironment(start, ini.fileName(), false);
    environment.listenPort = 0;
    TForm1 form(environment);
    form.show();
    AgentServices &services = form.services();
    QElapsedTimer clock;
    clock.start();
    ViewportWatch watch(clock);
    form.ListBox1->viewport()->installEventFilter(&watch);

    // A first request switches the line-status poll on; the load starts once
    // the poll has stored a line status to answer from.
    const QString port = QString::number(services.serverSocket().port());
    QProcess load;
    const auto generator = [&](const QStringList &arguments) {
        load.start(binDir + QStringLiteral("/load_generator"),
                   QStringList{QStringLiteral("--port"), port, QStringLiteral("--request"), QStringLiteral("001600")} +
                       arguments);
    };
    generator({QStringLiteral("--clients"), QStringLiteral("1"), QStringLiteral("--duration"), QStringLiteral("0"),
               QStringLiteral("--warmup"), QStringLiteral("0")});
    for (int k = 0; k < 100 && (load.state() != QProcess::NotRunning || services.data().LineStatusLength() == 0); ++k)
        runLoopFor(50);
    generator({QStringLiteral("--clients"), QStringLiteral("100"), QStringLiteral("--mode"), QStringLiteral("open"),
               QStringLiteral("--rate"), QString::number(rate), QStringLiteral("--duration"),
               QString::number(seconds)});

    int mostRows = 0;
    int mostLines = 0;
    QTimer clicker;
    QObject::connect(&clicker, &QTimer::timeout, [&]() {
        const QPoint at(5, 5);
        const auto timestamp = ulong(clock.nsecsElapsed() / 1000000);
        auto *press = new QMouseEvent(QEvent::MouseButtonPress, at, form.ListBox1->viewport()->mapToGlobal(at),
                                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        press->setTimestamp(timestamp);
        QCoreApplication::postEvent(form.ListBox1->viewport(), press);
        QCoreApplication::postEvent(form.ListBox1->viewport(),
                                    new QMouseEvent(QEvent::MouseButtonRelease, at,
                                                    form.ListBox1->viewport()->mapToGlobal(at), Qt::LeftButton,
                                                    Qt::NoButton, Qt::NoModifier));
        mostRows = std::max(mostRows, form.ListBox1->model()->rowCount());
        mostLines = std::max(mostLines, services.log().lineCount());
    });
    const double loadStartMs = double(clock.nsecsElapsed()) / 1e6;
    watch.paintsAtMs.clear();
    clicker.start(ClickEveryMs);
    while (load.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    clicker.stop();
    const double loadEndMs = double(clock.nsecsElapsed()) / 1e6;

    const QString result = QString::fromUtf8(load.readAllStandardOutput()).trimmed();
    std::vector<double> gaps;
    for (std::size_t k = 1; k < watch.paintsAtMs.size(); ++k)
        gaps.push_back(watch.paintsAtMs[k] - watch.paintsAtMs[k - 1]);
    std::printf("Window under load: platform %s, %d s at %d requests a second over 100 clients, every client\n"
                "request and answer logged (TCP/IP_In, TCP/IP_Out, Com_In)\n\n",
                qPrintable(QGuiApplication::platformName()), seconds, rate);
    std::printf("| measured | value |\n|---|---|\n");
    std::printf("| load generator | %s |\n", qPrintable(result));
    std::printf("| clicks put in the queue every %d ms: waited p50 / p99 / max | %.1f / %.1f / %.1f ms (%zu clicks) |\n",
                ClickEveryMs, percentile(watch.clickDelaysMs, 0.5), percentile(watch.clickDelaysMs, 0.99),
                percentile(watch.clickDelaysMs, 1), watch.clickDelaysMs.size());
    std::printf("| repaints of the log list | %.1f a second, longest gap %.0f ms |\n",
                double(watch.paintsAtMs.size()) * 1000 / std::max(1.0, loadEndMs - loadStartMs),
                percentile(gaps, 1));
    std::printf("| most rows in the list / lines in the log | %d / %d |\n", mostRows, mostLines);
    form.close();
    simulator.kill();
    simulator.waitForFinished();
    return 0;
}
