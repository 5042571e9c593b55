/*
 * Holds the package pointer and hands out the host, its object service, the commands it makes and
 * its services. FindHostService pages through the host's service enumerator in batches of 100. It
 * keeps the first service whose query answers exactly S_OK.
 */
#include "host/host_connection.h"

ZpKOLAPlugin* g_package = nullptr;

kola::ComPtr<IZsHost> GetHost() { return g_host; }
kola::ComPtr<IZsObjectService> GetObjectService() { return g_objectService; }

namespace detail {

HRESULT CreateHostCommand(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!g_objectService) return E_FAIL;
  kola::ComPtr<IUnknown> command;
  const HRESULT hr = g_objectService->CreateCommand(&iid, &command);
  if (FAILED(hr)) return hr;
  if (!command) return E_FAIL;
  const HRESULT query = command->QueryInterface(iid, out);
  // The caller is promised a null pointer after any failure, whatever the query left behind.
  if (FAILED(query)) *out = nullptr;
  return query;
}

HRESULT FindHostService(const IID& iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!g_host) return E_FAIL;
  kola::ComPtr<IEnumUnknown> services;
  if (FAILED(g_host->EnumServices(&services)) || !services) return E_FAIL;
  constexpr ULONG kBatch = 100;
  bool found = false;
  while (!found) {
    IUnknown* batch[kBatch] = {};
    ULONG fetched = 0;
    if (FAILED(services->Next(kBatch, batch, &fetched))) break;
    // A host that claims more than it could have written is held to the batch size.
    fetched = std::min(fetched, kBatch);
    if (fetched == 0) break;
    for (ULONG i = 0; i < fetched; ++i) {
      if (!found && batch[i]) {
        void* answer = nullptr;
        const HRESULT hr = batch[i]->QueryInterface(iid, &answer);
        if (hr == S_OK && answer) {
          *out = answer;
          found = true;
        } else if (SUCCEEDED(hr) && answer) {
          // Any other success counts as absence; give back what it handed out.
          static_cast<IUnknown*>(answer)->Release();
        }
      }
      // Every fetched service is released, the matching one included, since the query took its own
      // reference. After a match the rest of that batch is still drained, and the loop then ends.
      if (batch[i]) batch[i]->Release();
    }
  }
  return found ? S_OK : E_FAIL;
}

}  // namespace detail
