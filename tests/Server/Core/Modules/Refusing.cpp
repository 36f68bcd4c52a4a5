// A test module whose registration fails with an error text that looks like a format.

#include <ModuleInterfaces.h>

using namespace Talvex3D::Interfaces;

extern "C" __attribute__((visibility("default"))) void* RegisterModule(IReflectedNamespace*,
                                                                       IModuleInterface* pInterface)
{
	pInterface->SetError("refused %s%n%x");
	return nullptr;
}
