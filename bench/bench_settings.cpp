// A lookup in the settings file against the same lookup in a file of half a million sections (a
// file some tool let grow): the lookup must not grow with the sections, so the limit is twice the
// small file's. Both files are older than the file system's clock step, as at a start. Run:
// build/bench/bench_settings --benchmark_counters_tabular=true
#include "qor_settings.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <thread>
#include <vector>

namespace {
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QString Write(const QTemporaryDir &dir, const char *name, int sections)
{
    QByteArray text = "[main]\ntheme=Turquoise Gray\ntime_granularity=10\n";
    for (int i = 0; i < sections; ++i)
        text += "[s" + QByteArray::number(i) + "]\n";
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        std::abort();
    return path;
}

void BM_SettingsLookupInManySections(benchmark::State &state)
{
    QTemporaryDir dir;
    TqorSettings small(Write(dir, "small.ini", 1)), large(Write(dir, "large.ini", 500000));
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // The first read of each takes in the file once.
    small.ReadString(QStringLiteral("theme"), QString());
    large.ReadString(QStringLiteral("theme"), QString());
    std::vector<double> smallUs, largeUs;
    const auto time = [](TqorSettings &settings) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(settings.ReadInteger(QStringLiteral("time_granularity"), 0));
        benchmark::DoNotOptimize(settings.Read(QStringLiteral("S250000")).ReadInteger(QStringLiteral("k"), 0));
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        smallUs.push_back(time(small));
        largeUs.push_back(time(large));
    }
    const double limit = 2 * Median(smallUs);
    state.counters["small_us"] = Median(smallUs);
    state.counters["large_us"] = Median(largeUs);
    state.counters["ratio_to_limit"] = limit > 0 ? Median(largeUs) / limit : 0;
}
BENCHMARK(BM_SettingsLookupInManySections)->Iterations(200)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
