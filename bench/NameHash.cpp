// The CRC-32 name key against a bare zlib crc32 call over the same bytes.
// Prints key/bare ratios (fastest repetition of each) at the end of the run; goal: at most 1.3
// for 16-byte names. Run with --benchmark_repetitions=5 on a busy machine.
#include <Engine/CRC32Hash.h>

#include "RatioReporter.h"
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>

using namespace Talvex3D;

static std::string MakeName(size_t length)
{
	static const char pattern[] = "Resource_Manager.Script-Timer_Event/";
	std::string name;
	for (size_t i = 0; i < length; ++i)
		name.push_back(pattern[i % (sizeof(pattern) - 1)]);
	return name;
}

static void Bare(benchmark::State& state)
{
	const std::string name = MakeName(static_cast<size_t>(state.range(0)));
	for (auto _ : state)
	{
		const char* text = name.c_str();
		benchmark::DoNotOptimize(text);
		benchmark::DoNotOptimize(crc32(0, reinterpret_cast<const Bytef*>(text), static_cast<uInt>(name.size())));
	}
}

static void Key(benchmark::State& state)
{
	const std::string name = MakeName(static_cast<size_t>(state.range(0)));
	for (auto _ : state)
	{
		const char* text = name.c_str();
		benchmark::DoNotOptimize(text);
		benchmark::DoNotOptimize(CRC32Hash::GetHash(text, name.size(), false));
	}
}

static void KeyFolded(benchmark::State& state)
{
	const std::string name = MakeName(static_cast<size_t>(state.range(0)));
	for (auto _ : state)
	{
		const char* text = name.c_str();
		benchmark::DoNotOptimize(text);
		benchmark::DoNotOptimize(CRC32Hash::GetHash(text, name.size(), true));
	}
}

BENCHMARK(Bare)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(Key)->Arg(16)->Arg(64)->Arg(256);
BENCHMARK(KeyFolded)->Arg(16)->Arg(64)->Arg(256);

int main(int argc, char** argv)
{
	return RunBenchmarksWithRatios(argc, argv, [](const CRatioReporter& Reporter) {
		printf("ratio to the bare zlib crc32 call (goal <= 1.30 at 16 bytes)\n");
		for (const char* size : {"16", "64", "256"})
			for (const char* kind : {"Key", "KeyFolded"})
			{
				std::string label = std::string(kind) + " " + size + " bytes";
				Reporter.PrintRatio(label.c_str(), std::string(kind) + "/" + size, std::string("Bare/") + size);
			}
	});
}
