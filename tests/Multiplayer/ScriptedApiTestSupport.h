#pragma once

// The element API and the network handlers published into a script machine, as a server does,
// over the replication fixture's manager and clients.

#include "../Engine/LogCapture.h"
#include "ElementApiTestSupport.h"

#include <Multiplayer/NetworkHandlers.h>

#include <Engine/Mathematics/VectorNatives.h>
#include <Engine/MemoryStream.h>
#include <Engine/ScriptingNatives.h>

#include <string>
#include <vector>

namespace Talvex3D::Testing
{

class ScriptedApiTest : public ReplicationTest
{
  protected:
	// Makes the machine and adds it to the registry; null on failure.
	virtual CScriptingVM* CreateMachine(CScripting* pScripting) = 0;

	void SetUp() override
	{
		ReplicationTest::SetUp();
		m_pScripting = new CScripting();
		m_pScripting->m_pDefineHandlers = &m_Defines;
		RegisterScriptingNatives(m_pScripting);
		RegisterVectorNatives(&m_pScripting->m_Global);
		m_Classes = RegisterElementFunctions(&m_pScripting->m_Global, m_pManager.get(), &m_Defines);
		m_Table.RegisterFunctions(&m_pScripting->m_Global);
		CScriptingVM* pVM = CreateMachine(m_pScripting);
		ASSERT_NE(pVM, nullptr);
		ASSERT_TRUE(pVM->DefineClasses());
		m_pEnvironment = pVM->CreateEnvironment("test");
		ASSERT_NE(m_pEnvironment, nullptr);
	}
	void TearDown() override
	{
		// The handlers hold script functions: they go before the machine.
		m_Table.RemoveHandlers(nullptr);
		if (m_pEnvironment != nullptr)
			m_pEnvironment->Destroy();
		delete m_pScripting;
		ReplicationTest::TearDown();
	}

	bool Run(const std::string& strCode, const char* szName)
	{
		std::string strCopy = strCode;
		auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(strCopy.data(), strCopy.size(), true, false));
		Testing::CLogCapture Capture;
		bool bResult = m_pEnvironment->DoFile(pStream, szName);
		m_strLog = Capture.Take();
		return bResult;
	}

	// Packet 11's payload from the client.
	bool Deliver(CNetMachine* pSender, std::vector<uint8_t> Payload)
	{
		auto pStream = Strong<CMemoryStream>::Adopt(new CMemoryStream(Payload.data(), Payload.size(), true, false));
		Testing::CLogCapture Capture;
		bool bResult = m_Table.ProcessNetworkEvent(pSender, pStream, m_pManager.get());
		m_strLog = Capture.Take();
		return bResult;
	}

	// A joined client "zed" in slot 3, and element 0 created for it, both with their script classes.
	void AddClientAndCar()
	{
		m_pClient = AddClient(3);
		m_pClient->SetReflectedClass(m_Classes.m_pClientClass);
		m_pClient->SetName("zed");
		m_pCar = AddElement({1, 2, 3});
		m_pCar->SetReflectedClass(m_Classes.m_pElementClass);
		m_pCar->SetName("car");
		m_pCar->SetCreatedFor(m_pClient, true);
		m_Net.Take();
	}

	// "honk" from the client with the values 2 and element 0.
	const std::vector<uint8_t> m_Honk = {4, 'h', 'o', 'n', 'k', 2, 4, 2, 0, 0, 0, 6, 0, 0, 0, 0};

	CDefineHandlers m_Defines;
	CNetworkHandlers m_Table{true};
	CScripting* m_pScripting = nullptr;
	CScriptEnvironment* m_pEnvironment = nullptr;
	tElementScriptClasses m_Classes;
	std::string m_strLog;
	CNetMachine* m_pClient = nullptr;
	CTestElement* m_pCar = nullptr;
};

} // namespace Talvex3D::Testing
