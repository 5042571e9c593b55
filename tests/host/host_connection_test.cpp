#include "host/host_connection.h"

#include "modelora/math_objects.h"
#include "modelora/object.h"
#include "platform/zephra/guids.h"
#include "tests/host/host_fixture.h"

namespace {

// A service that answers IZsSceneService when told to, and counts its references.
struct ISceneServiceStub : IUnknown {};

// A service whose scene-service answer is fixed when it is built, so a test can choose which of
// many services match.
class Service final : public modelora::HostObject<IUnknown> {
 public:
  explicit Service(bool answers) : answers_(answers) {}
  // AddRef then Release leaves the count where it was, so Release's result is the current count:
  // 3, for example, for a service held by the test, the host's list and one caller.
  ULONG refs() {
    AddRef();
    return Release();
  }

 protected:
  // Gives the object itself only for IID_IZsSceneService and only when answers_ is set; any other
  // IID, or a service built with false, gets null.
  void* QueryExtra(REFIID iid) override {
    return answers_ && iid == IID_IZsSceneService ? static_cast<IUnknown*>(this) : nullptr;
  }

 private:
  bool answers_;
};

}  // namespace

// Ties the stub type to the scene service's IID, so a FindHostService typed on ISceneServiceStub
// asks for IID_IZsSceneService.
template <>
struct InterfaceId<ISceneServiceStub> {
  static constexpr const IID& value = IID_IZsSceneService;
};

namespace {

using HostConnection = ConnectedHost;

TEST_F(HostConnection, FindsTheFirstAnsweringServiceAndReleasesEveryOther) {
  std::vector<kola::ComPtr<Service>> services;
  for (int i = 1; i <= 250; ++i) {
    // Only i == 120 and i == 200 answer, at vector indices 119 and 199, so two matches lie far
    // apart in a long list.
    services.push_back(kola::MakeObject<Service>(i == 120 || i == 200));
    host->AddService(kola::ComPtr<IUnknown>(services.back().Get()));
  }
  ISceneServiceStub* found = nullptr;
  ASSERT_EQ(FindHostService(&found), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(found), static_cast<IUnknown*>(services[119].Get()));
  // Ours, the host's list and the one handed out; every other service is back to two.
  EXPECT_EQ(services[119]->refs(), 3u);
  // Index 199 also answers, yet it is back to two, so the later match is released along with every
  // service that did not answer.
  for (size_t i = 0; i < services.size(); ++i) {
    if (i != 119) {
      EXPECT_EQ(services[i]->refs(), 2u) << i;
    }
  }
  // Drops the reference that the search handed out.
  found->Release();
}

TEST_F(HostConnection, NoAnsweringServiceGivesEFailAndNothing) {
  // The out pointer starts non-null so that the check below proves a failing search clears it.
  ISceneServiceStub* found = reinterpret_cast<ISceneServiceStub*>(1);
  EXPECT_EQ(FindHostService(&found), E_FAIL) << "no services at all";
  EXPECT_EQ(found, nullptr);
  // Each temporary ComPtr is gone after its call, so the host's list holds the only reference to
  // each of these services.
  for (int i = 0; i < 150; ++i) host->AddService(kola::ComPtr<IUnknown>(kola::MakeObject<Service>(false).Get()));
  found = reinterpret_cast<ISceneServiceStub*>(1);
  EXPECT_EQ(FindHostService(&found), E_FAIL);
  EXPECT_EQ(found, nullptr);
  // A null out pointer is refused with E_POINTER rather than written through.
  EXPECT_EQ(FindHostService<ISceneServiceStub>(nullptr), E_POINTER);
}

// An enumerator that claims more elements than the batch holds.
class Boastful final : public modelora::HostObject<IEnumUnknown> {
 public:
  explicit Boastful(IUnknown* item) : item_(item) {}
  // Ignores the requested count, writes one item with a reference of its own and claims 5000
  // fetched; every later call reports S_FALSE with nothing fetched.
  HRESULT Next(ULONG, IUnknown** items, ULONG* fetched) override {
    if (done_) {
      *fetched = 0;
      return S_FALSE;
    }
    done_ = true;
    items[0] = item_;
    item_->AddRef();
    *fetched = 5000;
    return S_OK;
  }
  HRESULT Skip(ULONG) override { return E_NOTIMPL; }
  HRESULT Reset() override { return E_NOTIMPL; }
  HRESULT Clone(IEnumUnknown**) override { return E_NOTIMPL; }

