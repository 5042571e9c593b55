// The frame a COLLADA document declares in its <asset>: its unit and up axis.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

#include "platform/fbx/scene.h"

namespace fbx {

// The document's <asset><unit meter> and <up_axis> as the scene's axes and unit
// (centimetres per unit); COLLADA's defaults (metres, Y up) for what it leaves out or what
// cannot be read. Stops reading at the end of the asset.
GlobalSettings ColladaFrame(std::string_view document);

// The nodes (by name, or id when they have none) whose geometry binds no material: none of
// their <instance_geometry> has an <instance_material>. Such a mesh has no material, whatever
// a reader gives it in its place. Empty for a document that cannot be read.
std::set<std::string> ColladaNodesWithoutMaterial(std::string_view document);

// The nodes (by name, or id when they have none) that instance an orthographic camera, each
// with half the width of that camera's view: <xmag>, else <ymag> times <aspect_ratio> (or
// <ymag> alone), else 1 when neither is a positive number. A reader may take <xmag> for a
// field of view; this is what the document means. Empty for a document that cannot be read.
std::map<std::string, double> ColladaOrthographicCameras(std::string_view document);

}  // namespace fbx
