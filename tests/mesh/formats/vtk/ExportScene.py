"""Writes a small VTK scene as X3D (vtkX3DExporter) or VRML 2.0
(vtkVRMLExporter) for the X3D reader's tests: a sphere coloured by point
scalars and a triangulated cube coloured by cell scalars, each actor placed
with a position, an orientation and a scale.

usage: python3 ExportScene.py x3d|x3db-fastest|x3db-zlib|vrml|vrml-plain OUTPUT

x3db-fastest writes binary X3D with the built-in Fast Infoset algorithms
(FastestOn), x3db-zlib with X3D's zlib algorithms (FastestOff).

vrml-plain leaves the cube without colours: vtkVRMLExporter writes cell
scalars as one colour per face but leaves colorPerVertex at its default
TRUE, which no reader can take.
"""
import sys

import vtk


def main():
    kind, out = sys.argv[1], sys.argv[2]
    renderer = vtk.vtkRenderer()
    window = vtk.vtkRenderWindow()
    window.SetOffScreenRendering(1)
    window.AddRenderer(renderer)

    sphere = vtk.vtkSphereSource()
    sphere.SetThetaResolution(16)
    sphere.SetPhiResolution(12)
    elevation = vtk.vtkElevationFilter()
    elevation.SetInputConnection(sphere.GetOutputPort())
    elevation.SetLowPoint(0, 0, -0.5)
    elevation.SetHighPoint(0, 0, 0.5)
    sphere_mapper = vtk.vtkPolyDataMapper()
    sphere_mapper.SetInputConnection(elevation.GetOutputPort())
    sphere_mapper.ScalarVisibilityOn()
    sphere_actor = vtk.vtkActor()
    sphere_actor.SetMapper(sphere_mapper)
    sphere_actor.SetPosition(1, 2, 3)
    sphere_actor.SetOrientation(10, 20, 30)
    sphere_actor.SetScale(2, 1, 0.5)

    cube = vtk.vtkCubeSource()
    triangles = vtk.vtkTriangleFilter()
    triangles.SetInputConnection(cube.GetOutputPort())
    triangles.Update()
    data = vtk.vtkPolyData()
    data.DeepCopy(triangles.GetOutput())
    scalars = vtk.vtkUnsignedCharArray()
    scalars.SetNumberOfComponents(3)
    for i in range(data.GetNumberOfCells()):
        scalars.InsertNextTuple3((40 * i) % 256, 255 - (20 * i) % 256, 128)
    data.GetPointData().SetScalars(None)
    if kind != "vrml-plain":
        data.GetCellData().SetScalars(scalars)
    cube_mapper = vtk.vtkPolyDataMapper()
    cube_mapper.SetInputData(data)
    cube_mapper.SetScalarModeToUseCellData()
    cube_mapper.SetColorModeToDirectScalars()
    cube_actor = vtk.vtkActor()
    cube_actor.SetMapper(cube_mapper)
    cube_actor.SetPosition(-3, 0, 0)
    cube_actor.SetOrientation(0, 45, 0)
    cube_actor.SetScale(1.5, 1.5, 1.5)

    renderer.AddActor(sphere_actor)
    renderer.AddActor(cube_actor)
    window.Render()

    exporter = vtk.vtkX3DExporter() if kind.startswith("x3d") else vtk.vtkVRMLExporter()
    if kind.startswith("x3db"):
        exporter.BinaryOn()
        if kind == "x3db-fastest":
            exporter.FastestOn()
        else:
            exporter.FastestOff()
    exporter.SetFileName(out)
    exporter.SetRenderWindow(window)
    exporter.Write()


if __name__ == "__main__":
    main()
