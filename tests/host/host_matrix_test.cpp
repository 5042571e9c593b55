/*
 * Checks the matrix helpers that work through the host's IZsMatrix objects: the order of calls
 * they make, how the 16 elements are copied, that composed angles and up vectors read back, and
 * the neutral values they give when no matrix can be made. RecordingMatrix wraps a real
 * modelora::Matrix, logging a fixed number for each call it forwards, and stores the setters'
 * arguments in a static list shared by all instances. HostMatrix::Record registers it as the
 * host's IID_IZsMatrix factory, so every matrix the helpers make afterwards writes into the
 * fixture's log.
 */
#include "scene/host_matrix.h"

#include <cmath>

#include "modelora/math_objects.h"
#include "tests/host/host_fixture.h"

namespace {

// A matrix that records which slots are called, on top of the host's own matrix.
class RecordingMatrix final : public modelora::HostObject<IZsMatrix> {
 public:
  // Logs into a vector owned by the fixture, which must outlive every matrix made this way.
  RecordingMatrix(std::vector<int>& log) : log_(log), inner_(kola::MakeObject<modelora::Matrix>()) {}
  HRESULT SetIdentity() override { return Log(3, inner_->SetIdentity()); }
  HRESULT LockElements(float** e) override { return Log(4, inner_->LockElements(e)); }
  HRESULT UnlockElements() override { return Log(5, inner_->UnlockElements()); }
  HRESULT GetUpVector(IZsUpVector** out) override { return Log(13, inner_->GetUpVector(out)); }
  HRESULT GetRotationZ(float* a) override { return Log(20, inner_->GetRotationZ(a)); }
  HRESULT GetRotationY(float* a) override { return Log(22, inner_->GetRotationY(a)); }
  HRESULT GetRotationX(float* a) override { return Log(24, inner_->GetRotationX(a)); }
  HRESULT SetScaling(float x, float y, float z) override {
    args.push_back({x, y, z});
    return Log(46, inner_->SetScaling(x, y, z));
  }
  HRESULT SetTranslation(float x, float y, float z) override {
    args.push_back({x, y, z});
    return Log(49, inner_->SetTranslation(x, y, z));
  }
  HRESULT SetRotation(float x, float y, float z) override {
    args.push_back({x, y, z});
    return Log(50, inner_->SetRotation(x, y, z));
  }
  HRESULT TransformPoint(float x, float y, float z, float* a, float* b, float* c) override {
    return Log(55, inner_->TransformPoint(x, y, z, a, b, c));
  }
  HRESULT LookAt(const float* e, const float* d, const float* u) override {
    args.push_back({e[0], e[1], e[2]});
    args.push_back({d[0], d[1], d[2]});
    args.push_back({u[0], u[1], u[2]});
    return Log(57, inner_->LookAt(e, d, u));
  }
  // Shared by all instances and never cleared per matrix; Record empties it, then each setter
  // appends one row in call order and LookAt appends three.
  static inline std::vector<std::array<float, 3>> args;

