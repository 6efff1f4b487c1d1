#pragma once
// The simulated room that stands for passthrough: a wall, a table in front of it and a sheet
// of A4 paper lying on the table. Header-only and free of dependencies, so that tests of the
// application can place things on the paper without linking the simulator.
//
// Coordinates are the STAGE space as the runtime first reports it: OpenXR axes (right-handed,
// x right, y up, -z forward from the default head), metres, the floor at y = 0.
namespace simulator::room {

struct Vec3 {
    float x, y, z;
};

// The table: a top of TableWidth x TableDepth, TableThickness thick, its upper face at
// TableHeight, centred on x = 0 with its back edge against the wall.
inline constexpr float TableHeight = 0.74f;
inline constexpr float TableWidth = 1.20f;
inline constexpr float TableDepth = 0.70f;
inline constexpr float TableThickness = 0.03f;
inline constexpr float WallZ = -1.00f;             // the wall's face, facing +z
inline constexpr float TableBackZ = WallZ + 0.02f; // a little gap to the wall
inline constexpr float TableFrontZ = TableBackZ + TableDepth;
inline constexpr float TableLegSize = 0.05f;

// The sheet: A4 portrait as the seated user sees it (the 297 mm side runs away from them,
// along -z), lying flat on the table; its face looks up (+y).
inline constexpr float PaperWidth = 0.210f;  // along x
inline constexpr float PaperLength = 0.297f; // along z
inline constexpr float PaperThickness = 0.0001f;
inline constexpr Vec3 PaperCentre = {0.0f, TableHeight + PaperThickness, -0.50f};

// The head before any script moves it: seated at the table's front, looking down at the
// sheet. Yaw turns left about +y, pitch raises the view; degrees.
inline constexpr Vec3 DefaultHeadPosition = {0.0f, 1.20f, 0.0f};
inline constexpr float DefaultHeadYawDegrees = 0.0f;
inline constexpr float DefaultHeadPitchDegrees = -35.0f;
inline constexpr float InterpupillaryDistance = 0.063f;

// LOCAL space: the default head position at eye height with the default head's yaw and no
// pitch. STAGE space: this room's frame (until a script moves it).
inline constexpr Vec3 LocalOrigin = DefaultHeadPosition;

// STAGE bounds reported by xrGetReferenceSpaceBoundsRect (width along x, depth along z).
inline constexpr float StageBoundsWidth = 2.0f;
inline constexpr float StageBoundsDepth = 2.0f;

} // namespace simulator::room
