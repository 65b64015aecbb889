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
#include <algorithm>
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
#include "tests/ipod_tree.h"
#include "tests/itunesdb_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace tavrin;

// Answers every question with yes and shows nothing, so the window never waits on a person.
class Yes : public MessageBoxes {
  public:
    void Show(QWidget*, Icon, const QString&, const QString&) override {}
    bool AskYesNo(QWidget*, Icon, const QString&, const QString&) override { return true; }
};

// Hands back a preset folder in place of a folder dialog; it is an empty QString until folder is
// set.
class FixedPicker : public FolderPicker {
  public:
    QString folder;
    QString ChooseFolder(QWidget*, const QString&) override { return folder; }
};

// The static's initializer runs once per process, so every benchmark that shares this iPod pays
// for generating it only once. The load that follows fills the page cache before any timed run.
const std::string& Ipod() {
    static const std::string root = [] {
        std::string r = tavrin::bench::BenchDir() + "/ipod20k";
        tavrin::bench::MakeIpod(r, 20000, 50, 8);
        LoadIpodLibrary(r);  // warms the page cache
        return r;
    }();
    return root;
}

// The same songs with the iPod's database listing every one, as a synced
// iPod's does.
const std::string& SyncedIpod() {
    // Unlike Ipod(), this also writes an iTunesDB with one track entry for each generated file,
    // each entry pointing at its file by an iPod-style location.
    static const std::string root = [] {
        std::string r = tavrin::bench::BenchDir() + "/ipod20k-synced";
        const std::vector<tavrin::bench::CorpusFile> files =
            tavrin::bench::MakeIpod(r, 20000, 50, 8);
        std::vector<test::Bytes> mhits;
        std::uint32_t id = 0;
        for (const tavrin::bench::CorpusFile& f : files) {
            // The location is the file's path relative to the root, with a leading ':' and every
            // '/' turned into ':'. For example, root/iPod_Control/Music/F00/a.mp3 becomes
            // :iPod_Control:Music:F00:a.mp3.
            std::string location = ":" + fs::relative(f.path, r).generic_string();
            std::replace(location.begin(), location.end(), '/', ':');
            // Ids start at 1. The remainders give 700 artist names and 1700 album names, so many
            // songs share them.
            ++id;
            mhits.push_back(
                test::itdb::Mhit({.id = id,
                                  .strings = {{1, "Song " + std::to_string(id)},
                                              {4, "Artist " + std::to_string(id % 700)},
                                              {3, "Album " + std::to_string(id % 1700)},
                                              {2, location}},
                                  .number = id % 14 + 1,
                                  .words = {{28, (id % 6 * 20) << 24}, {80, id % 40}}}));
        }
        test::WriteFile(fs::path(r) / "iPod_Control" / "iTunes" / "iTunesDB",
                        test::itdb::Database({test::itdb::TrackSet(mhits)}));
        LoadIpodLibrary(r);  // warms the page cache
        return r;
    }();
    return root;
}

// The longest gap between the turns of a 1 ms timer: how long the event loop
// was kept from running.
class StallMeter {
  public:
    // A 1 ms timer fires while an event loop turns, and each timeout records the time since the
    // previous one. A long gap therefore means the loop was held up. The meter measures only while
    // some event loop runs, and its first gap counts from construction.
    StallMeter() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout,
                         [this] { longest_ = std::max(longest_, clock_.restart()); });
        clock_.start();
        timer_.start();
    }
    // Whole milliseconds, as QElapsedTimer::restart() gives them.
    double LongestMs() const { return static_cast<double>(longest_); }

  private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// Finds the song list by object name; the name must match a child of the window.
QTreeView& List(MainWindow& window) {
    return *window.findChild<QTreeView*>("listiPod");
}

// The list shows a sort/filter proxy. Its source is the song model, which holds every row whatever
// the filter.
SongListModel& Songs(MainWindow& window) {
    auto* shown = qobject_cast<QSortFilterProxyModel*>(List(window).model());
    return *qobject_cast<SongListModel*>(shown->sourceModel());
}

// Resident set size in kB from Linux's /proc/self/status, or 0 where the file or its VmRSS line is
// absent. Each line's first word is read, and the rest of a non-matching line is skipped.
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

// The baseline without a window. DoNotOptimize keeps the row count, so the load cannot be
// optimized away.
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
        // A fresh loop each iteration runs until the loader's Finished signal. The timed span thus
        // covers the whole asynchronous load, and the meter sees every event-loop turn within it.
        QEventLoop loop;
        QObject::connect(loader, &LoadController::Finished, &loop, &QEventLoop::quit);
        StallMeter meter;
        loader->LoadRoot(root);
        loop.exec();
        // The worst stall over all iterations is kept, not an average.
        stall = std::max(stall, meter.LongestMs());
    }
    // Read once after the last iteration, from the model the window filled.
    state.counters["rows"] = static_cast<double>(Songs(window).Rows().size());
    state.counters["longest_stall_ms"] = stall;
}