 private:
  // Records the call and passes the inner result through unchanged, so the helpers still see the
  // real matrix's results.
  HRESULT Log(int slot, HRESULT hr) {
    log_.push_back(slot);
    return hr;
  }
  std::vector<int>& log_;
  kola::ComPtr<modelora::Matrix> inner_;
};

struct HostMatrix : ConnectedHost {
  void Record() {
    RecordingMatrix::args.clear();
    // Captures this, so each new matrix logs to the current test's log.
    host->Objects().RegisterObject(IID_IZsMatrix, [this](IUnknown** out) {
      auto m = kola::MakeObject<RecordingMatrix>(log);
      return m->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
    });
  }
  std::vector<int> log;
};

TEST_F(HostMatrix, HelpersCallTheHostInOrderAndPassDegreesUnchanged) {
  Record();
  ComposeHostMatrix(1, 2, 3, 90, 0, 0, 7, 8, 9);
  // Identity, scaling, rotation and translation, then a lock and unlock to read out the 16
  // elements.
  EXPECT_EQ(log, (std::vector<int>{3, 46, 50, 49, 4, 5}));
  ASSERT_EQ(RecordingMatrix::args.size(), 3u);
  // args[1] is the rotation and still reads 90, so degrees pass through with no conversion.
  EXPECT_EQ(RecordingMatrix::args[1], (std::array<float, 3>{90, 0, 0}));

  log.clear();
  const float eye[3] = {0, 0, 10}, dir[3] = {0, 0, 1}, up[3] = {0, 1, 0};
  LookAtHostMatrix(eye, dir, up);
  // LookAt comes after the identity, and the elements are read last.
  EXPECT_EQ(log, (std::vector<int>{3, 57, 4, 5}));

  log.clear();
  float x, y, z;
  MatrixUpVector(g_identityMatrix, x, y, z);
  // The elements are written in under lock first, and only then is the up vector asked for.
  EXPECT_EQ(log, (std::vector<int>{4, 5, 13}));
  log.clear();
  MatrixRotationZ(g_identityMatrix);
  MatrixRotationY(g_identityMatrix);
  MatrixRotationX(g_identityMatrix);
  // Each angle helper writes the elements and then asks for one angle, in the order Z, Y, X as
  // called.
  EXPECT_EQ(log, (std::vector<int>{4, 5, 20, 4, 5, 22, 4, 5, 24}));
  EXPECT_EQ(Leaked(), 0);
}

TEST_F(HostMatrix, ElementsAreCopiedInOrderWithoutTransposing) {
  float values[16];
  for (int i = 0; i < 16; ++i) values[i] = static_cast<float>(i + 1);
  IZsMatrix* out = nullptr;
  // Values 1 to 16 go in, and each index must read back the same value, so the copy is not
  // transposed.
  MakeHostMatrix(Matrix4(values), &out);
  ASSERT_NE(out, nullptr);
  float* elements = nullptr;
  out->LockElements(&elements);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(elements[i], values[i]) << i;
  out->UnlockElements();
  // Release returning 0 shows that the caller held the only reference.
  EXPECT_EQ(out->Release(), 0u);

  MakeHostMatrix(Matrix4(values), nullptr);  // made and released again
  EXPECT_EQ(Leaked(), 0);

  const Matrix4 m = ComposeHostMatrix(1, 1, 1, 0, 0, 0, 4, 5, 6);
  // The translation 4, 5, 6 sits in elements 12 to 14.
  EXPECT_EQ(m[12], 4);
  EXPECT_EQ(m[13], 5);
  EXPECT_EQ(m[14], 6);
}

TEST_F(HostMatrix, AnglesAndUpVectorComeBackFromTheComposedMatrix) {
  const struct {
    float s[3], r[3];
  } cases[] = {{{1, 1, 1}, {10, 20, 30}}, {{2, 2, 2}, {0, 0, 90}}, {{1, 3, 1}, {-45, 30, 170}}};
  for (const auto& c : cases) {
    const Matrix4 m = ComposeHostMatrix(c.s[0], c.s[1], c.s[2], c.r[0], c.r[1], c.r[2], 1, 2, 3);
    EXPECT_NEAR(MatrixRotationX(m), c.r[0], 1e-3);
    EXPECT_NEAR(MatrixRotationY(m), c.r[1], 1e-3);
    EXPECT_NEAR(MatrixRotationZ(m), c.r[2], 1e-3);
  }
  const float eye[3] = {0, 0, 10}, dir[3] = {0, 0, 1}, up[3] = {0, 1, 0};
  const Matrix4 camera = LookAtHostMatrix(eye, dir, up);
  float x, y, z;
  MatrixUpVector(camera, x, y, z);
  EXPECT_NEAR(y, 1, 1e-6);
  // The eye's z of 10 appears as the translation's z in element 14.
  EXPECT_EQ(camera[14], 10);
  EXPECT_EQ(Leaked(), 0);
}

TEST_F(HostMatrix, WithoutAMatrixTheHelpersGiveNeutralValues) {
  for (int run = 0; run < 2; ++run) {
    if (run == 0) {
      // First run: the object service is gone, so no matrix can be made at all.
      g_objectService.Reset();  // not initialised
    } else {
      host->GetObjectService(&g_objectService);
      // Second run: the object service is back, but its matrix factory fails.
      host->Objects().RegisterObject(IID_IZsMatrix, [](IUnknown**) { return E_OUTOFMEMORY; });
      IZsMatrix* m = reinterpret_cast<IZsMatrix*>(1);
      EXPECT_EQ(CreateHostMatrix(&m), E_OUTOFMEMORY);
      EXPECT_EQ(m, nullptr);
    }
    // In both runs, the composed and look-at matrices fall back to g_identityMatrix.
    EXPECT_EQ(ComposeHostMatrix(2, 2, 2, 10, 20, 30, 1, 2, 3), g_identityMatrix) << run;
    const float v[3] = {1, 2, 3};
    EXPECT_EQ(LookAtHostMatrix(v, v, v), g_identityMatrix);
    Matrix4 turned = g_identityMatrix;
    turned[0] = 0;
    // A matrix that differs from the identity still gives angles of 0 when no host matrix can be
    // made.
    EXPECT_EQ(MatrixRotationX(turned), 0);
    EXPECT_EQ(MatrixRotationZ(turned), 0);
    float x = 5, y = 5, z = 5;
    MatrixUpVector(turned, x, y, z);
    // The preset 5s are overwritten, so the helper writes its fallback of 0, 1, 0 rather than
    // leaving them as they were.
    EXPECT_EQ((std::array{x, y, z}), (std::array{0.f, 1.f, 0.f}));
    IZsMatrix* out = reinterpret_cast<IZsMatrix*>(1);
    // The out pointer was preset to a non-null value, and the failure clears it.
    MakeHostMatrix(turned, &out);
    EXPECT_EQ(out, nullptr);
  }
}

}  // namespace
