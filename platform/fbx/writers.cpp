/*
 * Wraps plain write functions as Writer objects. FunctionWriter holds a description, the FBX flag
 * and a callable, and turns a false return into a kCannotWrite Failure that names the path.
 * Settings-free functions and unavailable writers both go through the overload that takes
 * settings.
 */
#include "platform/fbx/formats.h"

namespace fbx {
namespace {

class FunctionWriter final : public Writer {
 public:
  FunctionWriter(std::string description, bool fbx, WriteWithSettingsFunction write)
      : description_(std::move(description)), fbx_(fbx), write_(std::move(write)) {}
  std::string Description() const override { return description_; }
  bool IsFbx() const override { return fbx_; }
  bool Write(const Scene& scene, const std::string& path, const IOSettings& settings, Failure& failure) override {
    std::string reason;
    if (write_(scene, path, settings, reason)) return true;
    // The reason filled in by the callable is moved into the failure, along with the target path.
    failure = {ImportError::kCannotWrite, std::move(reason), path};
    return false;
  }

 private:
  std::string description_;
  bool fbx_;
  WriteWithSettingsFunction write_;
};

}  // namespace

std::unique_ptr<Writer> MakeWriter(std::string description, bool fbx, WriteFunction write) {
  return MakeWriter(std::move(description), fbx,
                    [write = std::move(write)](const Scene& scene, const std::string& path, const IOSettings&,
                                               std::string& reason) { return write(scene, path, reason); });
}

std::unique_ptr<Writer> MakeWriter(std::string description, bool fbx, WriteWithSettingsFunction write) {
  return std::make_unique<FunctionWriter>(std::move(description), fbx, std::move(write));
}

std::unique_ptr<Writer> MakeUnavailableWriter(std::string description, bool fbx, std::string reason) {
  // reason is captured by copy, so every call reports the same text.
  return MakeWriter(std::move(description), fbx, [reason](const Scene&, const std::string&, std::string& why) {
    why = reason;
    return false;
  });
}

}  // namespace fbx