// View > "Show the iPod's Own List First" on a synced 20,000-song iPod (pauses
// excluded): the time from the load's start to the iPod's own list in the
// window, and to the end of the tag pass behind it, when the list becomes the
// load's own; the longest the event loop waited over the whole.
void BM_WindowListFirst(benchmark::State& state) {
    const std::string& root = SyncedIpod();
    auto drives = std::make_shared<StaticDriveSource>(std::vector<Drive>{});
    Yes messages;
    FixedPicker picker;
    MainWindow window({drives, messages, picker});
    auto* loader = window.findChild<LoadController*>();
    loader->SetPauseScale(0);
    loader->SetListFirst(true);
    window.show();
    // listed and ended keep the largest time over the iterations. early keeps the row count of the
    // last RowsReady of the last iteration.
    double stall = 0, listed = 0, ended = 0;
    std::size_t early = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QElapsedTimer clock;
        // RowsReady may fire more than once; each firing overwrites early and can raise listed.
        // The handle is kept so that this lambda, which captures the iteration's clock by
        // reference, is disconnected before that clock goes out of scope.
        auto shown = QObject::connect(loader, &LoadController::RowsReady, [&](const auto& rows) {
            listed = std::max(listed, static_cast<double>(clock.elapsed()));
            early = rows.size();
        });
        QObject::connect(loader, &LoadController::Finished, &loop, &QEventLoop::quit);
        StallMeter meter;
        // Started just before LoadRoot, so both times count from the load's start.
        clock.start();
        loader->LoadRoot(root);
        loop.exec();
        ended = std::max(ended, static_cast<double>(clock.elapsed()));
        QObject::disconnect(shown);
        stall = std::max(stall, meter.LongestMs());
    }
    state.counters["early_rows"] = static_cast<double>(early);
    state.counters["rows"] = static_cast<double>(Songs(window).Rows().size());
    state.counters["list_shown_ms"] = listed;
    state.counters["pass_ended_ms"] = ended;
    state.counters["longest_stall_ms"] = stall;
}

void BM_WindowExport(benchmark::State& state) {
    // resize keeps the first 2000 rows in the order the load gave them.
    std::vector<SongRow> rows = LoadIpodLibrary(Ipod())->Shown(false).rows;
    rows.resize(2000);
    Yes messages;
    FixedPicker picker;
    std::string out = tavrin::bench::BenchDir() + "/window-export";
    // The Browse click below takes its folder from this picker instead of a dialog.
    picker.folder = QString::fromStdString(out + "/");
    QWidget owner;
    double stall = 0;
    for (auto _ : state) {
        // Emptying the folder and building the dialog fall outside the timing, so each export
        // starts into an empty folder and only the export is measured.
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
        // Made after ResumeTiming, so it watches only the export's event-loop turns.
        StallMeter meter;
        dialog.findChild<QPushButton*>("cmdExport")->click();
        loop.exec();
        stall = std::max(stall, meter.LongestMs());
    }
    state.counters["longest_stall_ms"] = stall;
}

// Heap and object bytes of the rows a window holds.
double RowBytes(const std::vector<SongRow>& rows) {
    // Counts the vector's whole capacity, then each cell string's heap buffer. A capacity of 15 or
    // less is taken as inline: a string of capacity 20 adds 21 bytes, and one of capacity 10 adds
    // nothing.
    double bytes = static_cast<double>(rows.capacity() * sizeof(SongRow));
    for (const SongRow& r : rows) {
        // Columns are numbered 1 through kSongColumns, and SongCell maps each one to a string in
        // the row.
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
    // Cycles through rows from the start until there are 40,000. From 20,000 source rows each one
    // appears exactly twice. rows must hold at least one row.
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
        // The rows go straight into the model without a load. Scrolling to the bottom and
        // processing events let the view lay them out before memory is read.
        Songs(window).SetRows(FortyThousand(rows));
        List(window).scrollToBottom();
        QApplication::processEvents();
        // rows_mb is RowBytes' estimate for the model alone, and process_rss_mb covers the whole
        // process. Both come from the last iteration.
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
        // typed has 6 characters, so n runs from 0 to 6. Steps 0 to 5 type "s" through "song 1"
        // one prefix longer each time, and step 6 clears the box: 7 timings per iteration.
        for (int n = 0; n <= typed.size(); ++n) {
            QElapsedTimer clock;
            clock.start();
            box->setText(n < typed.size() ? typed.left(n + 1) : QString());
            QApplication::processEvents();  // the view lays the rows out
            // nsecsElapsed gives sub-millisecond resolution, converted here to milliseconds.
            const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            // n == 0 is the first key, tracked on its own as well as in the overall worst.
            if (n == 0) firstKey = std::max(firstKey, ms);
            stall = std::max(stall, ms);
        }
        // Taken after the clear, so it is the proxy's row count with an empty filter; the last
        // iteration's value stands.
        state.counters["rows_left"] = static_cast<double>(List(window).model()->rowCount());
    }
    state.counters["longest_stall_ms"] = stall;
    state.counters["first_key_ms"] = firstKey;
}

// Real time and fixed counts, since most of each run is spent inside event loops rather than
// computing on this thread.
BENCHMARK(BM_HeadlessLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WindowLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_WindowListFirst)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_WindowExport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Rows40kMemory)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Filter40k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is used unless the environment already names one, so no display is
    // needed. The QApplication must exist before any benchmark builds a widget, and Qt takes its
    // own arguments from argv before the benchmark library reads the rest.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
