// Memory for the RPC stubs, from the process heap.
#include <rpc.h>

extern "C" void* __RPC_USER MIDL_user_allocate(size_t size) {
  return HeapAlloc(GetProcessHeap(), HEAP_GENERATE_EXCEPTIONS, size);
}

extern "C" void __RPC_USER MIDL_user_free(void* pointer) {
  if (pointer) HeapFree(GetProcessHeap(), 0, pointer);
}
