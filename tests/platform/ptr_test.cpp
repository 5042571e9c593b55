/*
 * Tests ComPtr, ComBstr and HResultException from the kola COM helpers. They use a hand-written
 * object that counts its own references and sets a caller-owned flag when the count reaches zero.
 * Each test checks the exact reference count or that the flag is set after a copy, move, query,
 * detach or thrown exception.
 */
#include "platform/com/ptr.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/com/exception.h"

namespace {

constexpr IID IID_ICounted = MakeGuid("{5B0C1D1E-1111-4A2B-9C3D-0123456789AB}");

struct ICounted : IUnknown {};

// A small object that counts its references and records its destruction.
class Counted final : public ICounted {
 public:
  explicit Counted(bool& destroyed) : destroyed_(destroyed) {}
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    // Only IUnknown and ICounted are accepted; any other id leaves *object null.
    if (riid != IID_IUnknown && riid != IID_ICounted) return E_NOINTERFACE;
    *object = static_cast<ICounted*>(this);
    // A successful query hands out its own reference, which the receiver must release.
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) {
      // The flag lives in the caller's bool, which outlives the object, so it can still be read
      // after delete.
      destroyed_ = true;
      delete this;
    }
    return left;
  }
  ULONG refs() const { return refs_; }

 private:
  // The creator holds the first reference, and Adopt takes it over without adding one.
  ULONG refs_ = 1;
  bool& destroyed_;
};

}  // namespace

// Registers IID_ICounted as the interface id for ICounted.
template <>
struct InterfaceId<ICounted> {
  [[maybe_unused]] static constexpr const IID& value = IID_ICounted;
};

namespace {

TEST(ComPtr, ReleasesOnEveryPath) {
  bool destroyed = false;
  auto* raw = new Counted(destroyed);
  {
    auto p = kola::ComPtr<ICounted>::Adopt(raw);
    kola::ComPtr<ICounted> copy = p;
    EXPECT_EQ(raw->refs(), 2u);
    kola::ComPtr<ICounted> moved = std::move(copy);
    // The move takes copy's reference, so the count stays at 2.
    EXPECT_EQ(raw->refs(), 2u);
    kola::ComPtr<IUnknown> unknown;
    ASSERT_EQ(p.As(unknown), S_OK);
    // As adds a third reference, and leaving the scope releases all three, down to zero.
    EXPECT_EQ(raw->refs(), 3u);
  }
  EXPECT_TRUE(destroyed);

  destroyed = false;
  raw = new Counted(destroyed);
  // The throw unwinds p, which releases the only reference.
  EXPECT_THROW(
      {
        auto p = kola::ComPtr<ICounted>::Adopt(raw);
        kola::ThrowHResult(E_FAIL);
      },
      kola::HResultException);
  EXPECT_TRUE(destroyed);
}

TEST(ComPtr, DetachHandsTheReferenceOn) {
  bool destroyed = false;
  auto p = kola::ComPtr<ICounted>::Adopt(new Counted(destroyed));
  ICounted* raw = p.Detach();
  // Detach empties p but keeps the count at 1, now owned by raw.
  EXPECT_FALSE(p);
  EXPECT_FALSE(destroyed);
  raw->Release();
  EXPECT_TRUE(destroyed);
}

TEST(ComBstr, OwnsAndFreesItsString) {
  kola::ComBstr name(u"Light01");
  ASSERT_FALSE(name.IsNull());
  EXPECT_EQ(name.View(), u"Light01");
  EXPECT_EQ(name.Length(), 7u);
  name.Attach(SysAllocString(u"Other"));  // frees the first
  BSTR detached = name.Detach();
  EXPECT_TRUE(name.IsNull());
  SysFreeString(detached);

  kola::ComBstr out;
  *&out = SysAllocString(u"filled by a callee");
  EXPECT_EQ(out.Length(), 18u);
}

TEST(HResultException, CarriesItsCode) {
  try {
    kola::ThrowHResult(E_OUTOFMEMORY);
    FAIL();
  } catch (const kola::HResultException& e) {
    EXPECT_EQ(e.Code(), E_OUTOFMEMORY);
    EXPECT_STREQ(e.what(), "E_OUTOFMEMORY");
  }
}

}  // namespace
