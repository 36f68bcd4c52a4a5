#pragma once

// An event handler that writes each firing into a log, and may prevent the default.

#include <Scripting/Event.h>
#include <Scripting/EventHandler.h>

#include <Engine/ArgumentArray.h>

#include <string>
#include <vector>

namespace
{

using namespace Talvex3D;

// Logs each firing as the event name and its arguments: numbers, 'strings', null or object.
class CRecordingHandler : public EventHandlers::CEventHandler
{
  public:
	CRecordingHandler(std::vector<std::string>* pLog, bool bPrevent)
	    : CEventHandler(nullptr, nullptr), m_pLog(pLog), m_bPrevent(bPrevent)
	{
	}
	void Execute(EventHandlers::CEvent* pEvent, const char* szName, const CArgumentArray& Arguments) override
	{
		std::string strEntry = szName;
		for (size_t i = 0; i < Arguments.GetCount(); ++i)
		{
			const CArgument* pArgument = Arguments.Get(i);
			int64_t iValue = 0;
			if (pArgument->IsNumber() && pArgument->ToNumber(iValue))
				strEntry += " " + std::to_string(iValue);
			else if (pArgument->IsString())
				strEntry += std::string(" '") + pArgument->ToString() + "'";
			else
				strEntry += pArgument->IsNull() ? " null" : " object";
		}
		m_pLog->push_back(strEntry);
		if (m_bPrevent)
			static_cast<EventHandlers::CCancellableEvent*>(pEvent)->PreventDefault();
	}

  private:
	std::vector<std::string>* m_pLog;
	bool m_bPrevent;
};

} // namespace
