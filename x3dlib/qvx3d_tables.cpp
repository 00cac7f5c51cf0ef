// The node and field names of the writer: the element and attribute tables
// of the X3D compressed binary encoding (ISO/IEC 19776-3), 0-based, in the
// order VTK's X3D exporter numbers them. VTK's tables, which the external
// vocabulary "urn:external-vocabulary" holds, are the first 171 element and
// 346 attribute names of the standard's X3D 3.3 tables; the few later names
// the writer knows keep their 3.3 ids and are written as literal names.
#include "x3dlib/X3DModel.h"

namespace qvx3d {

namespace {

// The position of a name is its id: "Shape" is 0, "Appearance" 1, "Transform" 5. The binary writer
// puts that number in the file instead of the word, and a reader looks it up in the external
// vocabulary, so an entry that is moved, inserted or dropped makes each later element decode under
// a wrong name. The XML form writes the string itself and would still look right after such a
// slip. The order is not alphabetical overall and must not be sorted.
const char* const NodeNames[] = {
    "Shape", "Appearance", "Material", "IndexedFaceSet", "ProtoInstance", "Transform", "ImageTexture",
    "TextureTransform", "Coordinate", "Normal", "Color", "ColorRGBA", "TextureCoordinate", "ROUTE",
    "fieldValue", "Group", "LOD", "Switch", "Script", "IndexedTriangleFanSet", "IndexedTriangleSet",
    "IndexedTriangleStripSet", "MultiTexture", "MultiTextureCoordinate", "MultiTextureTransform",
    "IndexedLineSet", "PointSet", "StaticGroup", "Sphere", "Box", "Cone", "Anchor", "Arc2D", "ArcClose2D",
    "AudioClip", "Background", "Billboard", "BooleanFilter", "BooleanSequencer", "BooleanToggle",
    "BooleanTrigger", "Circle2D", "Collision", "ColorInterpolator", "Contour2D", "ContourPolyline2D",
    "CoordinateDouble", "CoordinateInterpolator", "CoordinateInterpolator2D", "Cylinder", "CylinderSensor",
    "DirectionalLight", "Disk2D", "EXPORT", "ElevationGrid", "EspduTransform", "ExternProtoDeclare",
    "Extrusion", "FillProperties", "Fog", "FontStyle", "GeoCoordinate", "GeoElevationGrid", "GeoLOD",
    "GeoLocation", "GeoMetadata", "GeoOrigin", "GeoPositionInterpolator", "GeoTouchSensor", "GeoViewpoint",
    "HAnimDisplacer", "HAnimHumanoid", "HAnimJoint", "HAnimSegment", "HAnimSite", "IMPORT", "IS", "Inline",
    "IntegerSequencer", "IntegerTrigger", "KeySensor", "LineProperties", "LineSet", "LoadSensor",
    "MetadataDouble", "MetadataFloat", "MetadataInteger", "MetadataSet", "MetadataString", "MovieTexture",
    "NavigationInfo", "NormalInterpolator", "NurbsCurve", "NurbsCurve2D", "NurbsOrientationInterpolator",
    "NurbsPatchSurface", "NurbsPositionInterpolator", "NurbsSet", "NurbsSurfaceInterpolator",
    "NurbsSweptSurface", "NurbsSwungSurface", "NurbsTextureCoordinate", "NurbsTrimmedSurface",
    "OrientationInterpolator", "PixelTexture", "PlaneSensor", "PointLight", "Polyline2D", "Polypoint2D",
    "PositionInterpolator", "PositionInterpolator2D", "ProtoBody", "ProtoDeclare", "ProtoInterface",
    "ProximitySensor", "ReceiverPdu", "Rectangle2D", "ScalarInterpolator", "Scene", "SignalPdu", "Sound",
    "SphereSensor", "SpotLight", "StringSensor", "Text", "TextureBackground", "TextureCoordinateGenerator",
    "TimeSensor", "TimeTrigger", "TouchSensor", "TransmitterPdu", "TriangleFanSet", "TriangleSet",
    "TriangleSet2D", "TriangleStripSet", "Viewpoint", "VisibilitySensor", "WorldInfo", "X3D", "component",
    "connect", "field", "head", "humanoidBodyType", "meta", "CADAssembly", "CADFace", "CADLayer", "CADPart",
    "ComposedCubeMapTexture", "ComposedShader", "ComposedTexture3D", "FloatVertexAttribute", "FogCoordinate",
    "GeneratedCubeMapTexture", "ImageCubeMapTexture", "ImageTexture3D", "IndexedQuadSet", "LocalFog",
    "Matrix3VertexAttribute", "Matrix4VertexAttribute", "PackagedShader", "PixelTexture3D", "ProgramShader",
    "QuadSet", "ShaderPart", "ShaderProgram", "TextureCoordinate3D", "TextureCoordinate4D",
    "TextureTransform3D", "TextureTransformMatrix3D",
};

// Attribute names follow the same rule of position as id, counted apart from the nodes: id 0 is
// "DEF" here and "Shape" in the node table, so a node id passed as a field id still finds a name,
// just an unrelated one. Capitals and punctuation count, as in "http-equiv", because the XML
// writer copies the string unchanged. A new name does not go at the end of this list; it belongs
// in LaterFields.
const char* const FieldNames[] = {
    "DEF", "USE", "containerField", "fromNode", "fromField", "toNode", "toField", "name", "value", "color",
    "colorIndex", "coordIndex", "texCoordIndex", "normalIndex", "colorPerVertex", "normalPerVertex",
    "rotation", "scale", "center", "scaleOrientation", "translation", "url", "repeatS", "repeatT", "point",
    "vector", "range", "ambientIntensity", "diffuseColor", "emissiveColor", "shininess", "specularColor",
    "transparency", "whichChoice", "index", "mode", "source", "function", "alpha", "vertexCount", "radius",
    "size", "height", "solid", "ccw", "key", "keyValue", "enabled", "direction", "position", "orientation",
    "bboxCenter", "bboxSize", "AS", "InlineDEF", "accessType", "actionKeyPress", "actionKeyRelease",
    "address", "altKey", "antennaLocation", "antennaPatternLength", "antennaPatternType", "applicationID",
    "articulationParameterArray", "articulationParameterChangeIndicatorArray", "articulationParameterCount",
    "articulationParameterDesignatorArray", "articulationParameterIdPartAttachedArray",
    "articulationParameterTypeArray", "attenuation", "autoOffset", "avatarSize", "axisOfRotation", "backUrl",
    "beamWidth", "beginCap", "bindTime", "bottom", "bottomRadius", "bottomUrl", "centerOfMass",
    "centerOfRotation", "child1Url", "child2Url", "child3Url", "child4Url", "class", "closureType",
    "collideTime", "content", "controlKey", "controlPoint", "convex", "coordinateSystem", "copyright",
    "creaseAngle", "crossSection", "cryptoKeyID", "cryptoSystem", "cutOffAngle", "cycleInterval", "cycleTime",
    "data", "dataFormat", "dataLength", "dataUrl", "date", "deadReckoning", "deletionAllowed", "description",
    "detonateTime", "dir", "directOutput", "diskAngle", "displacements", "documentation", "elapsedTime",
    "ellipsoid", "encodingScheme", "endAngle", "endCap", "enterTime", "enteredText", "entityCategory",
    "entityCountry", "entityDomain", "entityExtra", "entityID", "entityKind", "entitySpecific",
    "entitySubCategory", "exitTime", "extent", "family", "fanCount", "fieldOfView", "filled", "finalText",
    "fireMissionIndex", "fired1", "fired2", "firedTime", "firingRange", "firingRate", "fogType", "forceID",
    "frequency", "frontUrl", "fuse", "geoCoords", "geoGridOrigin", "geoSystem", "groundAngle", "groundColor",
    "hatchColor", "hatchStyle", "hatched", "headlight", "horizontal", "horizontalDatum", "http-equiv",
    "image", "importedDEF", "info", "innerRadius", "inputFalse", "inputNegate", "inputSource", "inputTrue",
    "integerKey", "intensity", "jump", "justify", "keyPress", "keyRelease", "knot", "lang", "language",
    "leftToRight", "leftUrl", "length", "lengthOfModulationParameters", "level", "limitOrientation",
    "lineSegments", "linearAcceleration", "linearVelocity", "linetype", "linewidthScaleFactor", "llimit",
    "load", "loadTime", "localDEF", "location", "loop", "marking", "mass", "maxAngle", "maxBack", "maxExtent",
    "maxFront", "maxPosition", "metadataFormat", "minAngle", "minBack", "minFront", "minPosition",
    "modulationTypeDetail", "modulationTypeMajor", "modulationTypeSpreadSpectrum", "modulationTypeSystem",
    "momentsOfInertia", "multicastRelayHost", "multicastRelayPort", "munitionApplicationID",
    "munitionEndPoint", "munitionEntityID", "munitionQuantity", "munitionSiteID", "munitionStartPoint",
    "mustEvaluate", "navType", "networkMode", "next", "nodeField", "offset", "on", "order", "originator",
    "outerRadius", "parameter", "pauseTime", "pitch", "points", "port", "power", "previous", "priority",
    "profile", "progress", "protoField", "radioEntityTypeCategory", "radioEntityTypeCountry",
    "radioEntityTypeDomain", "radioEntityTypeKind", "radioEntityTypeNomenclature",
    "radioEntityTypeNomenclatureVersion", "radioID", "readInterval", "receivedPower", "receiverState",
    "reference", "relativeAntennaLocation", "resolution", "resumeTime", "rightUrl", "rootUrl", "rotateYUp",
    "rtpHeaderExpected", "sampleRate", "samples", "shiftKey", "side", "siteID", "skinCoordIndex",
    "skinCoordWeight", "skyAngle", "skyColor", "spacing", "spatialize", "speed", "speedFactor", "spine",
    "startAngle", "startTime", "stiffness", "stopTime", "string", "stripCount", "style", "summary", "tdlType",
    "tessellation", "tessellationScale", "time", "timeOut", "timestamp", "title", "toggle", "top",
    "topToBottom", "topUrl", "touchTime", "transmitFrequencyBandwidth", "transmitState",
    "transmitterApplicationID", "transmitterEntityID", "transmitterRadioID", "transmitterSiteID",
    "transparent", "triggerTime", "triggerTrue", "triggerValue", "type", "uDimension", "uKnot", "uOrder",
    "uTessellation", "ulimit", "vDimension", "vKnot", "vOrder", "vTessellation", "version", "verticalDatum",
    "vertices", "visibilityLimit", "visibilityRange", "warhead", "weight", "whichGeometry", "writeInterval",
    "xDimension", "xSpacing", "yScale", "zDimension", "zSpacing", "visible", "repeatR", "texture", "back",
    "front", "left", "right", "parts", "isSelected", "isValid", "numComponents", "depth", "update",
    "fogCoord", "texCoord", "activate", "programs", "matrix",
};

// Both counts come from the arrays, so they cannot drift from the tables. They bound the lookups
// below and also tell the writer where the numbering of literal names starts.
constexpr int32_t NodeCount = static_cast<int32_t>(sizeof NodeNames / sizeof NodeNames[0]);
constexpr int32_t FieldCount = static_cast<int32_t>(sizeof FieldNames / sizeof FieldNames[0]);
// Stops the build when an entry is lost or added. It also catches a missing comma, since two
// adjacent string literals would merge into one and lower the count. It cannot see two names that
// changed places or a misspelt one.
static_assert(NodeCount == 171 && FieldCount == 346);

// Pairs an id with its name for ids too far beyond the dense tables to be array positions. An id
// here must not be below the matching table's count: the lookup would find the dense entry first,
// and the binary writer would take the id for a vocabulary index.
struct TLaterName {
    int32_t Id;
    const char* Name;
};

// X3D 3.3's unit statement: "unit" is element 252 and "category" attribute
// 376 of the standard's tables; "conversionFactor" is in none, so it takes
// the id after the 3.3 attribute table's last (546).
const TLaterName LaterNodes[] = {{251, "unit"}};
// These ids serve callers and the lookup only and are not written to a binary file. There the
// first later attribute used gets index 346 and the second 347, in order of first use, whether its
// id is 375 or 546.
const TLaterName LaterFields[] = {{375, "category"}, {546, "conversionFactor"}};

// The standard's attribute value table: these two and nothing else.
const char* const AttributeValues[] = {"false", "true"};

// Taking the array by reference lets N be deduced, so a longer list needs no count kept beside it.
// The scan is linear, which suits lists of one or two entries.
template <size_t N>
const char* LaterName(const TLaterName (&Names)[N], int32_t Id)
{
    for (const TLaterName& L : Names)
        if (L.Id == Id)
            return L.Name;
    // Ids in the gaps end here, for example node 200, which lies past the table's last id 170 and
    // is not 251.
    return nullptr;
}

} // namespace

// Maps a node id to its element name, or to nullptr when the id is unknown. The writer's StartNode
// relies on that null to reject a bad id before anything is written. The result points to a string
// literal, so it stays valid for the whole run and must not be freed.
const char* NodeName(int32_t Id)
{
    // The lower bound matters because ids are signed: -1 would otherwise index before the array.
    if (Id >= 0 && Id < NodeCount)
        return NodeNames[Id];
    // Reached for negative ids too; they match no entry and give nullptr.
    return LaterName(LaterNodes, Id);
}

// The attribute counterpart of NodeName, with the same null result for an unknown id, which
// BeginField turns into a failed write. Id 8 gives "value", 375 gives "category" and 346 gives
// nullptr.
const char* FieldName(int32_t Id)
{
    if (Id >= 0 && Id < FieldCount)
        return FieldNames[Id];
    return LaterName(LaterFields, Id);
}

// Leaves the later names out on purpose: the result is the first index free for a literal element
// name, 171, so counting "unit" in would shift the indexes of literal names away from those a
// decoder assigns.
int32_t VocabularyNodeCount() { return NodeCount; }
// Likewise 346 for attributes. NameIndex compares ids with this value to choose between an index
// and a literal name.
int32_t VocabularyFieldCount() { return FieldCount; }

// BoolField uses this as the limit of its search for "false" or "true".
int32_t VocabularyValueCount() { return static_cast<int32_t>(sizeof AttributeValues / sizeof AttributeValues[0]); }

// Gives the word at a 0-based index, so 0 is "false" and 1 is "true". The order is part of the
// format, since the writer stores the index and not the word.
const char* VocabularyValue(int32_t Index)
{
    // An index outside the table gives nullptr, which a caller must not hand to strcmp; BoolField
    // stays within the count.
    return Index >= 0 && Index < VocabularyValueCount() ? AttributeValues[Index] : nullptr;
}

} // namespace qvx3d
