// Stream throughput of the binary encoding against hand-written copies of the same bytes,
// measured in the same run; the ratios at the end are stream time / baseline time.
#include <Engine/BinaryReader.h>
#include <Engine/BinaryWriter.h>
#include <Engine/Memory.h>
#include <Engine/MemoryStream.h>
#include <Engine/UnlimitedStream.h>

#include "RatioReporter.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace Talvex3D;

// Each integer benchmark writes or reads this many 32-bit values per iteration, so Integers * 4 =
// 1024 bytes, which is the figure passed to SetBytesProcessed.
static constexpr size_t Integers = 256;
// The string benchmarks cycle through these with i % 6, so 256 strings are 42 full rounds plus the
// first four words again.
static const char* const g_Words[] = {"player", "vehicle", "a", "OnPlayerJoined", "resource-name", "x"};
static constexpr size_t Strings = 256;

// What a packet writer does by hand: one memcpy per little-endian value.
static void Baseline_WriteIntegers(benchmark::State& state)
{
	// This is exactly 1024 bytes, and p moves 4 bytes per value, so the last memcpy ends on the
	// buffer's last byte.
	std::vector<uint8_t> Buffer(Integers * 4);
	for (auto _ : state)
	{
		uint8_t* p = Buffer.data();
		for (uint32_t i = 0; i < Integers; i++, p += 4)
		{
			// Kept a value at a time, as field writes are, rather than one vectorised block.
			benchmark::DoNotOptimize(i);
			std::memcpy(p, &i, 4);
		}
		benchmark::DoNotOptimize(Buffer.data());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * Integers * 4);
}

static void Stream_WriteIntegers(benchmark::State& state)
{
	// A single writer over a single stream serves all iterations; each pass seeks back to offset
	// 0, so iterations write the same positions instead of appending.
	auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	CBinaryWriter Writer(pStream);
	for (auto _ : state)
	{
		pStream->Seek(0, 0);
		for (uint32_t i = 0; i < Integers; i++)
			Writer.WriteUInt32(i);
		benchmark::DoNotOptimize(pStream->GetBuffer());
		benchmark::ClobberMemory();
	}
	state.SetBytesProcessed(state.iterations() * Integers * 4);
}

static void Baseline_ReadIntegers(benchmark::State& state)
{
	// The buffer is filled with 0x5A bytes, so every value read is the same. The sum may wrap
	// modulo 2^32, which is harmless because it only needs to be kept live.
	std::vector<uint8_t> Buffer(Integers * 4, 0x5A);
	for (auto _ : state)
	{
		uint32_t iSum = 0;
		const uint8_t* p = Buffer.data();
		const uint8_t* pEnd = p + Buffer.size();
		// With 1024 bytes this loop makes exactly 256 reads, the same count the stream reader
		// makes before it stops.
		while (p + 4 <= pEnd)
		{
			uint32_t iValue;
			std::memcpy(&iValue, p, 4);
			p += 4;
			iSum += iValue;
		}
		benchmark::DoNotOptimize(iSum);
	}
	state.SetBytesProcessed(state.iterations() * Integers * 4);
}

static void Stream_ReadIntegers(benchmark::State& state)
{
	std::vector<uint8_t> Buffer(Integers * 4, 0x5A);
	// The stream is built over Buffer's memory. Buffer is declared first, so it is destroyed after
	// pStream and outlives the reader.
	auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(Buffer.data(), Buffer.size(), true, false));
	CBinaryReader Reader(pStream);
	for (auto _ : state)
	{
		pStream->Seek(0, 0);
		uint32_t iSum = 0;
		uint32_t iValue;
		// The loop ends when ReadUInt32 returns false at the end of the 1024 bytes, so the count
		// of reads depends on the seek back to 0 above.
		while (Reader.ReadUInt32(&iValue))
			iSum += iValue;
		benchmark::DoNotOptimize(iSum);
	}
	state.SetBytesProcessed(state.iterations() * Integers * 4);
}

