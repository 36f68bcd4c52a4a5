// Replays inputs through a fuzz target without libFuzzer: each argument is a file, or a folder
// whose files are all replayed. A crash or sanitizer report fails the run.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static void Replay(const std::filesystem::path& file)
{
	std::ifstream in(file, std::ios::binary);
	std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

int main(int argc, char** argv)
{
	size_t count = 0;
	for (int i = 1; i < argc; i++)
	{
		std::filesystem::path p(argv[i]);
		if (std::filesystem::is_directory(p))
		{
			for (auto& entry : std::filesystem::recursive_directory_iterator(p))
				if (entry.is_regular_file())
				{
					Replay(entry.path());
					count++;
				}
		}
		else
		{
			Replay(p);
			count++;
		}
	}
	std::printf("replayed %zu inputs\n", count);
	return 0;
}