 private:
  IUnknown* item_;
  bool done_ = false;
};

// A host whose only working call is EnumServices, which hands out a fresh Boastful over the one
// item; every other method returns E_NOTIMPL.
class BoastfulHost final : public modelora::HostObject<IZsHost> {
 public:
  explicit BoastfulHost(IUnknown* item) : item_(item) {}
  HRESULT EnumServices(IEnumUnknown** out) override {
    *out = kola::MakeObject<Boastful>(item_).Detach();
    return S_OK;
  }
  HRESULT GetObjectService(IZsObjectService**) override { return E_NOTIMPL; }
  HRESULT GetCommandService(IZsCommandService**) override { return E_NOTIMPL; }
  HRESULT GetSceneRoot(IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetNodeList(LONG, IZsNodeList**) override { return E_NOTIMPL; }
  HRESULT CreateInnerObject(IUnknown*, IUnknown**) override { return E_NOTIMPL; }
  HRESULT GetNodeEditor(IZsNodeEditor**) override { return E_NOTIMPL; }

 private:
  IUnknown* item_;
};

TEST_F(HostConnection, AnOverstatedFetchCountIsHeldToTheBatch) {
  auto service = kola::MakeObject<Service>(false);
  // Replaces the connected host for this test; the fixture's destructor resets g_host afterwards.
  g_host = kola::ComPtr<IZsHost>(kola::MakeObject<BoastfulHost>(service.Get()).Get());
  ISceneServiceStub* found = nullptr;
  EXPECT_EQ(FindHostService(&found), E_FAIL);  // and no read past the batch (the sanitizer run)
  // The count is back to the test's single reference: the one item the enumerator wrote was
  // released, and nothing was released for the 4999 claimed slots that were never written.
  EXPECT_EQ(service->refs(), 1u);
}

TEST_F(HostConnection, BeforeInitialisationEverythingFailsCleanly) {
  // With both globals empty, the getters give empty pointers and both creators give E_FAIL while
  // clearing their out pointers.
  g_objectService.Reset();
  g_host.Reset();
  EXPECT_FALSE(GetHost());
  EXPECT_FALSE(GetObjectService());
  ISceneServiceStub* found = reinterpret_cast<ISceneServiceStub*>(1);
  EXPECT_EQ(FindHostService(&found), E_FAIL);
  EXPECT_EQ(found, nullptr);
  IZsMatrix* command = reinterpret_cast<IZsMatrix*>(1);
  EXPECT_EQ(CreateHostCommand(&command), E_FAIL);
  EXPECT_EQ(command, nullptr);
}

TEST_F(HostConnection, GettersAddAReferenceOfTheirOwn) {
  {
    // Each getter result is a ComPtr with its own reference, which is dropped at the end of this
    // block.
    auto h = GetHost();
    EXPECT_EQ(h.Get(), static_cast<IZsHost*>(host.Get()));
    auto s = GetObjectService();
    EXPECT_TRUE(s);
  }
  // Only the fixture's own references remain: dropping them frees the host.
  g_objectService.Reset();
  g_host.Reset();
  // Counted after the globals are reset, so the only holder left is the fixture's host pointer.
  const long before = modelora::LiveObjects();
  host.Reset();
  // Freeing the host takes two live objects with it, the host and its object service, which shows
  // the getters left no reference behind.
  EXPECT_EQ(modelora::LiveObjects(), before - 2) << "host and object service freed";
}

TEST_F(HostConnection, CreateHostCommandHandsOutOneReference) {
  // Any registered kind will do as a command; a matrix answers its IID.
  host->Objects().RegisterCommand(IID_IZsMatrix, [](IUnknown** out) {
    *out = kola::MakeObject<modelora::Matrix>().Detach();
    return S_OK;
  });
  IZsMatrix* command = nullptr;
  ASSERT_EQ(CreateHostCommand(&command), S_OK);
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->Release(), 0u) << "the caller held the only reference";
  EXPECT_EQ(Leaked(), 0);

  IZsVector* missing = reinterpret_cast<IZsVector*>(1);
  // Asking for a command typed on IZsVector gives E_NOINTERFACE, and the non-null out pointer set
  // just above is cleared.
  EXPECT_EQ(CreateHostCommand(&missing), E_NOINTERFACE);
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
