#pragma once

// Shared by the benchmark programs: runs the registered benchmarks, keeps the fastest time per
// iteration of each (the least disturbed by whatever else the machine runs) and every sample for a
// median, and lets the program print its ratios against a baseline measured in the same run.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

class CRatioReporter : public benchmark::ConsoleReporter
{
  public:
	void ReportRuns(const std::vector<Run>& Runs) override
	{
		for (const Run& R : Runs)
		{
			if (R.run_type != Run::RT_Iteration || R.iterations <= 0)
				continue;
			auto [It, bInserted] = m_Times.try_emplace(R.benchmark_name(), R.GetAdjustedRealTime());
			if (!bInserted && R.GetAdjustedRealTime() < It->second)
				It->second = R.GetAdjustedRealTime();
			m_Samples[R.benchmark_name()].push_back(R.GetAdjustedRealTime());
		}
		ConsoleReporter::ReportRuns(Runs);
	}

	// Time per iteration of the named benchmark, or 0 when it did not run.
	double Time(const std::string& strName) const
	{
		auto It = m_Times.find(strName);
		return It == m_Times.end() ? 0 : It->second;
	}

	// Median time per iteration over the repetitions of the named benchmark, or 0 when it did not run.
	double Median(const std::string& strName) const
	{
		auto It = m_Samples.find(strName);
		if (It == m_Samples.end() || It->second.empty())
			return 0;
		std::vector<double> Sorted = It->second;
		std::sort(Sorted.begin(), Sorted.end());
		size_t n = Sorted.size();
		return n % 2 ? Sorted[n / 2] : (Sorted[n / 2 - 1] + Sorted[n / 2]) / 2;
	}

	// Prints "label: N.NNx" for measured / baseline (fastest times, or medians) when both ran.
	void PrintRatio(const char* szLabel, const std::string& strMeasured, const std::string& strBaseline,
	                bool bMedian = false) const
	{
		double dBaseline = bMedian ? Median(strBaseline) : Time(strBaseline);
		double dMeasured = bMedian ? Median(strMeasured) : Time(strMeasured);
		if (dBaseline > 0 && dMeasured > 0)
			std::printf("%s: %.2fx\n", szLabel, dMeasured / dBaseline);
	}

	const std::map<std::string, double>& GetTimes() const
	{
		return m_Times;
	}

  private:
	std::map<std::string, double> m_Times;
	std::map<std::string, std::vector<double>> m_Samples;
};

// The main of a benchmark program: runs everything, then hands the times to PrintRatios.
inline int RunBenchmarksWithRatios(int argc, char** argv, const std::function<void(const CRatioReporter&)>& PrintRatios)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	CRatioReporter Reporter;
	benchmark::RunSpecifiedBenchmarks(&Reporter);
	std::printf("\n");
	PrintRatios(Reporter);
	benchmark::Shutdown();
	return 0;
}
