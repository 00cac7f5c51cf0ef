#pragma once
// A basic mesh read from a 3DS file through lib3ds (loaded at run time,
// Unit_Lib3DS): the triangles of every mesh of the file, in list order, go
// through the mesh builder, which merges equal vertices. A mesh with as many
// texture coordinates as points is textured: its faces' corners get those
// coordinates in a texture-coordinate channel whose one texture names
// "3ds_texture.png". Coordinates are taken unscaled; materials, colours,
// transformations, cameras, lights and key frames are not read.
//
// lib3ds trusts the files it reads (a damaged file can make it write past
// its buffers or loop for ever, and every file it gives up on leaves its
// global state a step further towards an abort), so a file is read in a
// child process first and read here only when that child read it whole
// within its time: 2 s of processor time and 1 s more per 8 MiB of file.

#include <string>

#include "mesh/model/Unit_QGM_Mesh_Basic.h"

class TQGM_Mesh_3DSFile : public TQGM_BasicMesh {
public:
    static constexpr const char* TextureName = "3ds_texture.png";

    // Raises the binding's load error when lib3ds is missing, "invalid 3DS
    // File: " + the file name when lib3ds cannot read the file or does not
    // finish within its time, and "invalid point index!" for a face that
    // points past its mesh's points.
    explicit TQGM_Mesh_3DSFile(const std::string& FileName);
};
