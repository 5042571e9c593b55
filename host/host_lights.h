// Host cameras and lights from records: each is a copy of a complete host object that the
// library carries as a template resource, loaded by the host, inserted into the scene and
// given the record's values as attributes.
#pragma once

#include <vector>

#include "platform/base/hresult.h"
#include "scene/records.h"

// The template resources: the camera, and the light templates by light type (0 to 7).
inline constexpr int32_t kCameraTemplate = 212;
int32_t LightTemplate(int32_t type);  // 0 for a type without a template

HRESULT CreateHostCamera(const CameraRecord& record);
// S_FALSE, with nothing made, for a light type without a template.
HRESULT CreateHostLight(const LightRecord& record);
HRESULT CreateHostCameras(const std::vector<CameraRecord>& records);
HRESULT CreateHostLights(const std::vector<LightRecord>& records);
