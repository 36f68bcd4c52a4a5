/*
 * Exercises a resource manager built by the shared resource fixture, checking what its constructor
 * registers and how its teardown behaves. Tests read the script API namespaces, classes and
 * functions in registration order, the defines list, and the start and stop event types. Others
 * check handlers bound to one resource, lookup that ignores letter case, teardown while a machine
 * still holds a resource, the order of work inside Process, and unloading of native modules. Each
 * test calls TakeLog to drop set-up output, so that only the lines of the step under test are
 * compared.
 */
#include "ResourceFixture.h"

#include <Scripting/EventHandlers.h>
#include <Scripting/TimerHandlers.h>

#include <Engine/DefineHandlers.h>
#include <Engine/Reflection.h>

#include <gmock/gmock.h>

#include <dlfcn.h>

using namespace Talvex3D;
using namespace Talvex3D::Testing;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace
{

// Fixture whose SetUp gives every test a ready manager, plus helpers that turn registries into
// ordered name lists.
class ResourceMgrConstruction : public ResourceTest
{
  protected:
	// The base set-up runs first, because the manager is built over the context and log that the
	// fixture prepares.
	void SetUp() override
	{
		ResourceTest::SetUp();
		MakeManager();
	}

	// Keeps the order of the owned items, so that ElementsAre checks registration order as well as
	// content.
	template <typename T> static std::vector<std::string> Names(const std::vector<std::unique_ptr<T>>& Items)
	{
		std::vector<std::string> Result;
		for (const auto& pItem : Items)
			Result.push_back(pItem->GetName());
		return Result;
	}

	// A name that is absent gives Names.size(), which is one past every real index. So a LT check
	// against size() proves presence, and an absent right-hand name never fails a LT check.
	static size_t IndexOf(const std::vector<std::string>& Names, const char* szName)
	{
		return std::find(Names.begin(), Names.end(), szName) - Names.begin();
	}
};

// The global namespace must hold its sub-namespaces, classes and function groups in a fixed order.
TEST_F(ResourceMgrConstruction, ScriptApiIsBuiltInItsOrder)
{
	ReflectedNamespace& Global = m_pManager->GetScripting()->m_Global;
	EXPECT_STREQ(Global.GetName(), "global");
	EXPECT_THAT(Names(Global.GetNamespaces()), ElementsAre("reflection", "module", "sdl", "platform"));
	EXPECT_THAT(Names(Global.GetNamespace("reflection")->GetClasses()), ElementsAre("Function"));
	const std::vector<std::string> Classes = Names(Global.GetClasses());
	EXPECT_THAT(Classes, ElementsAre("Stream", "TextReader", "Matrix4x4", "Vec2", "Vec3", "Event", "CancellableEvent",
	                                 "Timer", "KeyEvent", "XmlElement", "XmlDocument", "Resource"));
	// Resource is registered last, and it is the very class object the manager reports as its
	// resource class.
	EXPECT_EQ(m_pManager->GetResourceClass(), Global.GetClasses().back().get());

	// Events, then commands, then timers.
	std::vector<std::string> Functions;
	for (const auto& pFunction : Global.GetFunctions())
		Functions.push_back(pFunction->m_Function.GetName());
	EXPECT_LT(IndexOf(Functions, "collectAllGarbage"), IndexOf(Functions, "addEvent"));
	EXPECT_LT(IndexOf(Functions, "triggerEvent"), IndexOf(Functions, "addCommandHandler"));
	EXPECT_LT(IndexOf(Functions, "consoleCommand"), IndexOf(Functions, "setTimeout"));
	// The chain goes on past timers to key binding, and then to resource lookup, pinning the last
	// name of each group before the first name of the next.
	EXPECT_LT(IndexOf(Functions, "clearImmediate"), IndexOf(Functions, "bindKey"));
	EXPECT_LT(IndexOf(Functions, "unbindAllKeys"), IndexOf(Functions, "findResourceByName"));
	// Because IndexOf returns size() for a missing name, this only proves that fileExists is
	// registered.
	EXPECT_LT(IndexOf(Functions, "fileExists"), Functions.size());
}

TEST_F(ResourceMgrConstruction, ConstantsEndWithSeekLogAndColourValues)
{
	CDefineHandlers* pDefines = m_pManager->GetDefineHandlers();
	// The scripting layer points at the manager's own define registry, not a copy.
	EXPECT_EQ(m_pManager->GetScripting()->m_pDefineHandlers, pDefines);
	std::vector<std::string> Defined;
	for (const tDefine& Define : pDefines->GetDefines())
	{
		char szValue[16];
		// Unsigned values print as u plus eight hex digits, so 0xFFFFFFFF gives uFFFFFFFF; others
		// print signed, so SEEK_END gives 2. Sixteen bytes fit both forms.
		snprintf(szValue, sizeof(szValue), Define.m_eKind == DEFINE_UNSIGNED ? "u%08X" : "%d", Define.m_uiValue);
		Defined.push_back(Define.m_strName + "=" + szValue);
	}
	const std::vector<std::string> Expected = {
	    "SEEK_SET=0",
	    "SEEK_CUR=1",
	    "SEEK_END=2",
	    "LOGTYPE_NONE=0",
	    "LOGTYPE_VERBOSE=1",
	    "LOGTYPE_DEBUG=2",
	    "LOGTYPE_INFO=3",
	    "LOGTYPE_WARN=4",
	    "LOGTYPE_ERROR=5",
	    "LOGTYPE_CRITICAL=6",
	    "COLOUR_TRANSPARENT=u00000000",
	    "COLOUR_WHITE=uFFFFFFFF",
	    "COLOUR_BLACK=uFF000000",
	    "COLOUR_RED=uFFFF0000",
	    "COLOUR_LIME=uFF00FF00",
	    "COLOUR_BLUE=uFF0000FF",
	    "COLOUR_YELLOW=uFFFFFF00",
	    "COLOUR_AQUA=uFF00FFFF",
	    "COLOUR_FUCHSIA=uFFFF00FF",
	    "COLOUR_SKYBLUE=uFF66CCFF",
	    "COLOUR_SILVER=uFFC3C3C3",
	    "COLOUR_GREEN=uFF007F00",
	    "COLOUR_ORANGE=uFFFF7F00",
	};
	// The key constants come first: states, scancodes, key codes, modifiers.
	ASSERT_EQ(Defined.size(), 523u);
	// Index 3 being the first scancode means exactly three key states come first. 523 minus the 23
	// expected tail entries is 500, so KMOD_GUI at 499 is the last key constant before SEEK_SET.
	EXPECT_EQ(Defined[0], "KEYSTATE_UP=0");
	EXPECT_EQ(Defined[3], "SDL_SCANCODE_UNKNOWN=0");
	EXPECT_EQ(Defined[499], "KMOD_GUI=3072");
	EXPECT_THAT(std::vector<std::string>(Defined.end() - Expected.size(), Defined.end()), ElementsAreArray(Expected));
}

// The two names differ in letter case on purpose, and both must still resolve to the manager's own
// event objects. Start requires one argument (the resource) and stop requires two (resource and
// restarting flag). Source index 0 marks the resource argument as the event's source.
TEST_F(ResourceMgrConstruction, ResourceEventsAreCancellableAndBoundToTheResource)
{
	const struct
	{
		const char* m_szName;
		const char* m_szDescription;
		int m_iRequired;
		EventHandlers::CEventType* m_pType;
	} Cases[] = {
	    {"onresourcestart", "Called when a resource starts", 1, m_pManager->GetResourceStartEvent()},
	    {"OnResourceStop", "Called when a resource stops", 2, m_pManager->GetResourceStopEvent()},
	};
	for (const auto& Case : Cases)
	{
		EventHandlers::CEventType* pType = m_pManager->GetEventHandlers()->GetEventType(Case.m_szName);
		ASSERT_NE(pType, nullptr) << Case.m_szName;
		EXPECT_EQ(pType, Case.m_pType);
		EXPECT_STREQ(pType->GetDescription(), Case.m_szDescription);
		EXPECT_EQ(pType->GetRequiredArguments(), Case.m_iRequired);
		EXPECT_TRUE(pType->CanPreventDefault());
		EXPECT_EQ(pType->GetSourceIndex(), 0);
	}
}

// A handler bound to b must run during b's start only, not during a's.
TEST_F(ResourceMgrConstruction, HandlersBoundToAResourceRunOnlyForIt)
{
	WriteResource("resources/a", R"(<script src="main.lua" type="server" language="lua" />)", {{"main.lua", ""}});
	WriteResource("resources/b", R"(<script src="main.lua" type="server" language="lua" />)", {{"main.lua", ""}});
	m_pManager->RefreshResources(false);
	auto* pWatch = new CLoggingFunction("b starts", false);
	m_pManager->GetResourceStartEvent()->AddHandler(new EventHandlers::CScriptEventHandler(nullptr, Find("b"), pWatch));
	// Only the creator's reference is dropped here, and the handler still logs later, so the
	// registry keeps its own.
	pWatch->Release();
	// Discards the refresh output, so the check below sees only the two starts.
	TakeLog();

	ASSERT_TRUE(Find("a")->Start());
	ASSERT_TRUE(Find("b")->Start());
	// "b starts" falls between b's starting and started lines and never inside a's pair.
	EXPECT_THAT(TakeLog(),
	            ElementsAre("INFO START: Starting resource a...", "INFO START: Resource a started.",
	                        "INFO START: Starting resource b...", "INFO b starts", "INFO START: Resource b started."));
}

// Besides case-insensitive matching, an unknown name or a null name must yield nullptr rather than
// fail.
TEST_F(ResourceMgrConstruction, LookupIgnoresLetterCase)
{
	WriteResource("resources/freeroam", "");
	m_pManager->RefreshResources(false);
	CResource* pResource = Find("freeroam");
	ASSERT_NE(pResource, nullptr);
	EXPECT_EQ(Find("FREEROAM"), pResource);
	EXPECT_EQ(Find("FreeRoam"), pResource);
	EXPECT_EQ(Find("freeroam2"), nullptr);
	EXPECT_EQ(Find(nullptr), nullptr);
	EXPECT_EQ(pResource->GetReflectedClass(), m_pManager->GetResourceClass());
}

// A machine that still holds a resource when it is destroyed, as a script keeping thisResource.
class CHoldingVM : public CTestVM
{
  public:
	using CTestVM::CTestVM;
	// Strong reference that keeps the resource alive until this machine is destroyed.
	Strong<CResource> m_pHeld;
};

// The manager is destroyed while a machine it owns still holds a started resource. The resource
// must be stopped during teardown, with nothing else logged.
TEST_F(ResourceMgrConstruction, ResourceHeldByAMachineDiesAfterTheRegistries)
{
	WriteResource("resources/kept", R"(<script src="main.lua" type="server" language="lua" />)",
	              {{"main.lua", "on OnResourceStart\ncommand kept"}});
	m_pManager->RefreshResources(false);
	auto* pVM = new CHoldingVM(m_pManager->GetScripting(), "Holder", m_Record);
	m_pManager->GetScripting()->AddVM(1, pVM);
	// The hold is taken before Start, so the reference spans the whole life of the running
	// resource.
	pVM->m_pHeld = Find("kept");
	ASSERT_TRUE(Find("kept")->Start());
	TakeLog();

	// Teardown alone must produce exactly kept's stop pair.
	m_pManager.reset();

	EXPECT_THAT(TakeLog(), ElementsAre("INFO STOP: Stopping resource kept...", "INFO STOP: Resource kept stopped."));
}

// Two frames must give the queued start event first and then the zero-delay timer, with the tick
// logged once across both frames.
TEST_F(ResourceMgrConstruction, ProcessFiresQueuedEventsThenDueTimers)
{
	WriteResource("resources/a", R"(<script src="main.lua" type="server" language="lua" />)",
	              {{"main.lua", "on OnResourceStart"}});
	m_pManager->RefreshResources(false);
	ASSERT_TRUE(Find("a")->Start());
	auto* pTick = new CLoggingFunction("tick", false);
	// The handle AddTimer returns is released at once; the timer keeps running, as the tick later
	// shows.
	m_pManager->GetTimerHandlers()->AddTimer(Find("a"), pTick, 0.0, 1)->Release();
	pTick->Release();
	auto* pArguments = new CArgumentArray();
	pArguments->AddObject(Find("a"));
	// The event is queued rather than triggered, so only Process delivers it.
	m_pManager->GetEventHandlers()->QueueEvent(m_pManager->GetResourceStartEvent(), pArguments);
	TakeLog();

	m_pManager->Process(0.016);
	m_pManager->Process(0.016);

	EXPECT_THAT(TakeLog(), ElementsAre("INFO a: OnResourceStart", "INFO tick"));
}

// Both entries share one counter. A final count of 1 shows the probe module's unregistration ran
// once, while the plain library was not counted.
TEST_F(ResourceMgrConstruction, NativeModulesAreUnregisteredWhenTheManagerGoes)
{
	int iUnregistered = 0;
	void* pProbe = dlopen(TEST_MODULE_PATH, RTLD_NOW);
	ASSERT_NE(pProbe, nullptr) << dlerror();
	void* pPlain = dlopen("libz.so.1", RTLD_NOW); // has no UnregisterModule: only closed
	ASSERT_NE(pPlain, nullptr) << dlerror();
	// The handles are handed to the manager, whose destruction below is what closes them.
	m_pManager->GetNativeModules().push_back({nullptr, pProbe, &iUnregistered});
	m_pManager->GetNativeModules().push_back({nullptr, pPlain, &iUnregistered});

	m_pManager.reset();

	EXPECT_EQ(iUnregistered, 1);
}

} // namespace
