/*
 * A writer that keeps a description and an FBX flag and fails every write with the reason it was
 * built with; MakeUnavailableWriter is the only way to make one.
 */
#include "platform/fbx/formats.h"

namespace fbx {
namespace {

class UnavailableWriter final : public Writer {
 public:
  UnavailableWriter(std::string description, bool fbx, std::string reason)
      : description_(std::move(description)), fbx_(fbx), reason_(std::move(reason)) {}
  std::string Description() const override { return description_; }
  bool IsFbx() const override { return fbx_; }
  bool Write(const Scene&, const std::string&, const IOSettings&, std::string& reason) override {
    // The scene, path and settings are ignored; each call copies out the same stored reason.
    reason = reason_;
    return false;
  }

 private:
  std::string description_;
  bool fbx_;
  std::string reason_;
};

}  // namespace

std::unique_ptr<Writer> MakeUnavailableWriter(std::string description, bool fbx, std::string reason) {
  return std::make_unique<UnavailableWriter>(std::move(description), fbx, std::move(reason));
}

}  // namespace fbx
