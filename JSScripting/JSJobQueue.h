#pragma once

#include <js/AllocPolicy.h>
#include <js/GCVector.h>
#include <js/Promise.h>
#include <jsapi.h>

#include <cstddef>

namespace Talvex3D
{

class CJSScripting;

// The promise jobs (reactions, continuations of async functions) of every environment, in the
// order they were queued. A job runs as a call into the environment it belongs to, so that its
// natives know their resource; the jobs of an environment that has stopped are dropped unrun,
// however late in the call its resource stopped.
//
// Main thread only.
class CJSJobQueue final : public JS::JobQueue
{
  public:
	CJSJobQueue(CJSScripting* pVM, JSContext* pContext);

	JSObject* getIncumbentGlobal(JSContext* pContext) override;
	bool enqueuePromiseJob(JSContext* pContext, JS::HandleObject Promise, JS::HandleObject Job,
	                       JS::HandleObject AllocationSite, JS::HandleObject IncumbentGlobal) override;
	// Runs until the queue is empty, jobs queued on the way included. A nested call does nothing.
	void runJobs(JSContext* pContext) override;
	bool empty() const override;

  private:
	// Only the debugger sets the queue aside, and no debugger is ever made: refused.
	js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* pContext) override;

	CJSScripting* m_pVM;
	JS::PersistentRooted<JS::GCVector<JSObject*, 0, js::SystemAllocPolicy>> m_Jobs;
	// The next job to run; the list is emptied once all have run.
	size_t m_iNext = 0;
	bool m_bRunning = false;
};

} // namespace Talvex3D
