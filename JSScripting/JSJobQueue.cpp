#include <JSScripting/JSJobQueue.h>

#include <JSScripting/JSScriptEnvironment.h>
#include <JSScripting/JSScripting.h>

#include <jsfriendapi.h>

namespace Talvex3D
{

namespace
{

constexpr size_t COMPACT_AFTER = 256;

} // namespace

CJSJobQueue::CJSJobQueue(CJSScripting* pVM, JSContext* pContext) : m_pVM(pVM), m_Jobs(pContext)
{
}

JSObject* CJSJobQueue::getIncumbentGlobal(JSContext* pContext)
{
	return JS::CurrentGlobalOrNull(pContext);
}

bool CJSJobQueue::enqueuePromiseJob(JSContext* pContext, JS::HandleObject /*Promise*/, JS::HandleObject Job,
                                    JS::HandleObject /*AllocationSite*/, JS::HandleObject /*IncumbentGlobal*/)
{
	if (m_Jobs.append(Job))
		return true;
	JS_ReportOutOfMemory(pContext);
	return false;
}

void CJSJobQueue::runJobs(JSContext* pContext)
{
	if (m_bRunning)
		return;
	m_bRunning = true;
	JS::RootedObject Job(pContext);
	JS::RootedValue Result(pContext);
	while (m_iNext < m_Jobs.length())
	{
		Job = m_Jobs[m_iNext++];
		// A script whose every job queues more keeps the queue from running dry: what has run
		// is let go on the way, or it would fill the heap before the call's time is up.
		if (m_iNext >= COMPACT_AFTER && m_iNext * 2 >= m_Jobs.length())
		{
			m_Jobs.erase(m_Jobs.begin(), m_Jobs.begin() + m_iNext);
			m_iNext = 0;
		}
		// The engine makes a job in the realm of the code that awaits or took the reaction; the
		// machine's own realm has no environment.
		auto* pEnvironment =
		    static_cast<CJSScriptEnvironment*>(JS_GetCompartmentPrivate(js::GetObjectCompartment(Job)));
		if (pEnvironment != nullptr && pEnvironment->m_bStopped)
			continue;
		JSAutoRealm Realm(pContext, Job);
		if (pEnvironment != nullptr)
			m_pVM->EnterEnvironment(pEnvironment);
		// Without an exception the call was ended (over its time budget): nothing to report.
		if (!JS::Call(pContext, JS::UndefinedHandleValue, Job, JS::HandleValueArray::empty(), &Result) &&
		    JS_IsExceptionPending(pContext))
			m_pVM->HandleError();
		if (pEnvironment != nullptr)
			m_pVM->LeaveEnvironment();
	}
	m_Jobs.clear();
	m_iNext = 0;
	m_bRunning = false;
}

bool CJSJobQueue::empty() const
{
	return m_iNext == m_Jobs.length();
}

js::UniquePtr<JS::JobQueue::SavedJobQueue> CJSJobQueue::saveJobQueue(JSContext* pContext)
{
	JS_ReportOutOfMemory(pContext);
	return nullptr;
}

} // namespace Talvex3D
