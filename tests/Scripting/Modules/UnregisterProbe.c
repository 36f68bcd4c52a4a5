/* A native module reduced to its unload entry: it counts the calls in the value that its
   registration returned, which the tests set to the address of a counter. */
void UnregisterModule(void* pRegistered)
{
	++*(int*)pRegistered;
}
