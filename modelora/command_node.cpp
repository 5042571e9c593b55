/*
 * Implements the aggregated inner command node as one CommandNode holding three small interface
 * parts, each keeping a reference back to it. Only the non-delegating part touches the node's own
 * count, which starts at one for the pointer CreateCommandNode hands back. The node and command
 * parts forward every IUnknown call to the outer object. Query answers for all three parts, and
 * because it calls AddRef on the part it returns, a node or command pointer is counted against the
 * outer object rather than the node.
 */
#include "modelora/command_node.h"

#include <new>

#include "modelora/object.h"
#include "platform/com/ptr.h"
#include "platform/zephra/package.h"

namespace modelora {
namespace {

class CommandNode;

// The identity of the inner object: its own count, and the interfaces it hands out.
struct NonDelegating final : IUnknown {
  explicit NonDelegating(CommandNode& self) : owner(self) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  CommandNode& owner;
};

struct NodePart final : IZsNode {
  explicit NodePart(CommandNode& self) : owner(self) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // A command node has no attributes.
  HRESULT GetAttribute(REFGUID, VARIANT*) override { return E_INVALIDARG; }
  HRESULT SetAttribute(REFGUID, const VARIANT*) override { return E_INVALIDARG; }
  HRESULT GetName(BSTR* name) override;
  HRESULT SetName(BSTR name) override;
  HRESULT GetConnector(REFGUID, IZsConnector** out) override {
    if (out) *out = nullptr;
    return E_INVALIDARG;
  }
  CommandNode& owner;
};

struct CommandPart final : IZsCommandNode {
  explicit CommandPart(CommandNode& self) : owner(self) {}
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Runs the package's command that this node belongs to.
  HRESULT Run() override;
  CommandNode& owner;
};

class CommandNode {
 public:
  // Each live node is counted in detail::g_liveObjects from construction until ReleaseOwn deletes
  // it.
  explicit CommandNode(IUnknown* outer) : outer_(outer) { ++detail::g_liveObjects; }
  ~CommandNode() { --detail::g_liveObjects; }

  IUnknown* Outer() const { return outer_; }
  IUnknown* Identity() { return &identity_; }

  HRESULT Query(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    IUnknown* answer = nullptr;
    if (iid == IID_IUnknown) {
      answer = &identity_;
    } else if (iid == IID_IZsNode) {
      answer = &node_;
    } else if (iid == IID_IZsCommandNode) {
      answer = &command_;
    } else {
      return E_NOINTERFACE;
    }
    // For the node and command parts this AddRef reaches the outer object, as aggregation
    // requires.
    answer->AddRef();
    *out = answer;
    return S_OK;
  }
  ULONG AddRefOwn() { return ++refs_; }
  ULONG ReleaseOwn() {
    const ULONG left = --refs_;
    // The parts are members, so deleting the node destroys them along with it.
    if (left == 0) delete this;
    return left;
  }

  std::u16string name = u"Command";

 private:
  IUnknown* outer_;  // not counted: the outer object owns us
  std::atomic<ULONG> refs_{1};
  NonDelegating identity_{*this};
  NodePart node_{*this};
  CommandPart command_{*this};
};

HRESULT NonDelegating::QueryInterface(REFIID iid, void** out) { return owner.Query(iid, out); }
ULONG NonDelegating::AddRef() { return owner.AddRefOwn(); }
ULONG NonDelegating::Release() { return owner.ReleaseOwn(); }

HRESULT NodePart::QueryInterface(REFIID iid, void** out) { return owner.Outer()->QueryInterface(iid, out); }
ULONG NodePart::AddRef() { return owner.Outer()->AddRef(); }
ULONG NodePart::Release() { return owner.Outer()->Release(); }

HRESULT NodePart::GetName(BSTR* name) {
  if (!name) return E_POINTER;
  *name = kola::AllocBstr(owner.name);
  // A null BSTR from the allocator is reported as out of memory.
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT NodePart::SetName(BSTR name) {
  try {
    // A failed copy is reported as E_OUTOFMEMORY, so no exception leaves the COM call.
    owner.name.assign(kola::BstrView(name));
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CommandPart::QueryInterface(REFIID iid, void** out) { return owner.Outer()->QueryInterface(iid, out); }
ULONG CommandPart::AddRef() { return owner.Outer()->AddRef(); }
ULONG CommandPart::Release() { return owner.Outer()->Release(); }

HRESULT CommandPart::Run() {
  kola::ComPtr<IZsCommand> command;
  // Run asks the outer object for its IZsCommand, so the node runs the package command it is
  // aggregated into. The temporary reference is dropped on return.
  const HRESULT hr = owner.Outer()->QueryInterface(IID_IZsCommand, command.AsVoidOut());
  if (FAILED(hr)) return hr;
  return command->Execute();
}

}  // namespace

HRESULT CreateCommandNode(IUnknown* outer, IUnknown** inner) {
  if (!inner) return E_POINTER;
  *inner = nullptr;
  if (!outer) return E_INVALIDARG;
  // A host checks what it is aggregated into; the reference it takes for that is dropped at
  // once, so the outer object must stand a count that goes up and down while it is made.
  {
    kola::ComPtr<IZsCommand> command;
    // The call is refused before anything is allocated when the outer object has no IZsCommand.
    if (FAILED(outer->QueryInterface(IID_IZsCommand, command.AsVoidOut()))) return E_INVALIDARG;
  }
  auto* node = new (std::nothrow) CommandNode(outer);
  if (!node) return E_OUTOFMEMORY;
  *inner = node->Identity();
  return S_OK;
}

}  // namespace modelora
