#pragma once
// Shared by the benchmark programs: a main that runs the benchmarks and then prints, for every
// pair named "<case>/ours" and "<case>/bare", how fast our code runs next to the bare library
// (bare time / our time: 1.0 is as fast, above 1.0 faster). With repetitions the medians are
// compared, which keeps a busy machine's outliers out of the ratio.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace benchratio {

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& vecRuns) override
    {
        ConsoleReporter::ReportRuns(vecRuns);
        for (const Run& run : vecRuns)
        {
            if (run.error_occurred)
                continue;
            if (run.run_type == Run::RT_Iteration && m_mapTimes.count(run.run_name.str()) == 0)
                m_mapTimes[run.run_name.str()] = run.GetAdjustedRealTime();
            else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                m_mapTimes[run.run_name.str()] = run.GetAdjustedRealTime();
        }
    }

    // A case may have several bare sides, "<case>/bare_<what>", each with a ratio of its own.
    void PrintRatios() const
    {
        for (const auto& [strName, dOurs] : m_mapTimes)
        {
            const std::size_t nAt = strName.find("/ours");
            if (nAt == std::string::npos || dOurs <= 0)
                continue;
            // What follows "/ours" (the run's options) follows the bare side's name too.
            const std::string strCase = strName.substr(0, nAt);
            const std::string strOptions = strName.substr(nAt + 5);
            const std::string strBare = strCase + "/bare";
            for (auto it = m_mapTimes.lower_bound(strBare); it != m_mapTimes.end(); ++it)
            {
                const std::string& rStrName = it->first;
                if (rStrName.compare(0, strBare.size(), strBare) != 0)
                    break;
                if (rStrName.size() < strBare.size() + strOptions.size() ||
                    rStrName.compare(rStrName.size() - strOptions.size(), strOptions.size(), strOptions) != 0)
                    continue;
                const std::string strWhat =
                    rStrName.substr(strBare.size(), rStrName.size() - strBare.size() - strOptions.size());
                if (strWhat.empty())
                    std::printf("ratio %s: %.3fx of the bare library's speed\n", strCase.c_str(), it->second / dOurs);
                else if (strWhat[0] == '_')
                    std::printf("ratio %s vs %s: %.3fx of its speed\n", strCase.c_str(), strWhat.c_str() + 1,
                                it->second / dOurs);
            }
        }
    }

private:
    std::map<std::string, double> m_mapTimes;
};

// A file in the system's temporary folder, written once and removed when the program ends.
class TempBenchFile
{
public:
    TempBenchFile(const std::string& strPrefix, const std::function<void(std::ofstream&)>& fnWrite)
        : m_strPath((std::filesystem::temp_directory_path() / (strPrefix + std::to_string(::getpid()))).native())
    {
        std::ofstream file(m_strPath, std::ios::binary);
        fnWrite(file);
    }
    ~TempBenchFile()
    {
        std::error_code ec;
        std::filesystem::remove(m_strPath, ec);
    }
    TempBenchFile(const TempBenchFile&) = delete;
    TempBenchFile& operator=(const TempBenchFile&) = delete;

    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

} // namespace benchratio

// setup() runs before any timing: it makes the files the benchmarks read.
#define BENCH_RATIO_MAIN_WITH_SETUP(setup)                                                         \
    int main(int argc, char** argv)                                                                \
    {                                                                                              \
        benchmark::Initialize(&argc, argv);                                                        \
        setup();                                                                                   \
        benchratio::RatioReporter reporter;                                                        \
        benchmark::RunSpecifiedBenchmarks(&reporter);                                              \
        reporter.PrintRatios();                                                                    \
        benchmark::Shutdown();                                                                     \
        return 0;                                                                                  \
    }

#define BENCH_RATIO_MAIN() BENCH_RATIO_MAIN_WITH_SETUP([] {})
