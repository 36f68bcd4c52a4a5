// Reads arbitrary bytes as a vehicle colour file. Every set that comes out must hold palette
// colours (0-255): a colour is kept as its low byte whatever the file says.
#include <Server/Game/VehicleColours.h>

#include <Engine/MemoryStream.h>
#include <Engine/TalvexReference.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace Talvex3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	Strong<Stream> pStream = Strong<Stream>::Adopt(new CMemoryStream(iSize, true, false));
	if (iSize > 0)
		memcpy(static_cast<CMemoryStream*>(pStream.Get())->GetData(), pData, iSize);

	// The warnings for bad lines go to standard output; keep the fuzzer's output readable.
	static FILE* s_pOut = freopen("/dev/null", "w", stdout);
	(void)s_pOut;
	CVehicleColours Colours;
	Colours.Load(pStream);
	for (const auto& [uiModel, Definitions] : Colours.GetAllDefinitions())
	{
		for (const tVehicleColour& Colour : Definitions.m_Colours)
		{
			for (uint32_t uiColour : Colour.m_rgColours)
			{
				if (Colour.m_bRGB || uiColour > 255)
					std::abort();
			}
		}
	}
	return 0;
}
