"""Reads a VRML 2.0 scene with VTK's importer.

  vrml_tool.py FILE   prints "actors N" (one per shape) and "triangles T"
                      (the triangles of all shapes)
"""
import sys

import vtk


def main(argv):
    if len(argv) != 2:
        print(__doc__)
        return 2
    importer = vtk.vtkVRMLImporter()
    importer.SetFileName(argv[1])
    importer.Update()
    actors = importer.GetRenderer().GetActors()
    actors.InitTraversal()
    count = 0
    triangles = 0
    for _ in range(actors.GetNumberOfItems()):
        actor = actors.GetNextActor()
        count += 1
        data = actor.GetMapper().GetInput()
        polys = data.GetPolys()
        cells = vtk.vtkIdList()
        polys.InitTraversal()
        while polys.GetNextCell(cells):
            triangles += 1 if cells.GetNumberOfIds() == 3 else 0
    print("actors %d" % count)
    print("triangles %d" % triangles)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
