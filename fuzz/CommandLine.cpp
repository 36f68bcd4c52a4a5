// Command lines from hostile sources (the remote console, /commandline.txt, client chat): the
// first byte says whether the line counts as console input, the rest up to a NUL is the line.
// Whatever reaches a handler must be within the length limits and without trailing line breaks.

#include <Scripting/CommandHandlers.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Talvex3D;

namespace
{

void CheckText(const char* szText)
{
	if (szText == nullptr)
		return;
	if (strlen(szText) > CCommandHandlers::MaxLineLength)
		abort();
}

class CCheckingCommand : public CCommandHandler
{
  public:
	explicit CCheckingCommand(bool bConsoleOnly)
	{
		m_bConsoleOnly = bConsoleOnly;
	}

	void Execute(const char* szCommand, const char* szParameters, CBaseObject*) override
	{
		CheckText(szCommand);
		CheckText(szParameters);
		if (szParameters == nullptr)
			return;
		size_t iLength = strlen(szParameters);
		if (iLength >= CCommandHandlers::MaxLineLength)
			abort();
		// Registered commands get their parameters without trailing line breaks; the unhandled
		// handler (which has no name) sees the text as it came.
		if (GetName()[0] != '\0' && iLength > 0 &&
		    (szParameters[iLength - 1] == '\r' || szParameters[iLength - 1] == '\n'))
			abort();
	}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t iSize)
{
	if (iSize == 0)
		return 0;
	static CCommandHandlers* s_pRegistry = [] {
		auto* pRegistry = new CCommandHandlers(nullptr);
		pRegistry->AddCommandHandler(new CCheckingCommand(false), "say");
		pRegistry->AddCommandHandler(new CCheckingCommand(true), "start");
		pRegistry->AddCommandHandler(new CCheckingCommand(false), "a");
		pRegistry->SetUnhandledCommandHandler(new CCheckingCommand(false));
		return pRegistry;
	}();
	bool bFromConsole = (pData[0] & 1) != 0;
	std::string strLine(reinterpret_cast<const char*>(pData + 1), iSize - 1);
	s_pRegistry->ConsoleCommand(strLine.c_str(), nullptr, bFromConsole);
	s_pRegistry->ConsoleCommandOnly(strLine.c_str(), nullptr, bFromConsole);
	return 0;
}
