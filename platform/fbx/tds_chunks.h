// The chunk ids of 3D Studio's 3DS format that the writer emits and the reader's scans
// look for: one list, so that both sides agree on what each number means.
#pragma once

#include <cstdint>

namespace fbx::tds {

enum : uint16_t {
  // File and editor.
  kMain = 0x4D4D,
  kVersion = 0x0002,
  kEditor = 0x3D3D,
  kMeshVersion = 0x3D3E,
  kMasterScale = 0x0100,
  // Colours and percentages, as sub-chunks of lights and materials.
  kColorF = 0x0010,
  kColor24 = 0x0011,
  kLinColor24 = 0x0012,
  kLinColorF = 0x0013,
  kPercentI = 0x0030,
  kPercentF = 0x0031,
  // Named objects: meshes, lights and cameras.
  kObject = 0x4000,
  kTriangles = 0x4100,
  kVertices = 0x4110,
  kFaces = 0x4120,
  kFaceMaterials = 0x4130,
  kUVs = 0x4140,
  kSmoothing = 0x4150,
  kMeshMatrix = 0x4160,
  kLight = 0x4600,
  kSpot = 0x4610,
  kSpotOvershoot = 0x4652,
  kSpotProjector = 0x4653,
  kLightMultiplier = 0x465B,
  kCamera = 0x4700,
  kCameraRanges = 0x4720,
  // Materials and their texture maps.
  kMatName = 0xA000,
  kMatAmbient = 0xA010,
  kMatDiffuse = 0xA020,
  kMatSpecular = 0xA030,
  kMatShininess = 0xA040,
  kMatShininessStrength = 0xA041,
  kMatTransparency = 0xA050,
  kMatSelfIllumination = 0xA084,
  kMatShading = 0xA100,
  kMapDiffuse = 0xA200,
  kMapSpecular = 0xA204,
  kMapOpacity = 0xA210,
  kMapReflection = 0xA220,
  kMapBump = 0xA230,
  kMapShininess = 0xA33C,
  kMapSelfIllumination = 0xA33D,
  kMapFile = 0xA300,
  kMapTiling = 0xA351,
  kMapUScale = 0xA354,
  kMapVScale = 0xA356,
  kMapUOffset = 0xA358,
  kMapVOffset = 0xA35A,
  kMapAngle = 0xA35C,
  kMaterial = 0xAFFF,
  // The keyframer: its header, one node chunk per object, and the nodes' tracks.
  kKeyframer = 0xB000,
  kKfAmbient = 0xB001,
  kKfObject = 0xB002,
  kKfCamera = 0xB003,
  kKfCameraTarget = 0xB004,
  kKfOmni = 0xB005,
  kKfSpotTarget = 0xB006,
  kKfSpot = 0xB007,
  kKfSegment = 0xB008,
  kKfCurrentTime = 0xB009,
  kKfHeader = 0xB00A,
  kNodeHeader = 0xB010,
  kDummyName = 0xB011,
  kPivot = 0xB013,
  kPositionTrack = 0xB020,
  kRotationTrack = 0xB021,
  kScaleTrack = 0xB022,
  kFovTrack = 0xB023,
  kRollTrack = 0xB024,
  kColorTrack = 0xB025,
  kMorphTrack = 0xB026,
  kHotspotTrack = 0xB027,
  kFalloffTrack = 0xB028,
  kHideTrack = 0xB029,
  kNodeId = 0xB030,
};

// A chunk's header: its id (2 bytes) and its length with the header (4 bytes), little-endian.
inline constexpr unsigned kChunkHeader = 6;

}  // namespace fbx::tds
