// The window loading a generated 20,000-song iPod (pauses excluded) against the
// headless load of the same tree, the longest time the window's event loop was
// kept waiting during the load and during an export, and the memory that
// 40,000 rows take in the window.

#include <benchmark/benchmark.h>

#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTimer>
#include <QTreeView>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/main_window.h"
#include "app/song_list_model.h"
#include "bench/corpus.h"
#include "gui/export/export_dialog.h"
#include "gui/load/load_controller.h"
#include "gui/services.h"
#include "library/load.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;

class Yes : public MessageBoxes {
  public:
    void Show(QWidget*, Icon, const QString&, const QString&) override {}
    bool AskYesNo(QWidget*, Icon, const QString&, const QString&) override { return true; }
};

class FixedPicker : public FolderPicker {
  public:
    QString folder;
    QString ChooseFolder(QWidget*, const QString&) override { return folder; }
};

const std::string& Ipod() {
    static const std::string root = [] {
        std::string r = tavrin::bench::BenchDir() + "/ipod20k";
        tavrin::bench::MakeIpod(r, 20000, 50, 8);
        LoadIpodLibrary(r);  // warms the page cache
        return r;
    }();
    return root;
}

// The longest gap between the turns of a 1 ms timer: how long the event loop
// was kept from running.
class StallMeter {
  public:
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    double LongestMs() const { return static_cast<double>(longest_); }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

QTreeView& List(MainWindow& window) {
    return *window.findChild<QTreeView*>("listiPod");
}

SongListModel& Songs(MainWindow& window) {
    auto* shown = qobject_cast<QSortFilterProxyModel*>(List(window).model());
    return *qobject_cast<SongListModel*>(shown->sourceModel());
}

long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmRSS:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

void BM_HeadlessLoad(benchmark::State& state) {
    const std::string& root = Ipod();
    for (auto _ : state) benchmark::DoNotOptimize(LoadIpodLibrary(root)->Shown(false).rows.size());
}

void BM_WindowLoad(benchmark::State& state) {
    const std::string& root = Ipod();
    auto drives = std::make_shared<StaticDriveSource>(std::vector<Drive>{});
    Yes messages;
    FixedPicker picker;
    MainWindow window({drives, messages, picker});
    auto* loader = window.findChild<LoadController*>();
    loader->SetPauseScale(0);  // the pauses are presentation, not work
    window.show();
    double stall = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(loader, &LoadController::Finished, &loop, &QEventLoop::quit);
        StallMeter meter;
        loader->LoadRoot(root);
        loop.exec();
        stall = std::max(stall, meter.LongestMs());
    }
    state.counters["rows"] = static_cast<double>(Songs(window).Rows().size());
    state.counters["longest_stall_ms"] = stall;
}

void BM_WindowExport(benchmark::State& state) {
    std::vector<SongRow> rows = LoadIpodLibrary(Ipod())->Shown(false).rows;
    rows.resize(2000);
    Yes messages;
    FixedPicker picker;
    std::string out = tavrin::bench::BenchDir() + "/window-export";
    picker.folder = QString::fromStdString(out + "/");
    QWidget owner;
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        ExportContext context{rows, {}, [](const QString&) {}, messages, picker};
        ExportDialog dialog(context, &owner);
        dialog.SetScope(ExportScope::AllSongs);
        dialog.findChild<QPushButton*>("cmdBrowse")->click();
        dialog.show();
        QEventLoop loop;
        QObject::connect(&dialog, &ExportDialog::ExportEnded, &loop, &QEventLoop::quit);
        state.ResumeTiming();
        StallMeter meter;
        dialog.findChild<QPushButton*>("cmdExport")->click();
        loop.exec();
        stall = std::max(stall, meter.LongestMs());
    }
    state.counters["longest_stall_ms"] = stall;
}

// Heap and object bytes of the rows a window holds.
double RowBytes(const std::vector<SongRow>& rows) {
    double bytes = static_cast<double>(rows.capacity() * sizeof(SongRow));
    for (const SongRow& r : rows) {
        for (int c = 1; c <= kSongColumns; ++c) {
            const std::string& s = *SongCell(r, c);
            if (s.capacity() > 15)
                bytes += static_cast<double>(s.capacity() + 1);  // beyond the inline buffer
        }
    }
    return bytes;
}

// 40,000 rows: the generated iPod's, each listed twice.
std::vector<SongRow> FortyThousand(const std::vector<SongRow>& rows) {
    std::vector<SongRow> big;
    big.reserve(40000);
    for (std::size_t i = 0; big.size() < 40000; ++i) big.push_back(rows[i % rows.size()]);
    return big;
}

void BM_Rows40kMemory(benchmark::State& state) {
    std::vector<SongRow> rows = LoadIpodLibrary(Ipod())->Shown(false).rows;
    auto drives = std::make_shared<StaticDriveSource>(std::vector<Drive>{});
    Yes messages;
    FixedPicker picker;
    double modelMb = 0, rssMb = 0;
    for (auto _ : state) {
        MainWindow window({drives, messages, picker});
        window.show();
        Songs(window).SetRows(FortyThousand(rows));
        List(window).scrollToBottom();
        QApplication::processEvents();
        modelMb = RowBytes(Songs(window).Rows()) / (1024.0 * 1024.0);
        rssMb = static_cast<double>(RssKb()) / 1024.0;
    }
    state.counters["rows_mb"] = modelMb;
    state.counters["process_rss_mb"] = rssMb;
}

// Typing into the filter over 40,000 rows, a key at a time, then clearing it:
// the longest time one key kept the window from its events (the first key
// folds every row's texts once).
void BM_Filter40k(benchmark::State& state) {
    std::vector<SongRow> rows = LoadIpodLibrary(Ipod())->Shown(false).rows;
    auto drives = std::make_shared<StaticDriveSource>(std::vector<Drive>{});
    Yes messages;
    FixedPicker picker;
    double stall = 0, firstKey = 0;
    for (auto _ : state) {
        MainWindow window({drives, messages, picker});
        window.show();
        Songs(window).SetRows(FortyThousand(rows));
        QApplication::processEvents();
        auto* box = window.findChild<QLineEdit*>("txtFilter");
        const QString typed = QStringLiteral("song 1");
        for (int n = 0; n <= typed.size(); ++n) {
            QElapsedTimer clock;
            clock.start();
            box->setText(n < typed.size() ? typed.left(n + 1) : QString());
            QApplication::processEvents();  // the view lays the rows out
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            if (n == 0) firstKey = std::max(firstKey, ms);
            stall = std::max(stall, ms);
        }
        state.counters["rows_left"] = static_cast<double>(List(window).model()->rowCount());
    }
    state.counters["longest_stall_ms"] = stall;
    state.counters["first_key_ms"] = firstKey;
}

BENCHMARK(BM_HeadlessLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WindowLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WindowExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Rows40kMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Filter40k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
