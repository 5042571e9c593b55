#include "platform/fbx/formats.h"

namespace fbx {
namespace {

class AssimpReader final : public Reader {
 public:
  AssimpReader(std::string description, std::vector<std::string> extensions, bool fbx)
      : description_(std::move(description)), extensions_(std::move(extensions)), fbx_(fbx) {}
  std::vector<std::string> Extensions() const override { return extensions_; }
  std::string Description() const override { return description_; }
  bool IsFbx(const std::string&) const override { return fbx_; }
  bool Read(const std::string&, Scene&, const IOSettings&, ImportError& error, std::string& reason) override {
    error = ImportError::kUnsupportedFormat;
    reason = "not yet";
    return false;
  }

 private:
  std::string description_;
  std::vector<std::string> extensions_;
  bool fbx_;
};

}  // namespace

std::unique_ptr<Reader> MakeAssimpReader(std::string description, std::vector<std::string> extensions, bool fbx) {
  return std::make_unique<AssimpReader>(std::move(description), std::move(extensions), fbx);
}

}  // namespace fbx