// The string form by hand: a one-byte count (every word is short) and a memcpy.
static void Baseline_WriteStrings(benchmark::State& state)
{
	// 16 bytes per string are enough. The longest word, "OnPlayerJoined", takes 14 bytes plus the
	// count byte, so 256 strings never pass the buffer's end.
	std::vector<uint8_t> Buffer(Strings * 16);
	size_t Lengths[std::size(g_Words)];
	for (size_t i = 0; i < std::size(g_Words); i++)
		Lengths[i] = std::strlen(g_Words[i]);
	for (auto _ : state)
	{
		uint8_t* p = Buffer.data();
		for (size_t i = 0; i < Strings; i++)
		{
			size_t iWord = i % std::size(g_Words);
			*p++ = static_cast<uint8_t>(Lengths[iWord]);
			std::memcpy(p, g_Words[iWord], Lengths[iWord]);
			p += Lengths[iWord];
		}
		benchmark::DoNotOptimize(Buffer.data());
		benchmark::ClobberMemory();
	}
}

static void Stream_WriteStrings(benchmark::State& state)
{
	auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	CBinaryWriter Writer(pStream);
	for (auto _ : state)
	{
		pStream->Seek(0, 0);
		for (size_t i = 0; i < Strings; i++)
			Writer.WriteString(g_Words[i % std::size(g_Words)]);
		benchmark::DoNotOptimize(pStream->GetBuffer());
		benchmark::ClobberMemory();
	}
}

// Both string-read benchmarks parse the bytes built here, so baseline and stream read identical
// input. The bytes are copied out before the stream is released.
static std::vector<uint8_t> EncodedWords()
{
	auto pStream = Strong<CUnlimitedStream>::Adopt(new CUnlimitedStream);
	CBinaryWriter Writer(pStream);
	for (size_t i = 0; i < Strings; i++)
		Writer.WriteString(g_Words[i % std::size(g_Words)]);
	return std::vector<uint8_t>(pStream->GetBuffer(), pStream->GetBuffer() + pStream->GetLength());
}

// Reading by hand into a fixed buffer (no allocation): the floor for the allocating reader.
static void Baseline_ReadStrings(benchmark::State& state)
{
	std::vector<uint8_t> Buffer = EncodedWords();
	// The words are at most 14 bytes long, so each one fits here along with its terminating zero.
	char Text[64];
	for (auto _ : state)
	{
		const uint8_t* p = Buffer.data();
		const uint8_t* pEnd = p + Buffer.size();
		size_t iTotal = 0;
		while (p < pEnd)
		{
			size_t iLength = *p++;
			std::memcpy(Text, p, iLength);
			Text[iLength] = '\0';
			p += iLength;
			iTotal += iLength;
			benchmark::DoNotOptimize(Text);
		}
		benchmark::DoNotOptimize(iTotal);
	}
}

static void Stream_ReadStrings(benchmark::State& state)
{
	std::vector<uint8_t> Buffer = EncodedWords();
	auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(Buffer.data(), Buffer.size(), true, false));
	CBinaryReader Reader(pStream);
	for (auto _ : state)
	{
		pStream->Seek(0, 0);
		size_t iTotal = 0;
		size_t iLength;
		// ReadString returns a new allocation, or null at the end of the data. Freeing each result
		// inside the timed loop counts the allocation cost that the baseline leaves out.
		while (char* szText = Reader.ReadString(&iLength))
		{
			iTotal += iLength;
			_GFree(szText);
		}
		benchmark::DoNotOptimize(iTotal);
	}
}

BENCHMARK(Baseline_WriteIntegers);
BENCHMARK(Stream_WriteIntegers);
BENCHMARK(Baseline_ReadIntegers);
BENCHMARK(Stream_ReadIntegers);
BENCHMARK(Baseline_WriteStrings);
BENCHMARK(Stream_WriteStrings);
BENCHMARK(Baseline_ReadStrings);
BENCHMARK(Stream_ReadStrings);

int main(int argc, char** argv)
{
	return RunBenchmarksWithRatios(argc, argv, [](const CRatioReporter& Reporter) {
		std::printf("Ratio to the same-run baseline (stream time / hand-written time):\n");
		// rfind with position 0 tests for the "Stream_" prefix. substr(7) strips it, so
		// "Stream_ReadStrings" is paired with "Baseline_ReadStrings".
		for (const auto& [strName, dTime] : Reporter.GetTimes())
			if (strName.rfind("Stream_", 0) == 0)
				Reporter.PrintRatio(("  " + strName.substr(7)).c_str(), strName, "Baseline_" + strName.substr(7));
	});
}
